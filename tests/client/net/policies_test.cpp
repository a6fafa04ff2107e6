// Replies fired through the handler table GameNetwork binds, so each id reaches the handler
// it is bound to: which error policy each one follows, and what each success posts.
#include <algorithm>

#include "client/model/friend.h"
#include "client/model/ranking.h"
#include "client/net/custom_events.h"
#include "engine/scheduler.h"
#include "fixture.h"

using namespace client;

namespace {

constexpr const char* kNetworkError = "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.";
// The text expected for code -5, the code that the shared refusal body in the first test carries.
constexpr const char* kNoTickets = "입장권이 부족합니다.";

// Keeps the handlers GameNetwork binds and what it emits.
class BoundSocket : public engine::net::SocketIO {
 public:
  // Joins the id and its argument with one space, so a sent message compares as a single text such
  // as "1000 {}".
  void emit(const std::string& name, const std::string& arg) override {
    emitted.push_back(name + " " + arg);
  }
  void disconnect() override {}
  // Says connected from the start, so a false net->isConnected() in these tests must come from
  // state that GameNetwork keeps itself.
  bool isConnected() const override { return true; }
  std::vector<std::string> emitted;
};

class PoliciesTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    net = app_->createNetwork(
        "ws://127.0.0.1:1",
        [this](const std::string&, engine::net::SocketIODelegate&) {
          // Ownership goes to the caller and the test keeps a bare pointer to fire replies
          // through. A later connect() runs this factory again and moves the pointer to the new
          // socket, whose emitted list starts empty.
          auto s = std::make_unique<BoundSocket>();
          socket = s.get();
          return s;
        },
        &loop_);
    net->connect();
  }

  // A table with players in slots 0 and 1, between games.
  RoomPtr seatRoom() {
    // A fresh room for each call, so whatever one reply changes at the table cannot reach the next
    // row.
    RoomPtr room = Room::create();
    for (int s : {0, 1}) {
      room->users[s] = User::create();
      room->users[s]->user_seq = 100 + s;
    }
    room->user_count = 2;
    app_->session().currentRoom = room;
    return room;
  }

  // Every event a handler may post, with its data as text.
  std::map<std::string, EventLog::Reader> allEvents() {
    // The make-room event carries a pointer to a RoomPtr, not to the Room itself, and null on
    // failure. The idx in the text shows which room was posted.
    auto room = [](void* p) {
      return p ? "room " + std::to_string((*static_cast<RoomPtr*>(p))->idx) : std::string("null");
    };
    // Event data arrives as void*, so each reader has to match the type the handler posts. The "-"
    // readers ignore the data and record just that the event fired. An event absent from this map
    // would go unnoticed by check().
    return {
        {events::kIntroChangeView, EventLog::text},
        {events::kChangeNickname, EventLog::text},
        {events::kDeleteFriend, EventLog::text},
        {events::kShopBuyItem, EventLog::text},
        {events::kJoinRoomPers, EventLog::text},
        {events::kRoomList, EventLog::size<RoomList>},
        {events::kFriendList, EventLog::size<FriendList>},
        {events::kLoginFriendList, EventLog::size<FriendList>},
        {events::kRanking, EventLog::size<RankingList>},
        {events::kMenuRanking, EventLog::size<RankingList>},
        {events::kMakeRoom, room},
        {events::kJoinRoom, EventLog::int32},
        {events::kMyRank, EventLog::int32},
        {events::kGameExitPers, EventLog::int32},
        {events::kGameReady, EventLog::int32},
        {events::kGameStart, EventLog::int32},
        {events::kLevelUp, EventLog::int32},
        {events::kGameExit, [](void*) { return std::string("-"); }},
        {events::kGetCards, [](void*) { return std::string("-"); }},
        {events::kHitCard, [](void*) { return std::string("-"); }},
        {events::kUseItem, [](void*) { return std::string("-"); }},
        {events::kChatting, [](void*) { return std::string("-"); }},
    };
  }

  // One reply and its complete outcome: the id fired, its body, the popup text, and the posts in
  // the order they are made.
  struct Row {
    const char* event;
    const char* reply;
    const char* popup;  // "" : none
    std::vector<std::string> posts;
  };

  void check(const Row& row) {
    SCOPED_TRACE(std::string(row.event) + " " + row.reply);
    // Listening starts just before the reply is fired, so the log holds this row's posts alone.
    // The whole list is compared, which makes an extra or reordered event fail as surely as a
    // missing one.
    EventLog log(engine::Director::getInstance()->getEventDispatcher(), allEvents());
    socket->fire(row.event, row.reply);
    EXPECT_EQ(popupText(), row.popup);
    EXPECT_EQ(log.posts, row.posts);
    // A popup left open would be read as the next row's text.
    closePopups();
  }

  GameNetwork* net = nullptr;
  // Not owned here; it points to the socket of the latest connect().
  BoundSocket* socket = nullptr;
};

}  // namespace

