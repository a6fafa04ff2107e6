// GameNetwork over a real loopback WebSocket against the scripted server.
#include <algorithm>

#include "client/net/custom_events.h"
#include "engine/log.h"
#include "engine/scheduler.h"
#include "fixture.h"
#include "scripted_server.h"

using namespace client;

using testnet::Received;
using testnet::ScriptedServer;

namespace {

// Drives a real client connection against a scripted WebSocket server in the same process and
// checks what each side saw. A test scripts the server's replies, connects, and then pumps frames
// until a condition holds, because the server answers on its own thread and the client acts on the
// replies while frames run. Replies are scripted before the event that triggers them. Proving that
// something does not happen takes a fixed short wait instead. Tests that loop over rows build a
// new server and network for each row and let the network go before that server leaves scope.
const char* kLoginReply =
    R"({"err":0,"msg":{"user":{"user_seq":42,"nickname":"길동","coin":500,"is_black":"N"},)"
    R"("myitems":[],"token":"tok-42"}})";

// Only and_version varies. one_version stays at 9.9.9, above the app versions used here, so a
// build that read the wrong field would ask for an update.
std::string versionReply(const std::string& version) {
  return R"({"err":0,"msg":{"notice":"n","and_version":")" + version +
         R"(","one_version":"9.9.9"}})";
}

class ConnectionTest : public NetFixture {
 protected:
  // Connects and walks the login chain up to a successful 1011.
  GameNetwork* loggedIn(ScriptedServer& server) {
    // Both replies are in place before connect(), so the chain runs by itself: 1000 is answered
    // with 1010, which makes the client send 1001, which is answered with 1011.
    server.reply("1000", "1010", versionReply("1.0.0"));
    server.reply("1001", "1011", kLoginReply);
    GameNetwork* net = makeNetwork(server.url());
    net->connect();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void. After
    // a timeout the caller still gets the pointer and its own checks run.
    EXPECT_TRUE(pump([&] { return net->isLoggedIn(); }));
    return net;
  }

  bool serverSaw(ScriptedServer& server, const std::string& event) {
    // Held in a local so that begin() and end() belong to the same list while the server's thread
    // may be adding events.
    auto names = server.eventNames();
    return std::find(names.begin(), names.end(), event) != names.end();
  }
  // The server's events without the heartbeat, which depends on timing.
  std::vector<std::string> gameEvents(ScriptedServer& server) {
    std::vector<std::string> out;
    for (const auto& n : server.eventNames()) {
      if (n != "9000") out.push_back(n);
    }
    return out;
  }
};

}  // namespace

TEST_F(ConnectionTest, LoginChainSendsVersionThenDeviceLoginAndNeverLogsTheDevice) {
  ScriptedServer server;
  engine::LogCapture log;
  // Listening starts before the login, because the view change is posted while the reply is
  // handled and would be missed later.
  EventLog events(engine::Director::getInstance()->getEventDispatcher(),
                  {{events::kIntroChangeView, EventLog::text}});
  GameNetwork* net = loggedIn(server);
  EXPECT_EQ(gameEvents(server), (std::vector<std::string>{"1000", "1001"}));
  // The device id comes from TestActivity::getUUID(). It has to reach the server as the login key,
  // yet the last check of this test requires that no log line carries it.
  EXPECT_EQ(server.events()[1].arg, R"({"email":"device-7f3a"})");
  EXPECT_EQ(events.posts, (std::vector<std::string>{"intro_changeview:0"}));
  EXPECT_EQ(app_->session().user->user_seq, 42);
  EXPECT_TRUE(net->isConnected());
  EXPECT_TRUE(log.contains("Network::onConnect called"));
  EXPECT_TRUE(log.contains("sendLoginCheck: 1"));
  EXPECT_FALSE(log.contains("device-7f3a"));
}

