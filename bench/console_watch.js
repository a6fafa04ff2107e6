'use strict';
// The operator's page during bench/console.sh: logs in, watches the first room with a game
// running, and stays on its table for SECONDS; prints how many table updates it drew.
// usage: node bench/console_watch.js ADMIN_URL TOKEN_FILE SECONDS
const fs = require('fs');
const path = require('path');
const {launch} = require(path.join(__dirname, '../tests/browser/lib/browser'));

(async () => {
  const [admin, tokenFile, seconds] = process.argv.slice(2);
  const browser = await launch();
  try {
    const page = await browser.context.newPage();
    await page.goto(`${admin}/admin`);
    await page.fill('#login-token', fs.readFileSync(tokenFile, 'utf8').trim());
    await page.fill('#login-name', 'bench');
    await page.click('#login-form button');
    await page.waitForSelector('#app:not([hidden])');
    await page.waitForFunction(() => document.querySelector('#rooms tbody tr[data-room]')?.textContent.includes('playing game'), null, {timeout: 30000});
    await page.click('#rooms tbody tr[data-room] button.watch');
    await page.waitForSelector('#table-live .felt');
    const updates = await page.evaluate((ms) => new Promise((resolve) => {
      let n = 0;
      const seen = new MutationObserver(() => n++);
      seen.observe(document.querySelector('#table-title'), {childList: true, characterData: true, subtree: true});
      setTimeout(() => resolve(n), ms);
    }), Number(seconds) * 1000);
    console.log(`console: ${updates} table updates drawn in ${seconds} s`);
  } finally {
    await browser.close();
  }
})().catch((e) => {
  console.error(`console_watch: ${e.message}`);
  process.exit(1);
});
