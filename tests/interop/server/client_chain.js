// Drives cardhall-server with the official socket.io-client: two players log in, one makes a
// room, the other joins, both start a game, and the first move must reach the other player
// and not come back to its sender; the second carries a table hash, which the relay drops. Prints "ok" and exits 0, or prints what failed and exits 1.
//
// usage: node client_chain.js PORT
"use strict";

const { io } = require("socket.io-client");

const port = process.argv[2];
const url = `http://127.0.0.1:${port}`;

function fail(why) {
  console.log(`FAIL: ${why}`);
  process.exit(1);
}
setTimeout(() => fail("timed out"), 15000).unref();

function client(name) {
  const socket = io(url, { transports: ["websocket"], reconnection: false, forceNew: true });
  const waiting = new Map();
  const seen = [];
  socket.onAny((event, arg) => {
    const body = typeof arg === "string" ? JSON.parse(arg) : arg;
    seen.push(event);
    const w = waiting.get(event);
    if (w && w.length) w.shift()(body);
    else (socket.backlog ||= []).push([event, body]);
  });
  socket.on("connect_error", (e) => fail(`${name}: ${e.message}`));
  const expect = (event) =>
    new Promise((resolve) => {
      const i = (socket.backlog || []).findIndex(([e]) => e === event);
      if (i >= 0) return resolve(socket.backlog.splice(i, 1)[0][1]);
      if (!waiting.has(event)) waiting.set(event, []);
      waiting.get(event).push(resolve);
    });
  const request = async (id, body, replyId) => {
    socket.emit(String(id), body);
    const reply = await expect(String(replyId));
    if (reply.err !== 0) fail(`${name}: ${id} answered ${JSON.stringify(reply)}`);
    return reply.msg;
  };
  const connected = new Promise((resolve) => socket.on("connect", resolve));
  return { socket, expect, request, connected, seen };
}

async function login(c, device, nickname) {
  await c.connected;
  const version = await c.request(1000, {}, 1010);
  if (typeof version.and_version !== "string") fail("no version");
  const user = (await c.request(1001, { email: device }, 1011)).user;
  await c.request(1002, { nickname, char_seq: 2 }, 1012);
  return user.user_seq;
}

(async () => {
  const a = client("a");
  const b = client("b");
  const seqA = await login(a, "node-a", "nodeA");
  await login(b, "node-b", "nodeB");

  const made = await a.request(2002, { channel_idx: 1, coin: 1, is_item: false, is_team: false, max_user_count: 2 }, 2012);
  if (made.room.users[0] !== seqA) fail("creator not in slot 0");
  // The server also takes the argument as a JSON text holding the object.
  const joined = await b.request(2003, JSON.stringify({ channel_idx: 1, room_idx: made.room.idx }), 2013);
  if (joined.pos !== 1) fail(`joined at ${joined.pos}`);
  const pers = await a.expect("2014");
  if (pers.msg.pos !== 1) fail("2014 names the wrong seat");

  b.socket.emit("3000", { pos: 1, ready: true });
  await a.expect("3010");
  a.socket.emit("3001", {});
  for (const c of [a, b]) {
    const start = await c.expect("3011");
    if (start.err !== 0 || start.msg.coins.length !== 4) fail("bad 3011");
    const deal = await c.expect("3012");
    if (deal.msg.cards.length !== 54) fail("bad deal");
  }
  // Slot 0 moves first in a new room; drawing is always legal.
  a.socket.emit("3003", { hit_card: [1, 0, 99, 5] });
  const relayed = await b.expect("3003");
  if (JSON.stringify(relayed.msg.hit_card) !== "[1,0,99,5]") fail(`relayed ${JSON.stringify(relayed)}`);
  await a.request(9000, {}, 9010);
  if (a.seen.includes("3003")) fail("the move came back to its sender");
  // A move may carry its sender's table hash as 16 hex digits: whatever it says, the move
  // goes through, and the relay carries the move alone.
  b.socket.emit("3003", { hit_card: [2, 1, 99, 5], hash: "0123456789abcdef" });
  const second = await a.expect("3003");
  if (JSON.stringify(second.msg) !== '{"hit_card":[2,1,99,5]}') fail(`relayed ${JSON.stringify(second)}`);
  await b.request(9000, {}, 9010);
  if (b.seen.includes("2021")) fail("a move with a hash removed its sender");
  console.log("ok");
  a.socket.close();
  b.socket.close();
  process.exit(0);
})().catch((e) => fail(e.stack || String(e)));
