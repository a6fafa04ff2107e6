'use strict';
// The browser of the browser tests: Debian's chromium driven by playwright-core, headless,
// with a fresh profile per launch so no test sees another's cookies or cache.
const fs = require('fs');
const os = require('os');
const path = require('path');

// Exit code ctest reads as "skipped" (SKIP_RETURN_CODE in CMakeLists.txt).
const SKIP = 77;

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const p = path.join(dir, name);
    try {
      fs.accessSync(p, fs.constants.X_OK);
      return p;
    } catch {}
  }
  return null;
}

// CARDHALL_CHROMIUM names the program; otherwise the first of Debian's names on PATH.
function findChromium() {
  const set = process.env.CARDHALL_CHROMIUM;
  if (set) return fs.existsSync(set) ? set : null;
  return onPath('chromium') || onPath('chromium-browser');
}

// Quiet, reproducible and offline: no GPU, no QUIC, nothing the browser would fetch by itself.
const FLAGS = [
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// Ends the process as skipped when the browser or playwright-core is missing, so a machine
// without them reports why instead of failing somewhere deep.
function requireBrowser() {
  let pw;
  try {
    pw = require('playwright-core');
  } catch {
    console.log(`SKIP: playwright-core is not installed; run npm ci in ${path.dirname(__dirname)} (./cardhall test does)`);
    process.exit(SKIP);
  }
  const exe = findChromium();
  if (!exe) {
    console.log('SKIP: chromium is not installed (apt-get install chromium; ./cardhall test does)');
    process.exit(SKIP);
  }
  return {pw, exe};
}

// launch({viewport}) -> {context, close()}: a persistent context on a fresh --user-data-dir
// (Playwright takes that folder as the userDataDir argument, not as a flag).
async function launch(options = {}) {
  const {pw, exe} = requireBrowser();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cardhall-chromium-'));
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const context = await pw.chromium.launchPersistentContext(profile, {
    executablePath: exe,
    headless: true,
    args: FLAGS,
    // The sandbox cannot start as root; Playwright then passes --no-sandbox itself.
    chromiumSandbox: !root,
    viewport: options.viewport || {width: 1280, height: 900},
    timeout: 30000,
  });
  return {
    context,
    async close() {
      try {
        await context.close();
      } finally {
        fs.rmSync(profile, {recursive: true, force: true});
      }
    },
  };
}

// Where a test keeps its screenshots: CARDHALL_BROWSER_OUT (set by ctest to a folder under
// the build), else a temporary folder.
function outputDir() {
  const dir = process.env.CARDHALL_BROWSER_OUT || fs.mkdtempSync(path.join(os.tmpdir(), 'cardhall-shots-'));
  fs.mkdirSync(dir, {recursive: true});
  return dir;
}

async function screenshot(page, name) {
  const file = path.join(outputDir(), `${name}.png`);
  await page.screenshot({path: file, fullPage: true});
  console.log(`screenshot: ${file}`);
  return file;
}

module.exports = {launch, findChromium, requireBrowser, outputDir, screenshot, FLAGS, SKIP};
