'use strict';
// Figures of the page, not a test: the download as the server sends it (compressed) and the
// time from opening the page to the intro screen and to the room list, for a new player with
// an empty cache, in headless chromium; medians of RUNS loads (default 5). Then one game at
// speed 10: the canvas's drawing time per frame drawn (frames that changed), median and 95th
// percentile.
//   CARDHALL_WEB_ROOT=build/web CARDHALL_SERVER_BIN=build/release/server/cardhall-server \
//     node tests/web/measure.js
const {startWebServer, launchBrowser, PagePlayer} = require('./lib/players');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

(async () => {
  const runs = Number(process.env.RUNS || 5);
  const server = await startWebServer();
  const browser = await launchBrowser();
  const rows = [];
  try {
    for (let i = 0; i < runs; ++i) {
      const player = await PagePlayer.open(browser, `run${i}`, `${server.url}/?autopilot=computer&games=1`);
      const intro = await player.waitForLine(/^screen: intro/, 60000);
      const rooms = await player.waitForLine(/^screen: rooms/, 120000);
      const bytes = await player.page.evaluate(() => {
        const all = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')];
        return all.reduce((n, e) => n + (e.transferSize || 0), 0);
      });
      rows.push({intro: intro.at - player.startedAt, rooms: rooms.at - player.startedAt, bytes});
      console.log(`run ${i + 1}: intro ${rows[i].intro} ms, room list ${rows[i].rooms} ms, ${(bytes / 1e6).toFixed(2)} MB`);
      await player.close();
    }
    const game = await PagePlayer.open(browser, 'game', `${server.url}/?autopilot=computer&games=1&speed=10`);
    await game.exitCode();
    const times = await game.page.evaluate(() => CH.drawTimes);
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`drawing: ${times.length} frames drawn, median ${median(times).toFixed(2)} ms, ` +
      `95th percentile ${sorted[Math.floor(sorted.length * 0.95)].toFixed(2)} ms a frame`);
  } finally {
    await browser.close();
    await server.stop();
  }
  console.log(`median of ${runs}: download ${(median(rows.map((r) => r.bytes)) / 1e6).toFixed(2)} MB, ` +
    `intro ${median(rows.map((r) => r.intro))} ms, room list ${median(rows.map((r) => r.rooms))} ms`);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
