/*
 * Shows the channels as cards and acts on the one touched. init() builds the fixed parts and
 * leaves the table empty; each onEnter() refreshes the header, rebuilds the list and reloads the
 * table, which then asks this class for its cells. A touch either opens the level dialog, which
 * leads to the shop, or stores the choice in the session and moves on to the rooms. The table and
 * channels_ must stay in step, since cells are addressed by their index in that list.
 */
#include "client/lobby/channel_scene.h"

#include "client/app/app_delegate.h"
#include "client/app/popup_box.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/app/screens.h"
#include "client/lobby/level_coin.h"
#include "client/lobby/lobby_layout.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/menu.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"

namespace client {

using namespace engine;

namespace {
constexpr const char* kFont = "fonts/NanumGothicBold.ttf";
}

Scene* ChannelScene::createScene() { return sceneHolding<ChannelScene>(); }

ChannelScene* ChannelScene::create() { return createAutoreleased<ChannelScene>(); }

bool ChannelScene::init() {
  if (!Layer::init()) return false;
  app_ = AppDelegate::getInstance();
  // The other methods use app_ without a check, so a scene layer without the application object
  // must not come into being.
  if (!app_) return false;
  const int x = app_->session().xOffset;

  header_ = addLobbyBackdrop(this, x);

  // The table is 744 wide at offset 0 and 796 at offset 26, which keeps 29 free on the right of
  // the 800 or 852 wide design. The list is still empty here, so the table has no cells until
  // onEnter().
  table_ = TableView::create(this, Size(static_cast<float>(2 * x + 744), kCellHeight));
  table_->setDirection(ScrollView::Direction::HORIZONTAL);
  table_->setDelegate(this);
  table_->setPosition(Vec2(27, 100));
  addChild(table_, 2);

  MenuItemImage* home = MenuItemImage::create("button_home.png", "button_home.png",
                                              [this](Ref* s) { exitCallback(s); });
  home->setAnchorPoint(Vec2(0, 0.5f));
  home->setPosition(Vec2(0, 442));
  Menu* menu = Menu::create(home, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 1);

  auto* keys = EventListenerKeyboard::create();
  keys->onKeyReleased = [this](EventKeyboard::KeyCode key, Event*) {
    if (key == EventKeyboard::KeyCode::KEY_BACK) exitCallback(nullptr);
  };
  getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);
  return true;
}

void ChannelScene::onEnter() {
  Layer::onEnter();
  app_->activity().showAd();
  // The session must already hold a user when this scene is entered; the pointer is not checked.
  const User& user = *app_->session().user;
  header_->updateUI(user);
  // Rebuilt on every entry, so a level bought in the shop opens its channels at once.
  channels_ = Channel::listForLevel(user.level_seq);
  // Must follow the new list, as the reload reads the cell count and the cards from channels_.
  table_->reloadData();
}

void ChannelScene::onExit() {
  // Looked up again: the scene may be taken down after the application object is gone.
  if (AppDelegate* app = AppDelegate::getInstance()) app->activity().hideAd();
  Layer::onExit();
}

void ChannelScene::exitCallback(Ref*) { Director::getInstance()->popScene(); }

// With a null sender the dialog step is skipped and the shop still opens. The shop is pushed, so
// coming back runs onEnter() again with the current level.
void ChannelScene::moveShop(Ref* sender) {
  // The button sits in the dialog's menu: its parent's parent is the dialog.
  if (auto* item = dynamic_cast<Node*>(sender)) {
    if (Node* menu = item->getParent(); menu && menu->getParent()) {
      menu->getParent()->removeFromParentAndCleanup(true);
    }
  }
  // Set before the shop is created, so the shop can already read it while it is being built.
  Preferences::getInstance()->setBoolForKey(prefs::kLevelShop, true);
  if (Scene* shop = app_->createScreen(Screen::Shop)) Director::getInstance()->pushScene(shop);
}

Size ChannelScene::cellSizeForTable(TableView*) { return Size(kCellWidth, kCellHeight); }

ssize_t ChannelScene::numberOfCellsInTableView(TableView*) {
  return static_cast<ssize_t>(channels_.size());
}

// A recycled cell still shows the channel it had before, so everything that depends on the channel
// must be set again: picture, text and lock. Anything new that varies by channel needs a tag and
// an update in the reuse branch too. An index outside the list makes at() throw.
TableViewCell* ChannelScene::tableCellAtIndex(TableView* table, ssize_t idx) {
  const Channel& channel = *channels_.at(static_cast<std::size_t>(idx));
  TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = TableViewCell::create();
    Sprite* card = Sprite::create(channel.imageName);
    card->setAnchorPoint(Vec2(0, 0));
    card->setPosition(Vec2(0, 0));
    cell->addChild(card, 0, kCardTag);

    Sprite* lock = Sprite::create("channel_close.png");
    lock->setOpacity(150);
    lock->setAnchorPoint(Vec2(0.5f, 0.5f));
    // About the middle of the 223 x 255 card.
    lock->setPosition(Vec2(111, 127));
    cell->addChild(lock, 1, kLockTag);

    Label* text = Label::createWithTTF(channel.levelText, kFont, 18);
    text->setTextColor(Color4B::WHITE);
    text->setAnchorPoint(Vec2(0.5f, 1));
    text->setPosition(Vec2(111, 200));
    cell->addChild(text, 1, kLevelTextTag);
  } else {
    if (auto* card = cell->getChildByTag<Sprite>(kCardTag)) card->setTexture(channel.imageName);
    if (auto* text = cell->getChildByTag<Label>(kLevelTextTag)) text->setString(channel.levelText);
  }
  // Runs for new and recycled cells alike, since the lock sprite exists on every card and only its
  // visibility differs.
  if (Node* lock = cell->getChildByTag(kLockTag)) lock->setVisible(channel.isLock);
  return cell;
}

void ChannelScene::tableCellTouched(TableView*, TableViewCell* cell) {
  const ssize_t idx = cell->getIdx();
  if (idx < 0 || static_cast<std::size_t>(idx) >= channels_.size()) return;
  const Channel& channel = *channels_[static_cast<std::size_t>(idx)];
  if (channel.isLock) {
    PopupBox* box = PopupBox::create();
    // The box gets no tag, which is why moveShop() finds it through the pressed button.
    box->showMessage(kLowLevelText, [this](Ref* s) { moveShop(s); });
    addChild(box, screen::kDialogZ);
    return;
  }
  // The choice is stored before the room list is created, so that screen can read it from the
  // start.
  Session& session = app_->session();
  session.currentChannelIdx = channel.channelIdx;
  session.currentMinLevel = channel.minLevel;
  if (Scene* rooms = app_->createScreen(Screen::Rooms))
    Director::getInstance()->replaceScene(rooms);
}

}  // namespace client
