/*
 * Runs the Socket.IO client against a scripted local server and checks URL parsing on its own.
 * Nothing moves until a test pumps the NetLoop, so handlers set right after construction miss no
 * event. What the client reports goes two ways: a delegate records connect, error and close in
 * order, and handlers registered by name receive events. Tests wait for a condition with
 * pumpUntil, and some then pump a little longer to catch a report that should not come. The client
 * refers to the loop and the delegate, so both must outlive it.
 */
#include <gtest/gtest.h>

#include "engine/net/net_loop.h"
#include "engine/net/socket_io.h"
#include "engine/net/url.h"
#include "pump.h"
#include "scripted_server.h"

using engine::net::NetLoop;
using engine::net::SocketIO;
using engine::net::SocketIOClient;
using testnet::pumpUntil;
using testnet::ScriptedServer;

namespace {

// Records what the client reports, in order.
struct Recorder : engine::net::SocketIODelegate {
  std::vector<std::string> calls;
  // Kept apart from calls, so that tests can compare the order of reports without depending on the
  // wording.
  std::vector<std::string> errors;
  void onConnect(SocketIO&) override { calls.push_back("connect"); }
  void onClose(SocketIO&) override { calls.push_back("close"); }
  void onError(SocketIO&, const std::string& error) override {
    calls.push_back("error");
    errors.push_back(error);
  }
  // Looks at the last report only, so anything reported after the close turns it false again.
  bool closed() const { return !calls.empty() && calls.back() == "close"; }
  bool connected() const { return std::find(calls.begin(), calls.end(), "connect") != calls.end(); }
};

class SocketIOClientTest : public ::testing::Test {
 protected:
  NetLoop loop;
  Recorder delegate;

  std::unique_ptr<SocketIOClient> connectTo(ScriptedServer& server) {
    auto client = std::make_unique<SocketIOClient>(loop, server.url(), delegate);
    // Waiting for a close as well ends the wait early when connecting fails. EXPECT is used
    // because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(pumpUntil(loop, [&] { return delegate.connected() || delegate.closed(); }));
    return client;
  }
};

}  // namespace

TEST(Url, Parses) {
  struct Row {
    const char* url;
    bool ok;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  // A missing port becomes 80 for ws and 443 for wss, and an empty path or "/" becomes
  // /socket.io/. Query parameters already there are kept and only missing ones are appended:
  // "/io?token=x" gains "&EIO=4&transport=websocket", while a complete target stays as it is. The
  // brackets of an IPv6 host are dropped. Ports 0, 70000 and "12x" are refused, as are user names
  // in the URL.
  const Row rows[] = {
      {"ws://127.0.0.1:3003", true, false, "127.0.0.1", "3003",
       "/socket.io/?EIO=4&transport=websocket"},
      {"ws://game.example/", true, false, "game.example", "80",
       "/socket.io/?EIO=4&transport=websocket"},
      {"wss://game.example", true, true, "game.example", "443",
       "/socket.io/?EIO=4&transport=websocket"},
      {"ws://h:1/socket.io/?EIO=4&transport=websocket", true, false, "h", "1",
       "/socket.io/?EIO=4&transport=websocket"},
      {"ws://h:1/io?token=x", true, false, "h", "1", "/io?token=x&EIO=4&transport=websocket"},
      {"ws://[::1]:3003", true, false, "::1", "3003", "/socket.io/?EIO=4&transport=websocket"},
      {"http://h:1", false, false, "", "", ""},
      {"ws://", false, false, "", "", ""},
      {"ws://:3003", false, false, "", "", ""},
      {"ws://h:0", false, false, "", "", ""},
      {"ws://h:70000", false, false, "", "", ""},
      {"ws://h:12x", false, false, "", "", ""},
      {"ws://user:pw@h:1", false, false, "", "", ""},
      {"ws://[::1:3003", false, false, "", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    auto url = engine::net::parseUrl(row.url);
    ASSERT_EQ(url.ok(), row.ok) << url.error();
    // A refused URL holds no value, so the fields below must not be read.
    if (!row.ok) continue;
    EXPECT_EQ(url->tls, row.tls);
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->target, row.target);
  }
}

TEST_F(SocketIOClientTest, ConnectsAndExchangesEvents) {
  ScriptedServer server;
  // The server answers each "2001" event with a "2011" event carrying this text.
  server.reply("2001", "2011", R"({"err":0,"msg":{"list":[]}})");
  std::vector<std::string> got;
  auto client = std::make_unique<SocketIOClient>(loop, server.url(), delegate);
  int connectEvents = 0;
  // The opening of the namespace also arrives as an event named "connect", next to the delegate's
  // onConnect.
  client->on("connect", [&](SocketIO&, const std::string&) { ++connectEvents; });
  client->on("2011", [&](SocketIO&, const std::string& arg) { got.push_back(arg); });
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.connected(); }));
  EXPECT_TRUE(client->isConnected());
  EXPECT_EQ(connectEvents, 1);
  EXPECT_EQ(server.lastTarget(), "/socket.io/?EIO=4&transport=websocket");

  client->emit("2001", R"({"channel_idx":3})");
  ASSERT_TRUE(pumpUntil(loop, [&] { return !got.empty(); }));
  EXPECT_EQ(got[0], R"({"err":0,"msg":{"list":[]}})");
  ASSERT_EQ(server.events().size(), 1u);
  EXPECT_EQ(server.events()[0].arg, R"({"channel_idx":3})");
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect"}));
}

