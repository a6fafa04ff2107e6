'use strict';
// The client in the browser against a server that serves its page: a new player registers,
// plays two games against computer players with the autopilot, and the server's game logs of
// those games replay, also in the page's replay player; a screenshot of every screen the run
// passes is kept.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const {startWebServer, launchBrowser, PagePlayer, replayGameLogs, outputDir} = require('./lib/players');

test('a page registers, plays two games against computer players, and its games replay, in the page too', async (t) => {
  const server = await startWebServer(['--dummy-delay', '0.5']);
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());

  const player = await PagePlayer.open(browser, 'page', `${server.url}/?autopilot=computer&games=2&room=4&speed=10&buy=15`,
    {pauseOn: '^screen: '});
  // Each screen at its first appearance, photographed while the game waits.
  const seen = new Set();
  const code = await player.exitCode(240000, async (line) => {
    const screen = line.replace(/^screen: /, '').trim();
    if (seen.has(screen)) return;
    seen.add(screen);
    await player.page.waitForTimeout(300);  // pictures still decoding are drawn meanwhile
    const file = path.join(outputDir(), `${screen}.png`);
    await player.page.screenshot({path: file});
    console.log(`screenshot: ${file}`);
  });
  assert.strictEqual(code, 0, player.tail());
  assert.deepStrictEqual(player.errors, []);
  assert.match(player.output(), /^nickname: /m, 'a new player registers his nickname');
  assert.strictEqual(player.results().length, 2, player.tail());
  for (const screen of ['intro', 'main', 'rooms', 'table', 'shop']) assert.ok(seen.has(screen), `no ${screen} screen:\n${player.tail()}`);
  // Every picture and sound the run used was found and decoded by the browser.
  assert.deepStrictEqual(player.lines.filter((l) => /^cardhall: (no picture|cannot)/.test(l.text)).map((l) => l.text), []);
  const sounds = await player.page.evaluate(() => Object.values(CH.sounds).map((b) => (b && b.duration) || 0));
  assert.ok(sounds.length > 0 && sounds.every((d) => d > 0), `sounds: ${sounds}`);

  const replays = replayGameLogs(server);
  assert.ok(replays.length >= 2, `game logs: ${replays.map((r) => r.file)}`);
  for (const r of replays) assert.strictEqual(r.code, 0, `${r.file}:\n${r.out}`);

  // The page's replay player plays a game log to the log's own end.
  const watcher = await PagePlayer.open(browser, 'replay', 'about:blank');
  await watcher.page.route('**/game.log', (route) => route.fulfill({body: fs.readFileSync(replays[0].file)}));
  await watcher.page.goto(`${server.url}/?replay=game.log&speed=10`);
  await watcher.waitForLine(/^replay: the end of the log: table hash \w+, as the log's$/, 120000);
  assert.deepStrictEqual(watcher.errors, []);
});

test('the page comes compressed with its types, and revalidates', async (t) => {
  const server = await startWebServer();
  t.after(() => server.stop());
  const rows = [
    ['/', 'text/html; charset=utf-8', 'gzip'],
    ['/cardhall.js', 'text/javascript; charset=utf-8', 'gzip'],
    ['/cardhall.wasm', 'application/wasm', 'gzip'],
    ['/cardhall.data', 'application/octet-stream', 'gzip'],
    ['/fonts/NanumGothic.woff2', 'font/woff2', null],
  ];
  for (const [file, type, encoding] of rows) {
    const res = await fetch(server.url + file, {headers: {'Accept-Encoding': 'gzip'}});
    assert.strictEqual(res.status, 200, file);
    assert.strictEqual(res.headers.get('content-type'), type, file);
    assert.strictEqual(res.headers.get('content-encoding'), encoding, file);
    assert.strictEqual(res.headers.get('cache-control'), 'no-cache', file);
    await res.arrayBuffer();
    const again = await fetch(server.url + file, {headers: {'Accept-Encoding': 'gzip', 'If-None-Match': res.headers.get('etag')}});
    assert.strictEqual(again.status, 304, file);
  }
});

test('a player who comes back is the same player: his identity stays in the page\'s storage', async (t) => {
  const server = await startWebServer(['--dummy-delay', '0.5']);
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const first = await PagePlayer.open(browser, 'first visit', `${server.url}/?autopilot=computer&games=1&speed=10`);
  assert.strictEqual(await first.exitCode(), 0, first.tail());
  assert.match(first.output(), /^nickname: /m, first.tail());
  // Saved to IndexedDB at the end of the run; the next visit reads it back.
  await first.page.waitForFunction(() => !CH.syncing);
  const second = new PagePlayer('second visit', first.context, await first.context.newPage());
  await second.page.goto(`${server.url}/?autopilot=computer&games=1&speed=10`);
  assert.strictEqual(await second.exitCode(), 0, second.tail());
  assert.doesNotMatch(second.output(), /^nickname: /m, 'registered again:\n' + second.tail());
  const account = (p) => p.output().match(/^account: .*$/gm);
  assert.ok(account(second), second.tail());
});
