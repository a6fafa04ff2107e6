// Table and scroll views: fill order, cell reuse, touch to index, drags and taps.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"
#include "engine/ui/ui.h"

namespace engine {
namespace {

// A data source of n rows of one size that counts what it built and what it reused.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  Rows(ssize_t n, Size cell) : n_(n), cell_(cell) {}

  Size cellSizeForTable(TableView*) override { return cell_; }
  ssize_t numberOfCellsInTableView(TableView*) override { return n_; }
  TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override {
    TableViewCell* cell = table->dequeueCell();
    if (cell) {
      ++reused;
    } else {
      ++built;
      cell = TableViewCell::create();
      cell->addChild(Label::createWithTTF("", "fonts/NanumGothicBold.ttf", 16), 0, 7);
    }
    cell->getChildByTag<Label>(7)->setString(std::to_string(idx));
    return cell;
  }
  void tableCellTouched(TableView* table, TableViewCell* cell) override {
    touched.push_back(cell->getIdx());
    if (onTouched) onTouched(table, cell);
  }
  void scrollViewDidScroll(ScrollView*) override { ++scrolled; }

  void setCount(ssize_t n) { n_ = n; }

  int built = 0;
  int reused = 0;
  int scrolled = 0;
  std::vector<ssize_t> touched;
  std::function<void(TableView*, TableViewCell*)> onTouched;

 private:
  ssize_t n_;
  Size cell_;
};

class TableViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    app_.step();
  }

  TableView* makeTable(Rows& rows, const Size& view, TableView::VerticalFillOrder order,
                       const Vec2& at) {
    TableView* table = TableView::create(&rows, view);
    table->setDirection(ScrollView::Direction::VERTICAL);
    table->setVerticalFillOrder(order);
    table->setDelegate(&rows);
    table->setPosition(at);
    scene_->addChild(table);
    table->reloadData();
    app_.step();
    return table;
  }

  // Where a cell is on screen (its bottom-left corner).
  static Vec2 worldOf(TableViewCell* cell) { return cell->convertToWorldSpace(Vec2::ZERO); }

  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
};

TEST_F(TableViewTest, BottomUpPutsRowZeroLowestAndTopDownAtTheTop) {
  // The room list: 744 x 354 at (27, 27), rows of 100; three rooms fit.
  struct Case {
    const char* name;
    TableView::VerticalFillOrder order;
    float row0Y, row2Y;  // on screen
  } cases[] = {
      {"bottom up", TableView::VerticalFillOrder::BOTTOM_UP, 27 + 54, 27 + 254},
      {"top down", TableView::VerticalFillOrder::TOP_DOWN, 27 + 254, 27 + 54},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rows rows(3, Size(744, 100));
    TableView* table = makeTable(rows, Size(744, 354), c.order, Vec2(27, 27));
    EXPECT_EQ(table->getContentSize(), Size(744, 300));
    // The first load shows the top of the content: flush with the window's top edge.
    EXPECT_EQ(table->getContentOffset(), Vec2(0, 54));
    ASSERT_NE(table->cellAtIndex(0), nullptr);
    EXPECT_EQ(worldOf(table->cellAtIndex(0)), Vec2(27, c.row0Y));
    EXPECT_EQ(worldOf(table->cellAtIndex(2)), Vec2(27, c.row2Y));
    EXPECT_EQ(table->cellAtIndex(1)->getIdx(), 1);
    table->removeFromParent();
  }
}

