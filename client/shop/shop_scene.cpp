/*
 * Shows the shop: tabs for four kinds of item, two scrolling rows of items, and a panel with the
 * chosen item and its buy button. Choosing a tab filters the session's item list into the two
 * rows, reloads both tables from them and selects the first item, which fills the panel. Buying
 * checks level and coins here, sends a request and raises the loading overlay until an event
 * brings the answer. The overlay's visibility is also the busy state that holds back other
 * actions. A stored preference tells the rest of the program whether the shop is open.
 */
#include "client/shop/shop_scene.h"

#include <array>
#include <string>

#include "client/app/app_delegate.h"
#include "client/app/loading.h"
#include "client/app/preference_keys.h"
#include "client/app/screen_tags.h"
#include "client/model/item_catalogue.h"
#include "client/net/custom_events.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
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

// The one header shared by all shops, built on first use, so setHeader can be called at any time
// during startup. Its functions may be unset, so they are tested before each call.
ShopScene::Header& registeredHeader() {
  static ShopScene::Header header;
  return header;
}

// As tall as a row of the tables. The narrowest row, 474 wide, holds three whole cells and part of
// a fourth.
const Size kCellSize(133, 150);
const Color4B kGrey(100, 100, 100, 255);

// The tabs in the order the screen builds and walks them.
struct TabSpec {
  int tag;    // the unselected item's; the selected one is tag + 1
  int index;  // for getItemList
  const char* off;
  const char* on;
  float x;
};
// The order matters: init's slots and selectTab's pairs list their menu items in the same order
// and are matched to these entries by position.
constexpr std::array<TabSpec, 4> kTabs = {{
    {ShopScene::kItemTabTag, ShopScene::kItemTab, "shop_item_0.png", "shop_item_1.png", 60},
    {ShopScene::kLuckTabTag, ShopScene::kLuckTab, "shop_luck_0.png", "shop_luck_1.png", 176},
    {ShopScene::kSkinTabTag, ShopScene::kSkinTab, "shop_skin_0.png", "shop_skin_1.png", 292},
    {ShopScene::kLevelTabTag, ShopScene::kLevelTab, "shop_level_0.png", "shop_level_1.png", 408},
}};

// The text starts empty; itemSelect and replaceItemEa fill it in later.
Label* systemLabel(float size, const Color4B& colour, const Vec2& anchor, const Vec2& at,
                   const Size& box = Size::ZERO) {
  Label* label = Label::createWithSystemFont("", "", size, box);
  label->setTextColor(colour);
  label->setAnchorPoint(anchor);
  label->setPosition(at);
  return label;
}

std::string itemPicture(int32_t seq) { return "item_" + std::to_string(seq) + ".png"; }

// Needs a running application and a user in its session; neither is checked here.
User& player() { return *AppDelegate::getInstance()->session().user; }

Preferences& store() { return *Preferences::getInstance(); }

}  // namespace

// Set it before a shop is created: init calls create only once. The update function is looked up
// again at each refresh, so a later change to it does reach an open shop.
void ShopScene::setHeader(Header header) { registeredHeader() = std::move(header); }

Scene* ShopScene::createScene() {
  Scene* scene = Scene::create();
  ShopScene* layer = create();
  if (!scene || !layer) return nullptr;
  scene->addChild(layer, 0, screen::kMainLayerTag);
  return scene;
}

ShopScene* ShopScene::create() { return createAutoreleased<ShopScene>(); }

