/*
 * Builds the board once in init and refreshes what can change on each entry, since other screens
 * are pushed over it and popped back to it. Player data, items, sound and pending notices live in
 * the delegate's session, and the buttons either push a screen or change that state. Two events
 * arrive through the connection: a join result, listened for as long as the board lives, and the
 * ranking list, listened for from each entry until its first reply or the exit. The session's user
 * must be set before the board is created.
 */
#include "client/lobby/main_scene.h"

#include <string>

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/layout.h"
#include "client/app/popup_box.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/lobby/level_coin.h"
#include "client/model/ranking.h"
#include "client/net/custom_events.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/menu.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"
#include "protocol/messages.h"

namespace client {

using namespace engine;

namespace {

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

// Character 3 gives "c_3.png"; used when the board is built and again when the profile has
// changed.
std::string characterPicture(int32_t charSeq) { return "c_" + std::to_string(charSeq) + ".png"; }

MenuItemImage* item(const char* normal, const char* selected, Vec2 anchor, Vec2 at,
                    const MenuItem::Callback& callback) {
  MenuItemImage* it = MenuItemImage::create(normal, selected, callback);
  it->setAnchorPoint(anchor);
  it->setPosition(at);
  return it;
}

// With the menu itself at (0, 0), the positions given to its items are plain coordinates of this
// layer.
Menu* menuAtOrigin(std::initializer_list<MenuItem*> items) {
  Menu* menu = Menu::createWithArray(std::vector<MenuItem*>(items));
  menu->setPosition(Vec2(0, 0));
  return menu;
}

}  // namespace

Scene* MainScene::createScene() { return sceneWithMainLayer<MainScene>(); }

MainScene* MainScene::create() { return createAutoreleased<MainScene>(); }

// The join listener's callback holds a bare pointer to this board, so it must not outlive it. The
// registration is checked because gameExit clears the dispatcher before the board is destroyed,
// and because there is no listener when no connection existed at init.
MainScene::~MainScene() {
  AppDelegate* app = AppDelegate::getInstance();
  if (app && joinListener_ && joinListener_->isRegistered()) {
    app->removeEventListener(joinListener_.get());
  }
}

bool MainScene::init() {
  if (!Layer::init()) return false;
  app_ = AppDelegate::getInstance();
  if (!app_) return false;

  listenForBackKey(this, [this] { onBackKey(); });

  // Must come before showSound, which switches the two sound buttons created here.
  buildScreen();

  Session& session = app_->session();
  showSound(session.soundOn);
  AudioEngine::getInstance()->setEffectsVolume(session.soundOn ? 1.0f : 0.0f);

  showReminders();

  // Registered once and kept while this board lives: joins made from any lobby screen (or an
  // accepted invitation) come back here.
  joinListener_ = app_->addCustomEventListener(events::kJoinRoom,
                                               [this](EventCustom* event) { joinedRoom(event); });
  return true;
}

// Most of the layout shifts by the session's offset, and the ranking parts by one and a half times
// as much: an offset of 26 gives x = 26 and wide = 39, which puts the rank board at 447 instead of
// 408. The help button, the header and the item strip stay where they are.
void MainScene::buildScreen() {
  const Session& session = app_->session();
  const float x = static_cast<float>(session.xOffset);
  const float wide = static_cast<float>(session.xOffset * 1.5);

  const Vec2 corner(0, 0);
  // Without an offset the background is two pictures, one over the other; the wide layout has a
  // single one.
  if (session.xOffset < 1) {
    addSprite(this, "mainboard_bg_0.png", corner, corner, 0);
    addSprite(this, "mainboard_bg.png", corner, corner, 1);
  } else {
    addSprite(this, "mainboard_bg_hd.png", corner, corner, 1);
  }
  addSprite(this, "mainboard_rankboard.png", corner, Vec2(wide + 408, 136), 1);

  addChild(menuAtOrigin({item("mainboard_more.png", "mainboard_more.png", Vec2(0, 0),
                              Vec2(wide + 655, 340), [this](Ref* s) { rankCallback(s); }),
                         item("mainboard_help.png", "mainboard_help.png", Vec2(0, 1), Vec2(0, 480),
                              [this](Ref* s) { helpCallback(s); })}),
           2);

  addChild(menuAtOrigin({item("mainboard_start_0.png", "mainboard_start_1.png", Vec2(0, 0.5f),
                              Vec2(x + 108, 67), [this](Ref* s) { playCallback(s); }),
                         item("mainboard_shop_0.png", "mainboard_shop_1.png", Vec2(0, 0.5f),
                              Vec2(x + 430, 67), [this](Ref* s) { shopCallback(s); }),
                         item("katok.png", "katok.png", Vec2(0, 0.5f), Vec2(x + 30, 67),
                              [this](Ref* s) { kakaoLinkCallback(s); })}),
           2);

  // Both sound buttons occupy the same spot and showSound leaves one visible. The picture shows
  // the present state and a tap reverses it, so the "off" button is the one that turns sound on.
  soundOff_ = item("mainboard_sound_off.png", "mainboard_sound_off.png", Vec2(1, 0.5f),
                   Vec2(x + 776, 67), [this](Ref* s) { soundCallback0(s); });
  soundOn_ = item("mainboard_sound_on.png", "mainboard_sound_on.png", Vec2(1, 0.5f),
                  Vec2(x + 776, 67), [this](Ref* s) { soundCallback1(s); });
  addChild(menuAtOrigin({soundOff_, soundOn_}), 2);

  header_ = LevelCoin::create();
  header_->setAnchorPoint(Vec2(0, 0));
  header_->setPosition(Vec2(76, 400));
  addChild(header_, 1);

  const std::string picture = characterPicture(session.user->char_seq);
  // The two states need a sprite each, even with the same picture, because a node can have only
  // one parent.
  character_ = MenuItemSprite::create(Sprite::create(picture), Sprite::create(picture),
                                      [this](Ref* s) { editCallback(s); });
  character_->setPosition(Vec2(x + 95, 309));
  addChild(menuAtOrigin({character_,
                         item("btn_friends.png", "btn_friends.png", Vec2(0.5f, 0.5f),
                              Vec2(x + 268, 344), [this](Ref* s) { friendCallback(s); }),
                         item("mainboard_name_bg.png", "mainboard_name_bg.png", Vec2(0.5f, 0.5f),
                              Vec2(x + 268, 279), [this](Ref* s) { editCallback(s); })}),
           1);

  // Four dots around the character's centre (x + 95, 309), each 49 to the side and 45 up or down.
  for (Vec2 at : {Vec2(x + 46, 354), Vec2(x + 144, 354), Vec2(x + 46, 264), Vec2(x + 144, 264)}) {
    addSprite(this, "mainboard_char_dot.png", Vec2(0.5f, 0.5f), at, 1);
  }

  nickname_ = Label::createWithSystemFont(session.user->nickname, "", 17);
  nickname_->setTextColor(Color4B::BLACK);
  nickname_->setPosition(Vec2(x + 268, 279));
  addChild(nickname_, 1);

  // The layer is the scroll view's content; drawMyItems fills it and sets its width on each entry.
  items_ = Layer::create();
  itemsView_ = ScrollView::create(Size(x + 374, 80), items_);
  itemsView_->setDirection(ScrollView::Direction::HORIZONTAL);
  itemsView_->setTouchEnabled(true);
  itemsView_->setDelegate(this);
  itemsView_->setAnchorPoint(Vec2(0, 0));
  itemsView_->setPosition(Vec2(18, 134));
  addChild(itemsView_, 2);
}

// Each reminder is cleared from the session as it is taken, so a board built later does not repeat
// it. The attendance gift goes before the low-ticket notice, whose flag then stays set for the
// next board. The server notice is independent of both and, added last at the same drawing order,
// lies over the attendance dialog.
void MainScene::showReminders() {
  Session& session = app_->session();
  if (session.user->free_charge >= 1) {
    PopupBox* box = PopupBox::create();
    box->showMessage("< 출석 이벤트 >\n입장권 " + std::to_string(session.user->free_charge) +
                     "개를 받았습니다.");
    addChild(box, screen::kMessageZ);
    session.user->free_charge = 0;
  } else if (session.lowTicketNotice) {
    session.lowTicketNotice = false;
    // The connection's dialogs go over the running scene, which this board is not yet while
    // it is being built: the reminder waits for the first entry.
    reminderPending_ = true;
  }
  if (!session.notice.empty()) {
    PopupBox* box = PopupBox::create();
    box->showMessage(session.notice);
    addChild(box, screen::kMessageZ);
    session.notice.clear();
  }
}

// Runs on the first entry and again whenever a screen pushed over the board is popped, which is
// how purchases and profile changes made there become visible here.
void MainScene::onEnter() {
  Layer::onEnter();
  if (reminderPending_) {
    reminderPending_ = false;
    app_->presenter().showMessage(
        "매일 출석 이벤트로 입장권 50개를 드립니다. 매일 출석하여 입장권을 받으세요.");
  }
  app_->addCustomEventListener(events::kMenuRanking,
                               [this](EventCustom* event) { drawRanking(event); });
  drawMyItems();
  const User& user = *app_->session().user;
  header_->updateUI(user);
  Preferences* prefs = Preferences::getInstance();
  // The flag is reset before the redraw, so the label and both character sprites are rebuilt once
  // per change and not on each entry.
  if (prefs->getBoolForKey(prefs::kChangeNickname, false)) {
    prefs->setBoolForKey(prefs::kChangeNickname, false);
    nickname_->setString(user.nickname);
    const std::string picture = characterPicture(user.char_seq);
    character_->setNormalImage(Sprite::create(picture));
    character_->setSelectedImage(Sprite::create(picture));
  }
  // Sent after the ranking listener is registered, so the reply finds it. Without a connection
  // nothing is asked, and a ranking drawn on an earlier entry stays up.
  NetworkLink* net = app_->network();
  if (net && net->isConnected()) net->send(protocol::msg::RankListRequest{"5"});
}

void MainScene::onExit() {
  // Removes by event name, so a reply that comes while another screen is showing draws nothing;
  // the next entry registers again and asks anew.
  app_->removeCustomEventListeners(events::kMenuRanking);
  Layer::onExit();
}

// Rebuilds the strip from scratch. The place comes from the number of items shown so far, not from
// the index in the list, so skipped entries leave no gaps: the first three pictures stand at x 40,
// 120 and 200.
void MainScene::drawMyItems() {
  items_->removeAllChildren();
  int shown = 0;
  for (const MyItemPtr& owned : app_->session().myItems) {
    // Null entries, used-up items and flags other than 1 and 4 take no place.
    if (!owned || owned->item_count == 0) continue;
    if (owned->item_flag != 1 && owned->item_flag != 4) continue;
    const float x = static_cast<float>(40 + 80 * shown);
    Sprite* picture = Sprite::create("item_" + std::to_string(owned->item_seq) + ".png");
    picture->setScale(0.5f);
    picture->setPosition(Vec2(x, 40));
    items_->addChild(picture);
    Sprite* badge = Sprite::create("item_num.png");
    badge->setScale(0.6f);
    badge->setPosition(Vec2(x + 22, 63));
    items_->addChild(badge);
    Label* count = Label::createWithTTF(std::to_string(owned->item_count), kFont, 10);
    count->setTextColor(Color4B(255, 222, 23, 255));
    count->setPosition(Vec2(x + 22, 63));
    items_->addChild(count);
    ++shown;
  }
  // The width follows the count, with 160 to spare at the end: three items give 440, none gives
  // 200.
  itemsView_->setContentSize(Size(static_cast<float>(40 + 80 * shown + 160), 80));
}

void MainScene::drawRanking(EventCustom* event) {
  // In this layer, beneath its dialogs: the attendance and notice popups are drawn over it.
  Node* host = this;
  // The board from an earlier entry goes first, or the new rows would be drawn over the old ones.
  if (host->getChildByTag(kRankingBoardTag)) host->removeChildByTag(kRankingBoardTag);
  Layer* board = Layer::create();
  board->setPosition(Vec2(0, 0));
  host->addChild(board, 3, kRankingBoardTag);

  const double wide = app_->session().xOffset * 1.5;
  // The event must carry a pointer to a RankingList, as the cast cannot check it; null leaves an
  // empty board.
  if (auto* list = static_cast<const RankingList*>(event->getUserData())) {
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Ranking& row = *(*list)[i];
      // Rows go down in steps of 32: the first at y 310, the fifth at 182.
      const float y = static_cast<float>(310 - 32 * static_cast<int>(i));
      Label* name = Label::createWithTTF(std::to_string(i + 1) + ". " + row.nickname, kFont, 16);
      name->setTextColor(Color4B::BLACK);
      name->setAnchorPoint(Vec2(0, 0.5f));
      name->setPosition(Vec2(static_cast<float>(wide + 440), y));
      board->addChild(name);
      Label* coin = Label::createWithTTF(GameUtil::numberFormat(row.coin), kFont, 16);
      coin->setTextColor(Color4B::BLACK);
      // Anchored on the right edge, so amounts of different lengths line up at their last digit.
      coin->setAnchorPoint(Vec2(1, 0.5f));
      coin->setPosition(Vec2(static_cast<float>(wide + 750), y));
      board->addChild(coin);
    }
  }
  // Once per entry: a second reply before the next entry draws nothing.
  app_->removeCustomEventListeners(events::kMenuRanking);
}