TEST_F(TableViewTest, ScrollingReusesCellsAndOnlyVisibleRowsExist) {
  // The chat history: 30 rows of 30 in a 440 window, bottom up.
  Rows rows(30, Size(800, 30));
  TableView* table =
      makeTable(rows, Size(800, 440), TableView::VerticalFillOrder::BOTTOM_UP, Vec2(0, 40));
  EXPECT_EQ(table->getContentSize(), Size(800, 900));
  // Top of the content shown: rows 15 to 29 (the top 440 of 900 covers 460..900).
  EXPECT_EQ(table->getContentOffset(), Vec2(0, -460));
  EXPECT_EQ(table->getUsedCells().size(), 15u);
  EXPECT_EQ(table->getUsedCells().front()->getIdx(), 15);
  EXPECT_EQ(rows.built, 15);

  // Scroll to the bottom end: row 0 appears; cells of the rows scrolled out are reused.
  table->setContentOffset(Vec2(0, 0));
  EXPECT_NE(table->cellAtIndex(0), nullptr);
  EXPECT_EQ(table->cellAtIndex(29), nullptr);
  EXPECT_EQ(rows.built, 15);
  EXPECT_EQ(rows.reused, 15);
  EXPECT_EQ(table->cellAtIndex(3)->getChildByTag<Label>(7)->getString(), "3");

  // Fewer rows after a reload: the offset stays within the content, stale cells go.
  rows.setCount(5);
  table->reloadData();
  for (TableViewCell* cell : table->getUsedCells()) EXPECT_LT(cell->getIdx(), 5);
  EXPECT_EQ(table->getUsedCells().size(), 5u);
  EXPECT_EQ(rows.built, 15);
}

TEST_F(TableViewTest, TouchFindsTheCellUnderIt) {
  // The channel list: horizontal, cells of 223 x 255 in a 744-wide window at (27, 100).
  Rows rows(11, Size(223, 255));
  TableView* table = TableView::create(&rows, Size(744, 255));
  table->setDirection(ScrollView::Direction::HORIZONTAL);
  table->setDelegate(&rows);
  table->setPosition(27, 100);
  scene_->addChild(table);
  table->reloadData();
  app_.step();
  EXPECT_EQ(table->getContentSize(), Size(11 * 223, 255));
  EXPECT_EQ(table->getContentOffset(), Vec2::ZERO);

  struct Case {
    Vec2 at;
    ssize_t idx;
  } cases[] = {
      {{28, 101}, 0},       {{27 + 222, 200}, 0}, {{27 + 224, 200}, 1},
      {{27 + 700, 354}, 3}, {{20, 200}, -1},  // left of the window
      {{300, 360}, -1},                       // above it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    EXPECT_EQ(table->indexAtLocation(c.at), c.idx);
  }

  app_.tap(Vec2(27 + 300, 200));
  EXPECT_EQ(rows.touched, (std::vector<ssize_t>{1}));
  app_.tap(Vec2(10, 200));  // outside: nothing
  EXPECT_EQ(rows.touched.size(), 1u);
}

TEST_F(TableViewTest, DragMovesTheContentAndIsNotATap) {
  Rows rows(11, Size(223, 255));
  TableView* table = TableView::create(&rows, Size(744, 255));
  table->setDirection(ScrollView::Direction::HORIZONTAL);
  table->setDelegate(&rows);
  scene_->addChild(table);
  table->reloadData();
  app_.step();

  app_.touchBegan(Vec2(500, 100));
  app_.touchMoved(Vec2(450, 130));
  app_.touchMoved(Vec2(300, 130));
  app_.touchEnded(Vec2(300, 130));
  EXPECT_TRUE(rows.touched.empty());
  // Horizontal only: the finger's 200 to the left (after the slop), none of its rise.
  EXPECT_EQ(table->getContentOffset().y, 0);
  EXPECT_LT(table->getContentOffset().x, -140);
  EXPECT_GE(table->getContentOffset().x, -200);
  EXPECT_GT(rows.scrolled, 0);

  // Dragging past the end stops at it.
  app_.touchBegan(Vec2(700, 100));
  app_.touchMoved(Vec2(0, 100));
  app_.touchMoved(Vec2(-5000, 100));
  app_.touchEnded(Vec2(-5000, 100));
  EXPECT_EQ(table->getContentOffset().x, 744 - 11 * 223);
  EXPECT_NE(table->cellAtIndex(10), nullptr);
  EXPECT_EQ(table->cellAtIndex(0), nullptr);

  // A wobble smaller than the slop is still a tap.
  app_.touchBegan(Vec2(740, 100));
  app_.touchMoved(Vec2(742, 103));
  app_.touchEnded(Vec2(742, 103));
  EXPECT_EQ(rows.touched, (std::vector<ssize_t>{10}));
}

