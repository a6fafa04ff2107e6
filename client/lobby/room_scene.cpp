/*
 * Shows the rooms of the current channel in a table and lets the player join one or set up a new
 * one in a dialog. Entering the screen registers the reply listeners and then requests the list;
 * roomListReceived stores the reply in rooms_, from which the table callbacks read their rows. The
 * dialog's arrows change four member values, and sendMakeRoom turns them into a request that
 * roomMade answers by moving to the card table. One loading overlay covers the wait for list, join
 * and creation alike. The two reply listeners live from entry to exit, while the advert listener
 * lasts until the scene is left for good.
 */
#include "client/lobby/room_scene.h"

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/loading.h"
#include "client/app/screen_tags.h"
#include "client/app/screens.h"
#include "client/lobby/level_coin.h"
#include "client/lobby/lobby_layout.h"
#include "client/net/custom_events.h"
#include "client/net/game_network.h"
#include "client/net/requests.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/scale9_sprite.h"
#include "engine/ui/sprite.h"

namespace client {

using namespace engine;

namespace {

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";
// Pure red (255,0,0) reads at 3.4:1 on the light rows; this red at 6:1.
const Color4B kPlayingColour(180, 0, 0, 255);
const Color4B kReadyColour(11, 20, 12, 255);

// A character picture, or an empty sprite for a number we have no picture of.
Sprite* characterSprite(int32_t charSeq) {
  Sprite* sprite = Sprite::create("c_" + std::to_string(charSeq) + ".png");
  return sprite ? sprite : Sprite::create();
}

// Creates the label empty but tagged, so that a reused cell needs only a new text through setText
// and keeps its font, anchor and position.
Label* cellLabel(Node* cell, int tag, float size, const Color4B& colour, const Vec2& anchor,
                 const Vec2& position) {
  Label* label = Label::createWithTTF("", kFont, size);
  label->setTextColor(colour);
  label->setAnchorPoint(anchor);
  label->setPosition(position);
  cell->addChild(label, 0, tag);
  return label;
}

// A cell without a label of this tag is left as it is.
void setText(Node* cell, int tag, const std::string& text) {
  if (auto* label = cell->getChildByTag<Label>(tag)) label->setString(text);
}

}  // namespace

// Each channel takes three neighbouring entries of the table. Channel 4 with choice 1 gives index
// 3 x 3 + 1 = 10, a fee of 13; channel 11 with choice 2 gives index 32, the last entry. The range
// check comes first because anything outside it would index past the array.
int32_t RoomScene::channelFee(int32_t channel, int32_t feeChoice) {
  if (channel < 1 || channel > 11 || feeChoice < 0 || feeChoice > 2) return 0;
  return kChannelCoin[static_cast<std::size_t>(3 * (channel - 1) + feeChoice)];
}

Scene* RoomScene::createScene() { return sceneHolding<RoomScene>(); }

RoomScene* RoomScene::create() { return createAutoreleased<RoomScene>(); }

// The advert listener's callback captures this scene, so it must be off the dispatcher before the
// scene's memory goes. If roomMade or backToChannels has already removed it, the call does
// nothing.
RoomScene::~RoomScene() { removeShowAdListener(); }

bool RoomScene::init() {
  if (!Layer::init()) return false;
  app_ = AppDelegate::getInstance();
  if (!app_) return false;
  const int x = app_->session().xOffset;

  header_ = addLobbyBackdrop(this, x);

  // 354 high, the list's top row would run under the refresh and new-room buttons (their
  // pictures hang 52 down from y 390): the window ends where they begin, at y 338.
  table_ = TableView::create(this, Size(744, kListHeight));
  table_->setDirection(ScrollView::Direction::VERTICAL);
  table_->setVerticalFillOrder(TableView::VerticalFillOrder::BOTTOM_UP);
  table_->setDelegate(this);
  table_->setPosition(Vec2(static_cast<float>(x + 27), 27));
  addChild(table_, 2);

  MenuItemImage* home = MenuItemImage::create("button_home.png", "button_home.png",
                                              [this](Ref* s) { exitCallback(s); });
  home->setAnchorPoint(Vec2(0, 0.5f));
  home->setPosition(Vec2(0, 442));
  MenuItemImage* make =
      MenuItemImage::create("room_new.png", "room_new.png", [this](Ref* s) { newCallback(s); });
  make->setAnchorPoint(Vec2(1, 1));
  // The layout is 800 wide plus the offset on both sides, so this right edge stays 17 short of the
  // screen's: with an offset of 40 it lies at 863 of 880.
  make->setPosition(Vec2(static_cast<float>(2 * x + 783), 390));
  MenuItemImage* refresh = MenuItemImage::create("room_refresh.png", "room_refresh.png",
                                                 [this](Ref* s) { refreshCallback(s); });
  refresh->setAnchorPoint(Vec2(0, 1));
  refresh->setPosition(Vec2(16, 390));
  Menu* menu = Menu::create(home, make, refresh, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 3);

  // Tagged inside the main layer, so the connection hides it whenever it shows a popup: that
  // is what clears it after a refused join or creation.
  loading_ = Loading::create();
  loading_->setVisible(false);
  addChild(loading_, screen::kLoadingTag, screen::kLoadingTag);

  auto* keys = EventListenerKeyboard::create();
  keys->onKeyReleased = [this](EventKeyboard::KeyCode key, Event*) {
    if (key != EventKeyboard::KeyCode::KEY_BACK) return;
    // The back key closes an open dialog first; only with the dialog hidden does it leave the
    // screen.
    if (makeRoom_->isVisible()) {
      closeMakeRoomCallback(nullptr);
    } else {
      backToChannels();
    }
  };
  getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

  // The activity may report an advert while another screen is pushed over this one.
  showAdListener_ = app_->addCustomEventListener(events::kShowAd, [this](EventCustom*) {
    app_->session().lastAdTime = static_cast<int32_t>(GameUtil::getCurrSec());
  });

  // The back key, the arrows and the new-room button use makeRoom_ without a null check, so the
  // dialog has to exist before init succeeds.
  buildMakeRoomLayer();
  return true;
}

// Builds the dialog once and leaves it hidden; opening and closing only switch its visibility. The
// labels start from the member defaults, and later changes reach them through setValue.
void RoomScene::buildMakeRoomLayer() {
  const double x = app_->session().xOffset;
  const auto fx = [x](double v) { return static_cast<float>(x + v); };
  Layer* layer = Layer::create();
  layer->setAnchorPoint(Vec2(0, 0));
  layer->setPosition(Vec2(0, 0));
  layer->setVisible(false);
  addChild(layer, kMakeRoomZ);
  makeRoom_ = layer;

  Sprite* base = Sprite::create("alert_base.png");
  base->setPosition(Vec2(fx(400), 240));
  layer->addChild(base, 0);

  // A window-sized item first in the menu, so every touch that misses the dialog's buttons is
  // claimed here instead of reaching the list behind it.
  Label* blockerText =
      Label::createWithTTF("1", kFont, 10, Size(static_cast<float>(2 * x + 800), 480),
                           TextHAlignment::CENTER, TextVAlignment::CENTER);
  blockerText->setOpacity(0);  // it only sizes the touch area; a stray "1" is not for reading
  MenuItemLabel* blocker = MenuItemLabel::create(blockerText, [this](Ref* s) { noCallback(s); });
  blocker->setAnchorPoint(Vec2(0.5f, 0.5f));
  blocker->setTag(screen::kTouchBlockerTag);
  blocker->setPosition(Vec2(fx(400), 240));
  std::vector<MenuItem*> items{blocker};

  Label* title = Label::createWithTTF("방 생성", kFont, 30);
  title->setAnchorPoint(Vec2(0.5f, 0.5f));
  title->setPosition(Vec2(fx(400), 377));
  layer->addChild(title, 1);

  // Captions and values are listed in the order of the Row enum. The loop index becomes both the
  // arrow tags and the value tag, so a reordering here must be matched there and in arrowCallback.
  const char* captions[] = {"입장권", "ITEM", "팀전", "인원"};
  const std::string values[] = {
      GameUtil::intToStr(channelFee(app_->session().currentChannelIdx, feeChoice_)),
      itemGame_ ? "ITEM" : "NO ITEM", teamGame_ ? "팀전" : "개인전", GameUtil::intToStr(seats_)};
  for (int r = 0; r < 4; ++r) {
    // The rows go downwards in steps of 45: y is 310, 265, 220 and 175.
    const float y = static_cast<float>(310 - 45 * r);
    Label* caption = Label::createWithTTF(captions[r], kFont, 26);
    caption->setTextColor(Color4B::BLACK);
    caption->setAnchorPoint(Vec2(1, 0.5f));
    caption->setPosition(Vec2(fx(300), y));
    layer->addChild(caption, 1);

    MenuItemImage* left = MenuItemImage::create("button_arrow_0.png", "button_arrow_0.png",
                                                [this](Ref* s) { arrowCallback(s); });
    left->setAnchorPoint(Vec2(1, 0.5f));
    left->setPosition(Vec2(fx(380), y));
    left->setTag(kArrowTag + 2 * r);
    MenuItemImage* right = MenuItemImage::create("button_arrow_1.png", "button_arrow_1.png",
                                                 [this](Ref* s) { arrowCallback(s); });
    right->setAnchorPoint(Vec2(0, 0.5f));
    right->setPosition(Vec2(fx(600), y));
    right->setTag(kArrowTag + 2 * r + 1);
    items.push_back(left);
    items.push_back(right);

    Label* value = Label::createWithTTF(values[r], kFont, 26);
    value->setTextColor(Color4B::BLACK);
    value->setAnchorPoint(Vec2(0.5f, 0.5f));
    value->setPosition(Vec2(fx(490), y));
    layer->addChild(value, 1, kValueTag + r);
  }

  MenuItemImage* yes = MenuItemImage::create("button_yes.png", "button_yes.png",
                                             [this](Ref* s) { sendMakeRoom(s); });
  yes->setAnchorPoint(Vec2(1, 0.5f));
  yes->setPosition(Vec2(fx(360), 120));
  MenuItemImage* no = MenuItemImage::create("button_no.png", "button_no.png",
                                            [this](Ref* s) { closeMakeRoomCallback(s); });
  no->setAnchorPoint(Vec2(0, 0.5f));
  no->setPosition(Vec2(fx(440), 120));
  items.push_back(yes);
  items.push_back(no);

  // The order of items matters: the blocker was put in first, ahead of the arrows and the yes and
  // no buttons.
  Menu* menu = Menu::createWithArray(items);
  menu->setPosition(Vec2(0, 0));
  layer->addChild(menu, 1);
}

void RoomScene::onEnter() {
  Layer::onEnter();
  app_->activity().showAd();
  // A list requested by entering the screen may bring up an advert, one requested by the refresh
  // button may not. The flag is cleared only here, so after one refresh it stays set until the
  // next entry.
  refreshing_ = false;
  // Both listeners are in place before the list is requested below, so the reply finds a receiver.
  roomListListener_ = app_->addCustomEventListener(events::kRoomList, [this](EventCustom* e) {
    roomListReceived(static_cast<const RoomList*>(e->getUserData()));
  });
  makeRoomListener_ = app_->addCustomEventListener(events::kMakeRoom, [this](EventCustom* e) {
    roomMade(static_cast<const RoomPtr*>(e->getUserData()));
  });
  header_->updateUI(*app_->session().user);
  NetworkLink* link = app_->network();
  // A link of another type than GameNetwork makes the cast null and is taken as ready to send.
  auto* net = dynamic_cast<GameNetwork*>(link);
  // Without an open connection a request would only wait in the queue behind the re-login.
  if (link && (!net || net->isConnected())) sendGetRoomList();
}

void RoomScene::onExit() {
  // Looked up again: the scene may be taken down after the application object is gone.
  if (AppDelegate* app = AppDelegate::getInstance()) {
    app->activity().hideAd();
    app->removeEventListener(roomListListener_.get());
    app->removeEventListener(makeRoomListener_.get());
  }
  roomListListener_ = nullptr;
  makeRoomListener_ = nullptr;
  Layer::onExit();
}

void RoomScene::sendGetRoomList() {
  loading_->setVisible(true);
  // Only the data is emptied; the table is not reloaded until the reply comes. Until then rows may
  // still be on screen with no room behind them, which is why the cell and touch callbacks check
  // their index.
  rooms_.clear();
  if (NetworkLink* net = app_->network()) net->send(requests::roomList(app_->session()));
}

void RoomScene::roomListReceived(const RoomList* list) {
  // The reply's last room becomes row 0 at the bottom, so the list reads top-down in the
  // reply's order.
  if (list) rooms_.assign(list->rbegin(), list->rend());
  table_->reloadData();
  Session& session = app_->session();
  // The flag is cleared before the message is shown, so one setting of it gives one message.
  if (session.lowTicketNotice) {
    session.lowTicketNotice = false;
    app_->presenter().showMessage(kLowTicketText);
  }
  const long now = GameUtil::getCurrSec();
  engine::log("showAdA %d %ld", refreshing_ ? 1 : 0, now - session.lastAdTime + kAdInterval);
  // With the last advert at second 1000, the next is allowed from second 1120. The time is not
  // updated here but by the listener set up in init, when the advert is reported.
  if (!refreshing_ && now >= static_cast<long>(session.lastAdTime) + kAdInterval) {
    app_->activity().showAdA();
  }
  loading_->setVisible(false);
}

void RoomScene::roomMade(const RoomPtr* room) {
  // A null or empty room changes nothing but the overlay, so the player stays in the list.
  if (room && *room) {
    // Stored before the table screen is created, so the session already holds the room while that
    // screen is being built.
    app_->session().currentRoom = *room;
    removeShowAdListener();
    if (Scene* table = app_->createScreen(Screen::Table)) {
      Director::getInstance()->replaceScene(table);
    }
  }
  loading_->setVisible(false);
}

void RoomScene::refreshCallback(Ref*) {
  refreshing_ = true;
  sendGetRoomList();
}

void RoomScene::newCallback(Ref*) { makeRoom_->setVisible(true); }

// The choices stay in the members and on the labels, so the dialog reopens with them unchanged.
void RoomScene::closeMakeRoomCallback(Ref*) { makeRoom_->setVisible(false); }

// Empty on purpose: the blocker item only has to take the touch.
void RoomScene::noCallback(Ref*) {}

void RoomScene::arrowCallback(Ref* sender) {
  auto* item = dynamic_cast<Node*>(sender);
  if (!item) return;
  // Undoes the tagging of the dialog's arrows. Tag 305 gives t = 5, so row 2 and a step of +1; tag
  // 300 gives t = 0, so row 0 and a step of -1.
  const int t = item->getTag() - kArrowTag;
  const int row = t / 2;
  const int step = t % 2 == 1 ? 1 : -1;
  switch (row) {
    case kFeeRow:
      feeChoice_ += step;
      // The choice wraps at both ends: left from 0 goes to 2, right from 2 goes to 0.
      if (feeChoice_ < 0) feeChoice_ = 2;
      if (feeChoice_ > 2) feeChoice_ = 0;
      setValue(kFeeRow,
               GameUtil::intToStr(channelFee(app_->session().currentChannelIdx, feeChoice_)));
      break;
    case kItemRow:
      // With two states both arrows do the same, so the step is ignored here and in the team row.
      itemGame_ = !itemGame_;
      setValue(kItemRow, itemGame_ ? "ITEM" : "NO ITEM");
      break;
    case kTeamRow:
      teamGame_ = !teamGame_;
      if (teamGame_) {
        // Switching to a team game overwrites the seat count, and both labels must follow.
        // Switching back keeps the 4, which the seats row can then change.
        seats_ = 4;
        setValue(kTeamRow, "팀전");
        setValue(kSeatsRow, GameUtil::intToStr(seats_));
      } else {
        setValue(kTeamRow, "개인전");
      }
      break;
    case kSeatsRow:
      // A team room is always four players.
      if (teamGame_) return;
      seats_ += step;
      // The count runs through 2, 3 and 4: left from 2 reaches 1 and becomes 4, right from 4
      // reaches 5 and becomes 2.
      if (seats_ <= 1) seats_ = 4;
      if (seats_ > 4) seats_ = 2;
      setValue(kSeatsRow, GameUtil::intToStr(seats_));
      break;
    default:
      break;
  }
}

void RoomScene::setValue(int row, const std::string& text) {
  if (auto* label = makeRoom_->getChildByTag<Label>(kValueTag + row)) label->setString(text);
}

void RoomScene::sendMakeRoom(Ref*) {
  makeRoom_->setVisible(false);
  loading_->setVisible(true);
  const Session& session = app_->session();
  if (NetworkLink* net = app_->network()) {
    // The request carries the fee itself, looked up for the current channel, not the number of the
    // choice.
    net->send(requests::makeRoom(session, channelFee(session.currentChannelIdx, feeChoice_),
                                 itemGame_, teamGame_, seats_));
  }
}

void RoomScene::exitCallback(Ref*) { backToChannels(); }

void RoomScene::backToChannels() {
  removeShowAdListener();
  if (Scene* channels = app_->createScreen(Screen::Channels)) {
    Director::getInstance()->replaceScene(channels);
  }
}

// May be called repeatedly: the pointer is cleared after the first removal and later calls return
// at once. The application object is looked up afresh because the destructor also comes through
// here, possibly after that object is gone.
void RoomScene::removeShowAdListener() {
  if (!showAdListener_) return;
  if (AppDelegate* app = AppDelegate::getInstance())
    app->removeEventListener(showAdListener_.get());
  showAdListener_ = nullptr;
}

Size RoomScene::cellSizeForTable(TableView*) { return Size(kCellWidth, kCellHeight); }

ssize_t RoomScene::numberOfCellsInTableView(TableView*) {
  return static_cast<ssize_t>(rooms_.size());
}

// Fills a recycled cell when the table has one, otherwise a new one. Whatever differs between
// rooms has to be set on each call, since a recycled cell still shows its former room.
TableViewCell* RoomScene::tableCellAtIndex(TableView* table, ssize_t idx) {
  TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = TableViewCell::create();
    // The background follows the row the cell was first built for and stays on reuse.
    Scale9Sprite* bg = Scale9Sprite::create("room_bg_" + std::to_string(idx % 4) + ".png",
                                            Rect(5, 5, 367, 164), Rect(34, 34, 305, 105));
    if (bg) {
      bg->setContentSize(Size(kCellWidth, kCellHeight));
      bg->setAnchorPoint(Vec2(0, 0));
      bg->setPosition(Vec2(0, 0));
      cell->addChild(bg);
    }
  }
  // A list emptied for a pending request may still be asked for the rows it showed.
  if (idx < 0 || static_cast<std::size_t>(idx) >= rooms_.size()) return cell;
  const Room& room = *rooms_[static_cast<std::size_t>(idx)];