bool ShopScene::init() {
  if (!Layer::init()) return false;
  AppDelegate* app = AppDelegate::getInstance();
  if (!app) return false;
  // Half of the extra width on a wide screen. The rows grow by 2 * x and the panel moves right by
  // as much: at x = 0 they are 474 wide and at 540, at x = 50 they are 574 wide and at 640, so the
  // gap stays 66.
  const float x = static_cast<float>(app->session().xOffset);

  EventListenerKeyboard* keys = EventListenerKeyboard::create();
  keys->onKeyReleased = [this](EventKeyboard::KeyCode key, Event*) {
    if (key == EventKeyboard::KeyCode::KEY_BACK) backKey();
  };
  getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, this);

  if (x == 0) {
    Sprite* deco = Sprite::create("shop_deco.png");
    deco->setAnchorPoint(Vec2(0, 0));
    addChild(deco, 0);
    Sprite* bg = Sprite::create("shop_bg.png");
    bg->setAnchorPoint(Vec2(0, 0));
    addChild(bg, 1);
  } else {
    Sprite* bg = Sprite::create("shop_bg_hd.png");
    bg->setAnchorPoint(Vec2(0, 0));
    addChild(bg, 1);
  }

  // The header is optional: without a registered create function, or when that returns null, the
  // shop runs without one and refreshHeader does nothing.
  if (const Header& h = registeredHeader(); h.create) {
    header_ = h.create();
    if (header_) {
      header_->setAnchorPoint(Vec2(0, 0));
      header_->setPosition(Vec2(76, 400));
      refreshHeader();
      addChild(header_, 1);
    }
  }

  // Must exist before the first getItemList at the end of init, which shows and hides it. The same
  // holds for the detail panel and both tables, which that call fills.
  loadingOverlay_ = Loading::create();
  loadingOverlay_->setVisible(false);
  addChild(loadingOverlay_, screen::kLoadingTag, screen::kLoadingTag);

  detailPanel_ = Layer::create();
  detailPanel_->setAnchorPoint(Vec2(0, 0));
  detailPanel_->setPosition(Vec2(2 * x + 540, 30));
  detailPanel_->setContentSize(Size(215, 340));
  addChild(detailPanel_, 10);
  createItemDetail();

  MenuItemImage* home = MenuItemImage::create("button_home.png", "button_home.png",
                                              [this](Ref* s) { exitCallback(s); });
  home->setAnchorPoint(Vec2(0, 0.5f));
  home->setPosition(Vec2(0, 442));
  Menu* homeMenu = Menu::create(home, nullptr);
  homeMenu->setPosition(Vec2(0, 0));
  addChild(homeMenu, 1);

  // Two slots for each tab, unselected then selected, reached as t * 2 + on: the selected skin tab
  // (t = 2, on = 1) is slot 5.
  MenuItem** slots[] = {&itemTab_, &itemTabOn_, &luckTab_,  &luckTabOn_,
                        &skinTab_, &skinTabOn_, &levelTab_, &levelTabOn_};
  Menu* tabs = Menu::create();
  tabs->setPosition(Vec2(0, 0));
  for (std::size_t t = 0; t < kTabs.size(); ++t) {
    for (int on = 0; on < 2; ++on) {
      const char* picture = on ? kTabs[t].on : kTabs[t].off;
      MenuItemImage* item =
          MenuItemImage::create(picture, picture, [this](Ref* s) { menuCallback(s); });
      item->setPosition(Vec2(kTabs[t].x, 358));
      item->setTag(kTabs[t].tag + on);
      // Both items of a tab sit at the same place and one is shown at a time; all tabs start
      // unselected.
      item->setVisible(!on);
      tabs->addChild(item);
      *slots[t * 2 + on] = item;
    }
  }
  addChild(tabs, 3);

  // The rows are 150 tall and stand at 174 and 14, which leaves 10 between them.
  const Size rowSize(2 * x + 474, 150);
  for (auto [table, y, tag] : {std::tuple{&upperTable_, 174.0f, kUpperTableTag},
                               std::tuple{&lowerTable_, 14.0f, kLowerTableTag}}) {
    *table = TableView::create(this, rowSize);
    (*table)->setDirection(ScrollView::Direction::HORIZONTAL);
    (*table)->setPosition(Vec2(0, y));
    (*table)->setDelegate(this);
    // The tag is what rowOf uses to tell the tables apart, so it has to be set before the first
    // reloadData.
    addChild(*table, 2, tag);
  }

  // A one-time request to open on the level tab. It is cleared once used, so the next shop opens
  // on the play items again.
  if (store().getBoolForKey(prefs::kLevelShop)) {
    getItemList(kLevelTab);
    levelTabOn_->setVisible(true);
    levelTab_->setVisible(false);
    store().setBoolForKey(prefs::kLevelShop, false);
  } else {
    getItemList(kItemTab);
    itemTabOn_->setVisible(true);
    itemTab_->setVisible(false);
  }
  store().setBoolForKey(prefs::kShop, true);
  return true;
}

void ShopScene::onEnter() {
  Layer::onEnter();
  AppDelegate* app = AppDelegate::getInstance();
  // init has set this already, but init runs once, while onExit clears the flag each time the shop
  // leaves the screen. Coming back has to set it again.
  store().setBoolForKey(prefs::kShop, true);
  refreshHeader();
  // Both listeners capture this, so they live only from onEnter to onExit, which removes them. The
  // event's data is read as a C string, and purchaseAnswered copes with null.
  buyListener_ = app->addCustomEventListener(events::kShopBuyItem, [this](EventCustom* e) {
    purchaseAnswered(static_cast<const char*>(e->getUserData()));
  });
  levelTapListener_ = app->addCustomEventListener(
      events::kMoveLevelTap, [this](EventCustom*) { selectTab(kLevelTabTag); });
}

