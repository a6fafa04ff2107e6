/*
 * Shows the player's friends in a scrolling table and lets them be deleted one at a time. init
 * sends the list request, and the answer reaches friendListArrived as a custom event, which builds
 * the table from its own copy of the list. A delete button leads to deleteCallback, which notes
 * the row in pendingDelete_ and asks the server; the row goes only when deleteAnswered hears of
 * success. The loading overlay covers both waits.
 */
#include "client/social/friend_scene.h"

#include "client/app/app_delegate.h"
#include "client/app/game_util.h"
#include "client/app/loading.h"
#include "client/app/screen_tags.h"
#include "client/net/custom_events.h"
#include "client/social/social_frame.h"
#include "engine/director.h"
#include "engine/event_listener.h"
#include "engine/menu.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"
#include "protocol/messages.h"

namespace client {

using namespace engine;
using social::kFont;

namespace {

// These share the cell with kNameTag and kDeleteMenuTag, so all five must differ for fillCell to
// find the right child.
constexpr int kPictureTag = 1;
constexpr int kStateTag = 2;
constexpr int kCoinTag = 4;
const Size kCellSize(700, 75);
const Color4B kStateColour(255, 255, 0, 255);

Label* cellLabel(const std::string& text, const Color4B& colour, const Vec2& anchor,
                 const Vec2& at) {
  Label* label = Label::createWithTTF(text, kFont, 18);
  label->setTextColor(colour);
  label->setAnchorPoint(anchor);
  label->setPosition(at);
  return label;
}

std::string pictureOf(const Friend& f) { return "c_" + std::to_string(f.char_seq) + ".png"; }

}  // namespace

Scene* FriendScene::createScene() { return social::sceneWith<FriendScene>(); }

FriendScene* FriendScene::create() { return createAutoreleased<FriendScene>(); }

bool FriendScene::init() {
  if (!Layer::init()) return false;
  social::onBackKey(this, [this] { close(); });
  social::addTitleFrame(this, "친구 목록", [this] { close(); });

  // Nothing hides the overlay here: it stays until friendListArrived does so, whether or not the
  // list is empty.
  loading_ = Loading::create();
  addChild(loading_, screen::kLoadingTag, screen::kLoadingTag);

  // The listener for the answer is added in onEnter, which runs after init, so the answer has to
  // arrive once the scene has been entered.
  if (AppDelegate* app = AppDelegate::getInstance(); app && app->network()) {
    app->network()->send(protocol::msg::FriendListRequest{});
  }
  return true;
}

void FriendScene::onEnter() {
  Layer::onEnter();
  AppDelegate* app = AppDelegate::getInstance();
  if (!app) return;
  listListener_ = app->addCustomEventListener(events::kFriendList, [this](EventCustom* e) {
    friendListArrived(static_cast<const FriendList*>(e->getUserData()));
  });
  deleteListener_ = app->addCustomEventListener(events::kDeleteFriend, [this](EventCustom* e) {
    deleteAnswered(static_cast<const char*>(e->getUserData()));
  });
}

void FriendScene::onExit() {
  if (AppDelegate* app = AppDelegate::getInstance()) {
    app->removeEventListener(listListener_);
    app->removeEventListener(deleteListener_);
  }
  listListener_ = deleteListener_ = nullptr;
  Layer::onExit();
}

void FriendScene::close() { Director::getInstance()->popScene(); }

// A null list is treated like an empty one and gives the notice. The table is built only for the
// first list with entries; once it exists, a further one changes nothing but the overlay.
void FriendScene::friendListArrived(const FriendList* list) {
  if (!list || list->empty()) {
    Label* empty = Label::createWithTTF(kEmptyText, kFont, 20);
    empty->setTextColor(Color4B::BLACK);
    empty->setPosition(Vec2(social::xOffset() + 400, 340));
    addChild(empty, 2);
  } else if (!table_) {
    // Copied because deleteAnswered erases from it, and filled before reloadData, which makes the
    // table ask for the row count and cells.
    friends_ = *list;
    table_ = TableView::create(this, Size(700, 350));
    table_->setDirection(ScrollView::Direction::VERTICAL);
    table_->setVerticalFillOrder(TableView::VerticalFillOrder::TOP_DOWN);
    table_->setAnchorPoint(Vec2(0, 0));
    table_->setPosition(Vec2(social::xOffset() + 50, 26));
    table_->setDelegate(this);
    addChild(table_, 2);
    table_->reloadData();
  }
  loading_->setVisible(false);
}

// The row is read back from the button's tag: kDeleteItemTagBase + 3 means row 3. A sender that is
// no menu item, or a tag outside the list, is ignored before anything is sent.
void FriendScene::deleteCallback(Ref* sender) {
  auto* item = dynamic_cast<MenuItem*>(sender);
  if (!item) return;
  const ssize_t row = item->getTag() - kDeleteItemTagBase;
  if (row < 0 || row >= static_cast<ssize_t>(friends_.size())) return;
  pendingDelete_ = row;
  loading_->setVisible(true);
  if (AppDelegate* app = AppDelegate::getInstance(); app && app->network()) {
    app->network()->send(protocol::msg::DeleteFriendRequest{friends_[row]->user_seq});
  }
}

// The answer is only "1" or something else and does not name a friend, so the row comes from
// pendingDelete_. Null counts as a refusal. An answer with no deletion pending finds -1 and
// removes nothing.
void FriendScene::deleteAnswered(const char* data) {
  const bool deleted = data && std::string(data) == "1";
  if (deleted && pendingDelete_ >= 0 && pendingDelete_ < static_cast<ssize_t>(friends_.size())) {
    friends_.erase(friends_.begin() + pendingDelete_);
    // Needed for more than the look: after row 2 is erased, the old row 3 becomes row 2, and its
    // delete button must get the new tag or it would point at the wrong friend.
    if (table_) table_->reloadData();
  }
  // Cleared after a refusal as well, so a later answer cannot act on an old row.
  pendingDelete_ = -1;
  loading_->setVisible(false);
}

Size FriendScene::cellSizeForTable(TableView*) { return kCellSize; }

ssize_t FriendScene::numberOfCellsInTableView(TableView*) {
  return static_cast<ssize_t>(friends_.size());
}

// A new cell gets its labels blank and only the parts that never change; fillCell then writes the
// friend's data into new and reused cells alike, so the two cannot differ.
TableViewCell* FriendScene::tableCellAtIndex(TableView* table, ssize_t idx) {
  TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = TableViewCell::create();
    const Friend& f = *friends_[idx];
    Sprite* picture = Sprite::create(pictureOf(f));
    picture->setScale(0.6f);
    picture->setAnchorPoint(Vec2(0, 0.5f));
    picture->setPosition(Vec2(5, 25));
    cell->addChild(picture, 0, kPictureTag);
    cell->addChild(cellLabel("", kStateColour, Vec2(0, 1), Vec2(100, 50)), 0, kStateTag);
    cell->addChild(cellLabel("", Color4B::BLACK, Vec2(0, 1), Vec2(150, 50)), 0, kNameTag);
    cell->addChild(cellLabel("", Color4B::BLACK, Vec2(0, 0), Vec2(100, 0)), 0, kCoinTag);
    // The separator: a one-unit line with a one-unit border, (20..680, -14..-13).
    LayerColor* line = LayerColor::create(Color4B(204, 204, 204, 255), 661, 2);
    line->setPosition(Vec2(19.5f, -14.5f));
    cell->addChild(line, 0);
  }
  fillCell(cell, idx);
  return cell;
}

