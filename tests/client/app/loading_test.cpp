/*
 * Checks the loading overlay's dot animation, layout, hiding and touch blocking in a headless
 * host. The fixture's show() runs a scene with a main layer and puts a new overlay into it, which
 * the tests then inspect through its child nodes. The layout tests create an AppDelegate and set
 * its session offset before calling show(), and reset the director at the end of each pass so that
 * the next one starts with a fresh scene.
 */
#include "client/app/loading.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/headless/headless_app.h"
#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/scene.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"
#include "tests/client/app/fakes.h"

using namespace client;

using engine::Director;
using engine::Vec2;

namespace {

class LoadingTest : public ::testing::Test {
 protected:
  // Both tags matter: hideInRunningScene() reaches the overlay through the main layer. The step
  // comes before the overlay is added, so no animation time has passed when it is returned.
  Loading* show() {
    scene_ = engine::Scene::create();
    layer_ = engine::Layer::create();
    scene_->addChild(layer_, 0, screen::kMainLayerTag);
    Director::getInstance()->runWithScene(scene_);
    host_.step();
    Loading* overlay = Loading::create();
    layer_->addChild(overlay, 10, screen::kLoadingTag);
    return overlay;
  }
  // Lit dots carry the tags 0 to kDots - 1, and each visible one adds 1 to the sum.
  int litDots(Loading* overlay) {
    int lit = 0;
    for (int i = 0; i < Loading::kDots; ++i) lit += overlay->getChildByTag(i)->isVisible();
    return lit;
  }

