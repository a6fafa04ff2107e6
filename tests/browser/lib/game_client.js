'use strict';
// A player over the real protocol (the official socket.io-client): log in by device, name
// himself, make or join a room, play. For tests that need a person at a table.
const {io} = require('socket.io-client');

class GameClient {
  constructor(port, name = 'client') {
    this.name = name;
    this.socket = io(`http://127.0.0.1:${port}`, {transports: ['websocket'], reconnection: false, forceNew: true});
    this.backlog = [];
    this.waiting = new Map();
    this.socket.onAny((event, arg) => {
      const body = typeof arg === 'string' ? JSON.parse(arg) : arg;
      const w = this.waiting.get(event);
      if (w && w.length) w.shift()(body);
      else this.backlog.push([event, body]);
    });
    this.connected = new Promise((resolve, reject) => {
      this.socket.on('connect', resolve);
      this.socket.on('connect_error', (e) => reject(new Error(`${name}: ${e.message}`)));
    });
    this.closed = new Promise((resolve) => this.socket.on('disconnect', resolve));
  }

  // The next `event` (one already received first), within `ms`.
  expect(event, ms = 10000) {
    const i = this.backlog.findIndex(([e]) => e === event);
    if (i >= 0) return Promise.resolve(this.backlog.splice(i, 1)[0][1]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`${this.name}: no ${event} within ${ms} ms`)), ms);
      if (!this.waiting.has(event)) this.waiting.set(event, []);
      this.waiting.get(event).push((body) => {
        clearTimeout(timer);
        resolve(body);
      });
    });
  }

  emit(id, body) {
    this.socket.emit(String(id), body);
  }

  // Sends and waits for the reply's envelope {err, msg}.
  async request(id, body, replyId) {
    this.emit(id, body);
    return this.expect(String(replyId));
  }

  // Device login (1011's envelope), then a nickname when given; returns the login reply.
  async login(device, nickname) {
    await this.connected;
    await this.request(1000, {}, 1010);
    const reply = await this.request(1001, {email: device}, 1011);
    if (reply.err === 0 && reply.msg.user.is_black !== 'Y' && nickname) {
      const named = await this.request(1002, {nickname, char_seq: 1}, 1012);
      if (named.err !== 0) throw new Error(`${this.name}: nickname ${nickname} refused: ${JSON.stringify(named)}`);
    }
    this.user = reply.msg && reply.msg.user;
    return reply;
  }

  close() {
    this.socket.close();
  }
}

// Two players in a two-seat room of channel 1 with a game started; both clients saw the deal.
async function startTwoPlayerGame(port, tag, fee = 1) {
  const a = new GameClient(port, `${tag}-a`);
  const b = new GameClient(port, `${tag}-b`);
  await a.login(`${tag}-device-a`, `${tag}A`);
  await b.login(`${tag}-device-b`, `${tag}B`);
  const made = await a.request(2002, {channel_idx: 1, coin: fee, is_item: false, is_team: false, max_user_count: 2}, 2012);
  if (made.err !== 0) throw new Error(`room refused: ${JSON.stringify(made)}`);
  const room = made.msg.room.idx;
  const joined = await b.request(2003, {channel_idx: 1, room_idx: room}, 2013);
  if (joined.err !== 0) throw new Error(`join refused: ${JSON.stringify(joined)}`);
  b.emit(3000, {pos: 1, ready: true});
  await a.expect('3010');
  a.emit(3001, {});
  for (const c of [a, b]) {
    await c.expect('3011');
    await c.expect('3012');
  }
  return {a, b, room};
}

module.exports = {GameClient, startTwoPlayerGame};