// An update is asked for when the server's version text is greater than the app's, compared as
// bytes and not as numbers. So 1.0.9 beats 1.0.10, while 1.0.0 against 1.0.1 lets the login go on.
TEST_F(ConnectionTest, VersionComparisonIsByteWise) {
  struct Row {
    const char* server;
    const char* app;
    bool oneStore;
    bool update;
  };
  const Row rows[] = {
      {"1.0.9", "1.0.10", false, true},  // 9 > 1 at the first difference
      {"1.0.0", "1.0.0", false, false}, {"1.0.0", "1.0.1", false, false},
      {"1.0.0", "1.0", false, true},     // the longer text is the greater
      {"1.0.가", "1.0.a", false, true},  // bytes compare unsigned: 0xEA > 'a'
      {"1.0.0", "1.0.0", true, true},    // the ONE store build reads one_version (9.9.9)
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.server) + " vs " + row.app);
    ScriptedServer server;
    server.reply("1000", "1010", versionReply(row.server));
    // Version and store flag are set before connect(), as the comparison is made when the 1010
    // reply arrives.
    activity_->appVersion = row.app;
    app_->session().isOneStore = row.oneStore;
    GameNetwork* net = makeNetwork(server.url());
    net->connect();
    if (row.update) {
      ASSERT_TRUE(pump([&] { return !popupText().empty(); }));
      EXPECT_EQ(popupText(), "업데이트되었습니다. 업데이트 페이지로 이동합니다.");
      // Its one button takes the player to the update page and leaves the dialog up.
      engine::Size win = engine::Director::getInstance()->getWinSize();
      activity_->upgrades = 0;
      host_.tap(engine::Vec2(win.width / 2, win.height / 2 - 120));
      host_.step();
      EXPECT_EQ(activity_->upgrades, 1);
      EXPECT_EQ(popupCount(), 1);
      // Gives a wrongly sent login time to reach the server. An update must stop the chain before
      // 1001.
      pumpFor(std::chrono::milliseconds(30));
      EXPECT_FALSE(serverSaw(server, "1001"));
    } else {
      ASSERT_TRUE(pump([&] { return serverSaw(server, "1001"); }));
      EXPECT_EQ(popupText(), "");
    }
    // The notice is stored on both paths, whether or not an update is demanded.
    EXPECT_EQ(app_->session().notice, "n");
    closePopups();
    // Cleared so that the next row cannot pass on the notice left by this one.
    app_->session().notice.clear();
    app_->setNetwork(nullptr);
  }
}

TEST_F(ConnectionTest, BeforeLoginOnlyTheFourPassAndTheRestIsHeld) {
  ScriptedServer server;
  // 1001 gets no scripted reply, so the connection stays open but not logged in for the whole
  // test.
  server.reply("1000", "1010", versionReply("1.0.0"));
  GameNetwork* net = makeNetwork(server.url());

  // Closed: everything waits, even the four, and the heartbeat sends nothing.
  net->sendData(1000, "{}");
  net->sendLifeCheck(10);
  // The held 1000 makes one entry. The heartbeat is not queued while closed, otherwise old
  // heartbeats would pile up and go out after login.
  EXPECT_EQ(net->getQueue().size(), 1u);

  net->connect();
  ASSERT_TRUE(pump([&] { return serverSaw(server, "1001"); }));
  net->sendData(2001, R"({"channel_idx":3})");  // open, not logged in: held
  net->sendLifeCheck(10);                       // passes
  ASSERT_TRUE(pump([&] { return serverSaw(server, "9000"); }));
  pumpFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(serverSaw(server, "2001"));
  // Opening the connection does not empty the queue. The chain sent its own 1000, and the one
  // queued earlier still waits in front of 2001, so order is kept until login.
  ASSERT_EQ(net->getQueue().size(), 2u);
  EXPECT_EQ(net->getQueue()[0]->id, "1000");
  EXPECT_EQ(net->getQueue()[1]->id, "2001");
}

TEST_F(ConnectionTest, HeartbeatEveryTenSecondsWhileConnected) {
  ScriptedServer server;
  GameNetwork* net = loggedIn(server);
  auto* scheduler = engine::Director::getInstance()->getScheduler();
  EXPECT_TRUE(scheduler->isScheduled("GameNetwork::sendLifeCheck", net));
  server.clearLog();
  // Slightly more than one period, so that exactly one interval has surely passed despite rounding
  // of the frame steps.
  host_.advanceSeconds(10.05);
  ASSERT_TRUE(pump([&] { return serverSaw(server, "9000"); }));
  net->disconnect();
  EXPECT_FALSE(scheduler->isScheduled("GameNetwork::sendLifeCheck", net));
}