  engine::headless::HeadlessApp host_;
  engine::Scene* scene_ = nullptr;
  engine::Layer* layer_ = nullptr;
};

TEST_F(LoadingTest, DotsLightOneByOneEveryFifthOfASecond) {
  Loading* overlay = show();
  EXPECT_EQ(overlay->count, 0);
  // At the start the counter and the picture disagree: count is 0 while five dots show. The first
  // step sets count to 1 and hides the other four.
  EXPECT_EQ(litDots(overlay), 5) << "all lit until the first step";
  // One round has six states, 1 to 5 and then 0 with no dot lit. Two rounds are listed to show
  // that the counter wraps.
  const int expected[] = {1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0};
  double t = 0;
  for (int lit : expected) {
    t += Loading::kStep;
    SCOPED_TRACE(t);
    host_.advanceSeconds(Loading::kStep);
    EXPECT_EQ(overlay->count, lit);
    EXPECT_EQ(litDots(overlay), lit);
    // The lit dots are always the first ones.
    for (int i = 0; i < Loading::kDots; ++i) {
      // With lit = 2, dots 0 and 1 are visible and dots 2 to 4 are hidden.
      EXPECT_EQ(overlay->getChildByTag(i)->isVisible(), i < lit) << "dot " << i;
    }
  }
}

TEST_F(LoadingTest, PicturesShiftRightByTheWideOffset) {
  struct Row {
    const char* name;
    // Half of the extra width: (852 - 800) / 2 = 26.
    int xOffset;
  } rows[] = {{"800 wide", 0}, {"852 wide", 26}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppDelegate app(std::make_unique<FakeActivity>());
    // Has to be set before show(), because the positions are checked right after creation, with no
    // frame in between.
    app.session().xOffset = row.xOffset;
    Loading* overlay = show();
    const float x = static_cast<float>(row.xOffset);
    const Vec2 dots[] = {
        {x + 340, 290}, {x + 370, 310}, {x + 400, 290}, {x + 430, 310}, {x + 460, 290}};
    for (int i = 0; i < Loading::kDots; ++i) {
      EXPECT_EQ(overlay->getChildByTag(i)->getPosition(), dots[i]);
    }
    // Every other picture sits at the panel's centre or on a dot.
    int atCentre = 0;
    // The blocker is an item inside a menu, so the search goes one level deeper than the overlay's
    // own children. The middle dot shares the x of the centre but has y 290, so it is not counted.
    for (engine::Node* child : overlay->getChildren()) {
      if (child->getPosition() == Vec2(x + 400, 240)) ++atCentre;
      for (engine::Node* grand : child->getChildren()) {
        if (grand->getPosition() == Vec2(x + 400, 240)) ++atCentre;
      }
    }
    EXPECT_EQ(atCentre, 2) << "the panel and the blocker";
    // The director outlives this pass, so its scene is dropped while the pass's AppDelegate still
    // exists.
    Director::getInstance()->reset();
  }
}

// The whole overlay in drawing order, on both design widths: the blocker's menu, the panel,
// five dim dots, then the five lit dots tagged 0-4.
TEST_F(LoadingTest, ElementsInDrawingOrder) {
  struct Element {
    const char* picture;
    float x;  // before the offset
    float y;
    int z;
    // Dim dots have no tag, so a lookup by tag finds the lit ones only.
    int tag;
  };
  // Each lit dot lies exactly over a dim one, so hiding it uncovers the dim picture. The first
  // three lit dots use loading_1.png and the last two loading_2.png.
  const Element pictures[] = {
      {"loading.png", 400, 240, 1, engine::Node::INVALID_TAG},
      {"loading_0.png", 340, 290, 1, engine::Node::INVALID_TAG},
      {"loading_0.png", 370, 310, 1, engine::Node::INVALID_TAG},
      {"loading_0.png", 400, 290, 1, engine::Node::INVALID_TAG},
      {"loading_0.png", 430, 310, 1, engine::Node::INVALID_TAG},
      {"loading_0.png", 460, 290, 1, engine::Node::INVALID_TAG},
      {"loading_1.png", 340, 290, 1, 0},
      {"loading_1.png", 370, 310, 1, 1},
      {"loading_1.png", 400, 290, 1, 2},
      {"loading_2.png", 430, 310, 1, 3},
      {"loading_2.png", 460, 290, 1, 4},
  };
  // A node that is no sprite or has no texture yields "?", so it fails the comparison instead of
  // crashing the test.
  auto pictureOf = [](engine::Node* node) -> std::string {
    auto* sprite = dynamic_cast<engine::Sprite*>(node);
    return sprite && sprite->getTexture() ? sprite->getTexture()->getName() : std::string("?");
  };
  for (int xOffset : {0, 26}) {
    SCOPED_TRACE(xOffset);
    AppDelegate app(std::make_unique<FakeActivity>());
    app.session().xOffset = xOffset;
    const float x = static_cast<float>(xOffset);
    Loading* overlay = show();
    const std::vector<engine::Node*> children = overlay->getChildren();
    // One menu plus 11 pictures makes 12. This has to be an ASSERT, since the fixed indices below
    // would run past the end of a shorter list.
    ASSERT_EQ(children.size(), 1 + std::size(pictures));

    auto* menu = dynamic_cast<engine::Menu*>(children[0]);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getLocalZOrder(), 0);
    EXPECT_EQ(menu->getPosition(), Vec2(0, 0));
    ASSERT_EQ(menu->getChildrenCount(), 1u);
    auto* blocker = dynamic_cast<engine::MenuItemSprite*>(menu->getChildren()[0]);
    ASSERT_NE(blocker, nullptr);
    EXPECT_EQ(pictureOf(blocker->getNormalImage()), "loading_bg.png");
    // Normal and selected state share one picture, so pressing the blocker shows no change.
    EXPECT_EQ(pictureOf(blocker->getSelectedImage()), "loading_bg.png");
    EXPECT_EQ(blocker->getPosition(), Vec2(x + 400, 240));

    for (size_t i = 0; i < std::size(pictures); ++i) {
      const Element& want = pictures[i];
      SCOPED_TRACE(::testing::Message() << "element " << i + 1 << " " << want.picture);
      // Child 0 is the menu, so table entry i belongs to child i + 1.
      engine::Node* node = children[i + 1];
      EXPECT_EQ(pictureOf(node), want.picture);
      EXPECT_EQ(node->getPosition(), Vec2(x + want.x, want.y));
      EXPECT_EQ(node->getLocalZOrder(), want.z);
      EXPECT_EQ(node->getTag(), want.tag);
    }
    Director::getInstance()->reset();
  }
}

TEST_F(LoadingTest, HideInRunningSceneFindsTheOverlayByTag) {
  Loading::hideInRunningScene();  // nothing running yet: nothing to hide
  Loading* overlay = show();
  Loading* elsewhere = Loading::create();
  scene_->addChild(elsewhere, 5, screen::kLoadingTag);  // not in the main layer
  Loading::hideInRunningScene();
  host_.step();
  // The overlay is hidden, not removed: it is still read here, a step after the call.
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(elsewhere->isVisible());
}

TEST_F(LoadingTest, SwallowsTouches) {
  int behind = 0;
  Loading* overlay = show();
  (void)overlay;
  auto* listener = engine::EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [&](engine::Touch*, engine::Event*) {
    ++behind;
    return true;
  };
  // The listener ranks with layer_, the overlay's parent, so the overlay in front of it is offered
  // the touch first. The count stays at 0 only if the overlay swallows the touch.
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                        layer_);
  host_.tap(Vec2(400, 240));
  host_.step();
  EXPECT_EQ(behind, 0);
}

}  // namespace