TEST_F(SocketIOClientTest, RegisteringANameAgainReplacesItsHandler) {
  ScriptedServer server;
  server.reply("1", "3015", "{}");
  std::vector<std::string> ran;
  auto client = connectTo(server);
  client->on("3015", [&](SocketIO&, const std::string&) { ran.push_back("gameResult"); });
  client->on("3015", [&](SocketIO&, const std::string&) { ran.push_back("gameResultT"); });
  client->emit("1", "{}");
  ASSERT_TRUE(pumpUntil(loop, [&] { return !ran.empty(); }));
  // Gives a second handler, had the first one been kept, time to run and show up in the list.
  testnet::pumpFor(loop, std::chrono::milliseconds(20));
  EXPECT_EQ(ran, (std::vector<std::string>{"gameResultT"}));
}

TEST_F(SocketIOClientTest, EmitsBeforeTheNamespaceOpensAreHeldInOrder) {
  ScriptedServer server;
  SocketIOClient client(loop, server.url(), delegate);
  // The loop has not been pumped yet, so no connection exists and both emits have to be queued.
  client.emit("1000", "{}");
  client.emit("1001", R"({"email":"x"})");
  client.emit("bad", "{not json");  // refused locally, never sent
  ASSERT_TRUE(pumpUntil(loop, [&] { return server.events().size() == 2; }));
  EXPECT_EQ(server.eventNames(), (std::vector<std::string>{"1000", "1001"}));
}

TEST_F(SocketIOClientTest, AnswersPingsAcrossSeveralIntervals) {
  ScriptedServer::Options options;
  options.pingInterval = 60;
  options.pingTimeout = 500;  // slack for a loaded machine; the pongs are what counts
  ScriptedServer server(options);
  auto client = connectTo(server);
  // Four pongs show that the client goes on answering round after round and not just the first
  // time.
  ASSERT_TRUE(pumpUntil(loop, [&] { return server.pongs() >= 4; }));
  EXPECT_FALSE(delegate.closed());
  EXPECT_TRUE(client->isConnected());
}

TEST_F(SocketIOClientTest, SilencePastIntervalPlusTimeoutIsAClose) {
  ScriptedServer::Options options;
  options.pingInterval = 60;
  options.pingTimeout = 60;
  // With no pings sent, the client hears nothing and should give up after 60 + 60 = 120 ms.
  options.sendPings = false;
  ScriptedServer server(options);
  auto client = connectTo(server);
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.closed(); }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect", "error", "close"}));
  EXPECT_EQ(delegate.errors[0], "ping timeout");
  EXPECT_FALSE(client->isConnected());
}

