// The message handlers, called directly with reply texts.
#include <set>

#include "client/model/friend.h"
#include "client/model/ranking.h"
#include "client/net/custom_events.h"
#include "fixture.h"

using namespace client;

namespace {

// The text the tests expect for error codes with no wording of their own, here -2, -3 and the
// positive 7.
constexpr const char* kSystemError = "시스템 오류가 발생했습니다. 잠시 후 실행하세요.";

// Each test hands a handler a reply string and then reads what it left behind: the session, posted
// events, dialogs on the scene and requests in the connection's queue. No test here brings up a
// server, so a request a handler sends can be read from getQueue().
class HandlersTest : public NetFixture {
 protected:
  // The base SetUp must run first, because makeNetwork() builds the connection through the app_
  // that it creates.
  void SetUp() override {
    NetFixture::SetUp();
    net = makeNetwork();
  }

  // A room with players in the given slots (user_seq 100 + slot, 50 tickets each).
  RoomPtr seatRoom(std::initializer_list<int> slots, bool playing = false) {
    // Each call puts a fresh room in the session, so rows of a table do not inherit seats or ready
    // flags. The returned pointer names the same room, and tests see a handler's changes through
    // it. Slots index the arrays unchecked and must be below Room::kSlots.
    RoomPtr room = Room::create();
    for (int s : slots) {
      room->users[s] = User::create();
      room->users[s]->user_seq = 100 + s;
      room->users[s]->coin = 50;
      // The seat is recorded twice, as a user object and as a sequence number, because a leaver
      // can lose one and keep the other.
      room->userSeqs[s] = 100 + s;
    }
    room->user_count = static_cast<int32_t>(slots.size());
    room->is_playing = playing;
    app_->session().currentRoom = room;
    return room;
  }

  // The owned items as "seq:count," in order.
  std::string items() {
    std::string out;
    // item_flag is left out of the text, so comparisons with items() do not cover it. With nothing
    // owned the result is "".
    for (const auto& item : app_->session().myItems) {
      out += std::to_string(item->item_seq) + ":" + std::to_string(item->item_count) + ",";
    }
    return out;
  }

  engine::EventDispatcher* dispatcher() {
    return engine::Director::getInstance()->getEventDispatcher();
  }

  // Not owned by the test: the app holds the connection, and the pointer must not be used after
  // setNetwork(nullptr).
  GameNetwork* net = nullptr;
};

}  // namespace

// The connection keeps one handler per event name, so a second binding would silence the first.
TEST(HandlerBindings, EachMessageIdIsBoundOnce) {
  // insert() returns false in `second` when the id is already present, so every repeat is reported
  // by number and the loop still goes on to the rest.
  std::set<int> seen;
  for (const MessageHandlers::Binding& b : MessageHandlers::bindings())
    EXPECT_TRUE(seen.insert(b.id).second) << b.id << " is bound twice";
}

