/*
 * Tests menus by sending touches through the headless app and counting two things: callbacks that
 * fired, and touches that reached a listener underneath. Together the counters tell a tap the menu
 * took from one it let pass. SetUp builds one item in a centred menu, and the tests move, disable,
 * cover or free parts of that tree. Several of them step a frame before the tap so that removing a
 * node really frees it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    // A 100 x 40 item at the menu's origin; the menu sits at the screen's centre (400, 240),
    // so the item covers x 350..450, y 220..260.
    item_ = MenuItem::create([this](Ref*) { ++fired_; });
    item_->setContentSize(Size(100, 40));
    menu_ = Menu::create(item_, nullptr);
    scene_->addChild(menu_, 1);
    // Below the menu: counts the touches that get through.
    auto* below = EventListenerTouchOneByOne::create();
    // The scene is drawn before its children, so this listener is asked after the menu and hears
    // just the touches the menu did not take. Returning false means it never claims one itself.
    below->onTouchBegan = [this](Touch*, Event*) {
      ++throughs_;
      return false;
    };
    Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(below,
                                                                                          scene_);
    app_.step();
  }

  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
  Menu* menu_ = nullptr;
  MenuItem* item_ = nullptr;
  int fired_ = 0;
  int throughs_ = 0;
};

// An item fires at most once per touch, on release, and only if the press began on it and the
// release is on it too. Whatever the path, afterwards the item must look unselected and the menu
// must be waiting for the next touch.
TEST_F(MenuTest, FiresOnReleaseInsideOnly) {
  struct Case {
    const char* name;
    std::vector<Vec2> path;  // began, moves..., ended
    int fired;
    int throughs;
  };
  // The edge point is the top-right corner of the item's area (x 350..450, y 220..260), so a hit
  // there shows that the bounds are inclusive.
  const Vec2 in(400, 240), edge(450, 260), out(500, 240), farOut(10, 10);
  const Case cases[] = {
      {"tap inside", {in, in}, 1, 0},
      {"tap on the edge counts as inside", {edge, edge}, 1, 0},
      {"press inside, release outside", {in, out}, 0, 0},
      {"press inside, wander off and come back", {in, out, farOut, in, in}, 1, 0},
      {"press outside, slide in", {out, in, in}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired_ = throughs_ = 0;
    app_.touchBegan(c.path.front());
    // Sends the points between the first and the last as moves. A two-point path sends none, so
    // "press inside, release outside" depends on the menu looking at the position of the release
    // itself.
    for (std::size_t i = 1; i + 1 < c.path.size(); ++i) app_.touchMoved(c.path[i]);
    EXPECT_EQ(fired_, 0) << "fired before the release";
    app_.touchEnded(c.path.back());
    EXPECT_EQ(fired_, c.fired);
    EXPECT_EQ(throughs_, c.throughs);
    EXPECT_FALSE(item_->isSelected());
    EXPECT_EQ(menu_->getState(), Menu::State::WAITING);
  }
}

TEST_F(MenuTest, TheHostFindsAndTapsNodesAsTheyAreOnScreen) {
  item_->setName("play");
  item_->setTag(200);
  EXPECT_EQ(app_.findByName("play"), item_);
  EXPECT_EQ(app_.findByTag(200), item_);
  EXPECT_EQ(app_.findByName("nothing"), nullptr);
  app_.tapNode(item_);
  EXPECT_EQ(fired_, 1);
  // The item now covers x -50..50 and y -20..20. Tapping the node has to follow it there, while
  // the old spot in the centre must no longer fire.
  menu_->setPosition(0, 0);  // the item moved to the bottom-left corner
  app_.tapNode(item_);
  EXPECT_EQ(fired_, 2);
  app_.tap(Vec2(400, 240));
  EXPECT_EQ(fired_, 2);
}

// The selected look goes off and on again as the finger leaves and returns within one touch. The
// cancel happens at a point inside the item, so the zero count shows that cancelling is not
// treated as a release.
TEST_F(MenuTest, SelectedLookFollowsTheFinger) {
  app_.touchBegan(Vec2(400, 240));
  EXPECT_TRUE(item_->isSelected());
  app_.touchMoved(Vec2(600, 240));
  EXPECT_FALSE(item_->isSelected());
  app_.touchMoved(Vec2(410, 245));
  EXPECT_TRUE(item_->isSelected());
  app_.touchCancelled(Vec2(410, 245));
  EXPECT_FALSE(item_->isSelected());
  EXPECT_EQ(fired_, 0);
}

// Each case switches something off, taps, switches it back on and taps again. The first tap must
// reach the listener below, the second must fire the item and leave the counter below at 1.
TEST_F(MenuTest, DisabledInvisibleOrOffStageItemsLetTheTouchThrough) {
  struct Case {
    const char* name;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  const Case cases[] = {
      {"disabled item", [this] { item_->setEnabled(false); }, [this] { item_->setEnabled(true); }},
      {"hidden item", [this] { item_->setVisible(false); }, [this] { item_->setVisible(true); }},
      {"hidden menu", [this] { menu_->setVisible(false); }, [this] { menu_->setVisible(true); }},
      {"disabled menu", [this] { menu_->setEnabled(false); }, [this] { menu_->setEnabled(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fired_ = throughs_ = 0;
    c.apply();
    app_.tap(Vec2(400, 240));
    EXPECT_EQ(fired_, 0);
    EXPECT_EQ(throughs_, 1);
    c.undo();
    app_.tap(Vec2(400, 240));
    EXPECT_EQ(fired_, 1);
    EXPECT_EQ(throughs_, 1);
  }
}

// The second item covers x 400..500 and the first x 350..450. At 420 they overlap and just the one
// drawn on top fires; at 360 only the first is under the finger.
TEST_F(MenuTest, TheTopmostOverlappingItemWins) {
  int second = 0;
  auto* over = MenuItem::create([&](Ref*) { ++second; });
  over->setContentSize(Size(100, 40));
  over->setPosition(50, 0);  // overlaps the right half of the first item, drawn above it
  menu_->addChild(over);
  app_.tap(Vec2(420, 240));
  EXPECT_EQ(second, 1);
  EXPECT_EQ(fired_, 0);
  app_.tap(Vec2(360, 240));
  EXPECT_EQ(fired_, 1);
}

TEST_F(MenuTest, ACallbackMayRemoveItsMenuOrItem) {
  item_->setCallback([this](Ref* sender) {
    ++fired_;
    static_cast<Node*>(sender)->removeFromParent();
    menu_->removeFromParent();
    static_cast<Node*>(sender)->setTag(1);  // both still alive until the call returns
    menu_->setTag(1);
  });
  app_.step();  // let the tree hold the only references
  app_.tap(Vec2(400, 240));
  EXPECT_EQ(fired_, 1);
  app_.step();
  app_.tap(Vec2(400, 240));
  EXPECT_EQ(fired_, 1);
  // The menu took the first tap; the second finds it gone and falls through to the listener below.
  EXPECT_EQ(throughs_, 1);
}

// Checks that the menu and a label item drop their pointers to nodes that are removed behind their
// backs. The release point lies within the item's old area, so a menu still tracking the item
// would fire it or touch freed memory.
TEST_F(MenuTest, ItemsRemovedWhileTrackingAreForgotten) {
  app_.step();
  app_.touchBegan(Vec2(400, 240));
  menu_->removeAllChildren();  // frees the tracked item
  app_.touchMoved(Vec2(401, 240));
  app_.touchEnded(Vec2(401, 240));
  EXPECT_EQ(fired_, 0);

  Node* caption = Node::create();
  caption->setContentSize(Size(10, 10));
  auto* label = MenuItemLabel::create(caption);
  menu_->addChild(label);
  // Once this frame has passed, the caption is held by the tree alone, so removing it below frees
  // it.
  app_.step();
  label->removeAllChildren();  // the caption goes; the item must not keep using it
  EXPECT_EQ(label->getLabel(), nullptr);
  // Nothing is expected of this tap except that it gets by without the caption.
  app_.tap(Vec2(400, 240));
}

// A label item takes its size from its caption and keeps following it. Disabling replaces the
// caption's colour, so the item has to remember the earlier one in order to bring back yellow when
// it is enabled again.
TEST_F(MenuTest, LabelItemTakesItsCaptionsSizeAndShowsTheDisabledColour) {
  Node* caption = Node::create();
  caption->setContentSize(Size(60, 20));
  caption->setColor(Color3B::YELLOW);
  int taps = 0;
  auto* label = MenuItemLabel::create(caption, [&](Ref*) { ++taps; });
  label->setPosition(0, -100);  // covers x 370..430, y 130..150
  menu_->addChild(label);
  EXPECT_EQ(label->getContentSize(), Size(60, 20));

  app_.touchBegan(Vec2(400, 140));
  EXPECT_FLOAT_EQ(label->getScale(), 1.2f);  // the pressed look
  app_.touchEnded(Vec2(400, 140));
  EXPECT_FLOAT_EQ(label->getScale(), 1.0f);
  EXPECT_EQ(taps, 1);

  label->setEnabled(false);
  EXPECT_EQ(caption->getColor(), Color3B(126, 126, 126));
  app_.tap(Vec2(400, 140));
  EXPECT_EQ(taps, 1);
  label->setEnabled(true);
  EXPECT_EQ(caption->getColor(), Color3B::YELLOW);

  // At 200 wide the item covers x 300..500, so a tap at 480 hits it, where the old area ended at
  // 430. Nobody tells the item about the change.
  caption->setContentSize(Size(200, 20));  // a longer caption widens the touch area
  app_.tap(Vec2(480, 140));
  EXPECT_EQ(taps, 2);
}

}  // namespace
}  // namespace engine
