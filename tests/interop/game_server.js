// A reference peer: the official socket.io server answering a few game messages with the
// game's envelope. Usage: node game_server.js <pingIntervalMs> <pingTimeoutMs>
// Prints "listening <port>" once ready; exits when its stdin closes.
const { createServer } = require("http");
const { Server } = require("socket.io");

const pingInterval = Number(process.argv[2] || 25000);
const pingTimeout = Number(process.argv[3] || 20000);

const http = createServer();
const io = new Server(http, { pingInterval, pingTimeout, transports: ["websocket"] });

const ok = (msg) => ({ err: 0, msg });

io.on("connection", (socket) => {
  socket.on("1000", () => {
    socket.emit("1010", ok({ notice: "공지", and_version: "1.0.0", one_version: "1.0.0" }));
  });
  socket.on("2001", (arg) => {
    // The argument may come as the object or as a string holding it.
    const req = typeof arg === "string" ? JSON.parse(arg) : arg;
    socket.emit("2011", ok({ list: [], channel_idx: req.channel_idx }));
  });
  socket.on("9000", () => socket.emit("9010", ok({})));
  socket.on("bad", () => socket.emit("6010", { err: -1 }));
  socket.on("kick", () => socket.disconnect(true));
});

http.listen(0, "127.0.0.1", () => {
  process.stdout.write(`listening ${http.address().port}\n`);
});

process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