void ShopScene::onExit() {
  // However the shop goes (also under a pop to the main board for a joined room), it is no
  // longer open: otherwise the header's level button would only tell a shop that is not there.
  store().setBoolForKey(prefs::kShop, false);
  // The application may already be gone; then there is nothing to remove the listeners from, and
  // the pointers are just cleared.
  if (AppDelegate* app = AppDelegate::getInstance()) {
    app->removeEventListener(buyListener_);
    app->removeEventListener(levelTapListener_);
  }
  buyListener_ = levelTapListener_ = nullptr;
  Layer::onExit();
}

// True while a purchase waits for its answer or a list is being filled. Before init has made the
// overlay the shop counts as not busy.
bool ShopScene::busy() const { return loadingOverlay_ && loadingOverlay_->isVisible(); }

void ShopScene::refreshHeader() {
  const Header& h = registeredHeader();
  if (header_ && h.update) h.update(header_, player());
}

// Builds the panel's fixed parts once. The later updates find them by tag and by type, so a
// changed tag or node type must be changed in itemSelect and replaceItemEa as well.
void ShopScene::createItemDetail() {
  Label* name = systemLabel(25, Color4B::BLACK, Vec2(0.5f, 0.5f), Vec2(107, 323));
  detailPanel_->addChild(name, 1, kNameTag);
  Label* description = systemLabel(20, Color4B::BLACK, Vec2(0, 1), Vec2(0, 300), Size(215, 300));
  detailPanel_->addChild(description, 1, kDescriptionTag);
  detailPanel_->addChild(systemLabel(20, kGrey, Vec2(0.5f, 0.5f), Vec2(107, 115)), 0, kPriceTag);

  // Item 1 is only a picture to start with; itemSelect replaces it. It is faint and lies a layer
  // below the description, whose text runs across it.
  Sprite* picture = Sprite::create(itemPicture(1));
  picture->setScale(1.3f);
  picture->setOpacity(50);
  picture->setPosition(Vec2(107, 240));
  detailPanel_->addChild(picture, 0, kPictureTag);

  MenuItemImage* buy =
      MenuItemImage::create("shop_buy.png", "shop_buy.png", [this](Ref* s) { buyItem(s); });
  buy->setPosition(Vec2(107, 20));
  Menu* buyMenu = Menu::create(buy, nullptr);
  buyMenu->setPosition(Vec2(0, 0));
  detailPanel_->addChild(buyMenu, 6);

  detailPanel_->addChild(systemLabel(20, kGrey, Vec2(0.5f, 0.5f), Vec2(107, 75)), 0, kCountTag);
  MenuItemImage* plus =
      MenuItemImage::create("item_plus.png", "item_plus.png", [this](Ref* s) { itemPlus(s); });
  plus->setPosition(Vec2(177, 75));
  MenuItemImage* minus =
      MenuItemImage::create("item_minus.png", "item_minus.png", [this](Ref* s) { itemMinus(s); });
  minus->setPosition(Vec2(37, 75));
  Menu* countMenu = Menu::create(plus, minus, nullptr);
  countMenu->setPosition(Vec2(0, 0));
  detailPanel_->addChild(countMenu, 6, kCountMenuTag);
}

void ShopScene::getItemList(int tabIndex) {
  // While a purchase is waiting, the rows and the selection stay as they are.
  if (busy()) return;
  loadingOverlay_->setVisible(true);
  upperItems_.clear();
  lowerItems_.clear();
  selectedItem_ = nullptr;
  // Ties the tabs to the items' flags: a tab's index plus one must equal the item_flag of the
  // items it lists.
  currentKind_ = tabIndex + 1;

  int kept = 0;
  // Items go to the rows in turn, so five items put the 1st, 3rd and 5th above and the 2nd and 4th
  // below. The rows and selectedItem_ hold plain pointers to items the session's list holds, so
  // they must not outlive those items.
  for (const MyItemPtr& entry : AppDelegate::getInstance()->session().shopItems) {
    if (entry->item_flag != currentKind_ || entry->item_seq == kHiddenItem) continue;
    if (kept == 0) selectedItem_ = entry.get();
    (kept % 2 == 0 ? upperItems_ : lowerItems_).push_back(entry.get());
    ++kept;
  }
  // Only after both rows are complete, since the tables take their counts and cells from them.
  // Until then their cells still belong to the old list.
  upperTable_->reloadData();
  lowerTable_->reloadData();
  itemSelect();
  loadingOverlay_->setVisible(false);
}

