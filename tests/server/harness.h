// A real server on a free loopback port with a temporary database (SQLite, or PostgreSQL in
// the suite's second run: test_store.h), and a small Socket.IO-over-WebSocket client that
// talks to it the way the game client does.
#pragma once

#include <rapidjson/document.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <ctime>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/server.h"
#include "server/settings.h"
#include "tests/server/test_store.h"

namespace server_test {

// A temporary folder removed at destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class TestServer {
 public:
  // `tweak` may change the settings before the server is made (db, port and salt are set).
  explicit TestServer(const std::function<void(server::Settings&)>& tweak = {});
  ~TestServer();

  std::uint16_t port() const { return port_; }
  const TempDir& dir() const { return dir_; }
  const TestDatabase& database() const { return db_; }
  const server::Settings& settings() const { return settings_; }

  // Runs `fn` on the server's thread and waits for it: the only safe way to touch the
  // server's state from a test. The store calls in flight land first (waitForStore), so
  // that `fn` sees what the messages answered so far did.
  template <class F>
  auto call(F&& fn) -> decltype(fn(std::declval<server::Server&>())) {
    waitForStore();
    return onThread(std::forward<F>(fn));
  }
  // Until the store worker has answered every call made so far and the answers have run
  // (at most a few seconds: a store stopped on purpose may keep some waiting).
  void waitForStore();

 private:
  template <class F>
  auto onThread(F&& fn) -> decltype(fn(std::declval<server::Server&>())) {
    using R = decltype(fn(std::declval<server::Server&>()));
    std::packaged_task<R()> task([&] { return fn(*server_); });
    auto fut = task.get_future();
    boost::asio::post(io_, [&task] { task(); });
    return fut.get();
  }

 public:
  // The server's clock; tests move it to a new day.
  void advanceClock(std::time_t seconds) { clockOffset_ += seconds; }

 private:
  TempDir dir_;
  TestDatabase db_{dir_};
  server::Settings settings_;
  boost::asio::io_context io_{1};
  std::unique_ptr<server::Server> server_;
  std::thread thread_;
  std::uint16_t port_ = 0;
  std::atomic<std::time_t> clockOffset_{0};
};

// One received event: its name and the argument's JSON text.
struct Event {
  std::string name;
  std::string arg;
  int id() const { return std::atoi(name.c_str()); }
};

// A parsed envelope {"err", "msg"}.
struct Reply {
  int err = 0;
  rapidjson::Document doc;  // the whole envelope
  const rapidjson::Value& msg() const;
  std::string text;
};

class TestClient {
 public:
  // Connects, reads the open packet and joins the main namespace.
  explicit TestClient(std::uint16_t port);
  ~TestClient();

  // Sends event `id` with the JSON text `json`.
  void emit(int id, const std::string& json = "{}");
  // Sends raw Engine.IO text (for protocol-level tests).
  void sendRaw(const std::string& text);

  // The next event with this id, skipping others (which stay queued). Fails the test and
  // returns an error reply when none arrives in time.
  Reply expect(int id, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when an event with this id arrives within `within`.
  bool receives(int id, std::chrono::milliseconds within = std::chrono::milliseconds(300));
  // True when a non-event frame starting with `prefix` arrives within `within`.
  bool receivesRaw(const std::string& prefix,
                   std::chrono::milliseconds within = std::chrono::seconds(2));
  // emit() then expect(replyId).
  Reply request(int id, const std::string& json, int replyId);
  // Waits for an event with this id and takes it and everything queued before it, in the
  // order they arrived; empty (and a failure) when none arrives in time.
  std::vector<Event> takeUntil(int id, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Every Engine.IO text frame seen so far that was not an event (pings, open, 40...).
  const std::deque<std::string>& rawFrames() const { return raw_; }
  bool closed() const { return closed_; }
  // The code of the server's close frame; 0 while open or when cut off without one.
  int closeCode() const { return closeCode_; }
  // Waits until the server closes the connection.
  bool waitClosed(std::chrono::milliseconds timeout);
  const std::string& sid() const { return sid_; }
  void autoPong(bool on) { autoPong_ = on; }

  // The login chain: 1001 with the device, returns the 1011 reply.
  Reply login(const std::string& device);

 private:
  void startRead();
  void onFrame(const std::string& text);
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void write(const std::string& text);
  void writeNext();

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buf_;
  std::deque<Event> events_;
  std::deque<std::string> raw_;
  std::deque<std::string> writes_;
  bool writing_ = false;
  bool closed_ = false;
  int closeCode_ = 0;
  bool autoPong_ = true;
  std::string sid_;
};

// A loopback port nobody listens on (just now).
int freeLoopbackPort();
// Polls `done` until it holds or `limit` passes, for state that another process or thread
// reaches in its own time (presence through Redis); false when it never held.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// A plain HTTP GET on loopback: the status and the body.
std::pair<int, std::string> httpGet(std::uint16_t port, const std::string& target);

// Small JSON helpers for assertions.
std::string str(const rapidjson::Value& v);  // the value as JSON text
std::vector<std::string> keys(const rapidjson::Value& object);

}  // namespace server_test
