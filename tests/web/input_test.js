'use strict';
// The keyboard in the browser: the text field over the focused edit box takes typed text and
// the input method's composition of a Korean syllable, Backspace deletes, Escape puts the
// keyboard away.
const test = require('node:test');
const assert = require('node:assert');
const {startWebServer, launchBrowser, PagePlayer} = require('./lib/players');

test('typing, composing a Korean syllable and deleting in the nickname box', async (t) => {
  const server = await startWebServer();
  t.after(() => server.proc.stop());
  const browser = await launchBrowser();
  t.after(() => browser.close());
  // A new player without the autopilot: the nickname screen waits for him.
  const player = await PagePlayer.open(browser, 'page', `${server.url}/`);
  const page = player.page;
  const editText = () => page.evaluate(() => CH.editText());
  const until = async (want) => {
    for (let i = 0; i < 100 && (await editText()) !== want; ++i) await page.waitForTimeout(50);
    assert.strictEqual(await editText(), want, player.tail());
  };

  // The nickname box, tapped until the screen is there and the box has the keyboard.
  for (let i = 0; i < 60 && (await editText()) === ''; ++i) {
    await page.mouse.click(460, 165);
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
  assert.deepStrictEqual(player.errors, []);
});