void ShopScene::itemSelect() {
  // Each newly selected item starts again at one, so a count chosen for a cheap item does not
  // carry over to a dear one.
  buyCount_ = 1;
  if (!selectedItem_) return;
  const int32_t seq = selectedItem_->item_seq;
  detailPanel_->getChildByTag<Label>(kNameTag)->setString(itemName(seq));
  detailPanel_->getChildByTag<Label>(kDescriptionTag)->setString(itemDescription(seq));
  Label* price = detailPanel_->getChildByTag<Label>(kPriceTag);
  // item_count is the price of one piece, as the totals in itemPlus and buyItem show, and not a
  // quantity.
  price->setString("입장권 : " + std::to_string(selectedItem_->item_count));
  detailPanel_->getChildByTag<Sprite>(kPictureTag)->setTexture(itemPicture(seq));

  // Luck and play items come in quantities; a skin or a level is bought once.
  const bool counted = currentKind_ == static_cast<int32_t>(ItemKind::Luck) ||
                       currentKind_ == static_cast<int32_t>(ItemKind::Play);
  detailPanel_->getChildByTag(kCountMenuTag)->setVisible(counted);
  detailPanel_->getChildByTag(kCountTag)->setVisible(counted);
  // Without the count row, at height 75, the price moves down from 115 to 80 to fill the space.
  price->setPosition(Vec2(107, counted ? 115 : 80));
  replaceItemEa();
}

void ShopScene::replaceItemEa() {
  detailPanel_->getChildByTag<Label>(kCountTag)->setString(std::to_string(buyCount_));
}

void ShopScene::itemPlus(Ref*) {
  // Counts up first and takes the step back if the total is more than the player's coins. At a
  // price of 30 with 100 coins, 3 pieces cost 90 and stay; a fourth would make 120, so the count
  // returns to 3.
  ++buyCount_;
  // 64-bit: a large price times a large count must not wrap into an affordable total.
  if (selectedItem_ &&
      static_cast<int64_t>(selectedItem_->item_count) * buyCount_ > player().coin) {
    --buyCount_;
  }
  replaceItemEa();
}

void ShopScene::itemMinus(Ref*) {
  if (buyCount_ > 1) --buyCount_;
  replaceItemEa();
}

// Checks level and coins before anything is sent. The coin check is needed although itemPlus
// limits the count, because one piece is never tested there: with 30 coins an item at 50 still
// shows a count of 1.
void ShopScene::buyItem(Ref*) {
  if (!selectedItem_) return;
  AppDelegate* app = AppDelegate::getInstance();
  const User& me = player();
  if (me.level_seq < selectedItem_->min_level) {
    // Shows the player where levels are bought. This replaces selectedItem_ with the first level
    // item, so the return must follow, or the code below would go on with the wrong item.
    selectTab(kLevelTabTag);
    app->presenter().showMessage("레벨이 낮아 구매하실 수 없습니다.");
    return;
  }
  const int64_t total = static_cast<int64_t>(selectedItem_->item_count) * buyCount_;
  if (me.coin < total) {
    app->presenter().showMessage("입장권가 부족합니다.");
    return;
  }
  // Stays up until purchaseAnswered. Meanwhile busy() holds back the back key, touches on the rows
  // and a change of list.
  loadingOverlay_->setVisible(true);
  NetworkLink* net = app->network();
  if (currentKind_ == static_cast<int32_t>(ItemKind::Level)) {
    // A level has its own request, with no count; the return keeps it from being sent as an
    // ordinary item too.
    if (net) net->send(protocol::msg::BuyLevelRequest{selectedItem_->item_seq});
    return;
  }
  // Written before the reply: the table reads it, and a refused purchase leaves it so.
  if (currentKind_ == static_cast<int32_t>(ItemKind::Skin)) {
    // Stored as the distance from the first skin item, so the first skin is 0.
    store().setIntegerForKey(prefs::kSkin, selectedItem_->item_seq - kSkinItemFirst);
  }
  if (net) {
    net->send(protocol::msg::BuyItemRequest{selectedItem_->item_flag, selectedItem_->item_seq,
                                            buyCount_});
  }
}

void ShopScene::menuCallback(Ref* sender) {
  if (auto* item = dynamic_cast<Node*>(sender)) selectTab(item->getTag());
}