// Null or a result other than 0 leaves the player on the present screen. On success the stack is
// cut back to its root before the table is pushed, so leaving the table does not lead back to the
// lobby screen the join was made from. If the table can't be created, the player stays on the root
// scene.
void MainScene::joinedRoom(EventCustom* event) {
  const auto* result = static_cast<const int32_t*>(event->getUserData());
  if (!result || *result != 0) return;
  Director* director = Director::getInstance();
  director->popToRootScene();
  app_->removeCustomEventListeners(events::kShowAd);
  if (Scene* table = app_->createScreen(Screen::Table)) director->pushScene(table);
}

// The board stays alive beneath the pushed scene, which keeps its join listener working; a screen
// whose factory failed leaves the board showing.
void MainScene::push(Screen screen) {
  if (Scene* next = app_->createScreen(screen)) {
    Director::getInstance()->pushScene(next);
  }
}

void MainScene::rankCallback(Ref*) { push(Screen::Ranking); }
void MainScene::helpCallback(Ref*) { push(Screen::Help); }
void MainScene::playCallback(Ref*) { push(Screen::Channels); }
void MainScene::friendCallback(Ref*) { push(Screen::Friends); }
void MainScene::editCallback(Ref*) { push(Screen::Profile); }

void MainScene::shopCallback(Ref*) {
  // The level button of the header uses this key to open the shop on its level tab; a value left
  // over from that would send the plain shop button there too.
  Preferences::getInstance()->setBoolForKey(prefs::kLevelShop, false);
  push(Screen::Shop);
}

