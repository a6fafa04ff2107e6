/*
 * Runs a real server on a background thread and gives tests blocking calls to drive it. A test
 * reaches server state by posting work to that thread, once the store has gone quiet. The client
 * has no thread: its reads, writes and pongs advance only while one of its waiting calls pumps its
 * io_context on the test's thread. Arriving frames are sorted into a queue of events and a list of
 * other frames, and the waiting calls search these, so an event that came early is still found
 * later.
 */
#include "tests/server/harness.h"

#include <gtest/gtest.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "protocol/engine_io.h"
#include "protocol/envelope.h"
#include "protocol/message_id.h"
#include "protocol/socket_io.h"
#include "server/log.h"

namespace server_test {

namespace net = boost::asio;
namespace beast = boost::beast;

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's, so this must be a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/cardhall-server-test-XXXXXX";
  const char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TestServer::TestServer(const std::function<void(server::Settings&)>& tweak) {
  // CARDHALL_TEST_LOG=1 shows the server's log, CARDHALL_TEST_LOG=debug its refusals too.
  const char* testLog = std::getenv("CARDHALL_TEST_LOG");
  server::setLogEnabled(testLog != nullptr);
  settings_.port = 0;
  server::setLogLevel(testLog && std::string_view(testLog) == "debug" ? server::LogLevel::kDebug
                                                                      : server::LogLevel::kInfo);
  settings_.db = db_.url();
  settings_.device_salt = dir_.file("device.salt");
  settings_.game_log_dir = dir_.file("games");
  // Runs after the defaults, so a test can override them, and before the server is built from the
  // settings.
  if (tweak) tweak(settings_);
  server_ = std::make_unique<server::Server>(io_, settings_);
  // The offset is atomic because tests change it from their own thread while the server runs on
  // another.
  server_->setClock([this] { return std::time(nullptr) + clockOffset_.load(); });
  server_->start();
  // Read before the thread starts, while nothing else touches the server.
  port_ = server_->port();
  thread_ = std::thread([this] { io_.run(); });
}

TestServer::~TestServer() {
  // Posted so that stop() runs on the thread that runs the server's handlers, not alongside them.
  net::post(io_, [this] { server_->stop(); });
  // Connections a test left open close with the server; give them a moment, then stop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!io_.stopped() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Makes run() return even if work is left after the two seconds; otherwise join() could wait
  // forever. The server is destroyed only after the join, when no handler can be running on it.
  io_.stop();
  thread_.join();
  server_.reset();
}

void TestServer::waitForStore() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // An answer may make another call (a game's end settles it): twice idle in a row.
  for (int idle = 0; idle < 2 && std::chrono::steady_clock::now() < deadline;) {
    if (server_->store().pending() > 0) {
      idle = 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    // Uses onThread() because call() would enter waitForStore() again without end. If an answer
    // run here makes a new store call, pending() is no longer zero and the count restarts: idle
    // goes 0, 1, 0, 1, 2.
    onThread([](server::Server&) { return 0; });  // the answers posted so far have run
    idle = server_->store().pending() == 0 ? idle + 1 : 0;
  }
}

// A reply without "msg" gives a shared empty object. Otherwise the reference points into doc, so
// the Reply must outlive its use.
const rapidjson::Value& Reply::msg() const {
  static const rapidjson::Value empty(rapidjson::kObjectType);
  if (!doc.IsObject()) return empty;
  auto it = doc.FindMember("msg");
  return it == doc.MemberEnd() ? empty : it->value;
}

// Connecting and the handshake throw on failure, which is how a test sees a refused connection;
// later problems are only recorded as test failures.
TestClient::TestClient(std::uint16_t port) : ws_(io_) {
  net::ip::tcp::resolver resolver(io_);
  net::connect(ws_.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
  ws_.handshake("127.0.0.1:" + std::to_string(port), "/socket.io/?EIO=4&transport=websocket");
  startRead();
  // The open packet, then our namespace connect.
  EXPECT_TRUE(pump([&] { return !raw_.empty(); }, std::chrono::seconds(5))) << "no open packet";
  if (!raw_.empty()) {
    auto open = protocol::eio::decode(raw_.front());
    if (open && open->type == protocol::eio::Type::Open) {
      auto info = protocol::eio::parseOpen(open->data);
      if (info) sid_ = info->sid;
    }
  }
  write("4" + protocol::sio::encodeConnect());
  // The open packet stays in raw_, so the answer to the connect makes it two frames.
  EXPECT_TRUE(pump([&] { return raw_.size() >= 2; }, std::chrono::seconds(5)))
      << "no namespace connect";
}

TestClient::~TestClient() {
  beast::error_code ec;
  // Drops the TCP connection without a WebSocket close frame, so to the server it looks like a
  // player who was cut off.
  ws_.next_layer().close(ec);
}

void TestClient::startRead() {
  ws_.async_read(buf_, [this](beast::error_code ec, std::size_t) {
    if (ec) {
      closed_ = true;
      if (ec == beast::websocket::error::closed) closeCode_ = ws_.reason().code;
      return;
    }
    std::string text = beast::buffers_to_string(buf_.data());
    // Without this the next frame would be appended to the old one, as async_read adds to the
    // buffer.
    buf_.consume(buf_.size());
    onFrame(text);
    startRead();
  });
}

// Only events leave the raw list: a ping is answered and still recorded there, as is text that
// does not decode.
void TestClient::onFrame(const std::string& text) {
  auto pkt = protocol::eio::decode(text);
  if (pkt && pkt->type == protocol::eio::Type::Ping && autoPong_)
    write(protocol::eio::encode(protocol::eio::Type::Pong));
  if (pkt && pkt->type == protocol::eio::Type::Message) {
    auto sio = protocol::sio::decode(pkt->data);
    if (sio && sio->type == protocol::sio::Type::Event) {
      events_.push_back({sio->event, sio->arg});
      return;
    }
  }
  raw_.push_back(text);
}

// Beast allows one async_write at a time, and a pong may fall due while a test's message is going
// out, so texts queue here. The front text stays in the deque until its write completes, because
// the write refers to its memory.
void TestClient::write(const std::string& text) {
  writes_.push_back(text);
  if (!writing_) writeNext();
}

void TestClient::writeNext() {
  if (writes_.empty() || closed_) {
    writing_ = false;
    return;
  }
  writing_ = true;
  ws_.text(true);
  ws_.async_write(net::buffer(writes_.front()), [this](beast::error_code ec, std::size_t) {
    writes_.pop_front();
    if (ec) {
      closed_ = true;
      writing_ = false;
      return;
    }
    writeNext();
  });
}

void TestClient::sendRaw(const std::string& text) {
  write(text);
  pump([&] { return !writing_; }, std::chrono::seconds(5));
}

void TestClient::emit(int id, const std::string& json) {
  auto text = protocol::sio::encodeEvent(protocol::msg::idText(id), json);
  ASSERT_TRUE(text.ok()) << text.error();
  sendRaw("4" + *text);
}

// The condition is tested before the clock, so a timeout of zero only looks at what is already
// queued and reads nothing new.
bool TestClient::pump(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // An io_context that ran out of work stays stopped, and run_one_for would then return at once
    // without doing anything.
    io_.restart();
    io_.run_one_for(deadline - now);
  }
  return true;
}

Reply TestClient::expect(int id, std::chrono::milliseconds timeout) {
  Reply r;
  auto find = [&]() -> std::deque<Event>::iterator {
    for (auto it = events_.begin(); it != events_.end(); ++it)
      if (it->id() == id) return it;
    return events_.end();
  };
  // A close ends the wait early, but the second search still finds an event that was queued before
  // it.
  if (!pump([&] { return find() != events_.end() || closed_; }, timeout) ||
      find() == events_.end()) {
    ADD_FAILURE() << "no event " << id << " arrived";
    r.err = -9999;
    return r;
  }
  auto it = find();
  r.text = it->arg;
  events_.erase(it);
  r.doc.Parse(r.text.c_str());
  if (!r.doc.IsObject() || !r.doc.HasMember("err") || !r.doc["err"].IsInt()) {
    ADD_FAILURE() << "event " << id << " is not an envelope: " << r.text;
    r.err = -9999;
    return r;
  }
  r.err = r.doc["err"].GetInt();
  return r;
}

// Leaves the event queued, so asking again gives true for the same event; expect() is what removes
// it.
bool TestClient::receives(int id, std::chrono::milliseconds within) {
  auto has = [&] {
    for (auto& e : events_)
      if (e.id() == id) return true;
    return false;
  };
  return pump(has, within);
}

// Frames are not removed from raw_, so one that came before this call matches too.
bool TestClient::receivesRaw(const std::string& prefix, std::chrono::milliseconds within) {
  auto has = [&] {
    for (auto& f : raw_)
      if (f.rfind(prefix, 0) == 0) return true;
    return false;
  };
  return pump(has, within);
}

std::vector<Event> TestClient::takeUntil(int id, std::chrono::milliseconds timeout) {
  auto find = [&] {
    return std::find_if(events_.begin(), events_.end(),
                        [id](const Event& e) { return e.id() == id; });
  };
  std::vector<Event> out;
  if (!pump([&] { return find() != events_.end() || closed_; }, timeout) ||
      find() == events_.end()) {
    ADD_FAILURE() << "no event " << id << " arrived";
    return out;
  }
  // The end is one past the match: with 5, 7, 5 queued and id 7, the result is 5, 7 and the last 5
  // stays.
  auto end = std::next(find());
  out.assign(events_.begin(), end);
  events_.erase(events_.begin(), end);
  return out;
}

Reply TestClient::request(int id, const std::string& json, int replyId) {
  emit(id, json);
  return expect(replyId);
}

bool TestClient::waitClosed(std::chrono::milliseconds timeout) {
  return pump([&] { return closed_; }, timeout);
}

// The device goes into the JSON unescaped, so it must hold no quotes or backslashes.
Reply TestClient::login(const std::string& device) {
  return request(1001, "{\"email\":\"" + device + "\"}", 1011);
}

int freeLoopbackPort() {
  net::io_context io;
  net::ip::tcp::acceptor a(io, {net::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Checks at least once, even with a zero limit. The limit is tested only between calls, so a slow
// `done` can overrun it.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Compact text with members in their stored order, so a comparison with a literal depends on that
// order.
std::string str(const rapidjson::Value& v) {
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  v.Accept(w);
  return sb.GetString();
}

std::vector<std::string> keys(const rapidjson::Value& object) {
  std::vector<std::string> out;
  if (!object.IsObject()) return out;
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it)
    out.emplace_back(it->name.GetString());
  return out;
}

// Blocks the calling thread and throws if the connection or the read fails; an HTTP error status
// is returned like any other.
std::pair<int, std::string> httpGet(std::uint16_t port, const std::string& target) {
  namespace net = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  net::io_context io;
  beast::tcp_stream s(io);
  net::ip::tcp::resolver r(io);
  s.connect(r.resolve("127.0.0.1", std::to_string(port)));
  http::request<http::empty_body> req(http::verb::get, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.keep_alive(false);
  http::write(s, req);
  beast::flat_buffer buf;
  http::response<http::string_body> res;
  http::read(s, buf, res);
  return {static_cast<int>(res.result_int()), res.body()};
}

}  // namespace server_test
