// The endpoint as a Socket.IO client sees it: handshake, namespaces, pings, malformed
// input, and the plain HTTP routes.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "protocol/engine_io.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

TEST(Transport, OpenPacketCarriesTheAgreedTimings) {
  TestServer srv;
  TestClient c(srv.port());
  ASSERT_GE(c.rawFrames().size(), 2u);
  auto open = protocol::eio::decode(c.rawFrames()[0]);
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(open->type, protocol::eio::Type::Open);
  auto info = protocol::eio::parseOpen(open->data);
  ASSERT_TRUE(info.ok());
  EXPECT_FALSE(info->sid.empty());
  EXPECT_TRUE(info->upgrades.empty());
  EXPECT_EQ(info->pingInterval, 25000);
  EXPECT_EQ(info->pingTimeout, 20000);
  EXPECT_EQ(info->maxPayload, 1000000);
  EXPECT_EQ(c.rawFrames()[1].rfind("40{\"sid\":", 0), 0u) << c.rawFrames()[1];
}

TEST(Transport, EventArgumentMayBeAJsonStringHoldingTheObject) {
  TestServer srv([](server::Settings& s) { s.notice = "공지"; });
  TestClient c(srv.port());
  Reply plain = c.request(1000, "{}", 1010);
  Reply wrapped = c.request(1000, "\"{}\"", 1010);
  EXPECT_EQ(plain.err, 0);
  EXPECT_EQ(wrapped.err, 0);
  EXPECT_EQ(str(plain.msg()), R"({"notice":"공지","and_version":"1.0.0","one_version":"1.0.0"})");
  EXPECT_EQ(plain.text, wrapped.text);
}

TEST(Transport, MalformedInputIsRefusedWithoutHarm) {
  TestServer srv;
  TestClient c(srv.port());
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"not an object", R"(42["1000",[1,2]])"},
      {"a string that is not an object", R"(42["1000","oops"])"},
      {"broken json in the string", R"(42["1000","{\"a\":"])"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    c.sendRaw(tc.raw);
    Reply r = c.expect(1010);
    EXPECT_EQ(r.err, -3);
  }
  // Garbage that is not even Socket.IO, unknown ids and names that are not ids: no reply,
  // and the connection still answers afterwards.
  c.sendRaw("4zzz");
  c.sendRaw(R"(42["12345",{}])");
  c.sendRaw(R"(42["01000",{}])");
  c.sendRaw(R"(42["hello",{}])");
  EXPECT_FALSE(c.receives(1010, std::chrono::milliseconds(200)));
  EXPECT_EQ(c.request(9000, "{}", 9010).err, 0);
  EXPECT_FALSE(c.closed());
}

TEST(Transport, OtherNamespacesAreRefused) {
  TestServer srv;
  TestClient c(srv.port());
  c.sendRaw("40/admin,");
  EXPECT_TRUE(c.receivesRaw("44/admin,"));
}