void MainScene::kakaoLinkCallback(Ref*) { app_->activity().kakaoLink(); }

void MainScene::soundCallback0(Ref*) { setSound(true); }
void MainScene::soundCallback1(Ref*) { setSound(false); }

// The setting has to change in four places: the engine's volume, the session that playEffect
// consults, the stored preference for the next launch, and the visible button.
void MainScene::setSound(bool on) {
  AudioEngine::getInstance()->setEffectsVolume(on ? 1.0f : 0.0f);
  app_->session().soundOn = on;
  Preferences::getInstance()->setBoolForKey(prefs::kSound, on);
  showSound(on);
}

void MainScene::showSound(bool on) {
  soundOff_->setVisible(!on);
  soundOn_->setVisible(on);
}

void MainScene::onBackKey() {
  PopupBox* box = PopupBox::create();
  box->showMessage("게임을 종료하시겠습니까?", [this](Ref* s) { gameExit(s); });
  // Hosted by the scene, the question lies above everything in this layer, the reminder dialogs
  // included; the layer itself serves when it is in no scene.
  Node* host = getScene() ? static_cast<Node*>(getScene()) : this;
  host->addChild(box, screen::kDialogZ);
}

// The listeners go before the connection does, so nothing posted while it closes can reach a
// screen that is about to be torn down. The engine is ended last, with or without a connection.
void MainScene::gameExit(Ref*) {
  if (NetworkLink* net = app_->network()) {
    if (EventDispatcher* dispatcher = net->getEventDispatcher()) {
      dispatcher->removeAllEventListeners();
    }
    app_->destroyNetwork();
  }
  Director::getInstance()->end();
}

}  // namespace client
