'use strict';
// Labels keep the sizes the layout was written for: the page measures text with its web fonts
// as the desktop does with the TrueType files (line heights alike, widths within a pixel).
const test = require('node:test');
const assert = require('node:assert');
const {execFileSync} = require('child_process');
const {startWebServer, launchBrowser} = require('./lib/players');

const LATIN = ['EXP', '150', '1,234,567', 'apeugdnyqz', 'Have a nice game!', 'x'];
const KOREAN = ['입장권', '닉네임 등록', '방 만들기', '새로고침', '잠시만 기다려 주세요', 'Joker 방어', '컴퓨터2',
  '구매에 성공했습니다.', '< 출석 이벤트 > 입장권 50개를 받았습니다.'];
// The stand-in for "Marker Felt" has no Hangul: the game writes only numbers and Latin with it.
const FONTS = [['fonts/NanumGothic.ttf', [...LATIN, ...KOREAN]], ['fonts/NanumGothicBold.ttf', [...LATIN, ...KOREAN]],
  ['fonts/Marker Felt.ttf', LATIN]];
const SIZES = [12, 16, 20, 24, 30, 40];

test('the page measures labels as the desktop does', async (t) => {
  const bin = process.env.CARDHALL_TEXT_SIZES_BIN;
  assert.ok(bin, 'CARDHALL_TEXT_SIZES_BIN is not set');
  const server = await startWebServer();
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${server.url}/`);
  await page.waitForFunction(() => window.CH && Object.keys(CH.fonts).length >= 3, null, {timeout: 30000});

  let worst = 0;
  for (const [font, TEXTS] of FONTS) {
    for (const size of SIZES) {
      const desktop = JSON.parse(execFileSync(bin, [font, String(size), ...TEXTS], {encoding: 'utf8'}));
      const family = font.replace(/^.*\//, '').replace(/\.[^.]*$/, '');
      const web = await page.evaluate(([family, size, texts]) => ({
        metrics: CH.metrics(family, size),
        widths: texts.map((s) => CH.measure(family, size, s)),
      }), [family, size, TEXTS]);
      const where = `${font} ${size}`;
      assert.strictEqual(web.metrics[1], desktop.height, `${where}: line height`);
      assert.strictEqual(web.metrics[2], desktop.skip, `${where}: line skip`);
      TEXTS.forEach((s, i) => {
        const off = Math.abs(web.widths[i] - desktop.widths[i]);
        worst = Math.max(worst, off);
        assert.ok(off <= 1, `${where}: "${s}" is ${web.widths[i]} wide in the page, ${desktop.widths[i]} on the desktop`);
      });
    }
  }
  console.log(`widest difference: ${worst} px`);
});