TEST(Transport, SilenceAfterAPingClosesTheConnection) {
  TestServer srv([](server::Settings& s) {
    s.ping_interval_ms = 200;
    s.ping_timeout_ms = 600;
  });
  TestClient quiet(srv.port());
  TestClient lively(srv.port());
  quiet.autoPong(false);
  // A client answers pings only while it is pumped, so pump both in turn.
  bool quietClosed = false, livelyClosed = false;
  for (int slice = 0; slice < 300 && !quietClosed; ++slice) {
    quietClosed = quiet.waitClosed(std::chrono::milliseconds(5));
    livelyClosed = livelyClosed || lively.waitClosed(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(quietClosed);
  // The one that answers its pings is still served, past another silence limit.
  EXPECT_FALSE(livelyClosed || lively.waitClosed(std::chrono::milliseconds(1000)));
  EXPECT_EQ(lively.request(9000, "{}", 9010).err, 0);
}

TEST(Transport, ABurstArrivesWholeAndInOrder) {
  TestServer srv;
  TestClient c(srv.port());
  const auto seq = c.login("burst").msg()["user"]["user_seq"].GetInt64();
  // Queued in one go: they leave in gathered writes, many frames per write.
  srv.call([&](server::Server& s) {
    server::Peer* p = s.online(seq);
    for (int i = 0; i < 3000; ++i)
      s.send(*p, 3003,
             server::eventFrame(
                 3003, "{\"err\":0,\"msg\":{\"hit_card\":[" + std::to_string(i) + ",0,5,5]}}"));
    return 0;
  });
  for (int i = 0; i < 3000; ++i) {
    Reply r = c.expect(3003);
    ASSERT_EQ(r.msg()["hit_card"][0].GetInt(), i);
  }
}

TEST(Transport, WritesTheSocketTakesOnlyInPartResumeWhereTheyStopped) {
  TestServer srv;
  TestClient c(srv.port());
  const auto seq = c.login("late reader").msg()["user"]["user_seq"].GetInt64();
  // Queued while the client is not reading: more than the socket holds, so the first
  // write is cut short somewhere inside a frame.
  constexpr int kFrames = 90;
  const std::size_t kPad = 64 * 1024;
  srv.call([&](server::Server& s) {
    server::Peer* p = s.online(seq);
    for (int i = 0; i < kFrames; ++i) {
      std::string pad(kPad, static_cast<char>('a' + i % 26));
      s.send(*p, 3007,
             server::eventFrame(3007, "{\"err\":0,\"msg\":{\"i\":" + std::to_string(i) +
                                          ",\"pad\":\"" + pad + "\"}}"));
    }
    return 0;
  });
  for (int i = 0; i < kFrames; ++i) {
    Reply r = c.expect(3007);
    ASSERT_EQ(r.msg()["i"].GetInt(), i);
    std::string_view pad(r.msg()["pad"].GetString(), r.msg()["pad"].GetStringLength());
    ASSERT_EQ(pad, std::string(kPad, static_cast<char>('a' + i % 26))) << "frame " << i;
  }
  EXPECT_EQ(c.request(9000, "{}", 9010).err, 0);
}

TEST(Transport, AClientThatStopsReadingIsCutOff) {
  TestServer srv;
  TestClient c(srv.port());
  const auto seq = c.login("sleeper").msg()["user"]["user_seq"].GetInt64();
  // The client does not read while the server pushes far more than a socket holds.
  const std::string big = "{\"err\":0,\"msg\":{\"pad\":\"" + std::string(64 * 1024, 'x') + "\"}}";
  EXPECT_TRUE(srv.call([&](server::Server& s) {
    auto frame = server::eventFrame(3007, big);
    server::Peer* p = s.online(seq);
    for (int i = 0; i < 400; ++i) s.send(*p, 3007, frame);
    // The sender's own loop is never disturbed: the peer goes after it returns.
    return s.online(seq) == p;
  }));
  // It goes on a later turn of the loop, which may come after this test's next call.
  bool gone = false;
  for (int tries = 0; tries < 200 && !gone; ++tries) {
    gone = srv.call([&](server::Server& s) { return s.online(seq) == nullptr; });
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// A burst of frames to one client grows its queue; once written, the room goes back.
TEST(Transport, ADrainedWriteQueueGivesItsMemoryBack) {
  TestServer srv;
  TestClient c(srv.port());
  const auto seq = c.login("device-burst").msg()["user"]["user_seq"].GetInt64();
  auto held = [&] {
    const std::string m = srv.call([](server::Server& s) { return s.renderMetrics(); });
    const auto at = m.find("\ncardhall_write_queue_bytes ");
    return at == std::string::npos ? -1.0 : std::atof(m.c_str() + at + 28);
  };
  srv.call([&](server::Server& s) {
    auto frame = server::eventFrame(3007, R"({"err":0,"msg":{"chatting":"hi"}})");
    server::Peer* p = s.online(seq);
    for (int i = 0; i < 20000; ++i) s.send(*p, 3007, frame);
  });
  c.emit(9000);
  EXPECT_EQ(c.expect(9010, std::chrono::seconds(30)).err, 0);  // behind every frame of the burst
  EXPECT_TRUE(
      eventually([&] { return held() >= 0 && held() < 16 * 1024; }, std::chrono::seconds(5)))
      << held() << " bytes held";
}

TEST(Transport, HealthAndMetrics) {
  TestServer srv;
  {
    TestClient c(srv.port());
    c.request(1000, "{}", 1010);
    c.request(6000, "{}", 6010);  // refused: not logged in
    // Ids no message has: one series for all, or a client could add series at will.
    for (const char* id : {"4321", "9999", "1"}) c.emit(std::atoi(id));
    c.request(9000, "{}", 9010);
    auto [code, body] = httpGet(srv.port(), "/metrics");
    EXPECT_NE(body.find("cardhall_messages_in_total{id=\"other\"} 3\n"), std::string::npos) << body;
    EXPECT_EQ(body.find("{id=\"4321\"}"), std::string::npos) << body;
    EXPECT_EQ(code, 200);
    EXPECT_NE(body.find("cardhall_connections 1\n"), std::string::npos) << body;
    EXPECT_NE(body.find("cardhall_messages_in_total{id=\"1000\"} 1\n"), std::string::npos) << body;
    EXPECT_NE(body.find("cardhall_messages_out_total{id=\"1010\"} 1\n"), std::string::npos) << body;
    EXPECT_NE(body.find("cardhall_errors_total{code=\"-4\"} 1\n"), std::string::npos) << body;
    // Every count since start is a counter, named so.
    for (const char* family : {"cardhall_games_finished_total", "cardhall_moves_relayed_total",
                               "cardhall_messages_delayed_total", "cardhall_flood_closes_total",
                               "cardhall_connections_delayed_total"})
      EXPECT_NE(body.find(std::string("# TYPE ") + family + " counter\n"), std::string::npos)
          << family;
    EXPECT_EQ(body.find(" gauge\ncardhall_games_finished"), std::string::npos);
  }
  EXPECT_EQ(httpGet(srv.port(), "/healthz"), std::make_pair(200, std::string("ok\n")));
  EXPECT_EQ(httpGet(srv.port(), "/nothing").first, 404);
  // Long polling is not offered: clients must ask for the websocket transport.
  EXPECT_EQ(httpGet(srv.port(), "/socket.io/?EIO=4&transport=polling").first, 400);
  EXPECT_EQ(httpGet(srv.port(), "/socket.io/?EIO=3&transport=websocket").first, 400);
}

}  // namespace
}  // namespace server_test