TEST_F(SocketIOClientTest, ServerLeavingIsADisconnectEventThenAClose) {
  ScriptedServer server;
  auto client = connectTo(server);
  int disconnects = 0;
  client->on("disconnect", [&](SocketIO&, const std::string&) { ++disconnects; });
  server.disconnectAll();
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.closed(); }));
  // An orderly leave by the server raises the "disconnect" event and a close without an error,
  // unlike a dropped socket, which reports an error first.
  EXPECT_EQ(disconnects, 1);
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect", "close"}));
}

TEST_F(SocketIOClientTest, FailuresReportAnErrorThenOneClose) {
  struct Row {
    const char* name;
    // A function, because the server's address is known only once that row's server has been
    // started.
    std::function<std::string(ScriptedServer&)> url;
    ScriptedServer::Options options;
  };
  ScriptedServer::Options refusing;
  refusing.refuseNamespace = true;
  // A port that was free a moment ago: nothing listens there.
  auto deadPort = [] {
    // The server is destroyed on return, which frees its port while the URL still names it.
    ScriptedServer gone;
    return gone.url();
  };
  const Row rows[] = {
      {"nothing listens", [&](ScriptedServer&) { return deadPort(); }, {}},
      {"bad URL", [](ScriptedServer&) { return std::string("http://x"); }, {}},
      {"namespace refused", [](ScriptedServer& s) { return s.url(); }, refusing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server(row.options);
    // Each row needs an empty record; the fixture's delegate would carry reports over from the row
    // before.
    Recorder rec;
    SocketIOClient client(loop, row.url(server), rec);
    EXPECT_TRUE(rec.calls.empty());  // never reported from inside the constructor
    ASSERT_TRUE(pumpUntil(loop, [&] { return rec.closed(); }));
    // Time for a second close, or a late error, to appear if the client reported one.
    testnet::pumpFor(loop, std::chrono::milliseconds(20));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"error", "close"}));
  }
}

TEST_F(SocketIOClientTest, ServerDroppingTheSocketIsAnErrorAndAClose) {
  ScriptedServer server;
  auto client = connectTo(server);
  server.dropAll();
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.closed(); }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect", "error", "close"}));
}

TEST_F(SocketIOClientTest, DisconnectLeavesTheNamespaceAndClosesQuietly) {
  ScriptedServer server;
  auto client = connectTo(server);
  // Emitted just before the disconnect and still delivered: the frames below show it ahead of the
  // leave message.
  client->emit("2005", "{}");
  client->disconnect();
  client->emit("9000", "{}");  // after disconnect: dropped
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.closed(); }));
  ASSERT_TRUE(pumpUntil(loop, [&] { return server.openConnections() == 0; }));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect", "close"}));
  auto frames = server.frames();
  // Guards the index below, which counts back from the end.
  ASSERT_GE(frames.size(), 3u);
  // In these frames 4 marks a message, followed by 2 for an event or 1 for leaving the namespace.
  EXPECT_EQ(frames[frames.size() - 2], "42[\"2005\",{}]");
  EXPECT_EQ(frames.back(), "41");
}

TEST_F(SocketIOClientTest, MalformedFramesAreIgnored) {
  ScriptedServer server;
  std::vector<std::string> got;
  auto client = connectTo(server);
  client->on("x", [&](SocketIO&, const std::string& arg) { got.push_back(arg); });
  // Among these are an empty frame, cut-off and nameless events, a binary event, one for another
  // namespace and an opening packet whose sid is no string. Only the last is valid. Frames arrive
  // in order, so once it gets through, the others have been read and passed over without closing
  // the connection.
  for (const char* frame : {"", "9", "4", "42", "42[", "42[1]", "45-[\"x\"]", "42/other,[\"x\",1]",
                            "0{\"sid\":5}", "42[\"x\",\"last\"]"}) {
    server.sendFrame(frame);
  }
  ASSERT_TRUE(pumpUntil(loop, [&] { return !got.empty(); }));
  // The argument is handed over as JSON text, which is why the quotes are still there.
  EXPECT_EQ(got, (std::vector<std::string>{"\"last\""}));
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect"}));
}