TEST_F(PoliciesTest, EachReplyFollowsItsErrorPolicy) {
  // The body has a filled msg beside the error code, so a handler that overlooked err would find
  // data to work on and post its success event, failing the row.
  const char* e = R"({"err":-5,"msg":{"list":[{}],"pos":1,"room":{},"user":{}}})";
  // For example, 2013 with -5 must show kNoTickets and hand the code on as join_room:-5, while
  // 2011 with the same body shows nothing and posts a null list, which the screen can tell from an
  // empty one.
  const Row rows[] = {
      // Fatal: the intro and the reconnect cannot go on.
      {"1010", e, kNetworkError, {}},
      {"1011", e, kNetworkError, {}},
      {"1014", e, kNetworkError, {}},
      {"7011", e, kNetworkError, {}},
      // Popup: errorMsg's text, and the failure event where there is one.
      {"1012", e, kNoTickets, {"change_nickname:0"}},
      {"2012", e, kNoTickets, {"make_room:null"}},
      {"2013", e, kNoTickets, {"join_room:-5"}},
      {"7012", e, kNoTickets, {"shop_buyitem:0"}},
      {"7013", e, kNoTickets, {"shop_buyitem:0"}},
      {"8012", e, kNoTickets, {"delete_friend:0"}},
      {"8011", e, kNoTickets, {}},
      {"3011", e, kNoTickets, {}},
      {"3012", e, kNoTickets, {}},
      {"3003", e, kNoTickets, {}},
      {"3004", e, kNoTickets, {}},
      {"3007", e, kNoTickets, {}},
      {"3015", e, kNoTickets, {}},
      // Quiet: the failure event, or nothing.
      {"2011", e, "", {"room_list:null"}},
      {"8010", e, "", {"friend_list:null"}},
      {"2018", e, "", {"login_friend_list:null"}},
      {"6011", e, "", {"ranking:null", "menu_ranking:null"}},
      {"6010", e, "", {}},
      {"2017", e, "", {}},
      {"2014", e, "", {}},
      {"2016", e, "", {}},
      {"9010", e, "", {}},
      {"3010", e, "", {}},
      // Left whatever the code says; -8 alone keeps the player at the table.
      {"2015", e, "", {"game_exit:-"}},
      {"2021", e, "", {"game_exit:-"}},
      {"2015", R"({"err":-8})", "", {}},
      {"2021", R"({"err":-8})", "", {}},
      // The push-id reply is not read at all.
      {"1013", e, "", {"intro_changeview:2"}},
  };
  for (const Row& row : rows) {
    // Some replies make the player leave the table, so it is set up again before each row.
    seatRoom();
    check(row);
  }
  // Only the refused ready answered by leaving.
  ASSERT_EQ(net->getQueue().size(), 1u);
  // "connect" was never fired in this test, so the leave request waits in the queue instead of
  // reaching the socket. The count of one covers the whole table: no other refusal sent anything.
  EXPECT_EQ(net->getQueue()[0]->id, "2005");
}

