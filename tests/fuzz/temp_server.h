// A server of its own for a fuzz target or the seed generator: a fresh database in a
// temporary folder that is removed with it, and the log off.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/engine_io.h"
#include "protocol/envelope.h"
#include "protocol/socket_io.h"
#include "server/log.h"
#include "server/peer.h"
#include "server/server.h"
#include "server/ws_frame.h"

namespace fuzzin {

// A connection that takes what the server sends it and aborts unless each frame is an event
// carrying a well-formed reply envelope.
class CheckingPeer final : public server::Peer {
 public:
  using Peer::Peer;
  void deliver(const server::ws::Frame& frame) override {
    auto eio = protocol::eio::decode(server::ws::payloadOf(*frame));
    if (!eio || eio->type != protocol::eio::Type::Message) std::abort();
    auto sio = protocol::sio::decode(eio->data);
    if (!sio || sio->type != protocol::sio::Type::Event) std::abort();
    if (!protocol::parseEnvelope(sio->arg)) std::abort();
  }
  void close() override {}
  bool open() const override { return true; }
};

class TempServer {
 public:
  // `tune` adjusts the settings before the server is made.
  template <class Tune>
  explicit TempServer(Tune tune) {
    server::setLogEnabled(false);
    char tmpl[] = "/tmp/cardhall-fuzz-XXXXXX";
    dir_ = mkdtemp(tmpl);
    server::Settings s;
    s.db = dir_ + "/fuzz.db";
    s.device_salt = dir_ + "/salt";
    s.game_log_dir = dir_ + "/games";
    tune(s);
    srv_ = std::make_unique<server::Server>(io_, s);
  }
  TempServer() : TempServer([](server::Settings&) {}) {}
  TempServer(const TempServer&) = delete;
  TempServer& operator=(const TempServer&) = delete;
  ~TempServer() {
    srv_.reset();
    if (keep_) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Sends one event and runs the server until its store calls have answered, so that the
  // caller sees everything the event caused.
  void event(server::Peer& peer, std::string_view name, std::string_view arg) {
    srv_->onEvent(peer, name, arg);
    settle();
  }
  void settle() {
    for (;;) {
      io_.restart();
      const std::size_t ran = io_.poll();
      if (ran == 0 && srv_->store().pending() == 0) {
        io_.restart();
        if (io_.poll() == 0) return;
        continue;
      }
      if (ran == 0) std::this_thread::yield();
    }
  }

  server::Server& operator*() { return *srv_; }
  server::Server* operator->() { return srv_.get(); }
  const std::string& dir() const { return dir_; }
  // Leaves the folder in place, for whoever has to look at what went wrong.
  void keep() { keep_ = true; }

 private:
  boost::asio::io_context io_;
  std::string dir_;
  std::unique_ptr<server::Server> srv_;
  bool keep_ = false;
};

}  // namespace fuzzin
