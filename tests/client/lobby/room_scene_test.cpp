// The room list driven by touch against the scripted server: the rows, refresh and the
// interstitial, joining, the make-room dialog and creation, and leaving.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/app/game_util.h"
#include "client/net/custom_events.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/scale9_sprite.h"
#include "engine/ui/sprite.h"
#include "lobby_fixture.h"
#include "protocol/error_code.h"

using namespace client;

namespace {

using engine::Size;
using engine::Vec2;
namespace err = protocol::err;

// The full size of a room row, from which tapCell works out the middle.
const Size kCell(RoomScene::kCellWidth, RoomScene::kCellHeight);

// The second and third rooms leave out is_team, is_item and is_playing. Missing flags have to read
// as false, which the row test sees as a single-player room without items that is ready.
const char* kThreeRooms =
    R"({"err":0,"msg":{"list":[)"
    R"({"idx":11,"title":"first","char_seq":3,"coin":5,"is_team":true,"is_item":true,)"
    R"("user_count":2,"max_user_count":4,"is_playing":true},)"
    R"({"idx":12,"title":"second","char_seq":4,"coin":7,"user_count":1,"max_user_count":3},)"
    R"({"idx":13,"title":"third","char_seq":5,"coin":9,"user_count":1,"max_user_count":2}]}})";

// A refusal in the server's reply form: the code with an empty message body.
std::string errorReply(int code) { return R"({"err":)" + std::to_string(code) + R"(,"msg":{}})"; }

// Most tests go through enter() and then use the loading overlay as their clock. It is visible
// while a request waits for its reply, so its hiding means that the reply has been handled.
class RoomSceneTest : public LobbyTest {
 protected:
  RoomScene* scene() { return screenLayer<RoomScene>(); }
  engine::Node* overlay() { return scene()->getChildByTag(screen::kLoadingTag); }
  engine::TableView* table() {
    return static_cast<engine::TableView*>(host_.findNode(
        [](const engine::Node* n) { return dynamic_cast<const engine::TableView*>(n); }));
  }
  // Logged in, in `channel`, with the room list on screen and its first reply in.
  void enter(ScriptedServer& server, int channel, const char* list = kThreeRooms) {
    // The list reply is scripted before anything can ask for it, and the channel is set before the
    // scene opens, because entering the list sends the request with that channel at once.
    server.reply("2001", "2011", list);
    loggedIn(server);
    app_->session().currentChannelIdx = channel;
    open(Screen::Rooms);
    ASSERT_TRUE(pump([&] { return !overlay()->isVisible(); }));
  }
  // The dialog's arrows come in pairs by tag: 300 and 301 for the fee, 302 and 303 for items, 304
  // and 305 for team play, 306 and 307 for seats. The type check keeps a node of another kind with
  // the same tag from matching.
  engine::Node* arrow(int tag) {
    return host_.findNode([tag](const engine::Node* n) {
      return n->getTag() == tag && dynamic_cast<const engine::MenuItem*>(n);
    });
  }
  // The text a dialog row currently shows. The value labels are numbered upwards from kValueTag in
  // row order.
  std::string value(int row) {
    return labelText(scene()->makeRoomLayer(), RoomScene::kValueTag + row);
  }
  void tapArrow(int tag) {
    host_.tapNode(arrow(tag));
    host_.step();
  }
  // Taps the visible menu item showing `picture`; no frame runs after it, as with tapCell.
  void tapButton(const char* picture) {
    // The button is recognised by the texture name of its normal image.
    host_.tapNode(host_.findNode([picture](const engine::Node* n) {
      auto* item = dynamic_cast<const engine::MenuItemSprite*>(n);
      if (!item || !item->isVisible()) return false;
      auto* image = dynamic_cast<const engine::Sprite*>(item->getNormalImage());
      return image && image->getTexture() && image->getTexture()->getName() == picture;
    }));
  }
};

TEST_F(RoomSceneTest, ListReadsTopDownInReplyOrderWithRowZeroAtTheBottom) {
  ScriptedServer server;
  enter(server, 3);
  EXPECT_EQ(sent(server), (std::vector<std::string>{R"(2001 {"channel_idx":3})"}));
  const RoomList& rooms = scene()->rooms();
  ASSERT_EQ(rooms.size(), 3u);
  // rooms() holds the reply backwards. The table puts row 0 at the bottom, so the reversal is what
  // makes the first room of the reply appear at the top: index 2 is "first", index 0 is "third".
  EXPECT_EQ(rooms[0]->title, "third");
  EXPECT_EQ(rooms[2]->title, "first");

  engine::TableView* t = table();
  engine::TableViewCell* first = t->cellAtIndex(2);
  engine::TableViewCell* third = t->cellAtIndex(0);
  ASSERT_TRUE(first && third);
  // y grows upwards, so a higher row has the larger y.
  EXPECT_GT(first->convertToWorldSpace(Vec2()).y, t->cellAtIndex(1)->convertToWorldSpace(Vec2()).y);
  EXPECT_GT(t->cellAtIndex(1)->convertToWorldSpace(Vec2()).y, third->convertToWorldSpace(Vec2()).y);

  struct Row {
    engine::TableViewCell* cell;
    std::string background, title, coin, item, count, state;
    engine::Color4B colour;
  };
  // The background number matches the row index here, 2 for the top row and 0 for the bottom one.
  // The texts come from the reply: 5 tickets with is_team set gives the team label, and 2 users of
  // 4 gives "( 2 / 4 )".
  const Row rows[] = {
      {first, "room_bg_2.png", "first", "입장권:5 [팀전]", "[ITEM]", "( 2 / 4 )", "Playing",
       engine::Color4B(180, 0, 0, 255)},
      {third, "room_bg_0.png", "third", "입장권:9 [개인전]", "[NO ITEM]", "( 1 / 2 )", "Ready",
       engine::Color4B(11, 20, 12, 255)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    const engine::Scale9Sprite* bg = nullptr;
    for (engine::Node* child : row.cell->getChildren()) {
      if (auto* s = dynamic_cast<engine::Scale9Sprite*>(child)) bg = s;
    }
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->getTexture()->getName(), row.background);
    EXPECT_EQ(bg->getContentSize().width, 744);
    EXPECT_EQ(labelText(row.cell, RoomScene::kTitleTag), row.title);
    EXPECT_EQ(labelText(row.cell, RoomScene::kCoinTag), row.coin);
    EXPECT_EQ(labelText(row.cell, RoomScene::kItemTag), row.item);
    EXPECT_EQ(labelText(row.cell, RoomScene::kCountTag), row.count);
    EXPECT_EQ(labelText(row.cell, RoomScene::kStateTag), row.state);
    const auto& colour =
        row.cell->getChildByTag<engine::Label>(RoomScene::kStateTag)->getTextColor();
    EXPECT_EQ(colour.r, row.colour.r);
    EXPECT_EQ(colour.g, row.colour.g);
    EXPECT_EQ(colour.b, row.colour.b);
  }
}

// An error reply still ends the wait, since enter() returns only after the overlay has hidden.
// Unlike a refused join or creation, it shows no popup.
TEST_F(RoomSceneTest, ListErrorShowsNoRoomsAndNoPopup) {
  ScriptedServer server;
  enter(server, 3, R"({"err":-2,"msg":{}})");
  EXPECT_TRUE(scene()->rooms().empty());
  EXPECT_EQ(table()->numberOfCells(), 0);
  EXPECT_TRUE(popupTexts().empty());
}

TEST_F(RoomSceneTest, InterstitialAtMostEveryTwoMinutesAndNeverOnRefresh) {
  struct Row {
    const char* name;
    long sinceLastAd;  // seconds; 0 stands for no advert since start
    bool refresh;
    int shown;
  };
  // The limit is 120 seconds, and the rows lie on both sides of it: 130 is due, 100 is not. The
  // last row is due by time as well, so only the refresh can be what holds the advert back.
  const Row rows[] = {
      {"first list after start", 0, false, 1},
      {"130 s after the last", 130, false, 1},
      {"100 s after the last", 100, false, 0},
      {"refresh 130 s after the last", 130, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScriptedServer server;
    server.reply("2001", "2011", kThreeRooms);
    loggedIn(server);
    app_->session().currentChannelIdx = 1;
    const long now = GameUtil::getCurrSec();
    // When refreshing, the entry's own list may show one; only the refresh's list counts.
    app_->session().lastAdTime = static_cast<int32_t>(row.sinceLastAd ? now - row.sinceLastAd : 0);
    open(Screen::Rooms);
    ASSERT_TRUE(pump([&] { return !overlay()->isVisible(); }));
    if (row.refresh) {
      // The entry's own list was due an advert at 130 seconds; its call is dropped so that it is
      // not counted for the refresh.
      host_.clearPlatformCalls();
      tapButton("room_refresh.png");
      // No frame has run since the tap, so the overlay comes from the tap itself and not from a
      // reply.
      EXPECT_TRUE(overlay()->isVisible());
      ASSERT_TRUE(pump([&] { return !overlay()->isVisible(); }));
      // One list request from the entry and one from the refresh.
      EXPECT_EQ(sent(server).size(), 2u);
    }
    EXPECT_EQ(platformCount("showAdA"), row.shown);
    host_.clearPlatformCalls();
    // The app lets go of this row's network while the row's server still exists; the server ends
    // with the loop body.
    app_->setNetwork(nullptr);
  }
}

TEST_F(RoomSceneTest, ShownAdvertRestartsTheTwoMinutes) {
  ScriptedServer server;
  enter(server, 1);
  // This event, not the request to show an advert, is what stamps the time of the last one.
  engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(events::kShowAd);
  // The second of slack covers a clock that ticks between the stamp and this check: stamped at 10
  // and read at 11 still passes.
  EXPECT_GE(app_->session().lastAdTime, GameUtil::getCurrSec() - 1);
  // Back on the list through the channels, the next list shows none.
  host_.clearPlatformCalls();
  // This builds a new room scene with a first list of its own, so the refresh rule cannot be the
  // reason that no advert is shown.
  open(Screen::Rooms);
  ASSERT_TRUE(pump([&] { return !overlay()->isVisible(); }));
  EXPECT_EQ(platformCount("showAdA"), 0);
}

TEST_F(RoomSceneTest, LowTicketReminderOnceAfterTheList) {
  ScriptedServer server;
  server.reply("2001", "2011", kThreeRooms);
  loggedIn(server);
  app_->session().currentChannelIdx = 1;
  app_->session().lowTicketNotice = true;
  open(Screen::Rooms);
  // Waits for the popup and not for the overlay, because the reminder only comes once the list is
  // in.
  ASSERT_TRUE(pump([&] { return !popupTexts().empty(); }));
  EXPECT_EQ(popupTexts(), (std::vector<std::string>{RoomScene::kLowTicketText}));
  EXPECT_FALSE(app_->session().lowTicketNotice);
  // With the first reminder closed, any popup found after the refresh would be a second one.
  closePopups();
  tapButton("room_refresh.png");
  ASSERT_TRUE(pump([&] { return !overlay()->isVisible(); }));
  EXPECT_TRUE(popupTexts().empty());
}

TEST_F(RoomSceneTest, NotConnectedOnEntryAsksForNothing) {
  app_->session().currentChannelIdx = 1;
  GameNetwork* net = makeNetwork();  // never connected
  open(Screen::Rooms);
  // Nothing is queued for a later connection either. The overlay has to stay hidden too, as no
  // reply would come to take it away.
  EXPECT_TRUE(net->getQueue().empty());
  EXPECT_FALSE(overlay()->isVisible());
}

TEST_F(RoomSceneTest, TouchedRowAsksToJoinAndARefusalLeavesTheStack) {
  struct Row {
    int code;
    const char* text;
  };
  const Row rows[] = {
      {err::kNotEnoughTickets, "입장권이 부족합니다."},
      {err::kRoomFull, "방에 인원이 가득 찼습니다."},
      {err::kAlreadyPlaying, "이미 게임 중입니다."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    ScriptedServer server;
    server.reply("2003", "2013", errorReply(row.code));
    // Records the joins posted in this row together with their code.
    EventLog joins(engine::Director::getInstance()->getEventDispatcher(),
                   {{events::kJoinRoom, EventLog::int32}});
    enter(server, 3);
    // Drops the login and the list request, so the log below holds the join alone.
    server.clearLog();
    tapCell(table()->cellAtIndex(2), kCell);  // "first", at the top
    EXPECT_TRUE(overlay()->isVisible());
    ASSERT_TRUE(pump([&] { return !popupTexts().empty(); }));
    // The message names the room by its own idx from the reply, 11, and not by its table row, 2.
    EXPECT_EQ(sent(server), (std::vector<std::string>{R"(2003 {"channel_idx":3,"room_idx":11})"}));
    EXPECT_EQ(popupTexts(), (std::vector<std::string>{row.text}));
    EXPECT_FALSE(overlay()->isVisible());
    // A refusal is posted as a join event as well, with the error code as its value. Listeners
    // have to look at the code before they treat it as a join.
    EXPECT_EQ(joins.posts, (std::vector<std::string>{"join_room:" + std::to_string(row.code)}));
    EXPECT_EQ(stack(), (std::vector<std::string>{"main", "rooms"}));
    closePopups();
    app_->setNetwork(nullptr);
  }
}

TEST_F(RoomSceneTest, FeeArrowsCycleThroughTheChannelsFees) {
  struct Row {
    int channel;
    int tag;                        // 300 left, 301 right
    std::vector<std::string> fees;  // the label before and after each of three taps
  };
  // The dialog opens on the middle one of three fees, and three taps come full circle. Channel 1
  // has 0, 1 and 3: right goes from 1 to 3, wraps to 0 and returns to 1, while left goes through 0
  // and 3. Channel 10 has 80, 90 and 100, channel 11 has 0, 2 and 3.
  const Row rows[] = {
      {1, 301, {"1", "3", "0", "1"}},
      {1, 300, {"1", "0", "3", "1"}},
      {10, 301, {"90", "100", "80", "90"}},
      {11, 300, {"2", "0", "3", "2"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.channel) + (row.tag == 301 ? " right" : " left"));
    ScriptedServer server;
    enter(server, row.channel);
    tapButton("room_new.png");
    ASSERT_TRUE(scene()->makeRoomLayer()->isVisible());
    // Starts with the fee shown before any tap, so four values are compared for three taps.
    std::vector<std::string> seen{value(RoomScene::kFeeRow)};
    for (int i = 0; i < 3; ++i) {
      tapArrow(row.tag);
      seen.push_back(value(RoomScene::kFeeRow));
    }
    EXPECT_EQ(seen, row.fees);
    app_->setNetwork(nullptr);
  }
}

TEST_F(RoomSceneTest, SeatsCycleAndATeamRoomHasFour) {
  ScriptedServer server;
  enter(server, 1);
  tapButton("room_new.png");
  struct Step {
    int tag;
    const char* item;
    const char* team;
    const char* seats;
  };
  // The steps build on each other in one dialog, so their order matters. Seats run through 2, 3
  // and 4 and wrap at both ends. Team play is switched on while the seats stand at 3, so the jump
  // to 4 is visible, and the last step shows that the arrows work again by wrapping from 4 to 2.
  const Step steps[] = {
      {0, "NO ITEM", "개인전", "4"},    // as the dialog opens
      {307, "NO ITEM", "개인전", "2"},  // from 4, right wraps to 2
      {307, "NO ITEM", "개인전", "3"},
      {306, "NO ITEM", "개인전", "2"},
      {306, "NO ITEM", "개인전", "4"},  // from 2, left wraps to 4
      {306, "NO ITEM", "개인전", "3"},
      {302, "ITEM", "개인전", "3"},  // either arrow toggles the item row
      {303, "NO ITEM", "개인전", "3"},
      {303, "ITEM", "개인전", "3"},
      {305, "ITEM", "팀전", "4"},  // team play takes four seats
      {306, "ITEM", "팀전", "4"},  // and the seat arrows do nothing
      {307, "ITEM", "팀전", "4"},
      {304, "ITEM", "개인전", "4"},  // off again: the seats stay at four
      {307, "ITEM", "개인전", "2"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.tag);
    // Tag 0 marks the opening state, which is checked without a tap.
    if (step.tag) tapArrow(step.tag);
    EXPECT_EQ(value(RoomScene::kItemRow), step.item);
    EXPECT_EQ(value(RoomScene::kTeamRow), step.team);
    EXPECT_EQ(value(RoomScene::kSeatsRow), step.seats);
  }
}

TEST_F(RoomSceneTest, CreatingARoomSendsTheChoicesAndOpensTheTable) {
  ScriptedServer server;
  server.reply("2002", "2012",
               R"({"err":0,"msg":{"room":{"idx":77,"channel_idx":1},"user":{"user_seq":42}}})");
  enter(server, 1);
  tapButton("room_new.png");
  // Each choice is moved off its opening value, so the request below cannot pass with the
  // defaults: the fee goes from 1 to 3, and items and team play go on.
  tapArrow(301);  // fee 3
  tapArrow(303);  // items
  tapArrow(305);  // team
  // Closing and reopening keeps the choices.
  tapButton("button_no.png");
  EXPECT_FALSE(scene()->makeRoomLayer()->isVisible());
  tapButton("room_new.png");
  EXPECT_EQ(value(RoomScene::kFeeRow), "3");
  server.clearLog();
  tapButton("button_yes.png");
  // The dialog closes with the tap and the overlay takes over until the reply; neither waits for
  // the server.
  EXPECT_FALSE(scene()->makeRoomLayer()->isVisible());
  EXPECT_TRUE(overlay()->isVisible());
  // Waits on the stack because the running scene is the table by then, and the room list with its
  // overlay is gone.
  ASSERT_TRUE(pump([&] { return stack().back() == "table"; }));
  EXPECT_EQ(
      sent(server),
      (std::vector<std::string>{
          R"(2002 {"channel_idx":1,"coin":3,"is_item":true,"is_team":true,"max_user_count":4})"}));
  // The room list has been popped as well, so leaving the table leads to the main board.
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "table"}));
  ASSERT_TRUE(app_->session().currentRoom);
  // The current room is taken from the reply, where its idx is 77.
  EXPECT_EQ(app_->session().currentRoom->idx, 77);
}