TEST_F(PoliciesTest, SuccessfulRepliesPostTheirEventsAndPopups) {
  // Two rows test odd numbers and shapes. Rank 4294967299 is 2^32 + 3 and arrives as 3, its low 32
  // bits. A list that is missing, or is an object instead of an array, gives an empty list (size
  // 0), not the null that means failure.
  const Row rows[] = {
      {"1012", R"({"err":0})", "", {"change_nickname:1"}},
      {"8012", R"({"err":0})", "삭제되었습니다.", {"delete_friend:1"}},
      {"8011", R"({"err":0})", "친구로 등록되었습니다.", {}},
      {"7011",
       R"({"err":0,"msg":{"list":[{"item_seq":3},{"item_seq":4}]}})",
       "",
       {"intro_changeview:3"}},
      {"6010", R"({"err":0,"msg":{"rank":4294967299}})", "", {"myrank:3"}},
      {"2011", R"({"err":0,"msg":{"list":[{"idx":1},{"idx":2}]}})", "", {"room_list:2"}},
      {"2011", R"({"err":0,"msg":{}})", "", {"room_list:0"}},
      {"8010", R"({"err":0,"msg":{"list":[{"user_seq":5}]}})", "", {"friend_list:1"}},
      {"2018", R"({"err":0,"msg":{"list":{}}})", "", {"login_friend_list:0"}},
      {"2012",
       R"({"err":0,"msg":{"room":{"idx":77},"user":{"user_seq":42}}})",
       "",
       {"make_room:room 77"}},
      {"2014",
       R"({"err":0,"msg":{"pos":2,"user":{"user_seq":9},"room":{}}})",
       "",
       {"join_room_pers:"}},
      {"2015", R"({"err":0})", "", {"game_exit:-"}},
      {"2021", R"({"err":0})", "", {"game_exit:-"}},
      {"3012", R"({"err":0,"msg":{"cards":[1,2]}})", "", {"get_cards:-"}},
      {"3004",
       R"({"err":0,"msg":{"hit_seq":3,"pos":1,"item_seq":2,"card0":-1,"card1":-1}})",
       "",
       {"use_item:-"}},
      {"3007", R"({"err":0,"msg":{"nickname":"a","chatting":"b"}})", "", {"chatting:-"}},
  };
  // Starts away from 0, so the 0 found after the loop proves that a handler wrote the slot.
  app_->session().myPos = 3;
  for (const Row& row : rows) {
    seatRoom();
    check(row);
  }
  // The two items came with the 7011 reply and must outlast the replies after it.
  EXPECT_EQ(app_->session().shopItems.size(), 2u);
  EXPECT_EQ(app_->session().myPos, 0);  // the creator sits in slot 0

  // The reply's coin is 2 * 4294967296 + 5, so its low 32 bits are 5. Starting from 1 shows that
  // the balance is replaced: adding would give 6.
  app_->session().user->coin = 1;
  check({"7013",
         R"({"err":0,"msg":{"coin":8589934597,"level_seq":6,"exp":7,"max_exp":80}})",
         "구매에 성공했습니다.",
         {"shop_buyitem:1"}});
  EXPECT_EQ(app_->session().user->coin, 5);
  EXPECT_EQ(app_->session().user->level_seq, 6);
  EXPECT_EQ(app_->session().user->exp, 7);
  EXPECT_EQ(app_->session().user->max_exp, 80);
}

TEST_F(PoliciesTest, ConnectingAgainDropsTheOldLoginAndHeartbeat) {
  EXPECT_EQ(socket->getTag(), "Game Client");
  socket->fire("connect", "");
  // The version request is the first message of a fresh connection; the login reply is fired by
  // hand below.
  EXPECT_EQ(socket->emitted, (std::vector<std::string>{"1000 {}"}));
  socket->fire("1011", R"({"err":0,"msg":{"user":{"user_seq":42,"nickname":"a"}}})");
  ASSERT_TRUE(net->isLoggedIn());
  auto* scheduler = engine::Director::getInstance()->getScheduler();
  // The heartbeat is registered under this key with net as its target, so both are needed to find
  // it.
  ASSERT_TRUE(scheduler->isScheduled("GameNetwork::sendLifeCheck", net));

  net->connect();  // the first connection is discarded before it reported a close
  EXPECT_FALSE(net->isConnected());
  EXPECT_FALSE(net->isLoggedIn());
  EXPECT_FALSE(scheduler->isScheduled("GameNetwork::sendLifeCheck", net));
  // The socket pointer now means the second connection, which has not reported "connect". The
  // message must therefore wait in the queue and not be emitted.
  net->sendData(2001, R"({"channel_idx":1})");
  EXPECT_TRUE(socket->emitted.empty());
  EXPECT_EQ(net->getQueue().size(), 1u);
}

TEST_F(PoliciesTest, TheHeartbeatGoesOutEveryTenSecondsExactly) {
  socket->fire("connect", "");
  // Drops the version request sent on connecting. No login follows, so the beats counted below
  // need just the connection.
  socket->emitted.clear();
  auto beats = [&] {
    return std::count(socket->emitted.begin(), socket->emitted.end(), std::string("9000 {}"));
  };
  // The clock reads 9.9, then 10.1, then 20.1 seconds, so the beats due at 10 and 20 are counted
  // once each.
  host_.advanceSeconds(9.9);
  EXPECT_EQ(beats(), 0);
  host_.advanceSeconds(0.2);
  EXPECT_EQ(beats(), 1);
  host_.advanceSeconds(10);
  EXPECT_EQ(beats(), 2);
}