TEST_F(TableViewTest, DelegateMayReloadOrRemoveTheTableWhileTouched) {
  Rows rows(3, Size(700, 75));
  TableView* table =
      makeTable(rows, Size(700, 350), TableView::VerticalFillOrder::TOP_DOWN, Vec2(50, 26));
  // Deleting the touched row and reloading, as the friend list does.
  rows.onTouched = [&](TableView* t, TableViewCell*) {
    rows.setCount(2);
    t->reloadData();
  };
  app_.tap(Vec2(100, 26 + 350 - 10));  // the top row, index 0
  EXPECT_EQ(rows.touched, (std::vector<ssize_t>{0}));
  EXPECT_EQ(table->getUsedCells().size(), 2u);

  RefPtr<TableView> held(table);  // so the test can look at it after the scene lets go
  rows.onTouched = [&](TableView* t, TableViewCell*) { t->removeFromParent(); };
  app_.tap(Vec2(100, 26 + 350 - 10));
  EXPECT_EQ(rows.touched.size(), 2u);
  EXPECT_EQ(table->getParent(), nullptr);
  app_.step();
}

// Hands out the same cell for every index, or none, or a negative count: all survivable.
class Careless : public TableViewDataSource {
 public:
  Size cellSizeForTable(TableView*) override { return Size(100, -5 * nonsense + 50); }
  ssize_t numberOfCellsInTableView(TableView*) override { return nonsense ? -3 : 4; }
  TableViewCell* tableCellAtIndex(TableView*, ssize_t idx) override {
    if (idx == 2) return nullptr;
    return one.get();
  }
  RefPtr<TableViewCell> one{TableViewCell::create()};
  int nonsense = 0;
};

TEST_F(TableViewTest, CarelessDataSourcesAndEarlyTouchesDoNoHarm) {
  Careless source;
  TableView* table = TableView::create(&source, Size(100, 300));
  scene_->addChild(table);
  app_.step();
  // Touched before any load: no cells, no index.
  app_.tap(Vec2(50, 50));
  EXPECT_EQ(table->indexAtLocation(Vec2(50, 50)), -1);
  EXPECT_EQ(table->numberOfCells(), 0);

  LogCapture log;
  table->reloadData();
  // One cell object cannot be in two rows: it ends up in the last row that asked for it.
  EXPECT_EQ(table->getUsedCells().size(), 1u);
  EXPECT_EQ(source.one->getIdx(), 3);
  EXPECT_EQ(log.count("no cell for index 2"), 1);

  source.nonsense = 1;
  table->reloadData();
  EXPECT_EQ(table->numberOfCells(), 0);
  EXPECT_TRUE(table->getUsedCells().empty());
  app_.tap(Vec2(50, 50));
}

TEST_F(TableViewTest, ScrollViewClampsDragsButTakesAnyOffsetItIsGiven) {
  // The ranking: 800 x 236 window over 820 of content, started at (0, -580).
  ScrollView* view = ScrollView::create(Size(800, 236));
  view->setDirection(ScrollView::Direction::VERTICAL);
  view->setContentSize(Size(700, 820));
  view->setContentOffset(Vec2(0, -580));
  view->setPosition(100, 25);
  scene_->addChild(view);
  app_.step();
  EXPECT_EQ(view->getContainer()->getContentSize(), Size(700, 820));
  EXPECT_EQ(view->getContentOffset(), Vec2(0, -580));
  EXPECT_EQ(view->minContainerOffset(), Vec2(100, 236 - 820));

  app_.touchBegan(Vec2(200, 100));
  app_.touchMoved(Vec2(200, 90));
  app_.touchMoved(Vec2(200, 40));
  app_.touchEnded(Vec2(200, 40));
  EXPECT_EQ(view->getContentOffset().y, 236 - 820);  // clamped at the end
  app_.touchBegan(Vec2(200, 100));
  app_.touchMoved(Vec2(200, 200));
  app_.touchMoved(Vec2(200, 250));
  app_.touchEnded(Vec2(200, 250));
  EXPECT_EQ(view->getContentOffset().y, 236 - 820 + 150);

  // A touch outside the window is not taken.
  app_.touchBegan(Vec2(50, 100));
  app_.touchMoved(Vec2(50, 300));
  app_.touchEnded(Vec2(50, 300));
  EXPECT_EQ(view->getContentOffset().y, 236 - 820 + 150);
}