TEST_F(HandlersTest, ErrorMsgTexts) {
  struct Row {
    int32_t code;
    const char* text;  // "" : no popup
  };
  // The rows cover three cases: -1 is silent, codes from -4 to -14 have their own text, and the
  // others listed fall back to the general one.
  const Row rows[] = {
      {-1, ""},
      {-2, kSystemError},
      {-3, kSystemError},
      {7, kSystemError},
      {-4, "로그인에 실패했습니다."},
      {-5, "입장권이 부족합니다."},
      {-6, "닉네임에 금칙어가 포함되어 있습니다."},
      {-7, "이미 사용되고 있는 닉네임입니다."},
      {-8, "이미 게임 중입니다."},
      {-9, "방에 인원이 가득 찼습니다."},
      {-10, "방이 존재하지 않습니다."},
      {-11, "Ready를 안한 사용자가 있습니다."},
      {-12, "사용자가 없습니다."},
      {-13, "이미 친구로 등록되어 있습니다."},
      {-14, "친구는 Max 50명까지 등록 가능합니다. 친구를 삭제 후, 등록하세요."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    net->handlers().errorMsg(row.code);
    EXPECT_EQ(popupText(), row.text);
    // popupText() looks up a single dialog by its tag, so one left open could be read in place of
    // the next row's.
    closePopups();
  }
}

TEST_F(HandlersTest, LoginReply) {
  struct Row {
    const char* name;
    const char* reply;
    // What EventLog should hold, as "name:data". The data of intro_changeview is "1" for a player
    // with no nickname yet and "0" for one who has it.
    std::vector<std::string> posts;
    // The rows pin the limit from both sides: 10 tickets raise the notice and 11 do not.
    bool lowTicket;
    bool loggedIn;
    const char* popup;
    const char* items = "15:2,";  // the owned items after it, from "9:1," before
  };
  // A good login replaces the owned items even when the reply has no "myitems", which leaves none.
  // A refused or broken one posts nothing, keeps the items and leaves the player logged out.
  const Row rows[] = {
      {"empty nickname",
       R"({"err":0,"msg":{"user":{"user_seq":1,"nickname":"","coin":50},)"
       R"("myitems":[{"item_flag":4,"item_seq":15,"item_count":2}]}})",
       {"intro_changeview:1"},
       false,
       true,
       ""},
      {"no owned items",
       R"({"err":0,"msg":{"user":{"user_seq":1,"nickname":"a","coin":50}}})",
       {"intro_changeview:0"},
       false,
       true,
       "",
       ""},
      {"named, 10 tickets",
       R"({"err":0,"msg":{"user":{"user_seq":1,"nickname":"a","coin":10},"myitems":[]}})",
       {"intro_changeview:0"},
       true,
       true,
       "",
       ""},
      {"11 tickets",
       R"({"err":0,"msg":{"user":{"user_seq":1,"nickname":"a","coin":11},)"
       R"("myitems":[{"item_flag":4,"item_seq":15,"item_count":2}]}})",
       {"intro_changeview:0"},
       false,
       true,
       ""},
      {"barred",
       R"({"err":0,"msg":{"user":{"user_seq":1,"nickname":"a","is_black":"Y"}}})",
       {},
       false,
       false,
       "비정상적인 게임이용으로 이용제한되었습니다.",
       "9:1,"},
      {"error",
       R"({"err":-4})",
       {},
       false,
       false,
       "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.",
       "9:1,"},
      {"not an envelope",
       R"([1,2])",
       {},
       false,
       false,
       "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.",
       "9:1,"},
      // Not a new account: a reply that says nothing of the player is broken.
      {"no user",
       R"({"err":0,"msg":{"myitems":[]}})",
       {},
       false,
       false,
       "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.",
       "9:1,"},
      {"user not an object",
       R"({"err":0,"msg":{"user":"a"}})",
       {},
       false,
       false,
       "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.",
       "9:1,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The session and the connection outlive a row, so whatever the last reply set is put back
    // before the next one.
    app_->session().lowTicketNotice = false;
    net->loggedIn = false;
    app_->session().myItems.clear();
    // One known item beforehand tells the outcomes apart: "9:1," still there means the list was
    // not touched, while "" means it was replaced by an empty one.
    addOwnedItem(app_->session().myItems, 1, 9, 1);
    // Built inside the loop, so its destructor removes the listener at the end of the row and each
    // row starts with no posts.
    EventLog log(dispatcher(), {{events::kIntroChangeView, EventLog::text}});
    net->handlers().loginCheck(row.reply);
    EXPECT_EQ(log.posts, row.posts);
    EXPECT_EQ(app_->session().lowTicketNotice, row.lowTicket);
    EXPECT_EQ(net->isLoggedIn(), row.loggedIn);
    EXPECT_EQ(popupText(), row.popup);
    EXPECT_EQ(items(), row.items);
    closePopups();
  }
}

TEST_F(HandlersTest, AutoLoginReplyReplacesTheOwnedItemsOnlyWhenItListsThem) {
  struct Row {
    const char* name;
    const char* reply;
    bool loggedIn;
    const char* popup;
    const char* items;  // from "9:1," before
  };
  // Unlike the first login, a re-login reply without "myitems" keeps what the player has; only a
  // list that is present, even an empty one, replaces it.
  const Row rows[] = {
      {"lists them",
       R"({"err":0,"msg":{"user":{"user_seq":42},"myitems":[{"item_seq":15,"item_count":2}]}})",
       true, "", "15:2,"},
      {"lists none", R"({"err":0,"msg":{"user":{"user_seq":42},"myitems":[]}})", true, "", ""},
      {"leaves them out", R"({"err":0,"msg":{"user":{"user_seq":42}}})", true, "", "9:1,"},
      {"no user", R"({"err":0,"msg":{"myitems":[]}})", false,
       "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.", "9:1,"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    net->loggedIn = false;
    app_->session().myItems.clear();
    addOwnedItem(app_->session().myItems, 1, 9, 1);
    net->handlers().autoLoginCheck(row.reply);
    EXPECT_EQ(net->isLoggedIn(), row.loggedIn);
    EXPECT_EQ(popupText(), row.popup);
    EXPECT_EQ(items(), row.items);
    closePopups();
  }
}

TEST_F(HandlersTest, JoiningSeatsTheListedPlayersAndCreatingSeatsTheCreator) {
  // The index in user_list is the slot, and null is an empty one. Slot 1 stays empty although
  // "pos" is 1, so players are seated from the list alone.
  net->handlers().joinRoom(
      R"({"err":0,"msg":{"pos":1,"room":{"channel_idx":2,"idx":5},)"
      R"("user_list":[{"user_seq":7},null,{"user_seq":9,"nickname":"b"},null]}})");
  // ASSERT rather than EXPECT, since the lines below dereference the pointer.
  ASSERT_NE(app_->session().currentRoom, nullptr);
  // A reference into the room the session holds, so it is read only before the next handler runs.
  const Room& joined = *app_->session().currentRoom;
  ASSERT_NE(joined.users[0], nullptr);
  EXPECT_EQ(joined.users[0]->user_seq, 7);
  EXPECT_EQ(joined.users[1], nullptr);
  ASSERT_NE(joined.users[2], nullptr);
  EXPECT_EQ(joined.users[2]->nickname, "b");
  EXPECT_EQ(joined.users[3], nullptr);

  RoomPtr made;
  engine::EventListenerCustom* listener =
      dispatcher()->addCustomEventListener(events::kMakeRoom, [&](engine::EventCustom* e) {
        // The event data is a pointer to a RoomPtr. Its value is assigned to `made` during the
        // call, so the test does not have to read the event's data after the dispatch ends.
        if (e->getUserData()) made = *static_cast<RoomPtr*>(e->getUserData());
      });
  net->handlers().makeRoom(
      R"({"err":0,"msg":{"room":{"idx":77},"user":{"user_seq":42,"nickname":"me"}}})");
  // The lambda captures the local `made` by reference, so the listener must be gone before this
  // test returns.
  dispatcher()->removeEventListener(listener);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->users[0], nullptr);
  EXPECT_EQ(made->users[0]->user_seq, 42);
  EXPECT_EQ(made->users[0]->nickname, "me");
  for (int i = 1; i < Room::kSlots; ++i) EXPECT_EQ(made->users[i], nullptr) << i;
}

TEST_F(HandlersTest, AFatalPopupIsShownOnceAndNoLaterDialogRemovesIt) {
  const std::string fatal = "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.";
  // Another dialog is open first, so the fatal one is not the oldest with the dialog tag.
  net->handlers().showPopup("삭제되었습니다.");
  net->networkError();
  net->networkError();  // the close that follows the error
  // The whole list is compared because popupText() reads just one dialog and would miss a second
  // copy of the fatal popup.
  EXPECT_EQ(popupTexts(), (std::vector<std::string>{"삭제되었습니다.", fatal}));

  // An invitation while the player cannot go on neither removes nor covers the fatal popup.
  net->handlers().inviteRoom(
      R"({"err":0,"msg":{"nickname":"철수","coin":30,"channel_idx":4,"room_idx":12}})");
  // Both version fields differ from the "1.0.0" that TestActivity reports, so the reply cannot
  // pass as a matching version whichever field is used, and still no dialog is added.
  net->handlers().appVersion(
      R"({"err":0,"msg":{"notice":"","and_version":"9.9.9","one_version":"9.9.9"}})");
  EXPECT_EQ(popupTexts(), (std::vector<std::string>{"삭제되었습니다.", fatal}));
}

TEST_F(HandlersTest, RankingRepliesAreRoutedByRowCount) {
  // Builds a good reply with n rows; the comma goes before every row but the first, so rows(0)
  // gives an empty array.
  auto rows = [](int n) {
    std::string list;
    for (int i = 0; i < n; ++i) list += std::string(i ? "," : "") + R"({"nickname":"r"})";
    return R"({"err":0,"msg":{"list":[)" + list + "]}}";
  };
  struct Row {
    const char* name;
    std::string reply;
    std::vector<std::string> posts;
  };
  // Up to five rows serve both the menu and the ranking view, and six go to the ranking view
  // alone. A missing list posts nothing, while one of the wrong type counts as empty. An error
  // posts null to both. The order of posts is compared too, and it is reversed for the error.
  const Row table[] = {
      {"5 rows", rows(5), {"menu_ranking:5", "ranking:5"}},
      {"6 rows", rows(6), {"ranking:6"}},
      {"empty list", rows(0), {"menu_ranking:0", "ranking:0"}},
      {"no list", R"({"err":0,"msg":{}})", {}},
      {"list not an array", R"({"err":0,"msg":{"list":3}})", {"menu_ranking:0", "ranking:0"}},
      {"error", R"({"err":-2})", {"ranking:null", "menu_ranking:null"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    // EventLog::size casts the untyped event data to the list type named here, so that type must
    // match what the handler posts under these names.
    EventLog log(dispatcher(), {{events::kRanking, EventLog::size<RankingList>},
                                {events::kMenuRanking, EventLog::size<RankingList>}});
    net->handlers().rankList(row.reply);
    EXPECT_EQ(log.posts, row.posts);
    EXPECT_EQ(popupCount(), 0);
  }
}

TEST_F(HandlersTest, BuyingAnOwnedItemAddsToItsCountAndANewOneIsAppended) {
  auto owned = MyItem::create();
  owned->item_flag = 1;
  owned->item_seq = 5;
  owned->item_count = 2;
  app_->session().myItems = {owned};
  EventLog log(dispatcher(), {{events::kShopBuyItem, EventLog::text}});

  // "cnt" is added to the owned count, 2 + 3 = 5, while "coin" is the new balance and replaces the
  // old one.
  net->handlers().buyItem(R"({"err":0,"msg":{"coin":90,"item_flag":1,"item_seq":5,"cnt":3}})");
  ASSERT_EQ(app_->session().myItems.size(), 1u);
  EXPECT_EQ(app_->session().myItems[0]->item_count, 5);
  EXPECT_EQ(app_->session().user->coin, 90);
  EXPECT_EQ(popupText(), "구매에 성공했습니다.");
  closePopups();

  // Neither flag nor sequence number matches the owned item, so a second entry is appended behind
  // it.
  net->handlers().buyItem(R"({"err":0,"msg":{"coin":80,"item_flag":2,"item_seq":9,"cnt":1}})");
  ASSERT_EQ(app_->session().myItems.size(), 2u);
  EXPECT_EQ(app_->session().myItems[1]->item_seq, 9);
  EXPECT_EQ(app_->session().myItems[1]->item_flag, 2);
  EXPECT_EQ(app_->session().myItems[1]->item_count, 1);

  // A refused purchase changes nothing.
  net->handlers().buyItem(R"({"err":-5,"msg":{"coin":0,"item_flag":1,"item_seq":5,"cnt":9}})");
  // Had the refused reply been applied, the count would be 14 and the coins 0.
  EXPECT_EQ(app_->session().myItems[0]->item_count, 5);
  EXPECT_EQ(app_->session().user->coin, 80);
  // The event is posted for a refusal too, and its text tells the two apart: "1" for bought, "0"
  // for refused.
  EXPECT_EQ(log.posts,
            (std::vector<std::string>{"shop_buyitem:1", "shop_buyitem:1", "shop_buyitem:0"}));
}

TEST_F(HandlersTest, JoiningSetsTheChannelAndItsLowestLevel) {
  struct Row {
    int channel;
    int minLevel;
  };
  // The reply carries no level, so the handler has to work it out from the channel. The channels
  // are not in order of level: channel 11 starts at 5 and channel 3 at 21.
  for (const Row& row : {Row{11, 5}, Row{3, 21}, Row{1, 1}}) {
    SCOPED_TRACE(row.channel);
    EventLog log(dispatcher(), {{events::kJoinRoom, EventLog::int32}});
    net->handlers().joinRoom(
        R"({"err":0,"msg":{"pos":2,"room":{"channel_idx":)" + std::to_string(row.channel) +
        R"(,"idx":7},"user_list":[null,{"user_seq":5},{"user_seq":6},null]}})");
    EXPECT_EQ(app_->session().currentChannelIdx, row.channel);
    EXPECT_EQ(app_->session().currentMinLevel, row.minLevel);
    EXPECT_EQ(app_->session().myPos, 2);
    ASSERT_NE(app_->session().currentRoom, nullptr);
    EXPECT_EQ(app_->session().currentRoom->idx, 7);
    // 0 stands for success here; failures post a negative code under the same name.
    EXPECT_EQ(log.posts, (std::vector<std::string>{"join_room:0"}));
  }
}

TEST_F(HandlersTest, AJoinReplyWithAnImpossibleSeatIsAFailure) {
  EventLog log(dispatcher(), {{events::kJoinRoom, EventLog::int32}});
  // With four slots the last seat is 3, so position 4 is refused although "err" is 0. The handler
  // reports it as -3, while an error from the server, like -9 below, is passed on as it came.
  net->handlers().joinRoom(R"({"err":0,"msg":{"pos":4,"room":{"channel_idx":3}}})");
  net->handlers().joinRoom(R"({"err":-9})");
  // A failed join must leave no half-made state: neither a room nor a position.
  EXPECT_EQ(app_->session().currentRoom, nullptr);
  EXPECT_EQ(app_->session().myPos, 0);
  EXPECT_EQ(log.posts, (std::vector<std::string>{"join_room:-3", "join_room:-9"}));
}

TEST_F(HandlersTest, InvitationsAreDroppedAtATableAndAcceptedElsewhere) {
  const char* invite =
      R"({"err":0,"msg":{"nickname":"철수","coin":30,"channel_idx":4,"room_idx":12}})";
  seatRoom({0, 1});
  net->handlers().inviteRoom(invite);
  EXPECT_EQ(popupCount(), 0);
  // The dropped invitation is not remembered either, so nothing is left that could be accepted
  // later.
  EXPECT_EQ(net->handlers().inviteRoomIdx, 0);

  app_->session().currentRoom = nullptr;
  net->handlers().inviteRoom(invite);
  EXPECT_EQ(popupText(), "철수님이 방(입장권:30)에 초대하셨습니다. 수락하시겠습니까?");
  EXPECT_EQ(net->handlers().inviteChannelIdx, 4);
  EXPECT_EQ(net->handlers().inviteRoomIdx, 12);
  engine::Size win = engine::Director::getInstance()->getWinSize();
  // The button is found by its offset from the window's centre, so moving it in the dialog's
  // layout breaks this tap.
  host_.tap(engine::Vec2(win.width / 2 - 120, win.height / 2 - 120));  // accept
  host_.step();
  EXPECT_EQ(popupCount(), 0);
  ASSERT_EQ(net->getQueue().size(), 1u);  // not connected here: held
  EXPECT_EQ(net->getQueue()[0]->id, "2003");
  // The request is built from the channel and room kept when the invitation came, as the tap
  // itself carries neither.
  EXPECT_EQ(net->getQueue()[0]->data, R"({"channel_idx":4,"room_idx":12})");
}

TEST_F(HandlersTest, InvitationTextNeverOverrunsItsBufferNorSplitsACharacter) {
  std::string longName;
  for (int i = 0; i < 100; ++i) longName += "가";  // 3 bytes each
  // The sentence after the name takes 81 bytes with this ticket count. A text under 200 bytes
  // leaves 118 for the name, which is 39 whole characters or 117 bytes; under 120 it leaves 38,
  // which is 12 characters or 36 bytes.
  for (std::size_t buffer : {200u, 120u}) {
    SCOPED_TRACE(buffer);
    std::string text = MessageHandlers::inviteText(longName, 1000000, buffer);
    // Strictly less, so one byte of the buffer is always left over.
    EXPECT_LT(text.size(), buffer);
    EXPECT_NE(text.find("님이 방(입장권:1000000)에 초대하셨습니다. 수락하시겠습니까?"),
              std::string::npos);
    // The name is what stands before the first "님이", which the long name itself does not contain.
    std::string name = text.substr(0, text.find("님이"));
    EXPECT_EQ(name.size() % 3, 0u);  // whole characters only
  }
  // Even the sentence alone too long: cut, but still whole characters.
  std::string full = MessageHandlers::inviteText("", 1, 1000);
  std::string tiny = MessageHandlers::inviteText(longName, 1, 20);
  // Also guards the index below: `full` is longer than 20 bytes, so full[tiny.size()] lies inside
  // it.
  ASSERT_LT(tiny.size(), 20u);
  // With no room even for the sentence the name is dropped entirely, so the result must be the
  // beginning of the text for an empty name.
  EXPECT_EQ(full.compare(0, tiny.size(), tiny), 0);
  // In UTF-8 a byte of the form 10xxxxxx continues a character. If the first byte cut off is not
  // one, the cut fell between two characters.
  EXPECT_NE(static_cast<unsigned char>(full[tiny.size()]) & 0xC0, 0x80);
  EXPECT_EQ(MessageHandlers::inviteText("a", 1),
            "a님이 방(입장권:1)에 초대하셨습니다. 수락하시겠습니까?");
}

TEST_F(HandlersTest, StartTakesTheTicketsOfTheSlotsItLists) {
  RoomPtr room = seatRoom({0, 1, 2, 3});
  // All set beforehand, so that the clearing at the start of a game can be seen.
  room->user_ready = {true, true, true, true};
  app_->session().myPos = 1;
  app_->session().waitingReply = true;
  EventLog log(dispatcher(), {{events::kGameStart, EventLog::int32}});
  // Two entries for four seats: slots 0 and 1 take 40 and 41, and slots 2 and 3 keep their 50.
  net->handlers().gameStart(R"({"err":0,"msg":{"coins":[40,41]}})");
  EXPECT_TRUE(room->is_playing);
  EXPECT_FALSE(app_->session().waitingReply);
  EXPECT_EQ(room->user_ready, (std::array<bool, 4>{}));
  EXPECT_EQ(room->users[0]->coin, 40);
  EXPECT_EQ(room->users[1]->coin, 41);
  EXPECT_EQ(room->users[2]->coin, 50);
  EXPECT_EQ(room->users[3]->coin, 50);
  // The event carries the local player's tickets after the start: myPos is 1, so 41.
  EXPECT_EQ(log.posts, (std::vector<std::string>{"game_start:41"}));

  // -8 is silent; any other error shows its text and changes nothing.
  room->is_playing = false;
  net->handlers().gameStart(R"({"err":-8})");
  EXPECT_EQ(popupCount(), 0);
  net->handlers().gameStart(R"({"err":-11,"msg":{"coins":[1,1,1,1]}})");
  EXPECT_EQ(popupText(), "Ready를 안한 사용자가 있습니다.");
  EXPECT_FALSE(room->is_playing);
  // The error reply lists 1 for every slot; 40 shows that its coins were not read.
  EXPECT_EQ(room->users[0]->coin, 40);
  EXPECT_EQ(log.posts.size(), 1u);
}

TEST_F(HandlersTest, ALeaverKeepsHisSeatDuringAGameAndLosesItBetweenGames) {
  // The placeholder takes the JSON word true or false, so the reply agrees with the state of the
  // room.
  const char* leave = R"({"err":0,"msg":{"pos":2,"room":{"user_count":2,"is_playing":%s}}})";
  for (bool playing : {true, false}) {
    SCOPED_TRACE(playing);
    RoomPtr room = seatRoom({0, 1, 2}, playing);
    // Kept so that the same user object can be checked after the handler, whether or not the seat
    // still holds it.
    UserPtr leaver = room->users[2];
    char text[128];
    std::snprintf(text, sizeof text, leave, playing ? "true" : "false");
    EventLog log(dispatcher(), {{events::kGameExitPers, EventLog::int32}});
    net->handlers().gameExitPers(text);
    // The sequence number is cleared in both cases; only the user object depends on whether a game
    // is on.
    EXPECT_EQ(room->userSeqs[2], 0);
    if (playing) {
      EXPECT_EQ(room->users[2], leaver);
      EXPECT_TRUE(leaver->leftGame);
      // The reply says 2, but during a game the count stays at 3, in step with the seat that is
      // still held.
      EXPECT_EQ(room->user_count, 3);
    } else {
      EXPECT_EQ(room->users[2], nullptr);
      EXPECT_EQ(room->user_count, 2);
    }
    EXPECT_EQ(log.posts, (std::vector<std::string>{"game_exit_pers:2"}));
  }
}

TEST_F(HandlersTest, ReadyChangesOnlyAnOccupiedSlotAndIsShownBetweenGames) {
  struct Row {
    const char* name;
    bool playing;
    int pos;
    bool posts;
    // The expected ready flag of slot 1 afterwards. In the last row it is set although nothing is
    // posted, so storing and showing are separate.
    bool kept;
  };
  const Row rows[] = {
      {"occupied slot", false, 1, true, true},
      {"empty slot", false, 3, false, false},
      {"slot out of range", false, 9, false, false},
      // The server ended its game before this table did: the ready is for the next game.
      {"while this table plays out the last game", true, 1, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RoomPtr room = seatRoom({0, 1}, row.playing);
    EventLog log(dispatcher(), {{events::kGameReady, EventLog::int32}});
    net->handlers().gameReady(R"({"err":0,"msg":{"pos":)" + std::to_string(row.pos) +
                              R"(,"ready":true}})");
    EXPECT_EQ(log.posts.size(), row.posts ? 1u : 0u);
    EXPECT_EQ(room->user_ready[1], row.kept);
    // Slot 3 is empty in every row, so its flag must stay false even when the reply names it.
    EXPECT_FALSE(room->user_ready[3]);
  }
}

TEST_F(HandlersTest, AReadyErrorLeavesTheRoomExceptWhilePlaying) {
  seatRoom({0, 1});
  net->handlers().gameReady(R"({"err":-8})");
  // -8 sends nothing, so the player stays seated; -10 below queues the request to leave.
  EXPECT_TRUE(net->getQueue().empty());
  net->handlers().gameReady(R"({"err":-10})");
  ASSERT_EQ(net->getQueue().size(), 1u);
  EXPECT_EQ(net->getQueue()[0]->id, "2005");
}

TEST_F(HandlersTest, AResultForAnotherWinnerLeavesTheLocalPlayerAlone) {
  // The winner is told apart by user_seq, so the local player needs a number that other winners do
  // not share.
  app_->session().user->user_seq = 42;
  app_->session().user->coin = 10;
  seatRoom({0, 1});
  struct Row {
    const char* name;
    std::string reply;
    int coin;
    std::vector<std::string> posts;
  };
  // The rows run in order on one session and are not reset: the 77 expected after the error is
  // what the local win before it left. The level-up event carries the winner's number, whoever
  // that is.
  const Row rows[] = {
      {"other winner, no level-up",
       R"({"err":0,"msg":{"win_user":{"user_seq":7,"coin":99}}})",
       10,
       {}},
      {"other winner levels up",
       R"({"err":0,"msg":{"win_user":{"user_seq":7,"coin":99},"is_levelup":true}})",
       10,
       {"levelup:7"}},
      {"local winner", R"({"err":0,"msg":{"win_user":{"user_seq":42,"coin":77}}})", 77, {}},
      {"error",
       R"({"err":-2,"msg":{"win_user":{"user_seq":42,"coin":1},"is_levelup":true}})",
       77,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EventLog log(dispatcher(), {{events::kLevelUp, EventLog::int32}});
    net->handlers().gameResult(row.reply);
    EXPECT_EQ(app_->session().user->coin, row.coin);
    EXPECT_EQ(log.posts, row.posts);
    closePopups();
  }
}

TEST_F(HandlersTest, TableMessagesOutsideARoomAreDropped) {
  auto any = [](void*) { return std::string("-"); };  // their data is JSON, not text
  EventLog log(dispatcher(), {{events::kHitCard, any},
                              {events::kGetCards, any},
                              {events::kChatting, any},
                              {events::kUseItem, any},
                              {events::kJoinRoomPers, EventLog::text}});
  // No room is in the session yet, so even well-formed replies must post nothing.
  net->handlers().hitCard(R"({"err":0,"msg":{"hit_card":[1,0,99,5]}})");
  net->handlers().getCards(R"({"err":0,"msg":{"cards":[1,2,3]}})");
  net->handlers().chatting(R"({"err":0,"msg":{"nickname":"a","chatting":"b"}})");
  net->handlers().useItem(R"({"err":0,"msg":{"hit_seq":1}})");
  net->handlers().joinRoomPers(R"({"err":0,"msg":{"pos":1,"user":{},"room":{}}})");
  EXPECT_TRUE(log.posts.empty());

  RoomPtr room = seatRoom({0});
  // In a room, but not the JSON type the table reads: not handed on.
  net->handlers().hitCard(R"({"err":0,"msg":{"hit_card":"1,0,99,5"}})");
  net->handlers().getCards(R"({"err":0,"msg":{"cards":{"0":1}}})");
  net->handlers().chatting(R"({"err":0})");
  net->handlers().useItem(R"({"err":0,"msg":[1]})");
  EXPECT_TRUE(log.posts.empty());

  std::vector<std::string> hits;
  dispatcher()->addCustomEventListener(events::kHitCard, [&](engine::EventCustom* e) {
    // The data is the parsed JSON array itself, not text. It is turned into a string here, inside
    // the callback, so the test keeps no pointer into the reply.
    auto* v = static_cast<const rapidjson::Value*>(e->getUserData());
    hits.push_back(std::to_string(v->Size()) + ":" + std::to_string((*v)[2].GetInt()));
  });
  net->handlers().hitCard(R"({"err":0,"msg":{"hit_card":[1,0,99,5]}})");
  // Seats user 9 in slot 3 and takes the count from the reply. The next call has position -1,
  // which is no slot, and must change neither.
  net->handlers().joinRoomPers(
      R"({"err":0,"msg":{"pos":3,"user":{"user_seq":9},"room":{"user_count":2}}})");
  net->handlers().joinRoomPers(R"({"err":0,"msg":{"pos":-1,"user":{"user_seq":9}}})");
  // Removes by name, so the log's own listener for this event goes too. That is harmless here, as
  // log.posts is not read again, and `hits` must not be written after the test.
  dispatcher()->removeCustomEventListeners(events::kHitCard);
  EXPECT_EQ(hits, (std::vector<std::string>{"4:99"}));
  ASSERT_NE(room->users[3], nullptr);
  EXPECT_EQ(room->users[3]->user_seq, 9);
  EXPECT_EQ(room->user_count, 2);
}

TEST_F(HandlersTest, DialogsGoOverTheSceneAndMessagesHideTheLoadingOverlay) {
  struct Row {
    const char* name;
    // Run later, inside the loop, once the row's loading overlay is in place.
    std::function<void()> act;
    bool hidesLoading;
    bool dialog = true;
  };
  // A re-login reply with an empty user object is still a good one: it hides the overlay and opens
  // no dialog. The two cases that stop the player, a network error and a barred account, open a
  // dialog but leave the overlay showing.
  const Row rows[] = {
      {"errorMsg", [&] { net->handlers().errorMsg(-5); }, true},
      {"showPopup", [&] { net->handlers().showPopup("x"); }, true},
      {"re-login reply", [&] { net->handlers().autoLoginCheck(R"({"err":0,"msg":{"user":{}}})"); },
       true, false},
      {"networkError", [&] { net->networkError(); }, false},
      {"barred at re-login",
       [&] { net->handlers().autoLoginCheck(R"({"err":0,"msg":{"user":{"is_black":"Y"}}})"); },
       false},
  };
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  ASSERT_NE(scene, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own main layer with a visible overlay, since one hidden by the row before
    // would prove nothing.
    scene->removeChildByTag(screen::kMainLayerTag);
    engine::Node* layer = engine::Node::create();
    scene->addChild(layer, 0, screen::kMainLayerTag);
    engine::Node* loading = engine::Node::create();
    // The tags are what matters: the overlay is placed under the main layer with the loading tag,
    // where the handlers look for it.
    layer->addChild(loading, 0, screen::kLoadingTag);
    row.act();
    EXPECT_EQ(loading->isVisible(), !row.hidesLoading);
    engine::Node* dialog = scene->getChildByTag(screen::kDialogTag);
    ASSERT_EQ(dialog != nullptr, row.dialog);
    // The main layer sits at order 0, so a dialog at 32767 is drawn above it.
    if (dialog) EXPECT_EQ(dialog->getLocalZOrder(), 32767);
    closePopups();
  }
  scene->removeChildByTag(screen::kMainLayerTag);
}

TEST_F(HandlersTest, AnInvitationAcceptedAfterTheConnectionWasLetGoStillWorks) {
  net->handlers().inviteRoom(
      R"({"err":0,"msg":{"nickname":"철수","coin":30,"channel_idx":4,"room_idx":12}})");
  ASSERT_EQ(popupCount(), 1);
  app_->setNetwork(nullptr);  // the popup's action must not outlive the connection it calls
  // From here `net` must not be touched. The frame lets work left over from dropping the
  // connection run before the tap.
  host_.step();
  engine::Size win = engine::Director::getInstance()->getWinSize();
  host_.tap(engine::Vec2(win.width / 2 - 120, win.height / 2 - 120));  // the confirm button
  host_.step();
  // With no connection there is no queue to look at, so the test asks that the tap runs without a
  // crash and still closes the dialog.
  EXPECT_EQ(popupCount(), 0);
}
