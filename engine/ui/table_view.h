// A table view: a scroll view whose container holds a row (vertical) or column (horizontal) of
// cells that a data source provides. Only the cells in the window exist; a cell scrolled out is
// taken off the table and kept for dequeueCell, so a data source reuses it for another index.
//
// Vertical tables fill BOTTOM_UP (row 0 lowest) or TOP_DOWN (row 0 at the top). reloadData
// shows the start of the content (the left end of a horizontal table, the top of a vertical
// one) on the first load and whenever the content fits the window; a longer list keeps its
// scroll position across reloads. A tap on a cell (a touch that neither drags nor leaves the cell)
// tells the delegate; the delegate may reload, or remove the table, from inside that call.
#pragma once

#include <sys/types.h>

#include <set>
#include <vector>

#include "engine/ui/scroll_view.h"

namespace engine {

class TableView;

class TableViewCell : public Node {
 public:
  static constexpr ssize_t kInvalidIndex = -1;
  static TableViewCell* create();
  bool init() override;

  ssize_t getIdx() const { return idx_; }
  void setIdx(ssize_t idx) { idx_ = idx; }
  // Forgets the index when the cell is recycled.
  virtual void reset() { idx_ = kInvalidIndex; }

 private:
  ssize_t idx_ = kInvalidIndex;
};

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  // Per-index sizes default to one size for every cell.
  virtual Size tableCellSizeForIndex(TableView* table, ssize_t /*idx*/) {
    return cellSizeForTable(table);
  }
  virtual Size cellSizeForTable(TableView* /*table*/) { return Size::ZERO; }
  virtual TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) = 0;
  virtual ssize_t numberOfCellsInTableView(TableView* table) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  virtual void tableCellTouched(TableView* /*table*/, TableViewCell* /*cell*/) {}
  virtual void tableCellHighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
  virtual void tableCellUnhighlight(TableView* /*table*/, TableViewCell* /*cell*/) {}
  virtual void tableCellWillRecycle(TableView* /*table*/, TableViewCell* /*cell*/) {}
};

class TableView : public ScrollView {
 public:
  enum class VerticalFillOrder { TOP_DOWN, BOTTOM_UP };

  static TableView* create(TableViewDataSource* dataSource, const Size& viewSize,
                           Node* container = nullptr);
  TableView();
  ~TableView() override;
  bool initWithViewSize(const Size& viewSize, Node* container = nullptr);

  void setDataSource(TableViewDataSource* source) { dataSource_ = source; }
  TableViewDataSource* getDataSource() const { return dataSource_; }
  // Also the scroll view's delegate.
  void setDelegate(TableViewDelegate* delegate);
  TableViewDelegate* getDelegate() const { return tableDelegate_; }

  void setVerticalFillOrder(VerticalFillOrder order);
  VerticalFillOrder getVerticalFillOrder() const { return fillOrder_; }

  // Asks the data source again for the count, the sizes and the visible cells.
  void reloadData();
  // A cell no longer shown, to fill again; null when there is none.
  TableViewCell* dequeueCell();
  // The cell shown for that index, or null.
  TableViewCell* cellAtIndex(ssize_t idx) const;
  // Refills one shown cell from the data source.
  void updateCellAtIndex(ssize_t idx);
  void insertCellAtIndex(ssize_t idx) {
    (void)idx;
    reloadData();
  }
  void removeCellAtIndex(ssize_t idx) {
    (void)idx;
    reloadData();
  }

  // The index whose cell covers a point in the container's space, or -1.
  ssize_t indexFromOffset(const Vec2& containerPoint) const;
  // Where cell idx sits in the container (its bottom-left corner).
  Vec2 offsetFromIndex(ssize_t idx) const;
  // The index under a point in world coordinates (within the window), or -1.
  ssize_t indexAtLocation(const Vec2& worldPoint) const;
  ssize_t numberOfCells() const { return static_cast<ssize_t>(positions_.size()) - 1; }
  // Cells currently on the table, by index.
  std::vector<TableViewCell*> getUsedCells() const;

 protected:
  bool onTouchBegan(Touch* touch) override;
  void onTouchMoved(Touch* touch) override;
  void onTouchEnded(Touch* touch) override;
  void onTouchCancelled(Touch* touch) override;
  void onScrolled() override;

 private:
  void computePositions();
  void updateContentSize();
  void updateVisibleCells();
  void recycle(TableViewCell* cell);
  void placeCell(ssize_t idx, TableViewCell* cell);
  float along(const Size& s) const;

  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* tableDelegate_ = nullptr;
  VerticalFillOrder fillOrder_ = VerticalFillOrder::BOTTOM_UP;
  std::vector<float> positions_{
      0.f};  // positions_[i]: start of cell i along the axis; n + 1 of them
  std::vector<RefPtr<TableViewCell>> used_;   // on the table, by index order
  std::vector<RefPtr<TableViewCell>> freed_;  // off the table, waiting for dequeueCell
  bool reloaded_ = false;
  bool updating_ = false;
  Direction lastDirection_ = Direction::NONE;
  RefPtr<TableViewCell> touchedCell_;
};

}  // namespace engine
