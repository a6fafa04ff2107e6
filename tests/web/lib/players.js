'use strict';
// Players in the browser: the client's page served by a server the test started, each player
// in a browser context of his own (his own storage, so his own device identity and account),
// driven by the page's autopilot from the address.
const fs = require('fs');
const path = require('path');
const {requireBrowser, FLAGS, SKIP, outputDir} = require('../../browser/lib/browser');
const {startServer, Proc} = require('../../browser/lib/server');

// The page of the web build (./cardhall test builds it before the tests run).
function webRoot() {
  const root = process.env.CARDHALL_WEB_ROOT;
  if (!root || !fs.existsSync(path.join(root, 'index.html')) || !fs.existsSync(path.join(root, 'cardhall.wasm'))) {
    console.log(`SKIP: no web build in ${root || '(CARDHALL_WEB_ROOT unset)'}; ./cardhall build web makes it`);
    process.exit(SKIP);
  }
  return root;
}

// A server of the page; stop() also removes its folder (database, game logs).
async function startWebServer(args = []) {
  const server = await startServer({args: ['--web-root', path.resolve(webRoot()), ...args]});
  server.stop = async () => {
    await server.proc.stop();
    fs.rmSync(server.dir, {recursive: true, force: true});
  };
  return server;
}

// One browser, many contexts.
async function launchBrowser() {
  const {pw, exe} = requireBrowser();
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  return pw.chromium.launch({executablePath: exe, headless: true, args: FLAGS, chromiumSandbox: !root, timeout: 30000});
}

class PagePlayer {
  constructor(name, context, page) {
    this.name = name;
    this.context = context;
    this.page = page;
    this.lines = [];
    this.errors = [];
    this.watchers = [];
    page.on('console', (m) => {
      const line = {at: Date.now(), text: m.text()};
      this.lines.push(line);
      for (const w of this.watchers.slice()) w(line);
    });
    page.on('pageerror', (e) => this.errors.push(String(e)));
    page.on('response', (r) => {
      if (r.status() >= 400) this.lines.push({at: Date.now(), text: `http ${r.status()} ${r.url()}`});
    });
  }

  // options: viewport; pauseOn, the text of a regular expression: the game stops at each
  // output line matching it until the test lets it go on (see stoppedAt).
  static async open(browser, name, url, options = {}) {
    const context = await browser.newContext({viewport: options.viewport || {width: 800, height: 480}});
    if (options.pauseOn) await context.addInitScript((re) => { window.cardhallPauseOn = re; }, options.pauseOn);
    const page = await context.newPage();
    const player = new PagePlayer(name, context, page);
    player.startedAt = Date.now();
    await page.goto(url);
    return player;
  }

  output() {
    return this.lines.map((l) => l.text).join('\n');
  }

  results() {
    return this.lines.filter((l) => /^result \d+:/.test(l.text)).map((l) => l.text);
  }

  // The first console line matching re (now or later).
  waitForLine(re, timeoutMs = 60000) {
    const found = this.lines.find((l) => re.test(l.text));
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        this.watchers = this.watchers.filter((w) => w !== watch);
        reject(new Error(`${this.name}: no ${re} within ${timeoutMs} ms\n${this.tail()}`));
      }, timeoutMs);
      const watch = (line) => {
        if (!re.test(line.text)) return;
        clearTimeout(timer);
        this.watchers = this.watchers.filter((w) => w !== watch);
        resolve(line);
      };
      this.watchers.push(watch);
    });
  }

  // The client's exit code once the run ended (the autopilot's games are over). With
  // `stopped`, each stop at a pauseOn line calls stopped(line) and then lets the game go on.
  async exitCode(timeoutMs = 240000, stopped = null) {
    const end = Date.now() + timeoutMs;
    while (Date.now() < end) {
      const [code, paused] = await this.page.evaluate(() => [window.cardhallExitCode, window.cardhallPaused]);
      if (code !== undefined && code !== null) return code;
      if (paused) {
        if (stopped) await stopped(paused);
        await this.page.evaluate(() => { window.cardhallPaused = null; });
        continue;
      }
      await new Promise((r) => setTimeout(r, stopped ? 50 : 250));
    }
    throw new Error(`${this.name}: still running after ${timeoutMs} ms\n${this.tail()}`);
  }

  tail(n = 40) {
    return `---- ${this.name} ----\n` + this.lines.slice(-n).map((l) => l.text).join('\n') +
      (this.errors.length ? '\npage errors:\n' + this.errors.join('\n') : '');
  }

  async close() {
    await this.context.close();
  }
}

// The desktop client, headless, as a process.
function startDesktopClient(server, name, args) {
  const bin = process.env.CARDHALL_CLIENT_BIN;
  if (!bin) throw new Error('CARDHALL_CLIENT_BIN is not set');
  const profile = path.join(server.dir, name);
  fs.mkdirSync(profile, {recursive: true});
  return new Proc(name, bin, ['--headless', '--server', `ws://127.0.0.1:${server.port}`, '--profile', profile,
    '--log', path.join(server.dir, `${name}.log`), ...args], {env: {...process.env, CARDHALL_DATA: process.env.CARDHALL_DATA}});
}

// A counter of the server's /metrics.
async function metric(server, name) {
  const text = await (await fetch(`${server.url}/metrics`)).text();
  const m = text.match(new RegExp(`^${name}(?:\\{[^}]*\\})? ([0-9.e+-]+)$`, 'm'));
  return m ? Number(m[1]) : undefined;
}

// Every game log the server wrote, each replayed by cardhall-sim; returns [{file, code, out}].
function replayGameLogs(server) {
  const {spawnSync} = require('child_process');
  const dir = path.join(server.dir, 'games');
  const files = [];
  const walk = (d) => {
    for (const e of fs.existsSync(d) ? fs.readdirSync(d, {withFileTypes: true}) : []) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p); else files.push(p);
    }
  };
  walk(dir);
  return files.map((file) => {
    const r = spawnSync(process.env.CARDHALL_SIM_BIN, ['replay', file], {encoding: 'utf8'});
    return {file, code: r.status, out: (r.stdout || '') + (r.stderr || '')};
  });
}

module.exports = {webRoot, startWebServer, launchBrowser, PagePlayer, startDesktopClient, metric, replayGameLogs, outputDir};
