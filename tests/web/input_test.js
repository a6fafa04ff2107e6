'use strict';
// The keyboard and the pointer in the browser: the text field over the focused edit box takes
// typed text and the input method's composition of a Korean syllable, Backspace deletes, Escape
// puts the keyboard away; a click finds the box through the letterbox, also after a resize.
const test = require('node:test');
const assert = require('node:assert');
const {startWebServer, launchBrowser, PagePlayer} = require('./lib/players');

test('typing, composing a Korean syllable and deleting in the nickname box', async (t) => {
  const server = await startWebServer();
  t.after(() => server.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  // A new player without the autopilot: the nickname screen waits for him.
  // Taller than the design's 5:3: bars above and below (800 x 480 shown at 1.25, 50 px down).
  const player = await PagePlayer.open(browser, 'page', `${server.url}/`, {viewport: {width: 1000, height: 700}});
  // The nickname box's middle in design units (y down), on the page for a letterbox.
  const box = {x: 460, y: 165};
  const at = (scale, left, top) => [left + box.x * scale, top + box.y * scale];
  const page = player.page;
  const editText = () => page.evaluate(() => CH.editText());
  const until = async (want) => {
    for (let i = 0; i < 100 && (await editText()) !== want; ++i) await page.waitForTimeout(50);
    assert.strictEqual(await editText(), want, player.tail());
  };

  // The nickname box, tapped until the screen is there and the box has the keyboard.
  for (let i = 0; i < 60 && (await editText()) === ''; ++i) {
    await page.mouse.click(...at(1.25, 0, 50));
    await page.waitForTimeout(250);
  }
  await until('[|]');
  await page.keyboard.type('ab');
  await until('[ab|]');

  const cdp = await page.context().newCDPSession(page);
  for (const step of ['ㅎ', '하', '한']) {
    await cdp.send('Input.imeSetComposition', {text: step, selectionStart: step.length, selectionEnd: step.length});
    await until(`[ab|${step}]`);
  }
  await cdp.send('Input.insertText', {text: '한'});
  await until('[ab한|]');

  await page.keyboard.press('Backspace');
  await until('[ab|]');
  await page.keyboard.press('Escape');
  await until('');

  // Wider than 5:3: bars left and right (shown at 1.25, 100 px in); the box keeps its text.
  await page.setViewportSize({width: 1200, height: 600});
  await page.waitForTimeout(200);
  await page.mouse.click(...at(1.25, 100, 0));
  await until('[ab|]');
  assert.deepStrictEqual(player.errors, []);
});
