'use strict';
// The browser tests' own footing: the launcher's chromium reaches a server this test started.
const test = require('node:test');
const assert = require('node:assert');
const {launch, screenshot} = require('./lib/browser');
const {startServer} = require('./lib/server');

test('headless chromium reads the health page of a server the test started', async (t) => {
  const server = await startServer();
  t.after(() => server.proc.stop());
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const res = await page.goto(`${server.url}/healthz`);
  assert.strictEqual(res.status(), 200);
  assert.match(await page.textContent('body'), /ok/i);
  await screenshot(page, 'healthz');
});
