'use strict';
// Processes a browser test starts itself: a cardhall-server on free ports with a database of
// its own, and load bots. Every process started here is ended by the test, by its pid.
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

function binary(envName) {
  const p = process.env[envName];
  if (!p) throw new Error(`${envName} is not set (ctest sets it; see tests/browser/CMakeLists.txt)`);
  return p;
}

// Whatever ends the test (a failed assertion, an exception, a signal), no process it started
// outlives it.
const live = new Set();
process.on('exit', () => {
  for (const child of live) child.kill('SIGKILL');
});
for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => process.exit(1));
}

class Proc {
  constructor(name, file, args, opts = {}) {
    this.name = name;
    this.output = '';
    this.waiters = [];
    this.child = spawn(file, args, {stdio: ['ignore', 'pipe', 'pipe'], ...opts});
    live.add(this.child);
    this.child.on('exit', () => live.delete(this.child));
    const take = (chunk) => {
      this.output += chunk.toString();
      for (const w of this.waiters.slice()) w.check();
    };
    this.child.stdout.on('data', take);
    this.child.stderr.on('data', take);
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        this.code = code;
        this.signal = signal;
        for (const w of this.waiters.slice()) w.check();
        resolve({code, signal});
      });
    });
  }

  get running() {
    return this.code === undefined && this.signal === undefined;
  }

  // Resolves with the first match of `re` in the output (now or later).
  waitFor(re, timeoutMs = 15000) {
    return new Promise((resolve, reject) => {
      const w = {
        check: () => {
          const m = this.output.match(re);
          if (m) return done(null, m);
          if (!this.running) done(new Error(`${this.name} exited (${this.code ?? this.signal}) before ${re}:\n${this.output}`));
        },
      };
      const timer = setTimeout(() => done(new Error(`${this.name}: no ${re} within ${timeoutMs} ms:\n${this.output}`)), timeoutMs);
      const done = (err, m) => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((x) => x !== w);
        err ? reject(err) : resolve(m);
      };
      this.waiters.push(w);
      w.check();
    });
  }

  async stop(signal = 'SIGTERM') {
    if (this.running) this.child.kill(signal);
    const t = setTimeout(() => this.running && this.child.kill('SIGKILL'), 10000);
    await this.exited;
    clearTimeout(t);
  }
}

// startServer({args, dir}) -> {proc, port, dir, db, url}: a server on a free port with its
// database, game logs and device salt in `dir` (a new temporary folder by default).
async function startServer(options = {}) {
  const dir = options.dir || fs.mkdtempSync(path.join(os.tmpdir(), 'cardhall-browser-'));
  const db = path.join(dir, 'cardhall.db');
  const args = ['--host', '127.0.0.1', '--port', '0', '--db', db, '--game-log-dir', path.join(dir, 'games'), ...(options.args || [])];
  const proc = new Proc('cardhall-server', binary('CARDHALL_SERVER_BIN'), args, {cwd: dir});
  const m = await proc.waitFor(/listening on 127\.0\.0\.1:(\d+)/);
  const port = Number(m[1]);
  return {proc, port, dir, db, url: `http://127.0.0.1:${port}`};
}

// startLoadbot({port, bots, seconds, think, tag}): four bots to a room, playing game after game.
function startLoadbot(options) {
  const args = ['--port', String(options.port), '--bots', String(options.bots ?? 4), '--threads', '1', '--seconds', String(options.seconds ?? 30), '--warmup', String(options.warmup ?? 0), '--think', String(options.think ?? 200), '--tag', options.tag || 'bb'];
  return new Proc('cardhall-loadbot', binary('CARDHALL_LOADBOT_BIN'), args);
}

module.exports = {Proc, startServer, startLoadbot};