TEST_F(ConnectionTest, BackgroundAndForegroundReLogInWithTheTokenThenSendTheQueueFirst) {
  ScriptedServer server;
  engine::LogCapture log;
  GameNetwork* net = loggedIn(server);

  host_.enterBackground(*app_);
  EXPECT_EQ(net->getConnectState(), NetworkLink::kStateBackground);
  EXPECT_FALSE(net->isConnected());
  EXPECT_FALSE(net->isLoggedIn());

  // With the first login wiped from the record, events()[0] below is the re-login itself.
  server.clearLog();
  host_.enterForeground(*app_);
  EXPECT_EQ(net->getConnectState(), NetworkLink::kStateReconnecting);
  // No reply to 1004 is scripted. That holds open the gap between reopening and being logged in,
  // until the test sends 1014 by hand.
  ASSERT_TRUE(pump([&] { return serverSaw(server, "1004"); }));
  EXPECT_EQ(server.events()[0].arg, R"({"user_seq":42,"token":"tok-42"})");

  // Asked for after the reopen, before the re-login reply: held.
  net->sendData(6001, R"({"cnt":"5"})");
  pumpFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(serverSaw(server, "6001"));

  server.sendEvent("1014", R"({"err":0,"msg":{"user":{"user_seq":42,"coin":7}}})");
  ASSERT_TRUE(pump([&] { return net->isLoggedIn(); }));
  net->sendData(6000, "{}");
  ASSERT_TRUE(pump([&] { return serverSaw(server, "6000"); }));
  // 6001 was held and 6000 was sent after login, so this order shows that the queue is flushed
  // before newer messages can pass it.
  EXPECT_EQ(gameEvents(server), (std::vector<std::string>{"1004", "6001", "6000"}));
  EXPECT_EQ(net->getConnectState(), NetworkLink::kStateNormal);
  EXPECT_EQ(app_->session().user->coin, 7);
  EXPECT_TRUE(net->getQueue().empty());
  EXPECT_EQ(popupCount(), 0);
  EXPECT_TRUE(log.contains("sendData: 1004 "));
  EXPECT_FALSE(log.contains("tok-42"));  // the token proves the account: never logged
}

TEST_F(ConnectionTest, GoingToTheBackgroundSeesTheLeaveAndTheCloseOutBeforeItReturns) {
  for (bool atTable : {true, false}) {
    SCOPED_TRACE(atTable ? "at the table" : "in the lobby");
    ScriptedServer server;
    GameNetwork* net = loggedIn(server);
    // A non-null currentRoom is what makes the client count as being at a table; leaving it then
    // adds 2005 to the shutdown.
    app_->session().currentRoom = atTable ? Room::create() : nullptr;
    server.clearLog();
    // A chat line sent on the last frame before the app went: still on its way.
    net->sendData(3007, R"({"nickname":"길동","chatting":"bye","user_seq":0})");
    host_.enterBackground(*app_);
    // No frame runs from here on, as on a phone: whatever reaches the server went out inside
    // the background sequence itself.
    const std::vector<std::string> expected =
        atTable ? std::vector<std::string>{"3007", "2005"} : std::vector<std::string>{"3007"};
    // Checked without pumping first: both messages must have arrived by the time enterBackground()
    // returns, with the chat line ahead of the leave.
    EXPECT_EQ(gameEvents(server), expected);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Waits without host_.step(), since running a frame could finish the close for the client and
    // hide that the background sequence had not done it.
    while (server.openConnections() > 0 && std::chrono::steady_clock::now() < end) {
      std::this_thread::yield();
    }
    EXPECT_EQ(server.openConnections(), 0) << "the server still holds the player";
    EXPECT_FALSE(net->isConnected());
    host_.enterForeground(*app_);
    app_->session().currentRoom = nullptr;
    app_->setNetwork(nullptr);
  }
}

