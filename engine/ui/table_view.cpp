/*
 * Shows a long row or column of cells inside a scroll view while keeping only those that touch the
 * window in the container. reloadData() asks the data source for the count and lengths, turns them
 * into running start positions, sizes the content and sets the offset. Each offset change reaches
 * updateVisibleCells(), which recycles cells that left the window and asks the data source for
 * those that entered. Cells on the table sit in used_, ordered by index, and recycled ones wait in
 * freed_ for dequeueCell(). Touches are mapped back to an index through the same positions, so
 * these must be computed before any lookup.
 */
#include "engine/ui/table_view.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/touch.h"

namespace engine {

namespace {

// More cells than any screen shows; a data source returning more is clamped, not trusted.
constexpr ssize_t kMaxCells = 100000;

// NaN, infinite, zero and negative lengths become 0 and the rest are capped, so the running sums
// never decrease and can be binary searched.
float cleanLength(float v) { return std::isfinite(v) && v > 0 ? std::min(v, 1e6f) : 0.f; }

}  // namespace

TableViewCell* TableViewCell::create() { return createAutoreleased<TableViewCell>(); }

bool TableViewCell::init() {
  setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  return true;
}

TableView* TableView::create(TableViewDataSource* dataSource, const Size& viewSize,
                             Node* container) {
  auto* table = new TableView();
  table->initWithViewSize(viewSize, container);
  table->setDataSource(dataSource);
  table->autorelease();
  return table;
}

TableView::TableView() = default;
TableView::~TableView() = default;

// The scroll view defaults to both directions, but a table lays its cells out along one axis.
bool TableView::initWithViewSize(const Size& viewSize, Node* container) {
  ScrollView::initWithViewSize(viewSize, container);
  setDirection(Direction::VERTICAL);
  return true;
}

// The pointer is kept twice: the base class uses its copy for scroll events, this class its own
// for cell events.
void TableView::setDelegate(TableViewDelegate* delegate) {
  tableDelegate_ = delegate;
  ScrollView::setDelegate(delegate);
}

void TableView::setVerticalFillOrder(VerticalFillOrder order) {
  if (order == fillOrder_) return;
  fillOrder_ = order;
  if (reloaded_) reloadData();
}

// Any direction other than HORIZONTAL is measured by height.
float TableView::along(const Size& s) const {
  return getDirection() == Direction::HORIZONTAL ? cleanLength(s.width) : cleanLength(s.height);
}

// Builds one more entry than there are cells: entry i is where cell i starts and entry i + 1 where
// it ends. Lengths 50, 30 and 40 give 0, 50, 80, 120. The last entry is the total length, and the
// list holds a single 0 when there are no cells.
void TableView::computePositions() {
  positions_.assign(1, 0.f);
  if (!dataSource_) return;
  ssize_t n = std::clamp<ssize_t>(dataSource_->numberOfCellsInTableView(this), 0, kMaxCells);
  positions_.reserve(static_cast<std::size_t>(n) + 1);
  for (ssize_t i = 0; i < n; ++i)
    positions_.push_back(positions_.back() + along(dataSource_->tableCellSizeForIndex(this, i)));
}

// Across the scroll axis the content is exactly as large as the window, which leaves nothing to
// scroll that way.
void TableView::updateContentSize() {
  float total = positions_.back();
  const Size& view = getViewSize();
  bool horizontal = getDirection() == Direction::HORIZONTAL;
  setContentSize(horizontal ? Size(total, view.height) : Size(view.width, total));
}

void TableView::reloadData() {
  RefPtr<TableView> keep(this);
  // Walks a copy because recycle() calls the delegate, which may change used_ meanwhile.
  for (auto& cell : std::vector<RefPtr<TableViewCell>>(used_)) recycle(cell.get());
  used_.clear();
  computePositions();
  updateContentSize();
  // The beginning is the left end, or the top of a vertical table. A first load starts there,
  // and so does content that fits the window (a shorter list stays flush with the top); a
  // longer list keeps its place, within bounds.
  const bool horizontal = getDirection() == Direction::HORIZONTAL;
  const Vec2 start = horizontal ? Vec2::ZERO : Vec2(0, minContainerOffset().y);
  const bool fits = horizontal ? getContentSize().width <= getViewSize().width
                               : getContentSize().height <= getViewSize().height;
  Vec2 offset = !reloaded_ || lastDirection_ != getDirection() || fits
                    ? start
                    : clampOffset(getContentOffset());
  reloaded_ = true;
  lastDirection_ = getDirection();
  // Setting the offset also fills the window, through onScrolled(), so positions and content size
  // have to be ready by now.
  setContentOffset(offset);
}

TableViewCell* TableView::dequeueCell() {
  if (freed_.empty()) return nullptr;
  RefPtr<TableViewCell> cell = freed_.back();
  freed_.pop_back();
  cell->retain();
  cell->autorelease();  // alive for this frame even if the data source drops it
  return cell.get();
}

TableViewCell* TableView::cellAtIndex(ssize_t idx) const {
  for (const auto& cell : used_)
    if (cell->getIdx() == idx) return cell.get();
  return nullptr;
}

std::vector<TableViewCell*> TableView::getUsedCells() const {
  std::vector<TableViewCell*> out;
  for (const auto& cell : used_) out.push_back(cell.get());
  return out;
}

// Swaps the cell at one index without measuring the table again; if lengths changed, reloadData()
// is needed. The old cell is recycled first, so the data source can dequeue it for the same index.
void TableView::updateCellAtIndex(ssize_t idx) {
  if (!dataSource_ || idx < 0 || idx >= numberOfCells()) return;
  if (TableViewCell* old = cellAtIndex(idx)) {
    RefPtr<TableViewCell> keep(old);
    used_.erase(std::find(used_.begin(), used_.end(), keep));
    recycle(old);
  }
  if (TableViewCell* cell = dataSource_->tableCellAtIndex(this, idx)) placeCell(idx, cell);
}

// Gives the bottom-left corner of a slot in the container. With positions 0, 50, 80, 120 filled
// top down, cell 0 sits at y = 120 - 50 = 70 and cell 2 at 0.
Vec2 TableView::offsetFromIndex(ssize_t idx) const {
  if (idx < 0 || idx >= numberOfCells()) return Vec2::ZERO;
  float start = positions_[static_cast<std::size_t>(idx)];
  if (getDirection() == Direction::HORIZONTAL) return Vec2(start, 0);
  if (fillOrder_ == VerticalFillOrder::TOP_DOWN)
    return Vec2(0, positions_.back() - positions_[static_cast<std::size_t>(idx) + 1]);
  return Vec2(0, start);
}

// The reverse of offsetFromIndex(). With positions 0, 50, 80, 120 filled top down, y = 75 becomes
// v = 45, the first start beyond it is entry 1, and the result is cell 0. A point on a boundary
// belongs to the later cell, and a cell of length 0 is never found.
ssize_t TableView::indexFromOffset(const Vec2& p) const {
  float v = getDirection() == Direction::HORIZONTAL ? p.x : p.y;
  if (getDirection() != Direction::HORIZONTAL && fillOrder_ == VerticalFillOrder::TOP_DOWN)
    v = positions_.back() - v;
  // Written as a negation so that NaN is rejected too.
  if (!(v >= 0) || v >= positions_.back()) return -1;
  // The last start at or before v.
  auto it = std::upper_bound(positions_.begin(), positions_.end(), v);
  ssize_t idx = static_cast<ssize_t>(it - positions_.begin()) - 1;
  return idx >= 0 && idx < numberOfCells() ? idx : -1;
}

ssize_t TableView::indexAtLocation(const Vec2& worldPoint) const {
  // The container reaches past the window, so a point outside the window must not hit a cell
  // hidden there.
  if (!isInView(worldPoint) || !getContainer()) return -1;
  return indexFromOffset(getContainer()->convertToNodeSpace(worldPoint));
}

// The delegate is called before reset(), while the cell still has its state. Taking the cell out
// of used_ is the caller's job.
void TableView::recycle(TableViewCell* cell) {
  RefPtr<TableViewCell> keep(cell);
  if (tableDelegate_) tableDelegate_->tableCellWillRecycle(this, cell);
  cell->reset();
  if (cell->getParent()) cell->removeFromParentAndCleanup(true);
  freed_.push_back(keep);
}

void TableView::placeCell(ssize_t idx, TableViewCell* cell) {
  RefPtr<TableViewCell> keep(cell);
  // A data source may hand back a cell that is on the table for another index: move it.
  auto same = std::find(used_.begin(), used_.end(), keep);
  // Taken out before setIdx() and inserted again at the end, since renumbering a cell in place
  // would break the index order of used_.
  if (same != used_.end()) used_.erase(same);
  auto freed = std::find(freed_.begin(), freed_.end(), keep);
  if (freed != freed_.end()) freed_.erase(freed);
  cell->setIdx(idx);
  // A cell's box is its slot: the scroll view leaves out of the frame what lies wholly outside
  // its window, and a cell of no size half scrolled out at the start would be left out.
  if (dataSource_) cell->setContentSize(dataSource_->tableCellSizeForIndex(this, idx));
  cell->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  cell->setPosition(offsetFromIndex(idx));
  if (cell->getParent() != getContainer()) {
    if (cell->getParent()) cell->removeFromParentAndCleanup(false);
    getContainer()->addChild(cell);
  }
  auto pos = std::find_if(used_.begin(), used_.end(),
                          [&](const RefPtr<TableViewCell>& c) { return c->getIdx() > idx; });
  used_.insert(pos, keep);
}

void TableView::updateVisibleCells() {
  // Callbacks below may change the offset and lead back here; the flag makes that nested pass
  // return at once.
  if (updating_ || !dataSource_ || !getContainer()) return;
  updating_ = true;
  RefPtr<TableView> keep(this);
  const ssize_t n = numberOfCells();
  const Vec2 offset = getContentOffset();
  const bool horizontal = getDirection() == Direction::HORIZONTAL;
  float scale = horizontal ? getContainer()->getScaleX() : getContainer()->getScaleY();
  if (!(scale > 0)) scale = 1;
  // The window along the axis, in the container's space.
  float winStart = -(horizontal ? offset.x : offset.y) / scale;
  float winEnd = winStart + (horizontal ? getViewSize().width : getViewSize().height) / scale;
  auto visible = [&](ssize_t i) {
    if (i < 0 || i >= n) return false;
    Vec2 o = offsetFromIndex(i);
    float start = horizontal ? o.x : o.y;
    float len =
        positions_[static_cast<std::size_t>(i) + 1] - positions_[static_cast<std::size_t>(i)];
    // The comparisons are strict, so a cell that merely touches the window's edge does not count
    // as visible.
    return len > 0 && start < winEnd && start + len > winStart;
  };

  // Recycling comes before filling, so cells that just left can be dequeued for those entering.
  for (auto& cell : std::vector<RefPtr<TableViewCell>>(used_)) {
    if (!visible(cell->getIdx())) {
      used_.erase(std::find(used_.begin(), used_.end(), cell));
      recycle(cell.get());
    }
  }
  for (ssize_t i = 0; i < n; ++i) {
    if (!visible(i) || cellAtIndex(i)) continue;
    TableViewCell* cell = dataSource_->tableCellAtIndex(this, i);
    if (!cell) {
      log("TableView: the data source gave no cell for index %zd", i);
      // The slot stays empty, and the data source is asked again on the next pass.
      continue;
    }
    placeCell(i, cell);
  }
  updating_ = false;
}

void TableView::onScrolled() { updateVisibleCells(); }

// A touch on no cell is still claimed, so a drag can start from an empty part of the window.
bool TableView::onTouchBegan(Touch* touch) {
  if (!ScrollView::onTouchBegan(touch)) return false;
  touchedCell_ = cellAtIndex(indexAtLocation(touch->getLocation()));
  if (touchedCell_ && tableDelegate_) tableDelegate_->tableCellHighlight(this, touchedCell_.get());
  return true;
}

void TableView::onTouchMoved(Touch* touch) {
  ScrollView::onTouchMoved(touch);
  // Once the touch is a drag it can no longer be a tap. Moving the cell out of touchedCell_
  // unhighlights it just once and leaves onTouchEnded() nothing to report.
  if (touchedCell_ && isDragging()) {
    RefPtr<TableViewCell> cell = std::move(touchedCell_);
    if (tableDelegate_) tableDelegate_->tableCellUnhighlight(this, cell.get());
  }
}

void TableView::onTouchEnded(Touch* touch) {
  RefPtr<TableView> keep(this);
  RefPtr<TableViewCell> cell = std::move(touchedCell_);
  // Read before the base class handles the end of the touch, which may change the drag state.
  bool tap = !isDragging();
  ScrollView::onTouchEnded(touch);
  if (!cell || !tap) return;
  // Comes before the checks below, so the highlight also goes when the finger lifts off the cell.
  if (tableDelegate_) tableDelegate_->tableCellUnhighlight(this, cell.get());
  // The touch must end on the cell it began on, and the cell must still be on the table.
  if (cell->getIdx() == TableViewCell::kInvalidIndex ||
      indexAtLocation(touch->getLocation()) != cell->getIdx())
    return;
  if (tableDelegate_) tableDelegate_->tableCellTouched(this, cell.get());
}

void TableView::onTouchCancelled(Touch* touch) {
  RefPtr<TableViewCell> cell = std::move(touchedCell_);
  ScrollView::onTouchCancelled(touch);
  if (cell && tableDelegate_) tableDelegate_->tableCellUnhighlight(this, cell.get());
}

}  // namespace engine
