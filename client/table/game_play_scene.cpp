/*
 * Runs one card table: it joins the server's room messages, the rules object table_ and the nodes
 * on screen. init builds the nodes; after that room events and the player's taps feed table_,
 * which answers through view methods such as playEffect and handsSorted that move or show nodes.
 * Card nodes are made once and found by tag, while characterPosition throws the seat nodes away
 * and makes them again. turnTimer_ is shared: below kTick it blocks hand, deck and suit taps. A
 * player has two numbers, the room's slot and the place seen from the local player, and tags
 * differ in which they use.
 */
#include "client/table/game_play_scene.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstdio>

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/app/sound_effects.h"
#include "client/model/room.h"
#include "client/model/session.h"
#include "client/net/custom_events.h"
#include "client/net/message_handlers.h"
#include "client/net/network_link.h"
#include "client/net/requests.h"
#include "client/table/table_chat.h"
#include "client/table/table_invite.h"
#include "client/table/table_items.h"
#include "engine/action_instant.h"
#include "engine/action_interval.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/log.h"
#include "engine/menu.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/touch.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/particle_system.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"
#include "game/items.h"
#include "protocol/error_code.h"
#include "protocol/messages.h"

namespace client {

namespace msg = protocol::msg;
using engine::Vec2;

namespace {

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

AppDelegate& app() { return *AppDelegate::getInstance(); }
Session& session() { return app().session(); }
// Null once onGameExit has cleared the current room. init refuses to build a table without one,
// and the methods below use the result unchecked.
Room* room() { return session().currentRoom.get(); }

// Without a network link the message is dropped, and the caller is not told.
template <class Message>
void send(const Message& m) {
  if (NetworkLink* net = app().network()) net->send(m);
}

// The order matters: characterPosition casts the numbers 0 to 3 to Place for the team badges, so
// place 0 must be Bottom and 1, 2, 3 must stay Left, Top, Right.
enum class Place { Bottom, Left, Top, Right };

// The seat decorations' rule: the team flag moves a three- or two-player room's places.
Place seatPlace(int p, int users, bool team) {
  // p counts from the local player, who is 0. With two users and no teams the other one sits
  // opposite, at the top; with three, place 2 moves to the right edge. In a team room 1, 2 and 3
  // are left, top and right whatever the number of users.
  if (p == 1) return !team && users == 2 ? Place::Top : Place::Left;
  if (p == 2) return !team && users == 3 ? Place::Right : Place::Top;
  if (p == 3) return Place::Right;
  return Place::Bottom;
}

// The left place is fixed, the top one moves by x and the right one by 2x: with x 50 the top is at
// 455 and the right at 866.
Vec2 seatPoint(Place place, float x) {
  switch (place) {
    case Place::Left:
      return Vec2(34, 244);
    case Place::Top:
      return Vec2(x + 405, 420);
    case Place::Right:
      return Vec2(2 * x + 766, 244);
    case Place::Bottom:
      break;
  }
  // Bottom leaves the switch to end here, and so would a value outside the enum.
  return Vec2(81, 90);
}

// Bobbing up 20 and back in a second, for ever.
void bob(engine::Node* n) {
  // Read once, and both moves are absolute: the node must be at its final position before bob is
  // called, and moving it later has no lasting effect.
  Vec2 p = n->getPosition();
  n->runAction(engine::RepeatForever::create(
      engine::Sequence::create(engine::MoveTo::create(0.5f, Vec2(p.x, p.y + 20)),
                               engine::MoveTo::create(0.5f, p), nullptr)));
}

engine::Label* ttf(const std::string& text, float size) {
  return engine::Label::createWithTTF(text, kFont, size);
}

// Titles on the light boards.
const engine::Color4B kTitleColour(70, 45, 20, 255);

// The local portrait at (81, 90) fits between the name plate and the room buttons, whose
// bottom edge is at 124: a picture drawn larger than 68 high hid them.
float bottomPortraitScale(const engine::Node& face) {
  // A picture 85 high is drawn at 0.8, which makes it 68; one of 68 or less keeps its size and is
  // not enlarged. playTurnEffectView reads this scale back from the portrait to size its marker.
  const float h = face.getContentSize().height;
  return h > 68 ? 68 / h : 1.0f;
}

}  // namespace

// Null when init refuses, which happens without a current room.
engine::Scene* GamePlayScene::createScene() {
  engine::Scene* scene = engine::Scene::create();
  GamePlayScene* layer = create();
  if (!layer) return nullptr;
  scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
}

// init can fail only at its first check, before anything is built or registered, so the layer is
// simply deleted. On success it is autoreleased: the caller has to give it a parent to keep it
// alive.
GamePlayScene* GamePlayScene::create() {
  auto* layer = new GamePlayScene();
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

// The room listeners are registered with the application and hold this layer's address, so they
// have to be gone before the layer is. After onGameExit this call finds nothing left to do.
GamePlayScene::~GamePlayScene() { removeListeners(); }

bool GamePlayScene::init() {
  // The steps below read room() without a check, so a missing room has to stop the build here.
  if (!Layer::init() || !room()) return false;
  engine::log("GamePlayScene::init");
  auto* keys = engine::EventListenerKeyboard::create();
  keys->onKeyReleased = [this](engine::EventKeyboard::KeyCode key, engine::Event*) {
    if (key == engine::EventKeyboard::KeyCode::KEY_BACK) backKey();
  };
  getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

  xOffset_ = static_cast<float>(session().xOffset);
  table_.setXOffset(xOffset_);
  // buttonCallback and backKey ignore the player while this is set, so a flag left over from an
  // earlier screen would leave the table without working buttons.
  session().waitingReply = false;
  buildLayers();
  // -1 stands for no time running. Each tap handler of the hand, the deck and the suit chooser
  // compares the value with kTick and refuses below it.
  turnTimer_ = -1;
  cancelButtonTimer_ = 0;
  // Both points must be known before createObject, which places the finger and the arrows by them,
  // and before stackCards, which builds the deck at deckPos_.
  deckPos_ = Vec2(x() + 228, 260);
  pilePos_ = Vec2(x() + 450, 260);
  registerListeners();
  createObject();
  // Needs itemPanel_ and itemBoard_ from buildLayers. The session's item list is passed by
  // address, so it has to outlive items_.
  items_ = std::make_unique<TableItems>(itemPanel_, itemBoard_, &session().myItems);
  items_->onUse = [this](int item) { selectItemUse(item); };
  items_->onOk = [this] { hideItemSelectBoard(); };
  items_->makeBoard();
  // Ready and start share one place: the owner sees start, the others ready.
  const bool owner = session().myPos == room()->owner_pos;
  button(kStartButton)->setVisible(owner);
  button(kReadyButton)->setVisible(!owner);
  table_.initData();
  // No deal has come yet, so the deck is shown in code order; onGetCards stacks it again in the
  // server's order.
  stackCards(nullptr);
  if (room()->is_item) {
    itemUpdate();
    showItemSelectBoard();
  }
  // closeScoreBoard repeats this order for the next game: initData, stackCards, then the seats.
  characterPosition();
  return true;
}

void GamePlayScene::onEnter() {
  Layer::onEnter();
  engine::log("GamePlayScene::onEnter");
  app().activity().showAd();
}

// The room listeners stay registered here; onGameExit or the destructor removes them.
void GamePlayScene::onExit() {
  engine::log("GamePlayScene::onExit");
  Layer::onExit();
}

void GamePlayScene::buildLayers() {
  auto layer = [this](Vec2 anchor, Vec2 pos, engine::Size size, bool visible, int tag) {
    engine::Node* n = engine::Layer::create();
    n->setAnchorPoint(anchor);
    n->setPosition(pos);
    n->setContentSize(size);
    n->setVisible(visible);
    // A negative tag means the layer is reached through its member and gets no tag.
    if (tag >= 0) n->setTag(tag);
    // The seats go to 9000, under the turn marker at 9001 and the panels at 10000.
    addChild(n, tag == kCharacterLayerTag ? 9000 : 10000);
    return n;
  };
  // These layers only hold children placed in the table's own coordinates, so they sit at the
  // origin and need no size.
  engine::Size whole = engine::Size::ZERO;
  characterLayer_ = layer(Vec2(0, 0), Vec2(0, 0), whole, true, kCharacterLayerTag);
  itemPanel_ = layer(Vec2(0.5f, 0), Vec2(750, 0), engine::Size(x() + 60, 100), true, -1);
  itemBoard_ = layer(Vec2(0, 0), Vec2(x() + 99, 68.5f), engine::Size(602, 363), false, -1);
  scoreBoardLayer_ = layer(Vec2(0, 0), Vec2(0, 0), whole, false, -1);
  invite_ = TableInvite::create();
  invite_->setPosition(Vec2(x() + 114, 85));
  // Closing from inside the invite layer goes through hideInviteLayer, so that the item panel and,
  // when allowed, the room buttons come back with it.
  invite_->onClose = [this] { hideInviteLayer(); };
  addChild(invite_, 30000);
  effectLayer_ = layer(Vec2(0, 0), Vec2(0, 0), whole, true, -1);
  colorLayer_ = layer(Vec2(0, 0), Vec2(0, 0), whole, false, -1);
  // The suit chooser: four suit buttons, tags 204-207.
  engine::Sprite* chooserBg = engine::Sprite::create("game_color_bg.png");
  chooserBg->setPosition(Vec2(x() + 400, 240));
  colorLayer_->addChild(chooserBg);
  std::vector<engine::MenuItem*> suits;
  // The one number s picks the picture, makes the tag and is the suit handed to colorCallback, so
  // the files have to be numbered as the core numbers its suits.
  for (int s = 0; s < 4; ++s) {
    std::string file = "game_color_" + std::to_string(s) + ".png";
    auto* item = engine::MenuItemImage::create(file, file, [this, s](engine::Ref*) {
      // A tap after the time ran out is ignored; showSuitChooser starts a new time for this
      // choice.
      if (turnTimer_ < kTick) return;
      // Cleared before the call, so that a time started by the table through this view during
      // colorCallback is kept.
      turnTimer_ = -1;
      table_.colorCallback(s);  // ends the 7's move: its hash was noted at the tap
    });
    item->setTag(204 + s);
    item->setAnchorPoint(Vec2(0, 0.5f));
    item->setPosition(Vec2(x() + 200 * static_cast<float>(s), 240));
    suits.push_back(item);
  }
  engine::Menu* chooser = engine::Menu::createWithArray(suits);
  chooser->setPosition(Vec2(0, 0));
  colorLayer_->addChild(chooser);
}

void GamePlayScene::createObject() {
  // A player who never chose a skin gets 0, so a picture numbered 0 is needed in both file forms
  // below.
  const int skin = engine::Preferences::getInstance()->getIntegerForKey(prefs::kSkin, 0);
  char name[32];
  std::snprintf(name, sizeof name, x() == 0 ? "skin_%d.jpg" : "skin_%d_hd.png", skin);
  table_.clearHitQueue();

  // These rest outside the screen instead of being hidden; playSuitEffect brings one to the middle
  // and parks it again. Their z of 20000 puts them over the cards and panels, under the invite
  // layer at 30000.
  for (int s = 0; s < 4; ++s) {
    suitSprites_[s] = engine::Sprite::create("game_color_" + std::to_string(s) + ".png");
    suitSprites_[s]->setPosition(Vec2(0, kOffscreenY));
    addChild(suitSprites_[s], 20000);
  }
  engine::Sprite* bg = engine::Sprite::create(name);
  bg->setAnchorPoint(Vec2(0, 0));
  bg->setPosition(Vec2(0, 0));
  addChild(bg, 0);
  engine::Sprite* cardBg = engine::Sprite::create("game_card_bg.png");
  cardBg->setAnchorPoint(Vec2(0, 0));
  cardBg->setPosition(Vec2(x() + 160, 4));
  addChild(cardBg, 0);

  deckFinger_ = engine::Sprite::create("game_finger.png");
  deckFinger_->setAnchorPoint(Vec2(0.5f, 0));
  deckFinger_->setPosition(Vec2(deckPos_.x + 25, deckPos_.y + 70));
  deckFinger_->setVisible(false);
  addChild(deckFinger_, 10000);
  // Called after setPosition because bob takes the current position as its base.
  bob(deckFinger_);

  readyFinger_ = engine::Sprite::create("game_finger.png");
  readyFinger_->setAnchorPoint(Vec2(0.5f, 0));
  readyFinger_->setPosition(Vec2(82, 170));
  // A guest starts with the finger on his ready button. The owner's finger waits until
  // showReadyFinger finds the others ready.
  readyFinger_->setVisible(session().myPos != room()->owner_pos);
  addChild(readyFinger_, 9000, kReadyFingerTag);
  bob(readyFinger_);

  penaltyBadge_ = engine::Layer::create();
  penaltyBadge_->setAnchorPoint(Vec2(0, 0));
  penaltyBadge_->setContentSize(engine::Size(37, 22));
  penaltyBadge_->setVisible(false);
  engine::Sprite* badgeBg = engine::Sprite::create("game_panalty_count_bg.png");
  badgeBg->setAnchorPoint(Vec2(0, 0));
  badgeBg->setPosition(Vec2(0, 0));
  penaltyBadge_->addChild(badgeBg, 0);
  // Empty until layoutHands finds a penalty of two or more cards; it also moves the badge onto the
  // deck and changes its z.
  penaltyLabel_ = ttf("", 15);
  penaltyLabel_->setTextColor(engine::Color4B(255, 0, 0, 255));
  penaltyLabel_->setPosition(Vec2(18, 11));
  penaltyBadge_->addChild(penaltyLabel_, 1);
  addChild(penaltyBadge_, 1);

  engine::Sprite* countBg = engine::Sprite::create("game_count_bg.png");
  countBg->setPosition(Vec2(40, 392));
  addChild(countBg, 1);
  timerLabel_ = ttf("", 30);
  // The digit on the light dial: the dark of the seat counts.
  timerLabel_->setTextColor(engine::Color4B(32, 38, 89, 255));
  timerLabel_->setPosition(Vec2(40, 392));
  addChild(timerLabel_, 2);

  // Stays hidden: it supplies the texture and the uncut size. countDown shortens timerBar_ by its
  // texture rectangle and measures against this sprite, so the full width is not lost.
  timerBarSource_ = engine::Sprite::create("game_count_bar.png");
  timerBarSource_->setAnchorPoint(Vec2(0, 0.5f));
  timerBarSource_->setPosition(Vec2(62, 386));
  timerBarSource_->setVisible(false);
  addChild(timerBarSource_, 0);
  engine::Size bar = timerBarSource_->getContentSize();
  timerBar_ = engine::Sprite::createWithTexture(timerBarSource_->getTexture(),
                                                engine::Rect(0, 0, bar.width, bar.height));
  timerBar_->setAnchorPoint(Vec2(0, 0.5f));
  timerBar_->setPosition(Vec2(62, 392));
  addChild(timerBar_, 0);

  engine::Sprite* coinBg = engine::Sprite::create("coin_coin_bg_e.png");
  coinBg->setAnchorPoint(Vec2(0, 0.5f));
  coinBg->setPosition(Vec2(4, 450));
  addChild(coinBg, 0);
  coinLabel_ = ttf(GameUtil::longToStr(session().user->coin), 20);
  coinLabel_->setTextColor(engine::Color4B(251, 176, 64, 255));
  coinLabel_->setAnchorPoint(Vec2(0, 0.5f));
  coinLabel_->setPosition(Vec2(99, 450));
  addChild(coinLabel_, 1);

  turnMarker_ = engine::Sprite::create("game_turn_effect.png");
  turnMarker_->setPosition(Vec2(0, kOffscreenY));
  turnMarker_->setVisible(false);
  addChild(turnMarker_, 9001, kTurnMarkerTag);

  arrowLeft_ = engine::Sprite::create("game_arrow.png");
  arrowLeft_->setPosition(Vec2(pilePos_.x - 120, pilePos_.y));
  addChild(arrowLeft_, 0);
  arrowRight_ = engine::Sprite::create("game_arrow.png");
  arrowRight_->setPosition(Vec2(pilePos_.x + 120, pilePos_.y));
  // The same picture turned half round, so the two arrows point opposite ways; directionChanged
  // relies on that.
  arrowRight_->setRotation(180);
  addChild(arrowRight_, 0);

  struct ButtonRow {
    int tag;
    const char* file;
    Vec2 anchor, pos;
    bool shown;
  };
  const bool items = room()->is_item;
  // Start and ready are both listed as shown and share a place; init then hides one according to
  // who owns the room. Cancel appears when the player's own ready is confirmed.
  const ButtonRow rows[] = {
      {kItemButton, "use_item_plus.png", Vec2(0.5f, 0.5f), Vec2(2 * x() + 680, 203), items},
      {kExitButton, "game_exit_button.png", Vec2(0.5f, 1), Vec2(193, 176), true},
      {kInviteButton, "game_invite_button.png", Vec2(0.5f, 1), Vec2(x() + 650, 176), true},
      {kCancelButton, "game_cancel_button.png", Vec2(0.5f, 1), Vec2(82, 180), false},
      {kReadyButton, "game_ready_button.png", Vec2(0.5f, 1), Vec2(82, 180), true},
      {kStartButton, "game_start_button.png", Vec2(0.5f, 1), Vec2(82, 180), true},
  };
  std::vector<engine::MenuItem*> buttons;
  for (const ButtonRow& r : rows) {
    // Copied because r refers to the local table of rows, which no longer exists when the button
    // is tapped.
    const int tag = r.tag;
    auto* item = engine::MenuItemImage::create(r.file, r.file,
                                               [this, tag](engine::Ref*) { buttonCallback(tag); });
    item->setTag(tag);
    item->setAnchorPoint(r.anchor);
    item->setPosition(r.pos);
    item->setVisible(r.shown);
    buttons.push_back(item);
  }
  buttonMenu_ = engine::Menu::createWithArray(buttons);
  buttonMenu_->setPosition(Vec2(0, 0));
  addChild(buttonMenu_, 8999, kButtonMenuTag);

  char file[16];
  // Faces take the tags 0 to kJoker10 and backs the same numbers plus kBackTagOffset. card() and
  // back() search this layer's children by these tags, so no other direct child may use one of
  // them.
  for (int c = 0; c <= game::kJoker10; ++c) {
    std::snprintf(file, sizeof file, "%02d.png", c);
    engine::Sprite* face = engine::Sprite::create(file);
    // A card not in play is parked at kOffscreenY instead of being hidden, so the methods that
    // move cards need not touch visibility.
    face->setPosition(Vec2(0, kOffscreenY));
    addChild(face, 1000 + c, c);
  }
  // Card 25 only supplies a first texture; showSuitOverlay replaces it before the sprite becomes
  // visible.
  suitOverlay_ =
      engine::Sprite::createWithTexture(static_cast<engine::Sprite*>(card(25))->getTexture());
  suitOverlay_->setVisible(false);
  addChild(suitOverlay_, 0);
  // The picture with code 0 is the common back. Each code gets a back of its own, so that a hidden
  // card can be moved like an open one.
  engine::Texture2D* backTexture = static_cast<engine::Sprite*>(card(0))->getTexture();
  for (int i = 0; i <= game::kJoker10; ++i) {
    engine::Sprite* b = engine::Sprite::createWithTexture(backTexture);
    b->setPosition(Vec2(0, kOffscreenY));
    addChild(b, 1000 + i, kBackTagOffset + i);
  }

  deckButton_ = engine::MenuItemImage::create("55.png", "55.png", [this](engine::Ref*) {
    if (turnTimer_ < kTick) return;
    // The time stops only when the core accepts the draw; after a refusal it runs on and the
    // player can try again.
    if (table_.backCardGet() == game::MoveError::Ok) turnTimer_ = -1;
  });
  deckButton_->setPosition(deckPos_);
  // layoutHands shows the button once the hands are laid out.
  deckButton_->setVisible(false);
  engine::Menu* deckMenu = engine::Menu::create(deckButton_, nullptr);
  deckMenu->setPosition(Vec2(0, 0));
  addChild(deckMenu, 1000);

  auto* touch = engine::EventListenerTouchOneByOne::create();
  touch->setSwallowTouches(true);
  // The result of touchBegan is not passed on: a touch that reaches this listener is claimed
  // whether it met a card or not. A card reacts to the press, not to the release.
  touch->onTouchBegan = [this](engine::Touch* t, engine::Event*) {
    touchBegan(t->getLocation());
    return true;
  };
  touch->onTouchMoved = [](engine::Touch*, engine::Event*) {};
  touch->onTouchEnded = [](engine::Touch*, engine::Event*) {};
  touch->onTouchCancelled = [](engine::Touch*, engine::Event*) {};
  getEventDispatcher()->addEventListenerWithSceneGraphPriority(touch, this);

  chat_ = TableChat::create(x(), room()->is_team);
  // One above the panels at 10000, so the chat stays reachable over the item board.
  addChild(chat_, 10001);

  // kTick is both the interval and the limit below which turnTimer_ counts as run out, so the two
  // change together.
  schedule([this](float dt) { countDown(dt); }, kTick, "countDown");
}

// Null when no child carries the tag. stackCards and cardOffscreen allow for that, while
// layoutHands expects valid codes.
engine::Node* GamePlayScene::card(int code) const { return getChildByTag(code); }
engine::Node* GamePlayScene::back(int code) const { return getChildByTag(code + kBackTagOffset); }
engine::Node* GamePlayScene::button(int tag) const { return buttonMenu_->getChildByTag(tag); }
// The layer's visibility is itself the record that a result is on show. Hiding it lets the guards
// in onJoinRoomPers, touchBegan and startIfAllReady pass again.
bool GamePlayScene::scoreBoardShown() const { return scoreBoardLayer_->isVisible(); }

// ---- Seats ------------------------------------------------------------------------------------

void GamePlayScene::loadRoom() {
  // Copies the session's room into the core's state, in that direction only; characterPosition
  // writes back what the core works out from it.
  const Room& r = *room();
  game::TableState& s = table_.state();
  for (int slot = 0; slot < game::kSlots; ++slot) {
    const User* u = r.users[slot].get();
    game::Seat& seat = s.seats[slot];
    // Read before the line below that overwrites it. An empty seat, or one between games, ends as
    // not lost whatever it was.
    const bool wasOut = seat.lost;
    seat.occupied = u != nullptr;
    seat.is_dummy = u && u->is_dummy;
    seat.leftGame = u && u->leftGame;
    // The core keeps who is out during a game; between games nobody is.
    seat.lost = u && s.is_playing && wasOut;
  }
  s.myPos = static_cast<std::int8_t>(session().myPos);
  s.owner_pos = static_cast<std::int8_t>(r.owner_pos);
  s.win_pos = static_cast<std::int8_t>(r.win_pos);
  s.dummy_play_pos = static_cast<std::int8_t>(r.dummy_play_pos);
  // The core's acting value follows the room only between games. During one, onGameExitPers
  // changes it when a player leaves.
  if (!s.is_playing) s.dummyPlayPos = s.dummy_play_pos;
  s.is_team = r.is_team;
  s.is_item = r.is_item;
  s.coin = r.coin;
  s.channelIdx = static_cast<std::int8_t>(session().currentChannelIdx);
}

void GamePlayScene::characterPosition() {
  // The children are all made again on each call, so no pointer to one may be kept: other methods
  // look them up by tag each time.
  characterLayer_->removeAllChildren();
  Room& r = *room();
  loadRoom();
  // The core sets user_count and each seat's position from the seats loadRoom has just copied; the
  // loop below carries both back to the room.
  table_.characterPosition();
  const game::TableState& s = table_.state();
  r.user_count = s.user_count;
  for (int slot = 0; slot < game::kSlots; ++slot) {
    // The core may have emptied a seat the room still fills, and then the room gives up the user
    // too. This comes first, so that no position is written to him.
    if (r.users[slot] && !s.seats[slot].occupied) r.users[slot] = nullptr;
    if (r.users[slot]) r.users[slot]->position = s.seats[slot].position;
  }
  const bool owner = session().myPos == r.owner_pos;
  for (int slot = 0; slot < game::kSlots; ++slot) {
    const User* u = r.users[slot].get();
    if (!u) continue;
    const int p = u->position;
    const Place place = seatPlace(p, s.user_count, r.is_team);
    const bool bottom = place == Place::Bottom;
    // Picks one of four points by the place. Callers pass an empty point for the bottom where the
    // node is hidden there or not made at all.
    auto at = [&](Vec2 b, Vec2 l, Vec2 t, Vec2 rt) {
      switch (place) {
        case Place::Left:
          return l;
        case Place::Top:
          return t;
        case Place::Right:
          return rt;
        case Place::Bottom:
          break;
      }
      return b;
    };
    const float X = x();
    engine::Label* nick = ttf(u->nickname, 15);
    nick->setTextColor(engine::Color4B(0, 0, 0, 255));
    // Measured before the plate is placed because the bottom plate hangs by its top edge, which
    // follows the name's height: a label 20 high puts that edge at 0.8 * 20 + 35 = 51.
    const double h = nick->getContentSize().height;
    engine::Sprite* plate =
        engine::Sprite::create(place == Place::Bottom ? "game_char_name_2_bg.png"
                               : place == Place::Top  ? "game_char_name_1_bg.png"
                                                      : "game_char_name_0_bg.png");
    plate->setAnchorPoint(place == Place::Top ? Vec2(0.5f, 0) : Vec2(0.5f, 1));
    plate->setPosition(at(Vec2(81, static_cast<float>(0.8 * h + 35)), Vec2(34, 230),
                          Vec2(X + 440, 440), Vec2(2 * X + 766, 230)));
    characterLayer_->addChild(plate);
    // A long name is narrowed to its plate; the bottom one also to the room the chat bar's
    // button (44 wide at the left edge) leaves around x 81.
    float fits = plate->getContentSize().width - 8;
    // The second term is 70: if the plate allows that much, a name 100 wide is drawn at 0.7. The
    // scale does not go below 0.6.
    if (bottom) fits = std::min(fits, 2 * (81.0f - 44 - 2));
    if (nick->getContentSize().width > fits)
      nick->setScale(std::max(0.6f, fits / nick->getContentSize().width));
    if (bottom) {
      engine::Sprite* countBg = engine::Sprite::create("game_card_count_bg.png");
      countBg->setPosition(Vec2(X + 680, 20));
      characterLayer_->addChild(countBg);
    }
    const char* status = slot == r.owner_pos   ? "game_start.png"
                         : !r.user_ready[slot] ? "game_wait.png"
                                               : "game_ready.png";
    engine::Sprite* mark = engine::Sprite::create(status);
    // Tagged by room slot, because ready events name the slot. The portrait and the card count
    // below are tagged by place instead, and the two must not be mixed up.
    mark->setTag(kStatusTagBase + slot);
    mark->setPosition(at(Vec2(), Vec2(65, 280), Vec2(X + 440, 391), Vec2(2 * X + 735, 280)));
    mark->setRotation(place == Place::Left ? -90 : place == Place::Right ? 90 : 0);
    // Made even where it is not to be seen, so that a lookup by slot finds it.
    mark->setVisible(!bottom && !s.is_playing);
    characterLayer_->addChild(mark);
    engine::Sprite* frame = engine::Sprite::create("game_char_bg.png");
    frame->setPosition(at(Vec2(), Vec2(40, 280), Vec2(X + 440, 416), Vec2(2 * X + 760, 280)));
    frame->setRotation(place == Place::Left ? -90 : place == Place::Right ? 90 : 0);
    frame->setVisible(!bottom);
    characterLayer_->addChild(frame);
    engine::Sprite* face = engine::Sprite::create("c_" + std::to_string(u->char_seq) + ".png");
    // Tagged by place: the local portrait is kCharacterTagBase itself, which is how
    // playTurnEffectView finds it.
    face->setTag(kCharacterTagBase + p);
    face->setScale(bottom ? bottomPortraitScale(*face) : 0.5f);
    face->setPosition(seatPoint(place, X));
    characterLayer_->addChild(face);
    nick->setPosition(at(Vec2(81, 20), Vec2(34, 200), Vec2(X + 440, 466), Vec2(2 * X + 766, 200)));
    characterLayer_->addChild(nick);
    // handCount is indexed by place, not by slot. A place outside the table shows 0 instead of
    // reading past the array.
    engine::Label* count = ttf(std::to_string(p >= 0 && p < game::kSlots ? s.handCount[p] : 0), 35);
    count->setTag(kCountLabelTagBase + p);
    count->setTextColor(engine::Color4B(32, 38, 89, 255));
    count->setPosition(
        at(Vec2(X + 680, 20), Vec2(34, 316), Vec2(X + 476, 422), Vec2(2 * X + 766, 316)));
    if (bottom) count->setScale(0.6f);
    // The other seats' counts stand on their fans and the felt, both dark: a light rim.
    if (!bottom) count->enableOutline(engine::Color4B(255, 255, 255, 255), 2);
    characterLayer_->addChild(count);
    // The buttons keep this number and not the user record, which may have left the room by the
    // time of the tap.
    const int seq = u->user_seq;
    auto* expel =
        engine::MenuItemImage::create("force_exit.png", "force_exit.png", [seq](engine::Ref*) {
          engine::log("forceExitCallback [%d]", seq);
          send(msg::ExpelRequest{seq});
        });
    expel->setTag(seq);
    expel->setPosition(at(Vec2(), Vec2(122, 280), Vec2(X + 538, 416), Vec2(2 * X + 678, 280)));
    engine::Menu* expelMenu = engine::Menu::create(expel, nullptr);
    expelMenu->setPosition(Vec2(0, 0));
    // Only the owner sees it, only on the other seats and only between games.
    expelMenu->setVisible(!bottom && !s.is_playing && owner);
    characterLayer_->addChild(expelMenu);
    if (!bottom) {
      auto* add =
          engine::MenuItemImage::create("btn_addfriend.png", "btn_addfriend.png",
                                        [seq](engine::Ref*) { send(msg::RegFriendRequest{seq}); });
      add->setTag(seq);
      // Computer players cannot be made friends.
      add->setVisible(!u->is_dummy);
      add->setPosition(at(Vec2(), Vec2(92, 342), Vec2(X + 346, 416), Vec2(2 * X + 708, 342)));
      engine::Menu* addMenu = engine::Menu::create(add, nullptr);
      addMenu->setPosition(Vec2(0, 0));
      characterLayer_->addChild(addMenu);
    }
  }
  if (r.is_team) {
    // i is a place here, so opposite places share a badge: 0 and 2 get team0, 1 and 3 get team1.
    // Each client therefore shows its own player and his partner as team0, whatever their slots.
    for (int i = 0; i < game::kSlots; ++i) {
      engine::Sprite* badge = engine::Sprite::create("team" + std::to_string(i % 2) + ".png");
      badge->setScale(i == 0 ? 1.0f : 0.5f);
      badge->setPosition(seatPoint(static_cast<Place>(i), x()));
      characterLayer_->addChild(badge, 2);
    }
  }
}

// ---- Hands ------------------------------------------------------------------------------------

void GamePlayScene::layoutHands() {
  // Lays out everything from the core's state without remembering what was drawn before: the deck,
  // the local hand in two rows, the other hands as fans, the penalty badge and the counts. Cards
  // on the played pile are left where they are.
  const game::TableState& s = table_.state();
  const float X = x();
  // Each card lies 0.3 right of and above the one under it: entry 10 is at deckPos_ plus 3 both
  // ways. A zero ends the deck.
  for (int i = 1; i <= 53 && s.drawPile[i] != 0; ++i) {
    const int c = s.drawPile[i];
    const Vec2 at(static_cast<float>(deckPos_.x + 0.3 * i),
                  static_cast<float>(deckPos_.y + 0.3 * i));
    for (engine::Node* n : {card(c), back(c)}) {
      n->setPosition(at);
      n->setRotation(0);
      // The top entry can reach 53 + 940 = 993, which stays under the deck button's menu at 1000.
      reorderChild(n, i + 940);
    }
    card(c)->setScale(0.95f);
    back(c)->setScale(1.0f);
  }
  deckButton_->setVisible(true);

  const game::TableState::Split mine = s.split(0);
  // An empty row is skipped because its length is the divisor below.
  if (mine.playableN > 0) {
    // Cards stand 100 apart until the row would grow past 500, then they move closer. Four cards
    // get min(100, 125) = 100; eight get 500 / 8 = 62 and overlap.
    const int step = std::min(100, 500 / mine.playableN);
    for (int i = 0; i < mine.playableN; ++i) {
      engine::Node* f = card(mine.playable[i]);
      f->setRotation(0);
      f->setScale(1.0f);
      f->setPosition(Vec2(214 + X + static_cast<float>(i * step), kPlayableRowY));
      reorderChild(f, i);
      // The local player sees his own cards open, so their backs are parked.
      back(mine.playable[i])->setPosition(Vec2(0, kOffscreenY));
    }
  }
  if (mine.blockedN > 0) {
    // The same rule with smaller cards: ten stand 38 apart, twenty stand 25 apart.
    const int step = std::min(38, 500 / mine.blockedN);
    for (int i = 0; i < mine.blockedN; ++i) {
      back(mine.blocked[i])->setPosition(Vec2(0, kOffscreenY));
      engine::Node* f = card(mine.blocked[i]);
      f->setRotation(0);
      f->setScale(0.64f);
      f->setPosition(Vec2(200 + X + static_cast<float>(i * step), kBlockedRowY));
      reorderChild(f, 1020 + i);
    }
  }

  const int users = s.user_count;
  // Place 0 is the local hand laid out above; the others run up to user_count - 1.
  for (int p = 1; p < users && p < game::kSlots; ++p) {
    const int n = s.handCount[p];
    for (int k = 0; k < n && k < game::kHandSlots; ++k) {
      const int c = s.hands[p][k];
      if (c == 0) break;
      Vec2 at;
      int rot = 0;
      // Divided first, in whole numbers, so the step is equal between cards: seven cards move by
      // 11 and turn by 12 each, and the last is 66 along and turned by 72. n cannot be 0 inside
      // this loop.
      const int d = 80 / n * k, r = 90 / n * k;
      // The same place number lands elsewhere as the table fills: with three users place 2 is
      // fanned at the right edge by the last branch, with four it is at the top and place 3 takes
      // the right.
      if (p == 1 && users == 2) {
        at = Vec2(X + 480 - static_cast<float>(d), 415), rot = r - 45;
      } else if (p == 1) {
        at = Vec2(50, 320 - static_cast<float>(d)), rot = r + 45;
      } else if (p == 2 && users == 4) {
        at = Vec2(X + 480 - static_cast<float>(d), 415), rot = r + 135;
      } else {
        at = Vec2(2 * X + 750, 240 + static_cast<float>(d)), rot = r - 135;
      }
      engine::Node* b = back(c);
      engine::Node* f = card(c);
      b->setPosition(at);
      f->setPosition(at);
      b->setRotation(static_cast<float>(rot));
      f->setRotation(static_cast<float>(rot));
      b->setScale(0.64f);
      f->setScale(0.64f);
      // One above its own face, so that of another player's card the back is seen.
      reorderChild(b, k + 1000);
      reorderChild(f, k + 999);
    }
  }

  // Drawing a single card is the ordinary case, so a count below two shows no badge.
  if (s.drawCount < 2) {
    penaltyBadge_->setVisible(false);
  } else {
    penaltyLabel_->setString(std::to_string(s.drawCount));
    penaltyBadge_->setVisible(true);
    // Searches from the highest index for the top card of the deck, and the badge takes that
    // card's position and z. With no card left the badge keeps its last place.
    for (int i = game::kDeckSize - 1; i >= 0; --i) {
      if (s.drawPile[i] == 0) continue;
      engine::Node* top = back(s.drawPile[i]);
      penaltyBadge_->setPosition(top->getPosition() + Vec2(14, 40));
      reorderChild(penaltyBadge_, top->getLocalZOrder());
      break;
    }
  }
  // Card-count labels follow every sort.
  for (int p = 0; p < game::kSlots; ++p) {
    // A place without a player has no label; the cast then gives null and the place is skipped.
    if (auto* l =
            dynamic_cast<engine::Label*>(characterLayer_->getChildByTag(kCountLabelTagBase + p)))
      l->setString(std::to_string(s.handCount[p]));
  }
}

void GamePlayScene::playTurnEffectView() {
  const game::TableState& s = table_.state();
  const float X = x();
  const int users = s.user_count;
  // The size for the other seats, whose portraits are drawn at half size; the local case below
  // replaces it.
  turnMarker_->setScale(0.5f);
  switch (s.turnPos) {
    case 0:
      // Around the local portrait at the size it is drawn (the layout's 1.0 for a portrait
      // drawn at 1.0).
      if (engine::Node* face = characterLayer_->getChildByTag(kCharacterTagBase))
        turnMarker_->setScale(face->getScale());
      else
        turnMarker_->setScale(1.0f);
      turnMarker_->setPosition(Vec2(81, 90));
      break;
    case 1:
      turnMarker_->setPosition(users == 2 ? Vec2(X + 405, 420) : Vec2(34, 244));
      break;
    case 2:
      turnMarker_->setPosition(users == 3 ? Vec2(2 * X + 766, 244) : Vec2(X + 405, 420));
      break;
    case 3:
      turnMarker_->setPosition(Vec2(2 * X + 766, 244));
      break;
    default:
      break;
  }
  if (!turnMarker_->isVisible()) {
    turnMarker_->setVisible(true);
    turnMarker_->runAction(engine::RepeatForever::create(engine::Blink::create(1.0f, 1)));
  }
  // On the local player's turn with nothing to play, the finger points at the deck: drawing is
  // what remains.
  deckFinger_->setVisible(s.turnPos == 0 && s.playableCount() == 0);
}

void GamePlayScene::showReadyFinger() {
  const Room& r = *room();
  const int me = session().myPos;
  if (me == r.owner_pos) {
    // Needed because allReady is also true when nobody else is there; an owner alone gets no
    // finger.
    int others = 0;
    bool allReady = true;
    for (int slot = 0; slot < Room::kSlots; ++slot) {
      if (!r.users[slot] || slot == me) continue;
      ++others;
      allReady = allReady && r.user_ready[slot];
    }
    readyFinger_->setVisible(others > 0 && allReady);
  } else {
    // For a guest the visible ready button means he is not ready yet, so the finger goes and comes
    // with it.
    readyFinger_->setVisible(button(kReadyButton)->isVisible());
  }
}

// ---- Clock ------------------------------------------------------------------------------------

void GamePlayScene::countDown(float dt) {
  // onGameReady locks the cancel button for half a second. Cancel appears exactly where ready was,
  // and without the pause a double tap would take the ready back.
  if (cancelButtonTimer_ > 0) {
    cancelButtonTimer_ -= dt;
    if (cancelButtonTimer_ <= 0) {
      cancelButtonTimer_ = 0;
      if (auto* cancel = dynamic_cast<engine::MenuItem*>(button(kCancelButton)))
        cancel->setEnabled(true);
    }
  }
  const game::TableState& s = table_.state();
  const engine::Size full = timerBarSource_->getContentSize();
  if (s.is_playing) {
    // Full bar and empty digit are the resting state, set on each tick; the branch below changes
    // them only while a time is counted.
    timerBar_->setTextureRect(engine::Rect(0, 0, full.width, full.height));
    timerLabel_->setString("");
    if (s.timerMode != game::kTimerIdle && !watchOnly_) {
      if (turnTimer_ < kTick) {
        // Set before the call, so that a time the table starts through this view during turnTimeUp
        // is kept.
        turnTimer_ = -1;
        table_.turnTimeUp();
      } else {
        turnTimer_ -= dt;
        // Rounds up, so the digit stays until its second is used up: 3.02 shows 4, 3.0 shows 3,
        // and 0.5 still shows 1.
        timerLabel_->setString(std::to_string(static_cast<int>(turnTimer_ + 0.99f)));
        if (turnTimer_ < 4.5f) {
          // The hidden part grows by full.width / kTurnSeconds each second. At zero seconds it is
          // (kTurnSeconds - 0.5) / kTurnSeconds of the width, so half a second's worth of bar is
          // still drawn.
          const float cut = full.width * ((kTurnSeconds - turnTimer_ - 0.5f) / kTurnSeconds);
          // The sprite is anchored at its left edge, which stays put, so the bar gets shorter from
          // the right.
          timerBar_->setTextureRect(engine::Rect(cut, 0, full.width - cut, full.height));
        }
      }
    }
  } else if (scoreBoardShown()) {
    // Counts the three seconds gameOver set. The back key can close the board sooner.
    scoreBoardTimer_ -= dt;
    if (scoreBoardTimer_ <= 0) closeScoreBoard();
  }
}

// ---- Touch, buttons, back key -----------------------------------------------------------------

bool GamePlayScene::touchBegan(const Vec2& point) {
  const game::TableState& s = table_.state();
  // A card reacts only on the local player's running turn, with the core taking input and no board
  // over the table.
  if (watchOnly_ || !s.is_playing || itemBoard_->isVisible() || scoreBoardShown() ||
      s.turnPos != 0 || !s.inputEnabled || turnTimer_ < kTick)
    return false;
  const game::TableState::Split mine = s.split(0);
  // Runs from the last card to the first: overlapping cards are stacked in that order, so the
  // first hit is the one the player sees on top.
  for (int i = mine.playableN - 1; i >= 0; --i) {
    const int c = mine.playable[i];
    engine::Node* f = card(c);
    const engine::Size size = f->getContentSize();
    // The position is the card's middle. The playable row is drawn at scale 1, so the plain
    // content size is the size on screen.
    const Vec2 corner = f->getPosition() - Vec2(size.width / 2, size.height / 2);
    if (!engine::Rect(corner.x, corner.y, size.width, size.height).containsPoint(point)) continue;
    // Noted before tapCard, which may change the selection; the card that stood raised must still
    // be known afterwards.
    const int raised = s.selectedCard;
    bool played = false;
    // A refused tap leaves the row as it was.
    if (table_.tapCard(c, &played) != game::MoveError::Ok) return false;
    if (played) {
      turnTimer_ = -1;
    } else {
      // Lowered before the new one is raised, so that a card which is both ends raised.
      if (raised != game::kNoCard) card(raised)->setPositionY(kPlayableRowY);
      f->setPositionY(kRaisedRowY);
    }
    return true;
  }
  return false;
}

void GamePlayScene::buttonCallback(int tag) {
  // One request at a time: the branches that ask the server set waitingReply before they send, and
  // further taps do nothing until it is cleared. The invite layer and the item board are local and
  // do not set it.
  if (session().waitingReply || watchOnly_) return;
  const Room& r = *room();
  const int me = session().myPos;
  switch (tag) {
    case kReadyButton:
    case kCancelButton:
      session().waitingReply = true;
      // One request serves both buttons: ready sends true, cancel sends false.
      send(msg::ReadyRequest{me, tag == kReadyButton});
      break;
    case kStartButton: {
      // An owner alone gets no reaction, not even a message.
      if (r.user_count <= 1) return;
      for (int slot = 0; slot < Room::kSlots; ++slot) {
        // The owner's own seat and empty seats are not asked. One guest who is not ready is enough
        // to show the message here and send nothing.
        if (slot != me && r.users[slot] && !r.user_ready[slot]) {
          app().presenter().showMessage(MessageHandlers::errorText(protocol::err::kNotAllReady));
          return;
        }
      }
      session().waitingReply = true;
      send(msg::StartRequest{});
      break;
    }
    case kExitButton:
      session().waitingReply = true;
      send(msg::ExitRoomRequest{});
      break;
    case kInviteButton:
      showInviteLayer();
      break;
    case kItemButton:
      showItemSelectBoard();
      break;
    default:
      break;
  }
}

void GamePlayScene::backKey() {
  if (session().waitingReply) return;
  // Each press closes one thing, in this order, and the room is left only when nothing is open and
  // no game runs. During a game with nothing open the key does nothing.
  if (itemBoard_->isVisible()) {
    hideItemSelectBoard();
  } else if (invite_->isVisible()) {
    hideInviteLayer();
  } else if (scoreBoardShown()) {
    closeScoreBoard();
  } else if (!table_.state().is_playing) {
    send(msg::ExitRoomRequest{});
  }
}

void GamePlayScene::showInviteLayer() {
  buttonMenu_->setVisible(false);
  itemPanel_->setVisible(false);
  invite_->show();
}

void GamePlayScene::hideInviteLayer() {
  // Not simply made visible again: a game may have started while the layer was open, and
  // showRoomMenu decides.
  showRoomMenu();
  itemPanel_->setVisible(true);
  invite_->hide();
}

// Only asks. The screen changes when the server's answer arrives as the event that runs
// onGameExit.
void GamePlayScene::leaveRoom() { send(msg::ExitRoomRequest{}); }

// ---- Items ------------------------------------------------------------------------------------

void GamePlayScene::itemUpdate() {
  if (room()->is_item) items_->itemUpdate();
}

void GamePlayScene::showItemSelectBoard() {
  buttonMenu_->setVisible(false);
  itemPanel_->setVisible(false);
  // Hiding the board does not bring this button back; the next layoutHands does.
  deckButton_->setVisible(false);
  itemBoard_->setVisible(true);
  items_->refreshBoard();
}

void GamePlayScene::hideItemSelectBoard() {
  itemPanel_->setVisible(true);
  showRoomMenu();
  // Has to come before startIfAllReady below, which refuses while this board is visible.
  itemBoard_->setVisible(false);
  itemUpdate();
  // The automatic start waited for the board.
  if (!table_.state().is_playing && !watchOnly_) startIfAllReady();
}

void GamePlayScene::showRoomMenu() {
  // During a game the room buttons would leave it at once; only an eliminated player, whose
  // menu holds the exit button alone, gets them back.
  const game::TableState& s = table_.state();
  const int me = session().myPos;
  // The range check protects the index into seats when the player has no valid slot.
  const bool out = me >= 0 && me < Room::kSlots && s.seats[me].lost;
  buttonMenu_->setVisible(!s.is_playing || out);
}

void GamePlayScene::selectItemUse(int item) {
  const game::TableState& s = table_.state();
  if (watchOnly_ || !s.is_playing || scoreBoardShown() || itemBoard_->isVisible() ||
      !s.inputEnabled)
    return;
  // The core refuses a second use (with its alert) and a use out of turn before it takes
  // the input; the deck button is back exactly as it was whenever the use did not happen.
  const bool deckShown = deckButton_->isVisible();
  // Hidden before the call, so that if the use makes the table show the button again, that is what
  // remains.
  deckButton_->setVisible(false);
  if (table_.selectItemUse(item) != game::MoveError::Ok) deckButton_->setVisible(deckShown);
}

void GamePlayScene::itemSpent(int item) { items_->spend(item); }

void GamePlayScene::showAlert(const std::string& text) {
  // Only one label at a time may carry kAlertTag, since closeAlert finds it by that tag; a second
  // alert therefore replaces the first.
  closeAlert();
  engine::Label* label = engine::Label::createWithTTF(text, kFont, 20);
  label->setTextColor(engine::Color4B(0, 0, 0, 255));
  label->setPosition(Vec2(x() + 400, 240));
  addChild(label, 10000, kAlertTag);
  label->runAction(engine::Sequence::create(engine::DelayTime::create(1.0f),
                                            engine::CallFunc::create([this] { closeAlert(); }),
                                            nullptr));
}

void GamePlayScene::closeAlert() {
  if (getChildByTag(kAlertTag)) removeChildByTag(kAlertTag);
}

// ---- Result board -----------------------------------------------------------------------------

void GamePlayScene::gameOver(int winnerSlot, int experience) {
  // Shows the result, credits a win locally, reports it to the server and sets up the buttons for
  // the next round. The seats are not laid out again here; closeScoreBoard does that.
  game::TableState& s = table_.state();
  Room& r = *room();
  const int me = session().myPos;
  // The winner moves first next time; the server's room says so too, without telling us.
  if (winnerSlot >= 0 && winnerSlot < Room::kSlots) {
    r.win_pos = winnerSlot;
    s.win_pos = static_cast<std::int8_t>(winnerSlot);
  }
  turnMarker_->stopAllActions();
  turnMarker_->setVisible(false);
  turnTimer_ = -1;
  session().waitingReply = false;
  // Seconds; countDown starts using them up once the core's is_playing is off.
  scoreBoardTimer_ = 3;
  deckButton_->setVisible(false);
  deckFinger_->setVisible(false);
  // Partners sit two slots apart and so share their parity: in a team room slot 1 also wins when
  // slot 3 does.
  const bool won = winnerSlot == me || (r.is_team && (winnerSlot & 1) == (me & 1));
  app().playEffect(won ? sounds::kWin : sounds::kLose);
  if (won) {
    // Started before the balance is raised, because it counts up from the old value. The pot is
    // both the distance and the steps per second, so the count takes about one second: 50 tickets
    // run in steps of 0.02.
    startCoinEffect(session().user->coin, s.pot, s.pot);
    session().user->coin += s.pot;
  }
  scoreBoardLayer_->removeAllChildren();
  scoreBoardLayer_->setVisible(true);
  const float X = x();
  auto rowOf = [&](int slot) {
    // Rows follow the place, so the local player is always on top at 310, with the others at 245,
    // 180 and 115.
    const int p = r.users[slot] ? r.users[slot]->position : 0;
    return 310.0f - 65.0f * static_cast<float>(p);
  };
  engine::Sprite* bg = engine::Sprite::create("game_result_bg.png");
  bg->setPosition(Vec2(X + 400, 250));
  scoreBoardLayer_->addChild(bg);
  engine::Label* title = ttf("게임 결과", 22);
  title->setTextColor(kTitleColour);
  title->setPosition(Vec2(X + 400, 388));
  scoreBoardLayer_->addChild(title);
  engine::Sprite* mark = engine::Sprite::create("game_result_win.png");
  mark->setPosition(Vec2(X + 400, rowOf(winnerSlot)));
  scoreBoardLayer_->addChild(mark);
  for (int slot = 0; slot < Room::kSlots; ++slot) {
    const User* u = r.users[slot].get();
    if (!u) continue;
    engine::Sprite* face = engine::Sprite::create("c_" + std::to_string(u->char_seq) + ".png");
    // Rows are 65 apart: a picture taller than 62 at the layout's half size runs into the next.
    face->setScale(std::min(0.5f, 62 / std::max(1.0f, face->getContentSize().height)));
    face->setTag(slot);
    face->setPosition(Vec2(X + 200, rowOf(slot)));
    scoreBoardLayer_->addChild(face);
    engine::Label* nick = ttf(u->nickname, 20);
    nick->setTextColor(engine::Color4B(0, 0, 0, 255));
    // The winner's mark stands at 400 on his row: a long name is narrowed to end before it.
    const float room = 400 - 32 - 4 - 280;
    if (slot == winnerSlot && nick->getContentSize().width > room)
      nick->setScale(std::max(0.6f, room / nick->getContentSize().width));
    nick->setAnchorPoint(Vec2(0, 0.5f));
    nick->setPosition(Vec2(X + 280, rowOf(slot)));
    scoreBoardLayer_->addChild(nick);
  }
  const std::string exp = "Exp: +" + std::to_string(experience);
  // The second round is the winner's partner, 3 giving 1 and 2 giving 0. The break at the end
  // leaves just the winner when there are no teams.
  for (int slot : {winnerSlot, (winnerSlot + 2) % 4}) {
    engine::Label* l = ttf(exp, 26);
    l->setTextColor(engine::Color4B(0, 0, 0, 255));
    l->setAnchorPoint(Vec2(1, 0.5f));
    l->setPosition(Vec2(X + 600, rowOf(slot)));
    scoreBoardLayer_->addChild(l);
    if (!r.is_team) break;
  }
  if (const User* w =
          winnerSlot >= 0 && winnerSlot < Room::kSlots ? r.users[winnerSlot].get() : nullptr) {
    auto* burst = engine::ParticleSystem::create("particle_win.plist");
    burst->setTexture(
        engine::TextureCache::getInstance().addImage("c_" + std::to_string(w->char_seq) + ".png"));
    // A fountain from the winner's mark.
    burst->setPosition(Vec2(X + 400, rowOf(winnerSlot)));
    burst->setAutoRemoveOnFinish(true);
    // Added to this layer and not to the board, so closing the board does not cut the burst short;
    // it removes itself when it ends.
    addChild(burst, kWinParticleZ);
  }

  // The winner's client reports; a dummy's win is reported by the dummies' client.
  const User* winner =
      winnerSlot >= 0 && winnerSlot < Room::kSlots ? r.users[winnerSlot].get() : nullptr;
  // The computer seats are played by the client at dummy_play_pos, and a computer winner has no
  // client of his own to report for him.
  const bool dummyWin = winner && winner->is_dummy && me == r.dummy_play_pos;
  if (winnerSlot == me || dummyWin) {
    msg::GameResultRequest m;
    m.user_seq = winner ? static_cast<std::uint32_t>(winner->user_seq) : 0;
    m.is_dummy = winner && winner->is_dummy;
    m.win_pos = winnerSlot;
    m.win_coin = s.pot;
    m.win_exp = experience;
    send(m);
  }
  // The winner's partner reports too, also when the winner is a dummy.
  if (r.is_team && me == (winnerSlot + 2) % 4) {
    send(msg::GameResultTeamRequest{s.pot, experience});
  }
  // The room's flag only; the core keeps its own is_playing.
  r.is_playing = false;
  const bool owner = me == r.owner_pos;
  // Prepared while the menu is still hidden, as it normally is during a game; closeScoreBoard
  // shows the menu.
  button(kStartButton)->setVisible(owner);
  button(kReadyButton)->setVisible(!owner);
  button(kCancelButton)->setVisible(false);
  button(kExitButton)->setVisible(true);
  // A guest who was ready lost these with his ready: the between-games set has them.
  button(kInviteButton)->setVisible(true);
  button(kItemButton)->setVisible(r.is_item);
  app().activity().showAd();
}

void GamePlayScene::startCoinEffect(int shown, int delta, int stepsPerSecond) {
  coinShown_ = shown;
  coinDelta_ = delta;
  // A rate of zero gives no delay instead of a division by zero.
  coinStepDelay_ = stepsPerSecond > 0 ? 1.0f / static_cast<float>(stepsPerSecond) : 0;
  // Stops a count still running; otherwise two chains would change the same label and use up the
  // same delta.
  coinLabel_->stopAllActions();
  coinChangeEffect();
}

void GamePlayScene::coinChangeEffect() {
  // Ends the chain. Each step moves one ticket towards zero and schedules the next: from 100 with
  // a delta of -3 the label shows 99, 98, 97.
  if (coinDelta_ == 0) return;
  app().playEffect(sounds::kCoin);
  const int step = coinDelta_ > 0 ? 1 : -1;
  coinDelta_ -= step;
  coinShown_ += step;
  coinLabel_->setString(std::to_string(coinShown_));
  coinLabel_->runAction(
      engine::Sequence::create(engine::DelayTime::create(coinStepDelay_),
                               engine::CallFunc::create([this] { coinChangeEffect(); }), nullptr));
}

void GamePlayScene::onLevelUp(int userSeq) {
  // The mark belongs to a row of the result board; without the board there is nowhere to put it.
  if (!scoreBoardShown()) return;
  const Room& r = *room();
  for (int slot = 0; slot < Room::kSlots; ++slot) {
    const User* u = r.users[slot].get();
    if (!u || u->user_seq != userSeq) continue;
    engine::Sprite* mark = engine::Sprite::create("game_result_levelup.png");
    // Ten below the middle of the player's row as gameOver places it: 300 against 310 for the top
    // one.
    mark->setPosition(Vec2(x() + 400, 300.0f - 65.0f * static_cast<float>(u->position)));
    mark->setScale(2.0f);
    mark->runAction(engine::ScaleTo::create(1.0f, 1.0f));
    scoreBoardLayer_->addChild(mark, 100, kLevelUpTag);
    app().playEffect(sounds::kLevelUp);
    return;
  }
}

void GamePlayScene::closeScoreBoard() {
  // First of all, since scoreBoardShown() reads this visibility and startIfAllReady at the end
  // would refuse while it is set.
  scoreBoardLayer_->setVisible(false);
  scoreBoardLayer_->removeAllChildren();
  items_->clearSlots();
  table_.initData();
  stackCards(nullptr);
  characterPosition();
  buttonMenu_->setVisible(true);
  const Room& r = *room();
  // A player who cannot pay the next stake asks to leave. The return keeps the item board from
  // opening and an automatic start from being sent for him.
  if (session().user->coin < r.coin) {
    if (session().user->coin < 11) session().lowTicketNotice = true;
    send(msg::ExitRoomRequest{});
    return;
  }
  showReadyFinger();
  // With the item board open the call below does nothing; hideItemSelectBoard makes it again when
  // the player is done.
  if (r.is_item) showItemSelectBoard();
  // Ready changes during the board did not start a game under it.
  startIfAllReady();
}

// ---- Room events ------------------------------------------------------------------------------

void GamePlayScene::registerListeners() {
  using Handler = std::function<void(engine::EventCustom*)>;
  auto intAt = [](engine::EventCustom* e) {
    // -1 stands for an event without data. onGameExitPers and onGameReady reject it as a slot
    // outside the table.
    return e->getUserData() ? *static_cast<int32_t*>(e->getUserData()) : -1;
  };
  // Paired with events::kTableEvents by index alone, so the order must be the same in both. A new
  // event needs its entry at the same place in each, and room in listeners_.
  const Handler handlers[] = {
      [this](engine::EventCustom*) { onGameExit(); },
      [this](engine::EventCustom*) { onJoinRoomPers(); },
      [this, intAt](engine::EventCustom* e) { onGameExitPers(intAt(e)); },
      [this, intAt](engine::EventCustom* e) { onGameReady(intAt(e)); },
      [this, intAt](engine::EventCustom* e) { onGameStart(intAt(e)); },
      [this](engine::EventCustom* e) { onGetCards(e->getUserData()); },
      [this](engine::EventCustom* e) { onHitCard(e->getUserData()); },
      [this](engine::EventCustom* e) { onUseItem(e->getUserData()); },
      [this, intAt](engine::EventCustom* e) { onLevelUp(intAt(e)); },
      [this](engine::EventCustom* e) { onChatting(e->getUserData()); },
      [this](engine::EventCustom* e) {
        invite_->friendsArrived(static_cast<const FriendList*>(e->getUserData()));
      },
  };
  for (std::size_t i = 0; i < events::kTableEvents.size(); ++i)
    listeners_[i] = app().addCustomEventListener(events::kTableEvents[i], handlers[i]);
  listening_ = true;
}

void GamePlayScene::removeListeners() {
  if (!listening_) return;
  listening_ = false;
  // At shutdown the application may be gone before the scene, and app() would then dereference
  // null.
  if (!AppDelegate::getInstance()) return;
  for (engine::EventListenerCustom*& l : listeners_) {
    if (l) app().removeEventListener(l);
    l = nullptr;
  }
}

void GamePlayScene::onGameExit() {
  engine::log("GamePlayScene: game_exit");
  // Comes before the room is cleared: most handlers use room(), and an event arriving between here
  // and the change of scene must not reach them.
  removeListeners();
  session().currentRoom = nullptr;
  app().activity().hideAd();
  if (engine::Scene* rooms = app().createScreen(Screen::Rooms))
    engine::Director::getInstance()->replaceScene(rooms);
}

void GamePlayScene::onJoinRoomPers() {
  // The table stays as the game ended while its result board is open; closing the board
  // seats whoever came meanwhile.
  if (table_.state().is_playing || scoreBoardShown()) return;
  characterPosition();
  showReadyFinger();
}

void GamePlayScene::onGameExitPers(int slot) {
  if (slot < 0 || slot >= Room::kSlots) return;
  Room& r = *room();
  // A seat the room already gave up was left after the server's game ended: this table may
  // still be finishing that game, which the departure must not change.
  const bool fromTheGame = table_.state().is_playing && r.users[slot];
  if (fromTheGame) {
    const game::Seat& seat = table_.seat(slot);
    // The seats are not laid out again during a game; the portrait is found by the seat's place
    // and darkened where it stands.
    if (auto* frame = characterLayer_->getChildByTag(kCharacterTagBase + seat.position)) {
      frame->setColor(engine::Color3B(0, 0, 0));
      frame->setOpacity(100);
    }
    if (!seat.lost) engine::log("game_exit_pers:realPos %d", slot);
    // Set on the core's seat directly because loadRoom, which would copy it from the user, is not
    // run on this path.
    table_.state().seats[slot].leftGame = true;
    table_.playerLeft(slot, r.dummy_play_pos);
  } else {
    const bool owner = session().myPos == r.owner_pos;
    // The departure may have made this player the owner, so he gets the owner's buttons whatever
    // he had before.
    if (owner) {
      button(kStartButton)->setVisible(true);
      button(kReadyButton)->setVisible(false);
      button(kCancelButton)->setVisible(false);
      // Drops a pending unlock of the cancel button, which is hidden now.
      cancelButtonTimer_ = 0;
      button(kInviteButton)->setVisible(true);
      button(kItemButton)->setVisible(r.is_item);
      button(kExitButton)->setVisible(true);
    }
    // Closing the result board lays out the room as it is by then.
    if (table_.state().is_playing || scoreBoardShown()) return;
    characterPosition();
    showReadyFinger();
  }
  // The player who left may have been the one playing the computer seats; the core goes on with
  // the client the room names now.
  if (r.dummy_count > 0) table_.state().dummyPlayPos = static_cast<std::int8_t>(r.dummy_play_pos);
}

void GamePlayScene::onGameReady(int slot) {
  if (slot < 0 || slot >= Room::kSlots || table_.state().is_playing) return;
  Room& r = *room();
  // The room already holds the new state when the event comes; the event itself only names the
  // slot.
  const bool ready = r.user_ready[slot];
  if (slot == session().myPos) {
    button(kReadyButton)->setVisible(!ready);
    auto* cancel = static_cast<engine::MenuItem*>(button(kCancelButton));
    cancel->setVisible(ready);
    // Locked when it appears, and countDown unlocks it half a second later. Taking the ready back
    // enables it at once for the next time.
    cancel->setEnabled(!ready);
    cancelButtonTimer_ = ready ? 0.5f : 0;
    // A ready player can neither invite nor leave by button: he has to cancel first.
    button(kInviteButton)->setVisible(!ready);
    button(kExitButton)->setVisible(!ready);
    button(kItemButton)->setVisible(r.is_item);
    readyFinger_->setVisible(!ready);
  } else {
    showReadyFinger();
    if (auto* mark =
            dynamic_cast<engine::Sprite*>(characterLayer_->getChildByTag(kStatusTagBase + slot)))
      mark->setTexture(ready ? "game_ready.png" : "game_wait.png");
  }
  startIfAllReady();
}

void GamePlayScene::startIfAllReady() {
  const Room& r = *room();
  // Nor under the item board: the player is still choosing what he takes into the game.
  if (r.dummy_count <= 0 || session().myPos != r.dummy_play_pos || scoreBoardShown() ||
      itemBoard_->isVisible() || table_.state().is_playing)
    return;
  // An empty seat does not hold the start back.
  for (int slot = 1; slot < Room::kSlots; ++slot)
    if (r.users[slot] && !r.user_ready[slot]) return;
  send(msg::StartRequest{});
}

void GamePlayScene::onGameStart(int tickets) {
  app().activity().hideAd();
  buttonMenu_->setVisible(false);
  readyFinger_->setVisible(false);
  // A start from another client does not wait for this board: the game takes what is chosen.
  if (itemBoard_->isVisible()) {
    // Closed directly and not through hideItemSelectBoard, which would show the room buttons again
    // and could send a start request of its own while the core does not count as playing.
    itemBoard_->setVisible(false);
    itemPanel_->setVisible(true);
    itemUpdate();
  }
  table_.gameStart();
  // tickets is the balance after the stake, so the old value is kept for the label to count down
  // from. With 100 before, 90 after and a stake of 10 it takes ten steps of 0.1 seconds.
  const int old = session().user->coin;
  session().user->coin = tickets;
  startCoinEffect(old, tickets - old, room()->coin);
  // These marks are tagged by slot; a slot without a player has none.
  for (int slot = 0; slot < Room::kSlots; ++slot)
    if (engine::Node* mark = characterLayer_->getChildByTag(kStatusTagBase + slot))
      mark->setVisible(false);
}

void GamePlayScene::onGetCards(const void* data) {
  const auto* cards = static_cast<const rapidjson::Value*>(data);
  // A deal of any other length is ignored as a whole; a partial deck is not dealt.
  if (!cards || !cards->IsArray() || cards->Size() != game::kDeckSize) return;
  game::Card deck[game::kDeckSize];
  for (rapidjson::SizeType i = 0; i < cards->Size(); ++i) {
    const rapidjson::Value& v = (*cards)[i];
    if (!v.IsInt()) return;
    // Numbers outside 0 to 127 become 0 before the narrowing cast, so 200 is not turned into some
    // other card. stackCards skips a code of 0.
    deck[i] = static_cast<game::Card>(v.GetInt() >= 0 && v.GetInt() <= 127 ? v.GetInt() : 0);
  }
  // The deal seats the room first, as the table's initData does, and flies from the stack.
  characterPosition();
  stackCards(deck);
  table_.getCards(deck);
}

void GamePlayScene::onHitCard(const void* data) {
  const auto* move = static_cast<const rapidjson::Value*>(data);
  if (!move || !move->IsArray() || move->Size() < 4) return;
  int v[4];
  for (rapidjson::SizeType i = 0; i < 4; ++i) {
    if (!(*move)[i].IsInt()) return;
    v[i] = (*move)[i].GetInt();
  }
  // The array holds the move's sequence number, the slot and the two values fromWire turns into a
  // move. Entries after the fourth are ignored.
  table_.enter(v[1], game::Move::fromWire(v[2], v[3]), game::Door::Arrival, v[0]);
}

void GamePlayScene::onUseItem(const void* data) {
  const auto* use = static_cast<const rapidjson::Value*>(data);
  if (!use || !use->IsObject()) return;
  // A missing key and one that is not an integer are treated alike: the fallback is used.
  auto number = [use](const char* key, int fallback) {
    auto it = use->FindMember(key);
    return it != use->MemberEnd() && it->value.IsInt() ? it->value.GetInt() : fallback;
  };
  const int seq = number("hit_seq", -1), slot = number("pos", -1);
  // Without a sequence number or a slot the use cannot be placed in the game and is dropped.
  // Absent cards are passed on as -1.
  if (seq < 0 || slot < 0) return;
  table_.enter(slot,
               game::Move::useItem(number("item_seq", 0), number("card0", -1), number("card1", -1)),
               game::Door::Arrival, seq);
}

void GamePlayScene::onChatting(const void* data) {
  const auto* line = static_cast<const rapidjson::Value*>(data);
  if (!line || !line->IsObject()) return;
  // A missing or wrong field becomes an empty text; the line is still handed on.
  auto text = [line](const char* key) {
    auto it = line->FindMember(key);
    return it != line->MemberEnd() && it->value.IsString() ? std::string(it->value.GetString())
                                                           : std::string();
  };
  chat_->received(text("nickname"), text("chatting"));
}

// ---- The core's view --------------------------------------------------------------------------

void GamePlayScene::playEffect(const game::EffectInfo& e) {
  app().playEffect(sounds::kCardInsert);
  engine::Node* moving = getChildByTag(e.tag);
  const bool faceDown = e.kind == game::kEffectDealOther;
  // e.tag names the node that flies. For a card dealt to another player that is the back, so its
  // face lies kBackTagOffset lower; otherwise the face flies and the back lies that much higher.
  engine::Node* other = getChildByTag(faceDown ? e.tag - kBackTagOffset : e.tag + kBackTagOffset);
  if (!moving) {
    // Nothing to animate; finish after this call, as the core expects.
    scheduleOnce([this](float) { table_.effectFinished(); }, 0, "effectDone");
    return;
  }
  // The counter only grows here, so a card that moves later lies over those that moved before it.
  reorderChild(moving, cardZOrder_++);
  // The other side of the card is parked, so that just one side is seen moving.
  if (other) other->setPosition(Vec2(0, kOffscreenY));
  const bool toPile = e.kind == game::kEffectToPile;
  // Puts the card straight into its end state. effectFinished is not called on this path.
  if (skipAnimations_) {
    moving->setPosition(Vec2(e.x, e.y));
    moving->setRotation(e.rotation);
    moving->setScale(toPile ? 1.0f : 0.64f);
    return;
  }
  // A dealt card starts at full size and shrinks to 0.64 on the way; one going to the pile starts
  // at the size it has and grows to 1.
  if (!toPile) moving->setScale(1.0f);
  moving->runAction(engine::Sequence::create(
      engine::Spawn::create(engine::MoveTo::create(kCardMoveSeconds, Vec2(e.x, e.y)),
                            engine::RotateTo::create(kCardMoveSeconds, e.rotation),
                            engine::ScaleTo::create(kCardMoveSeconds, toPile ? 1.0f : 0.64f),
                            nullptr),
      engine::CallFunc::create([this] { table_.effectFinished(); }), nullptr));
}

void GamePlayScene::playSuitEffect(int suit, float scale) {
  // A suit outside 0 to 3 is drawn as the nearest valid one instead of reading past the array.
  engine::Sprite* s = suitSprites_[std::clamp(suit, 0, 3)];
  // Stops a run still going, and with it the effectFinished at its end.
  s->stopAllActions();
  if (skipAnimations_) {
    s->setPosition(Vec2(0, kOffscreenY));
    return;
  }
  // The last run ended faded to 100 and at another scale, so both are reset before the sprite is
  // used again.
  s->setOpacity(255);
  s->setScale(1.0f);
  s->setPosition(Vec2(x() + 400, 240));
  // Takes a second in all, half blinking and half growing and fading. The sprite is parked before
  // effectFinished, so the core goes on with a clear table.
  s->runAction(engine::Sequence::create(
      engine::Blink::create(0.5f, 3),
      engine::Spawn::create(engine::ScaleTo::create(0.5f, scale), engine::FadeTo::create(0.5f, 100),
                            nullptr),
      engine::Place::create(Vec2(0, kOffscreenY)),
      engine::CallFunc::create([this] { table_.effectFinished(); }), nullptr));
}

void GamePlayScene::turnStarted(int) { playTurnEffectView(); }

void GamePlayScene::localTurnStarted() {
  app().playEffect(sounds::kMyTurn);
  // A watcher hears the sound but gets no time, which also keeps his taps refused.
  if (!watchOnly_) turnTimer_ = kTurnSeconds;
}

void GamePlayScene::showSuitChooser() {
  // The move is still open until a suit is chosen, so no card may be drawn meanwhile.
  deckButton_->setVisible(false);
  colorLayer_->setVisible(true);
  // Playing the card stopped the time, and the suit buttons refuse taps without one, so a full
  // turn is given for the choice.
  turnTimer_ = kTurnSeconds;
}

void GamePlayScene::hideSuitChooser() {
  colorLayer_->setVisible(false);
  turnTimer_ = -1;
}

void GamePlayScene::scheduleComputer(float seconds) {
  // A watcher does not move for the computer players.
  if (watchOnly_) return;
  // The position is read when the timer fires: the turn may have moved meanwhile.
  scheduleOnce([this](float) { table_.computerAI(table_.turnPos()); }, seconds, "computerAI");
}

void GamePlayScene::restartTurnTimer() {
  // Only a running time is set back to full; the -1 of a stopped one stays, so this cannot open
  // the input.
  if (turnTimer_ >= 0) turnTimer_ = kTurnSeconds;
}

void GamePlayScene::directionChanged(bool forward) {
  // The right arrow is the left one turned by 180 degrees, so the same flip on both keeps them
  // pointing opposite ways.
  arrowLeft_->setFlippedY(!forward);
  arrowRight_->setFlippedY(!forward);
}

void GamePlayScene::showSuitOverlay(int suit) {
  const int top = game::lastPileCard(table_.state());
  // 0 means nothing has been played yet, and then there is no card to cover.
  engine::Node* under = top ? card(top) : nullptr;
  if (!under) return;
  // The cards 25 to 28 are the sevens in suit order, so the top card is covered by a seven of the
  // chosen suit.
  engine::Node* seven = card(25 + std::clamp(suit, 0, 3));
  suitOverlay_->setTexture(static_cast<engine::Sprite*>(seven)->getTexture());
  // Gets the z of the card it covers and is reordered after it, which puts it on top, as with the
  // backs in stackCards.
  reorderChild(suitOverlay_, under->getLocalZOrder());
  suitOverlay_->setPosition(under->getPosition());
  suitOverlay_->setRotation(under->getRotation());
  suitOverlay_->setVisible(true);
}

void GamePlayScene::hideSuitOverlay() {
  // The checks allow a call that comes before createObject has made these nodes.
  if (suitOverlay_) suitOverlay_->setVisible(false);
  if (penaltyBadge_) penaltyBadge_->setVisible(false);
}

void GamePlayScene::cardOffscreen(int code) {
  if (engine::Node* f = card(code)) f->setPosition(Vec2(0, kOffscreenY));
}

void GamePlayScene::handsSorted() { layoutHands(); }

void GamePlayScene::stackCards(const game::Card* order) {
  for (int j = 0; j < game::kDeckSize; ++j) {
    // Without an order the codes 1 to kDeckSize are stacked as they come; with one, entry 0 lies
    // at the bottom.
    const int code = order ? order[j] : j + 1;
    // Skips the zeros that onGetCards puts in place of bad values.
    if (code < 1 || code > game::kDeckSize) continue;
    const float k = static_cast<float>(order ? j : code);
    const Vec2 at(deckPos_.x + 0.3f * k, deckPos_.y + 0.3f * k);
    engine::Node* nodes[] = {card(code), back(code)};
    for (engine::Node* n : nodes) {
      if (!n) continue;
      n->setPosition(at);
      n->setRotation(0);
      n->setScale(n == nodes[0] ? 0.95f : 1.0f);
      // The back is reordered after the face and covers it.
      reorderChild(n, 940 + static_cast<int>(k));
    }
  }
}

void GamePlayScene::localEliminated() {
  // The buttons are set before the menu is shown, since onGameStart had hidden it. From here on
  // showRoomMenu also lets this player have the menu during the game.
  button(kExitButton)->setVisible(true);
  button(kCancelButton)->setVisible(false);
  button(kReadyButton)->setVisible(false);
  button(kStartButton)->setVisible(false);
  buttonMenu_->setVisible(true);
}

void GamePlayScene::reportMove(int seq, int slot, int card, int suit) {
  // Carries the hash the core noted before the move, not one of the state as it is now.
  send(requests::hitCard(seq, slot, card, suit, table_.hashBeforeOwnMove()));
}

void GamePlayScene::reportItemUse(int seq, int slot, int item, int card0, int card1, bool isDummy) {
  msg::UseItemRequest m =
      requests::useItem(session(), slot, item, card0, card1, seq, table_.hashBeforeOwnMove());
  m.is_dummy = isDummy;  // the core's seat decides, as for every move it reports
  send(m);
}

void GamePlayScene::itemEffect(int slot, int item) {
  effectLayer_->removeAllChildren();
  if (skipAnimations_) return;
  const float X = x();
  const Vec2 centre(X + 400, 240);
  // Ends the effects the core waits for: the layer is emptied first, then the core is told.
  auto done = [this] {
    effectLayer_->removeAllChildren();
    table_.itemUseEffectDone();
  };
  if (game::isDefence(item)) {
    engine::Sprite* shield = engine::Sprite::create("shield_" + std::to_string(item) + ".png");
    shield->setPosition(centre);
    effectLayer_->addChild(shield);
    shield->runAction(engine::Sequence::create(engine::DelayTime::create(1.0f),
                                               engine::CallFunc::create(done), nullptr));
  } else if (game::isExchange(item)) {
    engine::Sprite* picture = engine::Sprite::create("item_" + std::to_string(item) + ".png");
    picture->setPosition(centre);
    effectLayer_->addChild(picture);
    const game::TableState& s = table_.state();
    // The event names the room's slot; the flight starts from the place as this client sees it.
    const int p = table_.getTurnPos(slot);
    const int users = s.user_count;
    // The local hand, used for place 0. The other points lie in the middle of the fans layoutHands
    // draws.
    Vec2 at(X + 400, 60);
    float rot = 0;
    if (p == 1 && users == 2) {
      at = Vec2(X + 440, 415), rot = 180;
    } else if (p == 1) {
      at = Vec2(50, 280), rot = 90;
    } else if (p == 2 && users == 3) {
      at = Vec2(2 * X + 750, 280), rot = -90;
    } else if (p == 2) {
      at = Vec2(X + 440, 415), rot = 180;
    } else if (p == 3) {
      at = Vec2(2 * X + 750, 280), rot = -90;
    }
    // A separate sprite with the common back, so the real cards stay where the core has them.
    auto* flying =
        engine::Sprite::createWithTexture(static_cast<engine::Sprite*>(back(1))->getTexture());
    flying->setPosition(at);
    flying->setRotation(rot);
    flying->setScale(p == 0 ? 1.0f : 0.64f);
    effectLayer_->addChild(flying);
    // Flies to the deck, is set upright at full size there without delay, and flies back to the
    // same hand while turning and shrinking to 0.64: two moves of kCardMoveSeconds each.
    flying->runAction(engine::Sequence::create(
        engine::MoveTo::create(kCardMoveSeconds, deckPos_), engine::RotateTo::create(0, 0),
        engine::ScaleTo::create(0, 1.0f),
        engine::Spawn::create(engine::MoveTo::create(kCardMoveSeconds, at),
                              engine::RotateTo::create(kCardMoveSeconds, rot),
                              engine::ScaleTo::create(kCardMoveSeconds, 0.64f), nullptr),
        engine::CallFunc::create(done), nullptr));
  } else if (item == game::kItemEye1 || item == game::kItemEye2) {
    // Nothing waits for the eyes' particles: they go away on their own.
    auto* eye = engine::ParticleSystem::create("particle_item_" + std::to_string(item) + ".plist");
    eye->setPosition(centre);
    eye->setAutoRemoveOnFinish(true);
    effectLayer_->addChild(eye);
  }
}

// The line is passed as an argument and not as the format, so a percent sign in it is printed as
// it is.
void GamePlayScene::log(const char* line) { engine::log("%s", line); }

void GamePlayScene::alert(const char* text) {
  engine::log("itemUse: %s", text);
  showAlert(text);
}

}  // namespace client