TEST_F(TableViewTest, ScrollViewLeavesOutWhatLiesOutsideItsWindow) {
  // The ranking's rows: 20 labels at y = 40 n - 16 - 40 i in 820 of content, window 236 high.
  ScrollView* view = ScrollView::create(Size(800, 236));
  view->setDirection(ScrollView::Direction::VERTICAL);
  view->setPosition(100, 25);
  std::vector<Label*> rows;
  for (int i = 0; i < 20; ++i) {
    Label* row = Label::createWithTTF(std::to_string(i + 1), "fonts/NanumGothicBold.ttf", 20);
    row->setPosition(40, 40 * 20 - 16 - 40 * i);
    view->getContainer()->addChild(row);
    rows.push_back(row);
  }
  view->setContentSize(Size(700, 820));
  view->setContentOffset(Vec2(0, -580));
  scene_->addChild(view);
  app_.advanceFrames(2);

  auto drawn = [&](const Node* n) {
    for (const auto& d : app_.lastFrameDrawn())
      if (d.node == n) return true;
    return false;
  };
  // The window shows container y 580..816: rows 0 to 5 (784 down to 584).
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(drawn(rows[i]), i <= 5);
    EXPECT_TRUE(rows[i]->isVisible());  // left out of the frame, not hidden for good
  }
  view->setContentOffset(Vec2(0, 0));
  app_.step();
  EXPECT_FALSE(drawn(rows[0]));
  EXPECT_TRUE(drawn(rows[19]));
}

TEST_F(TableViewTest, CellsHalfOutOfTheWindowAreDrawnAtBothEnds) {
  // A horizontal row of 46 cells 147 wide in a window 700 wide, dragged to each end and
  // stopped midway: the cells cut by either edge are drawn, and the end cells sit at the ends.
  Rows rows(46, Size(147, 150));
  TableView* table = TableView::create(&rows, Size(700, 150));
  table->setDirection(ScrollView::Direction::HORIZONTAL);
  table->setDelegate(&rows);
  table->setPosition(Vec2(46, 94));
  scene_->addChild(table);
  table->reloadData();
  app_.step();
  // Each cell's label at its right end, where a cell cut by the left edge still shows.
  auto frame = [&] {
    for (TableViewCell* cell : table->getUsedCells()) cell->getChildByTag(7)->setPosition(140, 75);
    app_.step();
  };
  auto drawnCells = [&] {
    std::vector<ssize_t> out;
    for (TableViewCell* cell : table->getUsedCells())
      for (const auto& d : app_.lastFrameDrawn())
        if (d.node == cell->getChildByTag(7)) {
          out.push_back(cell->getIdx());
          break;
        }
    std::sort(out.begin(), out.end());
    return out;
  };
  frame();
  EXPECT_EQ(drawnCells(), (std::vector<ssize_t>{0, 1, 2, 3, 4}));
  table->setContentOffset(Vec2(-100, 0));  // cell 0 half out on the left
  frame();
  EXPECT_EQ(drawnCells(), (std::vector<ssize_t>{0, 1, 2, 3, 4, 5}));
  app_.touchBegan(Vec2(600, 150));
  app_.touchMoved(Vec2(500, 150));
  app_.touchMoved(Vec2(-20000, 150));
  app_.touchEnded(Vec2(-20000, 150));
  frame();
  const std::vector<ssize_t> end = drawnCells();
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back(), 45);
  EXPECT_FLOAT_EQ(worldOf(table->cellAtIndex(45)).x + 147, 46 + 700);
  EXPECT_EQ(end.front(), 45 - 4);  // 41 is cut by the left edge and still drawn
  app_.touchBegan(Vec2(100, 150));
  app_.touchMoved(Vec2(200, 150));
  app_.touchMoved(Vec2(20000, 150));
  app_.touchEnded(Vec2(20000, 150));
  frame();
  EXPECT_FLOAT_EQ(worldOf(table->cellAtIndex(0)).x, 46);
}

}  // namespace
}  // namespace engine
