// The game's own Socket.IO client (engine_net) against the server: the login chain the
// intro scene drives, then a resume on a fresh connection.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <map>
#include <thread>

#include "engine/net/net_loop.h"
#include "engine/net/socket_io.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

using engine::net::NetLoop;
using engine::net::SocketIO;
using engine::net::SocketIOClient;

// Keeps the raw JSON text of each listened event under its name, in order of arrival. The handlers
// set by listen() capture this object, so it must outlive the client; declaring it first does
// that, since locals are destroyed in reverse order.
struct Recorder : engine::net::SocketIODelegate {
  bool connected = false, closed = false;
  std::string error;
  std::map<std::string, std::vector<std::string>> events;
  void onConnect(SocketIO&) override { connected = true; }
  void onClose(SocketIO&) override { closed = true; }
  void onError(SocketIO&, const std::string& e) override { error = e; }
  void listen(SocketIO& c, const std::vector<std::string>& names) {
    for (const auto& n : names)
      c.on(n, [this, n](SocketIO&, const std::string& arg) { events[n].push_back(arg); });
  }
};

// The condition is tested before the deadline, so one that already holds returns true without
// polling. The thread sleeps for 1 ms only when poll() returned 0, so a run of ready work is
// handled without pauses.
bool pollUntil(NetLoop& loop, const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (loop.poll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Parse errors are not reported here, and callers index the result at once, so the text must be a
// JSON object.
rapidjson::Document envelope(const std::string& text) {
  rapidjson::Document d;
  d.Parse(text.c_str());
  return d;
}

TEST(EngineClient, LoginChainThenResume) {
  TestServer srv([](server::Settings& s) { s.notice = "환영합니다"; });
  NetLoop loop;
  const std::string url = "ws://127.0.0.1:" + std::to_string(srv.port());
  std::int64_t seq = 0;
  std::string token;
  {
    Recorder rec;
    SocketIOClient client(loop, url, rec);
    rec.listen(client, {"1010", "1011", "1013", "7011"});
    // Sent before the namespace is up: the client holds it until then.
    client.emit("1000", "{}");
    // The assertion must come before the [0] below: events[...] on a missing name would insert an
    // empty vector.
    ASSERT_TRUE(pollUntil(loop, [&] { return rec.events.count("1010") > 0; })) << rec.error;
    auto v = envelope(rec.events["1010"][0]);
    EXPECT_EQ(v["err"].GetInt(), 0);
    EXPECT_STREQ(v["msg"]["notice"].GetString(), "환영합니다");

    client.emit("1001", R"({"email":"engine-device"})");
    ASSERT_TRUE(pollUntil(loop, [&] { return rec.events.count("1011") > 0; }));
    auto login = envelope(rec.events["1011"][0]);
    ASSERT_EQ(login["err"].GetInt(), 0);
    seq = login["msg"]["user"]["user_seq"].GetInt64();
    token = login["msg"]["token"].GetString();

    // Two requests go out back to back and only the second reply is awaited, so finding 1013
    // already recorded shows that the order was kept.
    client.emit("1003", R"({"os":"A","push_id":"p"})");
    client.emit("7001", "{}");
    ASSERT_TRUE(pollUntil(loop, [&] { return rec.events.count("7011") > 0; }));
    EXPECT_EQ(rec.events.count("1013"), 1u) << "replies come in the order asked";
    EXPECT_EQ(envelope(rec.events["7011"][0])["msg"]["list"].Size(), 27u);
    client.disconnect();
    // The close is awaited so that the first connection has ended before the next client resumes
    // with its seq and token.
    ASSERT_TRUE(pollUntil(loop, [&] { return rec.closed; }));
  }
  Recorder rec;
  SocketIOClient client(loop, url, rec);
  rec.listen(client, {"1014", "8010"});
  client.emit("1004", "{\"user_seq\":" + std::to_string(seq) + ",\"token\":\"" + token + "\"}");
  client.emit("8000", "{}");
  // Waiting for 8010 alone is enough because replies keep the order of the requests, so 1014 is
  // recorded by then.
  ASSERT_TRUE(pollUntil(loop, [&] { return rec.events.count("8010") > 0; })) << rec.error;
  EXPECT_EQ(envelope(rec.events["1014"][0])["err"].GetInt(), 0);
  EXPECT_EQ(envelope(rec.events["8010"][0])["err"].GetInt(), 0);
}

}  // namespace
}  // namespace server_test
