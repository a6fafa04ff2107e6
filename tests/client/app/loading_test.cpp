#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/loading.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/headless/headless_app.h"
#include "engine/layer.h"
#include "engine/scene.h"
#include "tests/client/app/fakes.h"

using engine::Director;
using engine::Vec2;

namespace {

class LoadingTest : public ::testing::Test {
 protected:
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
  EXPECT_EQ(litDots(overlay), 5) << "all lit until the first step";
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
      EXPECT_EQ(overlay->getChildByTag(i)->isVisible(), i < lit) << "dot " << i;
    }
  }
}

TEST_F(LoadingTest, PicturesShiftRightByTheWideOffset) {
  struct Row {
    const char* name;
    int xOffset;
  } rows[] = {{"800 wide", 0}, {"852 wide", 26}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AppDelegate app(std::make_unique<FakeActivity>());
    app.xOffset = row.xOffset;
    Loading* overlay = show();
    const float x = static_cast<float>(row.xOffset);
    const Vec2 dots[] = {{x + 340, 290}, {x + 370, 310}, {x + 400, 290}, {x + 430, 310},
                         {x + 460, 290}};
    for (int i = 0; i < Loading::kDots; ++i) {
      EXPECT_EQ(overlay->getChildByTag(i)->getPosition(), dots[i]);
    }
    // Every other picture sits at the panel's centre or on a dot.
    int atCentre = 0;
    for (engine::Node* child : overlay->getChildren()) {
      if (child->getPosition() == Vec2(x + 400, 240)) ++atCentre;
      for (engine::Node* grand : child->getChildren()) {
        if (grand->getPosition() == Vec2(x + 400, 240)) ++atCentre;
      }
    }
    EXPECT_EQ(atCentre, 2) << "the panel and the blocker";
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
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener,
                                                                                        layer_);
  host_.tap(Vec2(400, 240));
  host_.step();
  EXPECT_EQ(behind, 0);
}

}  // namespace
