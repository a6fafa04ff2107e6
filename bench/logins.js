// Device logins per second: CONCURRENCY connections at a time, each new, each logging in once
// (1001) with a device not seen before and closing; counted for SECONDS after a 2 s warm-up.
// Usage: node bench/logins.js PORT [SECONDS=10] [CONCURRENCY=50] [TAG=logins]
// Run several at once (different TAGs) to load one server; it needs --max-per-address high
// enough (loopback is not capped). Uses the socket.io-client that `./cardhall test`
// installs for the interop tests.
'use strict';
const path = require('path');
const { io } = require(path.join(__dirname, '../tests/interop/node_modules/socket.io-client'));

const port = process.argv[2];
const seconds = Number(process.argv[3] || 10);
const concurrency = Number(process.argv[4] || 50);
const tag = process.argv[5] || 'logins';
if (!port) {
  console.error('usage: node bench/logins.js PORT [SECONDS] [CONCURRENCY] [TAG]');
  process.exit(2);
}

let serial = 0, ok = 0, failed = 0, counting = false, stopping = false;
function loginOnce(worker) {
  const s = io(`http://127.0.0.1:${port}`,
               { transports: ['websocket'], reconnection: false, forceNew: true });
  s.on('connect', () => s.emit('1001', { email: `${tag}-${worker}-${serial++}` }));
  s.on('1011', (arg) => {
    const reply = typeof arg === 'string' ? JSON.parse(arg) : arg;
    if (counting) reply.err === 0 ? ok++ : failed++;
    s.disconnect();
    if (!stopping) setImmediate(() => loginOnce(worker));
  });
  s.on('connect_error', () => {
    if (counting) failed++;
    if (!stopping) setTimeout(() => loginOnce(worker), 10);
  });
}

for (let w = 0; w < concurrency; w++) loginOnce(w);
setTimeout(() => { counting = true; }, 2000);
setTimeout(() => {
  stopping = true;
  counting = false;
  console.log(`logins per s ${(ok / seconds).toFixed(0)} (${ok} in ${seconds} s, ${failed} failed)`);
  setTimeout(() => process.exit(failed ? 1 : 0), 200);
}, 2000 + seconds * 1000);