TEST_F(RoomSceneTest, RefusedCreationStaysOnTheList) {
  ScriptedServer server;
  server.reply("2002", "2012", errorReply(err::kNotEnoughTickets));
  enter(server, 1);
  tapButton("room_new.png");
  tapButton("button_yes.png");
  ASSERT_TRUE(pump([&] { return !popupTexts().empty(); }));
  EXPECT_EQ(popupTexts(), (std::vector<std::string>{"입장권이 부족합니다."}));
  EXPECT_FALSE(overlay()->isVisible());
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "rooms"}));
  // A refusal must leave no current room behind, just as it leaves the list on screen.
  EXPECT_FALSE(app_->session().currentRoom);
}

TEST_F(RoomSceneTest, BackKeyClosesTheDialogFirstThenLeavesForTheChannels) {
  ScriptedServer server;
  enter(server, 1);
  tapButton("room_new.png");
  // The open dialog keeps touches off the list behind it: a join would show the overlay.
  tapCell(table()->cellAtIndex(2), kCell);
  EXPECT_FALSE(overlay()->isVisible());
  EXPECT_TRUE(scene()->makeRoomLayer()->isVisible());
  // The first press is used up by the dialog. Only the second one, with the dialog closed, leaves
  // the list, and the channels then take its place on the stack.
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  host_.step();
  EXPECT_FALSE(scene()->makeRoomLayer()->isVisible());
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "rooms"}));
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  host_.step();
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "channels"}));
  // Counted from the start of the test, so entering the list and closing the dialog add no call of
  // their own.
  EXPECT_EQ(platformCount("hideAd"), 1);
  // The advert listener left with the scene.
  app_->session().lastAdTime = 0;
  // A listener that was still there would stamp the current time over the 0.
  engine::Director::getInstance()->getEventDispatcher()->dispatchCustomEvent(events::kShowAd);
  EXPECT_EQ(app_->session().lastAdTime, 0);

  // The home button does the same.
  open(Screen::Rooms);
  ASSERT_TRUE(pump([&] { return !overlay()->isVisible(); }));
  tapButton("button_home.png");
  host_.step();
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "channels"}));
}

}  // namespace