TEST_F(ConnectionTest, AFailedReLoginEndsInTheNetworkError) {
  ScriptedServer server;
  GameNetwork* net = loggedIn(server);
  // The refusal is scripted after the first login. Code -4 has its own text in errorMsg(), but a
  // failed re-login shows the general network error instead.
  server.reply("1004", "1014", R"({"err":-4})");
  host_.enterBackground(*app_);
  host_.enterForeground(*app_);
  ASSERT_TRUE(pump([&] { return !popupText().empty(); }));
  EXPECT_EQ(popupText(), "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.");
  EXPECT_FALSE(net->isLoggedIn());
}

TEST_F(ConnectionTest, BackgroundAtTheTableLeavesTheRoomAndForegroundPopsTheTable) {
  ScriptedServer server;
  GameNetwork* net = loggedIn(server);
  server.reply("1004", "1014", R"({"err":0,"msg":{"user":{"user_seq":42}}})");
  // The main board with the table pushed over it.
  engine::Director::getInstance()->pushScene(engine::Scene::create());
  host_.step();
  app_->session().currentRoom = Room::create();
  // Taken with the table on the stack, so returning to depth - 1 means that just the table was
  // popped.
  std::size_t depth = engine::Director::getInstance()->getSceneStackSize();

  host_.enterBackground(*app_);
  host_.enterForeground(*app_);
  host_.step();
  EXPECT_EQ(engine::Director::getInstance()->getSceneStackSize(), depth - 1);
  EXPECT_EQ(app_->session().currentRoom, nullptr);
  ASSERT_TRUE(pump([&] { return net->isLoggedIn(); }));
  // The record was not cleared, so it shows the full order: the leave goes out on the old
  // connection, before the re-login on the new one.
  EXPECT_EQ(gameEvents(server), (std::vector<std::string>{"1000", "1001", "2005", "1004"}));
  EXPECT_EQ(server.events().back().arg, R"({"user_seq":42,"token":"tok-42"})");
  EXPECT_EQ(popupCount(), 0);
}

TEST_F(ConnectionTest, LosingTheConnectionShowsOneNetworkErrorUnlessInTheBackground) {
  struct Row {
    const char* name;
    int32_t state;
    bool leave;  // the server leaves the namespace (41) instead of dropping the socket
    int popups;
  };
  const Row rows[] = {
      {"dropped in state 0", NetworkLink::kStateNormal, false, 1},
      {"server leaves in state 0", NetworkLink::kStateNormal, true, 1},
      {"dropped in state 3", NetworkLink::kStateReconnecting, false, 1},
      {"dropped in state 2", NetworkLink::kStateBackground, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server;
    GameNetwork* net = loggedIn(server);
    // Set by hand after a normal login, so that the rows differ only in the state in which the
    // loss is noticed.
    net->setConnectState(row.state);
    if (row.leave) {
      server.disconnectAll();
    } else {
      server.dropAll();
    }
    ASSERT_TRUE(pump([&] { return !net->isConnected(); }));
    // Keeps frames running after the loss, so that a second popup from a later close callback
    // would be counted.
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(popupCount(), row.popups);
    if (row.popups) EXPECT_EQ(popupText(), "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.");
    EXPECT_FALSE(net->isLoggedIn());
    // Losing the connection clears the login and the client but leaves the state as it was.
    EXPECT_EQ(net->getConnectState(), row.state);
    EXPECT_EQ(net->client, nullptr);
    closePopups();
    app_->setNetwork(nullptr);
  }
}

TEST_F(ConnectionTest, NoServerAtAllIsTheNetworkError) {
  GameNetwork* net = makeNetwork([] {
    // This server is destroyed when the lambda returns, before connect() is called, which leaves a
    // well-formed address with nobody listening.
    ScriptedServer gone;
    return gone.url();
  }());
  net->connect();
  ASSERT_TRUE(pump([&] { return popupCount() > 0; }));
  pumpFor(std::chrono::milliseconds(30));
  EXPECT_EQ(popupCount(), 1);
}