TEST_F(PoliciesTest, TheAnswersToReadyStartAndLeavingEndTheWait) {
  // A refusal ends the wait as well: after -8 the player stays at the table and must be able to
  // press again. The start reply posts data whose first int is 5, the first of the coins.
  const Row rows[] = {
      {"2015", R"({"err":0})", "", {"game_exit:-"}},
      {"2021", R"({"err":0})", "", {"game_exit:-"}},
      {"2015", R"({"err":-8})", "", {}},
      {"3010", R"({"err":0,"msg":{"pos":1,"ready":true}})", "", {"game_ready:1"}},
      {"3010", R"({"err":-8})", "", {}},
      {"3011", R"({"err":0,"msg":{"coins":[5,6]}})", "", {"game_start:5"}},
  };
  for (const Row& row : rows) {
    seatRoom();
    // Raised again for each row, because the reply before it has just cleared it.
    app_->session().waitingReply = true;
    check(row);
    EXPECT_FALSE(app_->session().waitingReply) << row.event;
  }
}

TEST_F(PoliciesTest, ComingBackBeforeTheFirstLoginStartsTheLoginChainAgain) {
  socket->fire("connect", "");
  ASSERT_EQ(socket->emitted, (std::vector<std::string>{"1000 {}"}));
  // Backgrounded on the intro before 1011 came: there is no login to resume.
  app_->applicationDidEnterBackground();
  app_->applicationWillEnterForeground();
  ASSERT_EQ(net->getConnectState(), NetworkLink::kStateReconnecting);
  // Returning to the foreground made a new socket, so this fires on the new connection and the
  // list compared next holds nothing from the first one.
  socket->fire("connect", "");
  EXPECT_EQ(socket->emitted, (std::vector<std::string>{"1000 {}"})) << "never 1004 without a login";
  EXPECT_EQ(net->getConnectState(), NetworkLink::kStateNormal);

  // Opened after the reconnect, so it records just the view changes caused by the two replies
  // below.
  EventLog log(engine::Director::getInstance()->getEventDispatcher(),
               {{events::kIntroChangeView, EventLog::text}});
  // Accepting the version reply is what sends 1001; the 1011 reply then completes the login and
  // brings the token.
  socket->fire("1010", R"({"err":0,"msg":{"notice":"","and_version":"0","one_version":"0"}})");
  socket->fire("1011", R"({"err":0,"msg":{"user":{"user_seq":42,"nickname":"a"},"token":"t"}})");
  EXPECT_EQ(socket->emitted,
            (std::vector<std::string>{"1000 {}", R"(1001 {"email":"device-7f3a"})"}));
  EXPECT_TRUE(net->isLoggedIn());
  EXPECT_EQ(net->getConnectState(), NetworkLink::kStateNormal);
  EXPECT_EQ(log.posts, (std::vector<std::string>{"intro_changeview:0"}));
  EXPECT_EQ(popupCount(), 0);

  // With the login done, the next return resumes it.
  app_->applicationDidEnterBackground();
  app_->applicationWillEnterForeground();
  socket->fire("connect", "");
  // The user_seq and token are those of the 1011 reply above, so they were kept across the trip to
  // the background.
  EXPECT_EQ(socket->emitted, (std::vector<std::string>{R"(1004 {"user_seq":42,"token":"t"})"}));
}

TEST_F(PoliciesTest, RepliesNestedBeyondTheLimitAreRefusedNotRecursedInto) {
  auto nested = [](int depth) {
    // Depth 2 gives {"err":0,"msg":[[]]}. The text is well formed at any depth, so a refusal can
    // only be due to the nesting.
    return R"({"err":0,"msg":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
  };
  rapidjson::Document m;
  EXPECT_EQ(net->handlers().parseMsg(nested(60), m), 0);
  EXPECT_TRUE(m.IsArray());
  // The same document held an array from the call before; a refused reply has to clear it so that
  // no old data is read.
  EXPECT_EQ(net->handlers().parseMsg(nested(200000), m), -3);
  EXPECT_TRUE(m.IsNull());
  // Through a handler too: the quiet failure, no crash.
  check({"2011", nested(200000).c_str(), "", {"room_list:null"}});
}