namespace {

TEST_F(RoomSceneTest, WideScreenShiftsTheListAndTheDialog) {
  struct Row {
    int x;
    float table, make, left, right, values;
  };
  // For an offset of 26 the table, the arrows and the values move by 26, but the make-room button
  // moves by 52, from 783 to 835, as it keeps to the right edge. The refresh button stays at 16.
  const Row rows[] = {{0, 27, 783, 380, 600, 490}, {26, 53, 835, 406, 626, 516}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.x);
    ScriptedServer server;
    // Set before enter(), because the scene takes its positions from the offset while it is built.
    app_->session().xOffset = row.x;
    enter(server, 2);
    EXPECT_EQ(table()->getPosition(), Vec2(row.table, 27));
    // The window ends where the buttons begin, so no row lies under them.
    EXPECT_EQ(table()->getViewSize(), Size(744, 311));
    // Unlike tapButton this ignores visibility, as only positions are read. The dialog is never
    // opened here: its arrows and values exist, already filled, while it is hidden.
    auto item = [this](const char* picture) {
      return host_.findNode([picture](const engine::Node* n) {
        auto* i = dynamic_cast<const engine::MenuItemSprite*>(n);
        auto* image = i ? dynamic_cast<const engine::Sprite*>(i->getNormalImage()) : nullptr;
        return image && image->getTexture()->getName() == picture;
      });
    };
    EXPECT_EQ(item("room_new.png")->getPosition(), Vec2(row.make, 390));
    EXPECT_EQ(item("room_refresh.png")->getPosition(), Vec2(16, 390));
    // The table starts at y 27 and is 311 high, so both buttons begin at 338.
    EXPECT_EQ(item("room_refresh.png")->getBoundingBox().getMinY(), 27 + 311);
    EXPECT_EQ(item("room_new.png")->getBoundingBox().getMinY(), 27 + 311);
    EXPECT_EQ(arrow(300)->getPosition(), Vec2(row.left, 310));
    EXPECT_EQ(arrow(307)->getPosition(), Vec2(row.right, 175));
    EXPECT_EQ(scene()->makeRoomLayer()->getChildByTag(RoomScene::kValueTag)->getPosition(),
              Vec2(row.values, 310));
    EXPECT_EQ(value(RoomScene::kFeeRow), "3");  // channel 2's middle fee
    app_->setNetwork(nullptr);
  }
}

}  // namespace

