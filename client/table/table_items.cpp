/*
 * Keeps the chosen items and the play items still to spare in step, and draws them as buttons on
 * the panel and the board. refreshBoard rebuilds the stock from the owned list; a touched cell
 * then moves one item from stock to slot through choose, and a touched slot button moves it back
 * through unSelectItem. Both end in selectedItemUpdate, which redraws the board's slots and
 * counts. Filled slots stay packed at the front, 0 marking an empty one. makeBoard has to run
 * before refreshBoard, since the table and the slot node are null until then.
 */
#include "client/table/table_items.h"

#include <string>

#include "engine/log.h"
#include "engine/menu.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"

namespace client {

using engine::Vec2;

namespace {

constexpr const char* kFont = "fonts/NanumGothicBold.ttf";

std::string picture(int item) { return "item_" + std::to_string(item) + ".png"; }

// One menu at (0,0), z 1, of a button per filled slot; none when every slot is empty.
void addSlotButtons(engine::Node* parent, const std::int32_t* slots, float scale,
                    const std::function<Vec2(int)>& at, const std::function<void(int)>& action) {
  std::vector<engine::MenuItem*> buttons;
  // Stops at the first empty slot, so a gap would hide the items after it.
  for (int i = 0; i < TableItems::kSlots && slots[i] != 0; ++i) {
    const int item = slots[i];
    // The item number is captured by value, so a button keeps its item even after the slots shift.
    auto* b = engine::MenuItemImage::create(picture(item), picture(item),
                                            [action, item](engine::Ref*) { action(item); });
    b->setTag(item);
    b->setScale(scale);
    b->setPosition(at(i));
    buttons.push_back(b);
  }
  if (buttons.empty()) return;
  engine::Menu* menu = engine::Menu::createWithArray(buttons);
  menu->setPosition(Vec2(0, 0));
  parent->addChild(menu, 1);
}

}  // namespace

TableItems::TableItems(engine::Node* panel, engine::Node* board, MyItemList* owned)
    : panel_(panel), board_(board), owned_(owned) {}

int TableItems::filled() const {
  // With the slots packed, this count is also the index of the first empty slot, which choose
  // writes to.
  int n = 0;
  while (n < kSlots && slots_[n] != 0) ++n;
  return n;
}

int TableItems::stock(int item) const {
  // The range check keeps other item numbers, such as an empty slot's 0, from indexing outside the
  // array.
  return isPlayItem(item) ? stock_[item - kFirstPlayItem] : 0;
}

void TableItems::makeBoard() {
  engine::Sprite* backdrop = engine::Sprite::create("item_select_0_bg.png");
  backdrop->setAnchorPoint(Vec2(0, 0));
  backdrop->setPosition(Vec2(80, 190));
  board_->addChild(backdrop, 0);
  engine::Sprite* frame = engine::Sprite::create("item_select_bg.png");
  frame->setAnchorPoint(Vec2(0, 0));
  frame->setPosition(Vec2(0, 0));
  board_->addChild(frame, 0);
  engine::Label* title = engine::Label::createWithTTF("아이템 선택", kFont, 28);
  title->setTextColor(engine::Color4B(70, 45, 20, 255));  // the board is light
  title->setPosition(Vec2(301, 342));
  board_->addChild(title, 1);
  boardTable_ = engine::TableView::create(this, engine::Size(422, 115));
  boardTable_->setDirection(engine::ScrollView::Direction::HORIZONTAL);
  boardTable_->setDelegate(this);
  boardTable_->setTag(kBoardTableTag);
  boardTable_->setAnchorPoint(Vec2(0, 0));
  boardTable_->setPosition(Vec2(90, 190));
  board_->addChild(boardTable_, 2);
  boardSlots_ = engine::Node::create();
  boardSlots_->setAnchorPoint(Vec2(0, 0));
  boardSlots_->setContentSize(engine::Size(334, 112));
  boardSlots_->setPosition(Vec2(128, 64));
  board_->addChild(boardSlots_, 2);
  auto* ok = engine::MenuItemImage::create("item_select_ok.png", "item_select_ok.png",
                                           [this](engine::Ref*) {
                                             // onOk is looked up at the press, so it may be set
                                             // after the board is built; unset, the press does
                                             // nothing.
                                             if (onOk) onOk();
                                           });
  ok->setPosition(Vec2(301, 33));
  engine::Menu* menu = engine::Menu::create(ok, nullptr);
  menu->setPosition(Vec2(0, 0));
  board_->addChild(menu, 2);
  for (std::int32_t& n : stock_) n = 0;
  boardItems_.clear();
}

void TableItems::itemUpdate() {
  // This clears the old luck icon as well as the buttons, so a redraw never doubles them.
  panel_->removeAllChildren();
  addSlotButtons(
      panel_, slots_, 0.35f, [](int i) { return Vec2(0, 175.0f - 50.0f * static_cast<float>(i)); },
      [this](int item) {
        if (onUse) onUse(item);
      });
  // The luck items (1-4) act by being owned, whatever the count; only the best one shows.
  int luck = 0;
  for (const MyItemPtr& m : *owned_)
    if (m && m->item_seq >= 1 && m->item_seq <= 4 && m->item_seq > luck) luck = m->item_seq;
  if (luck == 0) return;
  // The icon takes the place below the last button: two filled slots give 175 - 50 * 2 = 75. With
  // no slot filled it sits at 125, the same as with one.
  const int n = filled() == 0 ? 1 : filled();
  engine::Sprite* icon = engine::Sprite::create(picture(luck));
  icon->setScale(0.35f);
  icon->setPosition(Vec2(0, 175.0f - 50.0f * static_cast<float>(n)));
  panel_->addChild(icon, 0, kLuckIconTag);
}

void TableItems::refreshBoard() {
  for (std::int32_t& n : stock_) n = 0;
  boardItems_.clear();
  for (const MyItemPtr& m : *owned_) {
    if (!m) continue;
    engine::log("MyItem:%d %d %d", m->item_seq, m->item_flag, m->item_count);
    // A play item numbered outside the play range would index outside the stock: not shown.
    if (m->item_flag != kPlayItemFlag || m->item_count <= 0 || !isPlayItem(m->item_seq)) continue;
    // Borrowed pointers: the owned list holds the items, and this vector is rebuilt on each
    // refresh.
    boardItems_.push_back(m.get());
    stock_[m->item_seq - kFirstPlayItem] = m->item_count;
  }
  // Items already in slots still count as owned, so each takes one off: 3 owned with 2 in slots
  // leaves 1.
  for (int i = 0; i < kSlots; ++i)
    if (isPlayItem(slots_[i])) --stock_[slots_[i] - kFirstPlayItem];
  boardTable_->reloadData();
  selectedItemUpdate();
}

void TableItems::selectedItemUpdate() {
  boardSlots_->removeAllChildren();
  addSlotButtons(
      boardSlots_, slots_, 0.6f,
      [](int i) { return Vec2(74.0f + 100.0f * static_cast<float>(i), 56); },
      [this](int item) { unSelectItem(item); });
  boardTable_->reloadData();
}

void TableItems::choose(std::size_t index) {
  if (index >= boardItems_.size()) return;
  const int item = boardItems_[index]->item_seq;
  const int k = filled();
  // A full row gives k == kSlots, which would write past the last slot.
  if (stock(item) <= 0 || k == kSlots) return;
  slots_[k] = item;
  --stock_[item - kFirstPlayItem];
  boardTable_->reloadData();
  selectedItemUpdate();
}

void TableItems::unSelectItem(int item) {
  int k = 0;
  while (k < kSlots && slots_[k] != item) ++k;
  // Asking for 0 would match an empty slot, so it is turned away here.
  if (k == kSlots || item == 0) return;
  if (isPlayItem(item)) ++stock_[item - kFirstPlayItem];
  // Closes the gap to keep the slots packed: taking 7 out of {7, 8, 9} gives {8, 9, 9}, and
  // clearing the last slot leaves {8, 9, 0}.
  for (; k < kSlots - 1; ++k) slots_[k] = slots_[k + 1];
  slots_[kSlots - 1] = 0;
  selectedItemUpdate();
}

void TableItems::spend(int item) {
  // When no slot was spent, the owned list and the panel stay as they are.
  if (!game::spendItemSlot(slots_, item)) return;
  consumeOwnedItem(*owned_, item);
  itemUpdate();
}

void TableItems::clearSlots() {
  // Neither redraws nor returns stock; itemUpdate and refreshBoard bring the panel and the board
  // into line.
  for (std::int32_t& s : slots_) s = 0;
}

void TableItems::tableCellTouched(engine::TableView*, engine::TableViewCell* cell) {
  // A negative index is dropped before the cast, which would turn -1 into a huge number.
  if (cell && cell->getIdx() >= 0) choose(static_cast<std::size_t>(cell->getIdx()));
}

engine::TableViewCell* TableItems::tableCellAtIndex(engine::TableView* table, ssize_t idx) {
  // idx is not checked here; it relies on the table staying below numberOfCellsInTableView.
  const int item = boardItems_[static_cast<std::size_t>(idx)]->item_seq;
  engine::TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = engine::TableViewCell::create();
    engine::Sprite* pic = engine::Sprite::create(picture(item));
    pic->setAnchorPoint(Vec2(0, 0));
    pic->setPosition(Vec2(0, 0));
    pic->setScale(0.7f);
    cell->addChild(pic, 0, kCellPictureTag);
    engine::Sprite* badge = engine::Sprite::create("item_num.png");
    // Anchored by its top right corner to (117, 105), the cell's own size, so the badge fills that
    // corner.
    badge->setAnchorPoint(Vec2(1, 1));
    badge->setPosition(Vec2(117, 105));
    cell->addChild(badge, 0);
    engine::Label* count = engine::Label::createWithTTF("", kFont, 20);
    count->setPosition(Vec2(93, 91));
    cell->addChild(count, 1, kCellCountTag);
  } else {
    cell->getChildByTag<engine::Sprite>(kCellPictureTag)->setTexture(picture(item));
  }
  // Set for new and reused cells alike, as a reused one still holds its former item's count. It
  // shows what is left to choose, so an item wholly in slots stays listed with 0.
  cell->getChildByTag<engine::Label>(kCellCountTag)->setString(std::to_string(stock(item)));
  return cell;
}

}  // namespace client