// Overwrites what depends on the friend, since a reused cell still holds another row's data.
void FriendScene::fillCell(TableViewCell* cell, ssize_t idx) {
  const Friend& f = *friends_[idx];
  if (auto* picture = cell->getChildByTag<Sprite>(kPictureTag)) picture->setTexture(pictureOf(f));
  if (auto* state = cell->getChildByTag<Label>(kStateTag)) {
    state->setString(f.is_login ? "[On]" : "[Off]");
  }
  if (auto* name = cell->getChildByTag<Label>(kNameTag)) name->setString(f.nickname);
  if (auto* coin = cell->getChildByTag<Label>(kCoinTag)) {
    coin->setString(GameUtil::numberFormat(f.coin));
  }
  // The delete item carries its row in its tag, so a reused cell gets a new one for this row.
  if (Node* old = cell->getChildByTag(kDeleteMenuTag)) cell->removeChild(old);
  MenuItemImage* remove = MenuItemImage::create("btn_delete.png", "btn_delete.png",
                                                [this](Ref* sender) { deleteCallback(sender); });
  remove->setAnchorPoint(Vec2(1, 0.5f));
  // Anchored by its right edge, so the button ends at 680, level with the end of the separator.
  remove->setPosition(Vec2(680, 24));
  remove->setTag(kDeleteItemTagBase + static_cast<int>(idx));
  Menu* menu = Menu::create(remove, nullptr);
  menu->setPosition(Vec2(0, 0));
  cell->addChild(menu, 0, kDeleteMenuTag);
}

}  // namespace client
