#pragma once
// The shop: the catalogue on four tabs (play items, luck, skins, levels) in two horizontally
// scrolling rows read column by column, a detail panel with name, description, price and a
// quantity bounded by the ticket balance, the level and ticket checks, and the purchase.
// While the loading overlay shows (a list being built, a purchase pending) the tabs, the cells
// and the back key do nothing: it is the only guard against a second request.
//
// The level and ticket strip at the top belongs to the lobby's module, which this one does not
// see: the program registers how to make it and refresh it (setHeader); without that the
// strip's place stays empty.

#include <sys/types.h>

#include <functional>
#include <vector>

#include "client/model/my_item.h"
#include "client/model/user.h"
#include "engine/layer.h"
#include "engine/ui/table_view.h"

namespace engine {
class EventListenerCustom;
class MenuItem;
class Scene;
}  // namespace engine

namespace client {

class Loading;

class ShopScene : public engine::Layer,
                  public engine::TableViewDataSource,
                  public engine::TableViewDelegate {
 public:
  // The level and ticket strip: a new node, and its refresh with the player's record.
  struct Header {
    std::function<engine::Node*()> create;
    std::function<void(engine::Node*, const User&)> update;
  };
  static void setHeader(Header header);

  // Tab indexes as getItemList takes them; the kind shown is index + 1.
  static constexpr int kLuckTab = 0;
  static constexpr int kSkinTab = 1;
  static constexpr int kLevelTab = 2;
  static constexpr int kItemTab = 3;
  // The tab items' tags: unselected then selected, for item, luck, skin, level.
  static constexpr int kItemTabTag = 100;
  static constexpr int kLuckTabTag = 102;
  static constexpr int kSkinTabTag = 104;
  static constexpr int kLevelTabTag = 106;
  static constexpr int kUpperTableTag = 1000;
  static constexpr int kLowerTableTag = 1001;
  // Children of the detail panel.
  static constexpr int kNameTag = 701;
  static constexpr int kDescriptionTag = 702;
  static constexpr int kPriceTag = 703;
  static constexpr int kPictureTag = 704;
  static constexpr int kCountMenuTag = 705;
  static constexpr int kCountTag = 770;
  // Children of a row cell.
  static constexpr int kCellPictureTag = 1;
  static constexpr int kCellLockTag = 2;
  static constexpr int kCellLevelTag = 3;
  // An entry the server lists that the shop never shows.
  static constexpr int32_t kHiddenItem = 28;

  static engine::Scene* createScene();
  static ShopScene* create();
  bool init() override;
  void onEnter() override;
  void onExit() override;

  void getItemList(int tabIndex);
  void createItemDetail();
  void itemSelect();
  void itemPlus(engine::Ref* sender);
  void itemMinus(engine::Ref* sender);
  void buyItem(engine::Ref* sender);
  void menuCallback(engine::Ref* sender);
  void exitCallback(engine::Ref* sender);
  void replaceItemEa();

  // ---- Table views --------------------------------------------------------------------------
  engine::Size cellSizeForTable(engine::TableView* table) override;
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView* table) override;
  void tableCellTouched(engine::TableView* table, engine::TableViewCell* cell) override;

  int32_t kind() const { return currentKind_; }
  int32_t buyCount() const { return buyCount_; }
  const MyItem* selectedItem() const { return selectedItem_; }
  const std::vector<MyItem*>& upperItems() const { return upperItems_; }
  const std::vector<MyItem*>& lowerItems() const { return lowerItems_; }
  engine::Node* detailPanel() const { return detailPanel_; }
  bool busy() const;

 private:
  // Selects exactly the tab whose items carry `tag` (either of its two) and builds its list.
  void selectTab(int tag);
  void backKey();
  void purchaseAnswered(const char* data);
  void refreshHeader();
  const std::vector<MyItem*>& rowOf(engine::TableView* table) const;

  // The tabs, each a pair at one place: exactly one of the pair is visible.
  engine::MenuItem* itemTab_ = nullptr;
  engine::MenuItem* itemTabOn_ = nullptr;
  engine::MenuItem* luckTab_ = nullptr;
  engine::MenuItem* luckTabOn_ = nullptr;
  engine::MenuItem* skinTab_ = nullptr;
  engine::MenuItem* skinTabOn_ = nullptr;
  engine::MenuItem* levelTab_ = nullptr;
  engine::MenuItem* levelTabOn_ = nullptr;
  engine::Node* header_ = nullptr;  ///< the level and ticket strip, when registered
  engine::Layer* detailPanel_ = nullptr;
  int32_t currentKind_ = 0;          ///< item_flag of the tab on show
  int32_t buyCount_ = 1;             ///< quantity to buy, at least 1
  MyItem* selectedItem_ = nullptr;   ///< into shopItems; null when the tab is empty
  std::vector<MyItem*> upperItems_;  ///< kept entries 0, 2, 4, ...
  std::vector<MyItem*> lowerItems_;  ///< kept entries 1, 3, 5, ...
  engine::TableView* upperTable_ = nullptr;
  engine::TableView* lowerTable_ = nullptr;
  Loading* loadingOverlay_ = nullptr;
  engine::EventListenerCustom* buyListener_ = nullptr;
  engine::EventListenerCustom* levelTapListener_ = nullptr;
};

}  // namespace client