namespace {

TEST_F(RoomSceneTest, ReusedRowsShowTheirNewRoomAndKeepTheirBackground) {
  // Eight rooms, only the odd ones playing: scrolling hands rows over to other rooms.
  std::string list = R"({"err":0,"msg":{"list":[)";
  // Each room differs from its neighbours in title, character and state, so anything left over
  // from a row's former room shows up.
  for (int i = 0; i < 8; ++i) {
    list += std::string(i ? "," : "") + R"({"idx":)" + std::to_string(i) + R"(,"title":"room )" +
            std::to_string(i) + R"(","char_seq":)" + std::to_string(i) + R"(,"is_playing":)" +
            (i % 2 ? "true" : "false") + "}";
  }
  list += "]}}";
  ScriptedServer server;
  enter(server, 1, list.c_str());
  engine::TableView* t = table();
  std::map<const engine::Node*, std::string> backgrounds;
  // Goes to one end of the list, to the other and back, so rows are handed over in both
  // directions.
  for (float y :
       {t->maxContainerOffset().y, t->minContainerOffset().y, t->maxContainerOffset().y}) {
    t->setContentOffset(Vec2(0, y));
    // The frame lets the table settle at the new offset before its rows are read.
    host_.step();
    for (engine::TableViewCell* cell : t->getUsedCells()) {
      // A row's index leads to its room in the reversed list, whichever room the cell showed
      // before.
      const Room& room = *scene()->rooms()[static_cast<std::size_t>(cell->getIdx())];
      SCOPED_TRACE(room.title);
      EXPECT_EQ(labelText(cell, RoomScene::kTitleTag), room.title);
      EXPECT_EQ(labelText(cell, RoomScene::kStateTag), room.is_playing ? "Playing" : "Ready");
      // Green is enough to tell the two state colours apart: 0 while playing, 20 when ready.
      EXPECT_EQ(cell->getChildByTag<engine::Label>(RoomScene::kStateTag)->getTextColor().g,
                room.is_playing ? 0 : 20);
      EXPECT_EQ(cell->getChildByTag<engine::Sprite>(RoomScene::kCharTag)->getTexture()->getName(),
                "c_" + std::to_string(room.char_seq) + ".png");
      for (engine::Node* child : cell->getChildren()) {
        if (auto* bg = dynamic_cast<engine::Scale9Sprite*>(child)) {
          // The cell object is the key. Its first appearance stores the background; on later ones
          // emplace keeps the stored name, which is then compared with the current one.
          auto [it, fresh] = backgrounds.emplace(cell, bg->getTexture()->getName());
          if (!fresh) EXPECT_EQ(bg->getTexture()->getName(), it->second) << "changed on reuse";
        }
      }
    }
  }
  // Eight rooms were shown by fewer than eight cell objects. Without this the checks above could
  // pass with no row ever reused.
  EXPECT_LT(backgrounds.size(), 8u) << "some rows were reused";
}

}  // namespace
