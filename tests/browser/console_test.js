'use strict';
// The operator console in headless chromium against a server this test starts, with load
// bots and protocol clients playing on it.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const {execFileSync} = require('child_process');
const {launch, screenshot} = require('./lib/browser');
const {startServer, startLoadbot} = require('./lib/server');
const {GameClient, startTwoPlayerGame} = require('./lib/game_client');

const TOKEN = 'console-test-token-5f1c2a9e';

function sql(db, query) {
  return execFileSync('sqlite3', ['-separator', '|', db, query], {encoding: 'utf8'}).trim();
}

test('operator console', async (t) => {
  const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'cardhall-console-'));
  fs.writeFileSync(path.join(dir, 'token'), TOKEN + '\n', {mode: 0o600});
  const server = await startServer({dir, args: ['--admin-port', '0', '--admin-token-file', path.join(dir, 'token'), '--dummy-delay', '3600']});
  t.after(() => server.proc.stop());
  const admin = `http://127.0.0.1:${Number((await server.proc.waitFor(/admin console on http:\/\/127\.0\.0\.1:(\d+)/))[1])}`;
  assert.ok(!server.proc.output.includes(TOKEN), 'the token is never logged');
  const browser = await launch();
  t.after(() => browser.close());
  const page = await browser.context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(String(e)));
  const clients = [];
  t.after(() => clients.forEach((c) => c.close()));
  const client = (name) => {
    const c = new GameClient(server.port, name);
    clients.push(c);
    return c;
  };
  const tab = (view) => page.click(`#tabs button[data-view="${view}"]`);
  const lookup = async (q) => {
    await tab('accounts');
    await page.fill('#lookup-q', q);
    await page.click('#lookup-form button');
    await page.waitForFunction((q) => document.querySelector('#account-title')?.textContent.includes(q), q);
  };

  await t.test('without the token nothing is shown or done', async () => {
    await page.goto(`${admin}/admin`);
    await page.waitForSelector('#login:not([hidden])');
    await page.fill('#login-token', 'not-the-token-at-all');
    await page.click('#login-form button');
    await page.waitForFunction(() => document.querySelector('#login-error').textContent.includes('wrong token'));
    assert.ok(await page.isHidden('#app'));
    await screenshot(page, 'login-refused');
    // The API without a session, and an action without the page's CSRF token.
    const noSession = await fetch(`${admin}/admin/api/stream`);
    assert.strictEqual(noSession.status, 401);
    const login = await fetch(`${admin}/admin/api/login`, {method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({token: TOKEN, name: 'script'})});
    assert.strictEqual(login.status, 200);
    const cookie = login.headers.get('set-cookie');
    assert.match(cookie, /HttpOnly/);
    assert.match(cookie, /SameSite=Strict/);
    const noCsrf = await fetch(`${admin}/admin/api/tickets`, {method: 'POST', headers: {'Content-Type': 'application/json', Cookie: cookie.split(';')[0]}, body: JSON.stringify({user_seq: 1, delta: 5, reason: 'x'})});
    assert.strictEqual(noCsrf.status, 403);
  });

  await t.test('with the token: a room of bots appears and its table follows the moves', async (t) => {
    await page.fill('#login-token', TOKEN);
    await page.fill('#login-name', 'tester');
    await page.click('#login-form button');
    await page.waitForSelector('#app:not([hidden])');
    const bots = startLoadbot({port: server.port, bots: 4, think: 150, seconds: 120, tag: 'cb'});
    t.after(() => bots.stop());
    await page.waitForSelector('#rooms tbody tr[data-room]', {timeout: 2000});
    await page.waitForFunction(() => document.querySelector('#rooms tbody tr[data-room]')?.textContent.includes('playing game'));
    await screenshot(page, 'world');
    await page.click('#rooms tbody tr[data-room] button.watch');
    await page.waitForSelector('#table-live .felt');
    const moves = async () => Number((await page.textContent('#table-title')).match(/(\d+) moves/)?.[1] ?? -1);
    const first = await moves();
    await page.waitForFunction((n) => Number(document.querySelector('#table-title').textContent.match(/(\d+) moves/)?.[1] ?? -1) > n, first, {timeout: 10000});
    const second = await moves();
    assert.ok(second > first, `the table moved on from ${first} moves`);
    const handCards = await page.$$eval('#table-live .seat .card', (e) => e.length);
    assert.ok(handCards > 0, 'every hand is drawn');
    assert.ok((await page.$$eval('#last-moves li', (e) => e.length)) > 0);
    await screenshot(page, 'table');
  });

  let desync;
  await t.test('a desync shows as an event with its game log, move by move', async () => {
    desync = await startTwoPlayerGame(server.port, 'ds');
    clients.push(desync.a, desync.b);
    // Slot 0 moves first in a new room; drawing is always legal; the hash is not the table's.
    desync.a.emit(3003, {hit_card: [1, 0, 99, 5], hash: '0123456789abcdef'});
    await desync.b.expect('3003');
    await tab('events');
    const row = await page.waitForSelector('#events tr[data-kind="desync"]', {timeout: 5000});
    assert.match(await row.textContent(), /0123456789abcdef/);
    await row.$eval('button.log', (b) => b.click());
    await page.waitForSelector('#gamelog:not([hidden]) #gamelog-lines li');
    const lines = await page.$$eval('#gamelog-lines li', (e) => e.map((x) => x.textContent));
    assert.strictEqual(lines[0], 'deal');
    assert.match(lines[1], /slot 0 draws — his table 0123456789abcdef/);
    await page.click('#step-first');
    assert.match(await page.textContent('#step-label'), /line 0 of/);
    const dealt = await page.$$eval('#gamelog-table .seat[data-slot="0"] .card', (e) => e.length);
    await page.click('#step-next');
    const after = await page.$$eval('#gamelog-table .seat[data-slot="0"] .card', (e) => e.length);
    assert.strictEqual(after, dealt + 1, 'the step shows the card slot 0 drew');
    await screenshot(page, 'events-gamelog');
  });

  await t.test('a barred account is taken from his table and his next login sees the bar', async () => {
    const seq = desync.a.user.user_seq;
    await lookup('dsA');
    await page.click('#bar');
    await page.waitForFunction(() => /barred/.test(document.querySelector('#message').textContent));
    assert.match(await page.textContent('#message'), /removed from his table; disconnected/);
    // A departure reaches the table after the move of the player to move, as any leaver's.
    desync.b.emit(3003, {hit_card: [2, 1, 99, 5]});
    const left = await desync.b.expect('2016');
    assert.strictEqual(left.msg.pos, 0);
    await desync.a.closed;
    const again = client('barred-again');
    const reply = await again.login('ds-device-a');
    assert.strictEqual(reply.msg.user.is_black, 'Y');
    assert.strictEqual(sql(server.db, `SELECT is_black FROM accounts WHERE user_seq = ${seq}`), '1');
    await page.waitForFunction(() => document.querySelector('[data-fact="barred"]')?.textContent === 'yes');
  });

  await t.test('giving tickets changes the balance in the store and writes the audit line', async () => {
    const seq = desync.b.user.user_seq;
    const before = Number(sql(server.db, `SELECT coin FROM accounts WHERE user_seq = ${seq}`));
    await lookup('dsB');
    await page.fill('#tickets-delta', '250');
    await page.fill('#tickets-reason', 'make-good for a lost game');
    await page.click('#tickets-form button');
    await page.waitForFunction(() => /balance now/.test(document.querySelector('#message').textContent));
    assert.strictEqual(Number(sql(server.db, `SELECT coin FROM accounts WHERE user_seq = ${seq}`)), before + 250);
    assert.strictEqual(sql(server.db, `SELECT who, action, target, detail FROM admin_audit WHERE action = 'tickets' ORDER BY id DESC LIMIT 1`),
      `tester@127.0.0.1|tickets|user ${seq}|+250: make-good for a lost game`);
    // Refused: below zero, and no reason.
    await page.fill('#tickets-delta', String(-(before + 1000)));
    await page.fill('#tickets-reason', 'too much');
    await page.click('#tickets-form button');
    await page.waitForFunction(() => /cannot go below zero/.test(document.querySelector('#message').textContent));
    assert.strictEqual(Number(sql(server.db, `SELECT coin FROM accounts WHERE user_seq = ${seq}`)), before + 250);
    await screenshot(page, 'accounts');
    await tab('audit');
    await page.waitForFunction(() => document.querySelector('#audit tbody')?.textContent.includes('make-good for a lost game'));
    assert.match(await page.textContent('#audit tbody'), /refused: user \d+ has \d+ tickets/);
    await screenshot(page, 'audit');
  });

  await t.test('closing a room sends its players to the room list and refunds the game', async () => {
    const g = await startTwoPlayerGame(server.port, 'cr');
    clients.push(g.a, g.b);
    const seqs = [g.a.user.user_seq, g.b.user.user_seq];
    const balance = () => seqs.map((s) => Number(sql(server.db, `SELECT coin FROM accounts WHERE user_seq = ${s}`)));
    const paid = balance();
    await tab('world');
    page.once('dialog', (d) => d.accept());
    await page.click(`#rooms tr[data-room="${g.room}"] button.close-room`);
    await g.a.expect('2015');
    await g.b.expect('2015');
    // The refund is the store's, written a moment after the room went.
    const refunded = paid.map((c) => c + 1);
    for (let i = 0; i < 50 && JSON.stringify(balance()) !== JSON.stringify(refunded); i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepStrictEqual(balance(), refunded, 'the fee of 1 came back to each');
    await page.waitForFunction((r) => !document.querySelector(`#rooms tr[data-room="${r}"]`), g.room);
  });

  await t.test('a nickname holding HTML is shown as text', async () => {
    const nick = '<b>x</b>&';
    const c = client('html');
    await c.login('html-device', nick);
    await tab('world');
    await page.waitForFunction((n) => [...document.querySelectorAll('#players td.nick')].some((td) => td.textContent === n), nick);
    assert.strictEqual(await page.$$eval('#players b, #rooms b', (e) => e.length), 0);
    await screenshot(page, 'world-html-nickname');
    await lookup(nick);
    assert.strictEqual(await page.textContent('#account-title'), `${nick} · user ${c.user.user_seq}`);
  });

  await t.test('figures of the last hour and tickets per hour', async () => {
    await tab('figures');
    await page.waitForSelector('#charts .chart polyline');
    await page.waitForSelector('#tickets table');
    assert.match(await page.textContent('#tickets'), /paid in/);
    await screenshot(page, 'figures');
    assert.deepStrictEqual(pageErrors, []);
  });
});
