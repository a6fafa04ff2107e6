'use strict';
// Several people at one table through the browser: four pages, and a page with a desktop
// client; every table stays equal to the server's (no desync counted).
const test = require('node:test');
const assert = require('node:assert');
const {startWebServer, launchBrowser, PagePlayer, startDesktopClient, metric} = require('./lib/players');

async function checkTables(server, everyone) {
  assert.strictEqual(await metric(server, 'cardhall_desyncs_total'), 0, everyone());
  assert.ok((await metric(server, 'cardhall_move_hashes_total')) > 0, 'no move came with its table\'s hash');
}

test('four pages play one room together', async (t) => {
  // Computer players are kept out by a long wait: the table is the four pages.
  const server = await startWebServer(['--dummy-delay', '1000']);
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const owner = await PagePlayer.open(browser, 'owner', `${server.url}/?autopilot=random:11&games=2&room=4&speed=5`);
  await owner.waitForLine(/^room: /);
  const guests = [];
  for (let i = 1; i <= 3; ++i) {
    const mode = i % 2 ? 'computer' : `random:${20 + i}`;
    guests.push(await PagePlayer.open(browser, `guest${i}`, `${server.url}/?autopilot=${mode}&games=2&join&speed=5`));
  }
  const all = [owner, ...guests];
  const everyone = () => all.map((p) => p.tail()).join('\n') + '\n---- server ----\n' + server.proc.output.slice(-4000);
  const codes = await Promise.all(all.map((p) => p.exitCode()));
  assert.deepStrictEqual(codes, [0, 0, 0, 0], everyone());
  for (const p of all) assert.strictEqual(p.results().length, 2, p.tail());
  await checkTables(server, everyone);
});

test('a page and a desktop client play one room together', async (t) => {
  const server = await startWebServer(['--dummy-delay', '1000']);
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const desktop = startDesktopClient(server, 'desktop', ['--autopilot', 'computer', '--room', '2', '--games', '2', '--speed', '5']);
  t.after(() => desktop.stop());
  await desktop.waitFor(/^room: /m, 60000);
  const page = await PagePlayer.open(browser, 'page', `${server.url}/?autopilot=random:7&games=2&join&speed=5`);
  const everyone = () => page.tail() + '\n---- desktop ----\n' + desktop.output.slice(-4000);
  const [pageCode, desktopExit] = await Promise.all([page.exitCode(), desktop.exited]);
  assert.strictEqual(pageCode, 0, everyone());
  assert.strictEqual(desktopExit.code, 0, everyone());
  assert.strictEqual(page.results().length, 2, page.tail());
  assert.strictEqual((desktop.output.match(/^result \d+:/gm) || []).length, 2, everyone());
  await checkTables(server, everyone);
});