TEST_F(SocketIOClientTest, AHandlerMayDestroyItsClient) {
  ScriptedServer server;
  auto client = connectTo(server);
  bool ran = false;
  client->on("bye", [&](SocketIO&, const std::string&) {
    // Set before the reset, since destroying the client also destroys the handler that is running,
    // along with its captures.
    ran = true;
    client.reset();
  });
  server.sendEvent("bye", "{}");
  server.sendEvent("bye", "{}");
  ASSERT_TRUE(pumpUntil(loop, [&] { return ran; }));
  // The second "bye" is still on its way; pumping on shows that it reaches neither the freed
  // client nor the handler.
  testnet::pumpFor(loop, std::chrono::milliseconds(50));
  EXPECT_EQ(client, nullptr);
  // A destroyed client reports nothing more.
  EXPECT_EQ(delegate.calls, (std::vector<std::string>{"connect"}));
  EXPECT_TRUE(pumpUntil(loop, [&] { return server.openConnections() == 0; }));
}

TEST_F(SocketIOClientTest, WssVerifiesTheServerCertificate) {
  ScriptedServer::Options options;
  options.tls = true;
  ScriptedServer server(options);
  server.reply("1000", "1010", R"({"err":0})");

  {
    // Unknown issuer: refused before anything is sent.
    NetLoop strict;
    Recorder rec;
    SocketIOClient client(strict, server.url(), rec);
    ASSERT_TRUE(pumpUntil(strict, [&] { return rec.closed(); }));
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"error", "close"}));
    EXPECT_NE(rec.errors[0].find("TLS handshake"), std::string::npos) << rec.errors[0];
    // The handshake failed, so the server never got as far as accepting a connect.
    EXPECT_EQ(server.connectsAccepted(), 0);
  }

  std::string why;
  // The server's own certificate is added as an authority, which is what lets the same server pass
  // verification this time.
  ASSERT_TRUE(loop.addCertificateAuthority(server.certificatePath(), &why)) << why;
  std::vector<std::string> got;
  SocketIOClient client(loop, server.url(), delegate);
  client.on("1010", [&](SocketIO&, const std::string& arg) { got.push_back(arg); });
  ASSERT_TRUE(pumpUntil(loop, [&] { return delegate.connected(); }));
  client.emit("1000", "{}");
  ASSERT_TRUE(pumpUntil(loop, [&] { return !got.empty(); }));
  EXPECT_EQ(got[0], R"({"err":0})");
}

TEST_F(SocketIOClientTest, DisconnectWhileStillConnectingClosesLaterAndOnce) {
  ScriptedServer server;
  std::unique_ptr<SocketIOClient> client;
  struct DropOnClose : Recorder {
    std::unique_ptr<SocketIOClient>* holder = nullptr;
    void onClose(SocketIO& c) override {
      // Recorded first, because the reset destroys the client that c refers to; nothing may use c
      // afterwards.
      Recorder::onClose(c);
      holder->reset();  // what GameNetwork does with a handle that has closed
    }
  } rec;
  rec.holder = &client;
  client = std::make_unique<SocketIOClient>(loop, server.url(), rec);
  client->disconnect();
  // disconnect() reports nothing from inside the call. The close comes from the loop later, so the
  // caller's own pointer is not reset under it.
  EXPECT_TRUE(rec.calls.empty());
  ASSERT_TRUE(pumpUntil(loop, [&] { return rec.closed(); }));
  testnet::pumpFor(loop, std::chrono::milliseconds(50));
  // The connection never opened, so there is neither a connect nor an error, only the one close.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"close"}));
  EXPECT_EQ(client, nullptr);
}
