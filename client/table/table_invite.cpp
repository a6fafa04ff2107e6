/*
 * Shows a list of friends and sends an invitation for the row that is touched. show() empties the
 * list and requests a new one, friendsArrived() fills it while the window is visible, and invite()
 * marks the friend and refreshes that row. The mark lives in the Friend objects that friends_
 * points to, and tableCellAtIndex() reads it from there.
 */
#include "client/table/table_invite.h"

#include "client/app/app_delegate.h"
#include "client/model/room.h"
#include "client/model/session.h"
#include "client/net/network_link.h"
#include "engine/menu.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"
#include "protocol/messages.h"

namespace client {

using engine::Vec2;

namespace {

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

// Sets the colour along with the text, because a recycled cell may still carry the look of a row
// in the other state.
void status(engine::Label* label, bool invited) {
  label->setString(invited ? "초대" : "초대가능");
  label->setTextColor(invited ? engine::Color4B(255, 0, 0, 255) : engine::Color4B(0, 0, 255, 255));
}

}  // namespace

TableInvite* TableInvite::create() {
  auto* layer = new TableInvite();
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  layer->autorelease();
  return layer;
}

bool TableInvite::init() {
  if (!Layer::init()) return false;
  setAnchorPoint(Vec2(0, 0));
  setVisible(false);
  engine::Sprite* bg = engine::Sprite::create("game_result_bg.png");
  bg->setAnchorPoint(Vec2(0, 0));
  bg->setPosition(Vec2(0, 0));
  // The background has z-order 1 and the title, menu and list have 2, which keeps them drawn above
  // it.
  addChild(bg, 1);
  engine::Label* title = engine::Label::createWithTTF("초대 가능한 친구", kFont, 22);
  title->setTextColor(engine::Color4B(0, 0, 0, 255));
  title->setPosition(Vec2(285, 302));
  addChild(title, 2);
  auto* close =
      engine::MenuItemImage::create("btn_close.png", "btn_close.png", [this](engine::Ref*) {
        // A handler in onClose replaces hide() instead of running before it, so it has to hide the
        // window itself. It is looked up at each press and may be set after create().
        if (onClose)
          onClose();
        else
          hide();
      });
  close->setPosition(Vec2(534, 302));
  engine::Menu* menu = engine::Menu::create(close, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 2);
  // Rows are 40 high, so six whole ones (240) fit in the 245 view.
  table_ = engine::TableView::create(this, engine::Size(536, 245));
  table_->setDirection(engine::ScrollView::Direction::VERTICAL);
  table_->setDelegate(this);
  table_->setTag(kTableTag);
  table_->setPosition(Vec2(16, 18));
  addChild(table_, 2);
  return true;
}

void TableInvite::show() {
  // The window must be visible before a reply comes, since friendsArrived() ignores lists for a
  // hidden window. Clearing and reloading before the request removes the previous opening's rows
  // and marks.
  setVisible(true);
  friends_.clear();
  table_->reloadData();
  AppDelegate* app = AppDelegate::getInstance();
  if (app && app->network())
    app->network()->send(protocol::msg::LoginFriendListRequest{app->session().currentMinLevel});
}

void TableInvite::hide() { setVisible(false); }

void TableInvite::friendsArrived(const FriendList* list) {
  // A reply after the window closed belongs to an opening that is over.
  if (!list || !isVisible() || list->empty()) return;
  for (const FriendPtr& f : *list) {
    // Null entries are dropped here, which lets invite() and tableCellAtIndex() dereference every
    // element without a test.
    if (!f) continue;
    f->is_login = false;
    friends_.push_back(f);
  }
  table_->reloadData();
}

void TableInvite::invite(std::size_t index) {
  // An index past the end or a friend already marked is ignored, so a second touch on the same row
  // sends nothing.
  if (index >= friends_.size() || friends_[index]->is_login) return;
  Friend& f = *friends_[index];
  f.is_login = true;
  AppDelegate* app = AppDelegate::getInstance();
  if (app && app->network()) {
    const Session& session = app->session();
    protocol::msg::InviteRoomRequest m;
    m.user_seq = f.user_seq;
    m.nickname = session.user->nickname;
    m.coin = session.currentRoom ? session.currentRoom->coin : 0;
    app->network()->send(m);
  }
  // Only this friend's mark changed, so one cell is refreshed and the rest of the list is left as
  // it is.
  table_->updateCellAtIndex(static_cast<ssize_t>(index));
}

void TableInvite::tableCellTouched(engine::TableView*, engine::TableViewCell* cell) {
  // The index is tested before the cast, as -1 would become a huge unsigned value.
  if (cell && cell->getIdx() >= 0) invite(static_cast<std::size_t>(cell->getIdx()));
}

engine::TableViewCell* TableInvite::tableCellAtIndex(engine::TableView* table, ssize_t idx) {
  // The reference is const because drawing a row only reads the friend; the mark is changed in
  // friendsArrived() and invite().
  const Friend& f = *friends_[static_cast<std::size_t>(idx)];
  engine::TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = engine::TableViewCell::create();
    engine::Label* name = engine::Label::createWithTTF("", kFont, 20);
    name->setTextColor(engine::Color4B(0, 0, 0, 255));
    // The name is anchored at its left edge at 50 and the status at its right edge at 486, giving
    // equal margins of 50 in the 536-wide row whatever the text lengths.
    name->setAnchorPoint(Vec2(0, 0.5f));
    name->setPosition(Vec2(50, 20));
    cell->addChild(name, 0, kNameTag);
    engine::Label* mark = engine::Label::createWithTTF("", kFont, 20);
    mark->setAnchorPoint(Vec2(1, 0.5f));
    mark->setPosition(Vec2(486, 20));
    cell->addChild(mark, 0, kStatusTag);
  }
  cell->getChildByTag<engine::Label>(kNameTag)->setString(f.nickname);
  status(cell->getChildByTag<engine::Label>(kStatusTag), f.is_login);
  return cell;
}

}  // namespace client
