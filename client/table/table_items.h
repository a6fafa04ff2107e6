#pragma once
// The local player's items at the table: the three slots he takes into a game, the panel of
// their buttons beside the luck icon, and the board where he chooses them between games from
// the play items he owns. Uses go through the rules core; this only keeps what is chosen and
// what is left of each owned quantity.

#include <cstdint>
#include <functional>
#include <vector>

#include "client/model/my_item.h"
#include "engine/ui/table_view.h"
#include "game/items.h"

namespace engine {
class Node;
}

namespace client {

class TableItems : private engine::TableViewDataSource, private engine::TableViewDelegate {
 public:
  static constexpr int kSlots = 3;
  static constexpr int kFirstPlayItem = game::kPlayItemFirst;
  static constexpr int kPlayItems = game::kPlayItemCount;
  static constexpr int kPlayItemFlag = 4;
  static constexpr int kBoardTableTag = 1;
  static constexpr int kCellPictureTag = 200;
  static constexpr int kCellCountTag = 201;
  static constexpr int kLuckIconTag = 299;

  // panel and board are the scene's layers; owned is the session's list, which outlives us.
  TableItems(engine::Node* panel, engine::Node* board, MyItemList* owned);

  // Builds the board's children once.
  void makeBoard();
  // The panel: a button for each filled slot, then the best luck item owned.
  void itemUpdate();
  // Recounts the stock from the owned list less the filled slots and refills the board.
  void refreshBoard();
  // A board cell was touched: its item goes into the first empty slot while stock lasts.
  void choose(std::size_t index);
  // A chosen item on the board was touched: its first slot empties and the rest move up.
  void unSelectItem(int item);
  // The local player used the item: its first slot empties and one is taken off his list.
  void spend(int item);
  void clearSlots();

  const std::int32_t* slots() const { return slots_; }
  int stock(int item) const;
  const std::vector<MyItem*>& boardItems() const { return boardItems_; }
  engine::TableView* boardTable() const { return boardTable_; }
  engine::Node* boardSlots() const { return boardSlots_; }

  std::function<void(int item)> onUse;  // a panel button
  std::function<void()> onOk;           // the board's OK button

 private:
  static bool isPlayItem(int item) {
    return item >= kFirstPlayItem && item < kFirstPlayItem + kPlayItems;
  }
  int filled() const;
  void selectedItemUpdate();

  engine::Size cellSizeForTable(engine::TableView*) override { return engine::Size(117, 105); }
  engine::TableViewCell* tableCellAtIndex(engine::TableView* table, ssize_t idx) override;
  ssize_t numberOfCellsInTableView(engine::TableView*) override {
    return static_cast<ssize_t>(boardItems_.size());
  }
  void tableCellTouched(engine::TableView*, engine::TableViewCell* cell) override;

  engine::Node* panel_;
  engine::Node* board_;
  MyItemList* owned_;
  engine::TableView* boardTable_ = nullptr;
  engine::Node* boardSlots_ = nullptr;
  std::int32_t slots_[kSlots] = {0, 0, 0};
  std::int32_t stock_[kPlayItems] = {};
  std::vector<MyItem*> boardItems_;
};

}  // namespace client
