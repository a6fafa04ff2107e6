// A small Socket.IO server on a loopback WebSocket for tests: real Engine.IO v4 and
// Socket.IO v5 framing, replies chosen by the test. It runs on its own thread, so the
// client under test is driven by polling its loop on the test's thread, as in the game.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testnet {

struct Received {
  std::string event;
  std::string arg;
};

template <bool Tls>
class ServerConn;

class ScriptedServer {
 public:
  struct Options {
    int pingInterval = 25000;  // ms, announced in the open packet
    int pingTimeout = 20000;
    bool sendPings = true;         // false: announce pings but stay silent
    bool refuseNamespace = false;  // answer CONNECT with CONNECT_ERROR
    bool tls = false;              // wss, with a self-signed certificate made for 127.0.0.1
  };
  // Called on the server's thread for each event; whatever it returns is sent back as
  // events, in order. Keep it to the arguments and constant data.
  using Reply = std::function<std::vector<Received>(const Received& in)>;

  ScriptedServer();
  explicit ScriptedServer(Options options);
  ~ScriptedServer();

  std::string url() const;
  // With tls: a PEM file holding the server's certificate, for the client to trust.
  std::string certificatePath() const { return certificatePath_; }
  std::uint16_t port() const { return port_; }

  // The reply to one event name; replaces an earlier one.
  void on(const std::string& event, Reply reply);
  // Shorthand: answer `event` with `replyEvent` carrying `replyArg`.
  void reply(const std::string& event, const std::string& replyEvent, const std::string& replyArg);

  // Pushes to every open connection.
  void sendEvent(const std::string& event, const std::string& arg);
  void sendFrame(const std::string& frame);
  // Leaves the namespace (41) and closes the WebSocket.
  void disconnectAll();
  // Closes the sockets without a word.
  void dropAll();

  // What the clients sent, in order of arrival.
  std::vector<Received> events() const;
  std::vector<std::string> eventNames() const;
  std::vector<std::string> frames() const;  // every text frame, raw
  int pongs() const;
  int pingsSent() const;
  int connectsAccepted() const;  // Socket.IO CONNECTs answered
  int openConnections() const;
  std::string lastTarget() const;  // request target of the last handshake
  void clearLog();

  class Conn;

 private:
  template <bool Tls>
  friend class ServerConn;
  void record(const std::string& frame);
  std::vector<Received> answer(const Received& in);

  Options options_;
  std::string certificatePath_;
  struct Io;
  std::unique_ptr<Io> io_;
  std::uint16_t port_ = 0;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Received> events_;
  std::vector<std::string> frames_;
  std::string lastTarget_;
  std::atomic<int> pongs_{0};
  std::atomic<int> pingsSent_{0};
  std::atomic<int> connects_{0};
  std::atomic<int> open_{0};
};

}  // namespace testnet
