// A server of its own for a fuzz target or the seed generator: a fresh database in a
// temporary folder that is removed with it, and the log off.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "server/log.h"
#include "server/server.h"

namespace fuzzin {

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