// Reached from the tab menu, from the header's level event and from buyItem. Either tag of a tab
// selects it, so the tabs' tags must lie at least two apart. Touching the selected tab fills its
// list again and goes back to its first item.
void ShopScene::selectTab(int tag) {
  MenuItem* pairs[][2] = {{itemTab_, itemTabOn_},
                          {luckTab_, luckTabOn_},
                          {skinTab_, skinTabOn_},
                          {levelTab_, levelTabOn_}};
  for (std::size_t t = 0; t < kTabs.size(); ++t) {
    const bool touched = tag == kTabs[t].tag || tag == kTabs[t].tag + 1;
    pairs[t][0]->setVisible(!touched);
    pairs[t][1]->setVisible(touched);
    if (touched) getItemList(kTabs[t].index);
  }
}

void ShopScene::exitCallback(Ref*) {
  store().setBoolForKey(prefs::kShop, false);
  Director::getInstance()->popScene();
}

void ShopScene::backKey() {
  // Leaving by this key waits until the answer to a purchase has come.
  if (busy()) return;
  exitCallback(nullptr);
}

void ShopScene::purchaseAnswered(const char* data) {
  // Comes down for every answer, so a refused purchase leaves the shop usable. Only "1" counts as
  // success; null or other text leaves the header as it was.
  loadingOverlay_->setVisible(false);
  if (data && std::string(data) == "1") refreshHeader();
}

// ---- Rows ------------------------------------------------------------------------------------

const std::vector<MyItem*>& ShopScene::rowOf(TableView* table) const {
  // Every table whose tag is not the upper one's is taken for the lower.
  return table->getTag() == kUpperTableTag ? upperItems_ : lowerItems_;
}

Size ShopScene::cellSizeForTable(TableView*) { return kCellSize; }

ssize_t ShopScene::numberOfCellsInTableView(TableView* table) {
  return static_cast<ssize_t>(rowOf(table).size());
}

TableViewCell* ShopScene::tableCellAtIndex(TableView* table, ssize_t idx) {
  const MyItem& entry = *rowOf(table)[idx];
  // A cell that scrolled out may come back here for another item. Whatever depends on the item
  // must therefore be set on both paths, while size, place and style are set once, when the cell
  // is made.
  TableViewCell* cell = table->dequeueCell();
  if (!cell) {
    cell = TableViewCell::create();
    Sprite* picture = Sprite::create(itemPicture(entry.item_seq));
    picture->setScale(0.8f);
    picture->setAnchorPoint(Vec2(0, 0));
    picture->setPosition(Vec2(0, 0));
    cell->addChild(picture, 0, kCellPictureTag);
    Sprite* lock = Sprite::create("channel_close.png");
    lock->setScale(0.7f, 0.5f);
    lock->setOpacity(150);
    lock->setAnchorPoint(Vec2(0.5f, 1));
    lock->setPosition(Vec2(66, 130));
    cell->addChild(lock, 1, kCellLockTag);
    Label* level = Label::createWithSystemFont("", "", 24);
    level->setTextColor(Color4B::WHITE);
    // Its upper half stands on the light panel above the picture: white alone would vanish.
    level->enableOutline(Color4B(40, 36, 48, 255), 2);
    level->setAnchorPoint(Vec2(0.5f, 0));
    level->setPosition(Vec2(66, 110));
    cell->addChild(level, 1, kCellLevelTag);
  } else {
    cell->getChildByTag<Sprite>(kCellPictureTag)->setTexture(itemPicture(entry.item_seq));
  }
  // A player at level 3 sees an item with min_level 5 under the lock and "Lv. 5". Such an item can
  // still be selected and read about; buyItem is what refuses it.
  const bool locked = player().level_seq < entry.min_level;
  cell->getChildByTag(kCellLockTag)->setVisible(locked);
  Label* level = cell->getChildByTag<Label>(kCellLevelTag);
  level->setVisible(locked);
  if (locked) level->setString("Lv. " + std::to_string(entry.min_level));
  return cell;
}

void ShopScene::tableCellTouched(TableView* table, TableViewCell* cell) {
  if (busy()) return;
  const std::vector<MyItem*>& row = rowOf(table);
  const ssize_t idx = cell->getIdx();
  // The index is checked against the row as it is now, because the lookup below does no check of
  // its own.
  if (idx < 0 || idx >= static_cast<ssize_t>(row.size())) return;
  loadingOverlay_->setVisible(true);
  selectedItem_ = row[idx];
  itemSelect();
  loadingOverlay_->setVisible(false);
}

}  // namespace client