  // The picture doubles as the sign that the cell's children exist. A cell that went out through
  // the early return above has none yet, and gets them when it is next used for a real room.
  if (auto* face = cell->getChildByTag<Sprite>(kCharTag)) {
    face->setTexture("c_" + std::to_string(room.char_seq) + ".png");
  } else {
    face = characterSprite(room.char_seq);
    face->setScale(0.5f);
    face->setAnchorPoint(Vec2(0.5f, 0.5f));
    face->setPosition(Vec2(80, 50));
    cell->addChild(face, 0, kCharTag);
    cellLabel(cell, kTitleTag, 20, Color4B(20, 20, 20, 255), Vec2(0, 0), Vec2(160, 55));
    cellLabel(cell, kCoinTag, 18, Color4B(40, 40, 40, 255), Vec2(0, 0), Vec2(160, 20));
    cellLabel(cell, kItemTag, 16, Color4B(40, 40, 40, 255), Vec2(0.5f, 0), Vec2(370, 20));
    // Dark like the row's other texts: white on the light rows reads at about 1.2:1.
    cellLabel(cell, kCountTag, 18, Color4B(40, 40, 40, 255), Vec2(1, 0), Vec2(710, 20));
    cellLabel(cell, kStateTag, 18, kReadyColour, Vec2(1, 0), Vec2(610, 20));
  }
  setText(cell, kTitleTag, room.title);
  setText(cell, kCoinTag,
          "입장권:" + std::to_string(room.coin) + " [" + (room.is_team ? "팀전" : "개인전") + "]");
  setText(cell, kItemTag, std::string("[") + (room.is_item ? "ITEM" : "NO ITEM") + "]");
  setText(
      cell, kCountTag,
      "( " + std::to_string(room.user_count) + " / " + std::to_string(room.max_user_count) + " )");
  if (auto* state = cell->getChildByTag<Label>(kStateTag)) {
    state->setString(room.is_playing ? "Playing" : "Ready");
    // The colour is set along with the text, because a reused cell may last have shown a room in
    // the other state.
    state->setTextColor(room.is_playing ? kPlayingColour : kReadyColour);
  }
  return cell;
}

void RoomScene::tableCellTouched(TableView*, TableViewCell* cell) {
  const ssize_t idx = cell->getIdx();
  // A touch on a row left over from an emptied list is ignored, and the overlay is not raised for
  // it.
  if (idx < 0 || static_cast<std::size_t>(idx) >= rooms_.size()) return;
  const Room& room = *rooms_[static_cast<std::size_t>(idx)];
  loading_->setVisible(true);
  if (NetworkLink* net = app_->network()) {
    // The room's own idx is sent, not the table row, which counts from the bottom of the reversed
    // list.
    net->send(requests::joinRoom(app_->session().currentChannelIdx, room.idx));
  }
}

}  // namespace client
