/*
 * Checks when the director switches scenes and which lifecycle hooks it calls, then how it fits
 * the design area into a window and runs queued functions and frame pollers. RecordingScene
 * appends each hook to the list behind g_hooks, which the fixture points at its own vector for the
 * length of a test. A test requests a change, steps the app and compares the hooks gathered since
 * the last takeHooks(). That call empties the list, so each comparison covers only the changes
 * since the one before.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

// Null outside SetUp and TearDown. Hooks called while the fixture's app is being destroyed, after
// TearDown, are therefore dropped.
std::vector<std::string>* g_hooks = nullptr;

// Records its lifecycle hooks into the shared list as "<name>.<hook>".
class RecordingScene : public Scene {
 public:
  static RecordingScene* create(const std::string& name) {
    auto* s = createAutoreleased<RecordingScene>();
    s->setName(name);
    return s;
  }
  // The entering hooks are noted after the base class has done its part and the leaving hooks
  // before it.
  void onEnter() override {
    Scene::onEnter();
    note("enter");
  }
  void onEnterTransitionDidFinish() override {
    Scene::onEnterTransitionDidFinish();
    note("entered");
  }
  void onExitTransitionDidStart() override {
    note("exiting");
    Scene::onExitTransitionDidStart();
  }
  void onExit() override {
    note("exit");
    Scene::onExit();
  }
  void cleanup() override {
    note("cleanup");
    Scene::cleanup();
  }

 private:
  void note(const char* hook) {
    if (g_hooks) g_hooks->push_back(getName() + "." + hook);
  }
};

class DirectorTest : public ::testing::Test {
 protected:
  void SetUp() override { g_hooks = &hooks_; }
  void TearDown() override { g_hooks = nullptr; }

  // Lists the stack from the bottom up: index 0 is the root scene and the last entry is the top.
  std::vector<std::string> stackNames() const {
    std::vector<std::string> names;
    Director* d = Director::getInstance();
    for (std::size_t i = 0; i < d->getSceneStackSize(); ++i)
      names.push_back(d->getSceneAt(i)->getName());
    return names;
  }
  std::vector<std::string> takeHooks() {
    std::vector<std::string> h;
    h.swap(hooks_);
    return h;
  }

  // Declared before app_, so it is destroyed after it.
  std::vector<std::string> hooks_;
  headless::HeadlessApp app_;
  // Initialised after app_, because members are set up in the order of their declaration.
  Director* director_ = Director::getInstance();
};

using Hooks = std::vector<std::string>;

TEST_F(DirectorTest, PushPopReplaceKeepTheStackAndCallHooksInOrder) {
  director_->runWithScene(RecordingScene::create("main"));
  EXPECT_EQ(director_->getRunningScene(), nullptr);  // takes effect at the safe point
  app_.step();
  EXPECT_EQ(director_->getRunningScene()->getName(), "main");
  EXPECT_EQ(takeHooks(), (Hooks{"main.enter", "main.entered"}));

  auto* shop = RecordingScene::create("shop");
  director_->pushScene(shop);
  {
    // The second push has to be refused with exactly one log line, even though the first one has
    // not taken effect on the running scene yet. The stack check below shows that no second entry
    // was left behind.
    LogCapture refused;
    director_->pushScene(shop);  // one scene cannot sit on the stack twice
    EXPECT_EQ(refused.lines().size(), 1u);
  }
  app_.step();
  EXPECT_EQ(stackNames(), (Hooks{"main", "shop"}));
  // A pushed-over scene exits but gets no cleanup, since it stays on the stack and will enter
  // again.
  EXPECT_EQ(takeHooks(), (Hooks{"main.exiting", "main.exit", "shop.enter", "shop.entered"}));

  // A replaced scene leaves the stack for good, so unlike main under the push it also gets
  // cleanup, and that comes before the new scene enters.
  director_->replaceScene(RecordingScene::create("rooms"));
  app_.step();
  EXPECT_EQ(stackNames(), (Hooks{"main", "rooms"}));
  EXPECT_EQ(takeHooks(),
            (Hooks{"shop.exiting", "shop.exit", "shop.cleanup", "rooms.enter", "rooms.entered"}));

  director_->popScene();
  app_.step();
  EXPECT_EQ(stackNames(), (Hooks{"main"}));
  EXPECT_EQ(takeHooks(),
            (Hooks{"rooms.exiting", "rooms.exit", "rooms.cleanup", "main.enter", "main.entered"}));
  // main is still on the stack; only popping the last scene ends the director.
  EXPECT_FALSE(director_->hasEnded());
}

TEST_F(DirectorTest, PopToRootThenPushInOneFrame) {
  // The join path: pop to the main board and push the table before the frame ends.
  director_->runWithScene(RecordingScene::create("main"));
  app_.step();
  director_->pushScene(RecordingScene::create("channels"));
  app_.step();
  director_->replaceScene(RecordingScene::create("rooms"));
  app_.step();
  director_->pushScene(RecordingScene::create("profile"));
  app_.step();
  EXPECT_EQ(stackNames(), (Hooks{"main", "rooms", "profile"}));
  // Drops the hooks of the set-up so that the comparison below sees only the pop and the push.
  takeHooks();

  director_->popToRootScene();
  director_->pushScene(RecordingScene::create("table"));
  // The calls change the stack at once, while the running scene follows in the next step. That is
  // why main, on top for a moment between the two calls, gets no hooks.
  EXPECT_EQ(stackNames(), (Hooks{"main", "table"}));
  app_.step();
  EXPECT_EQ(director_->getRunningScene()->getName(), "table");
  // rooms was under profile (already exited) and is cleaned at once; main never re-enters.
  EXPECT_EQ(takeHooks(), (Hooks{"rooms.cleanup", "profile.exiting", "profile.exit",
                                "profile.cleanup", "table.enter", "table.entered"}));
}

TEST_F(DirectorTest, PoppingTheLastSceneEndsAndEndTakesEverythingDown) {
  director_->runWithScene(RecordingScene::create("only"));
  app_.step();
  takeHooks();
  director_->popScene();
  // The ending is known as soon as the stack is empty, but the scene is taken down only in the
  // next step.
  EXPECT_TRUE(director_->hasEnded());
  app_.step();
  EXPECT_EQ(director_->getRunningScene(), nullptr);
  EXPECT_EQ(takeHooks(), (Hooks{"only.exiting", "only.exit", "only.cleanup"}));
}

TEST_F(DirectorTest, ASceneMayReplaceItselfFromItsOwnTouchHandler) {
  auto* intro = RecordingScene::create("intro");
  auto* listener = EventListenerTouchOneByOne::create();
  listener->onTouchBegan = [](Touch*, Event*) {
    Director::getInstance()->replaceScene(RecordingScene::create("next"));
    // Claims the touch, so its end would come to this listener if intro were still there.
    return true;
  };
  listener->onTouchEnded = [](Touch*, Event*) {};
  director_->getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener, intro);
  director_->runWithScene(intro);
  app_.step();
  takeHooks();
  app_.touchBegan(Vec2(10, 10));
  // The change happened at the end of the touch, before any frame.
  EXPECT_EQ(director_->getRunningScene()->getName(), "next");
  app_.touchEnded(Vec2(10, 10));  // the old scene's listener is no longer asked
  app_.step();
  // The step after the touch must not repeat the change: every hook appears once, with intro fully
  // down before next enters.
  EXPECT_EQ(takeHooks(),
            (Hooks{"intro.exiting", "intro.exit", "intro.cleanup", "next.enter", "next.entered"}));
}

TEST_F(DirectorTest, AnExitingSceneIsStillTheRunningOne) {
  // Exit handlers find their own scene running (to take their dialogs off it, say).
  class Checking : public Scene {
   public:
    void onExit() override {
      runningDuringExit = Director::getInstance()->getRunningScene();
      Scene::onExit();
    }
    Scene* runningDuringExit = nullptr;
  };
  auto* first = new Checking();
  first->init();
  first->autorelease();
  // Keeps the scene alive after the director has let go of it, so that its field can still be read
  // below.
  RefPtr<Checking> keep(first);
  director_->runWithScene(first);
  app_.step();
  director_->replaceScene(Scene::create());
  app_.step();
  EXPECT_EQ(first->runningDuringExit, first);
  // The change did go through, so the check above is about the time of the exit and not about a
  // replacement that failed.
  EXPECT_NE(director_->getRunningScene(), first);
}

// SHOW_ALL uses the smaller of the two window-to-design ratios for both axes and centres the
// result. For 1280x720 and 852x480 the ratios are about 1.502 and 1.5, so the scale is 1.5, the
// width 852 x 1.5 = 1278, and (1280 - 1278) / 2 = 1 pixel is left on each side.
TEST_F(DirectorTest, ShowAllDesignResolution) {
  struct Case {
    Size frame;
    Size design;
    float scale;
    Rect viewport;
  };
  const Case cases[] = {
      {{800, 480}, {800, 480}, 1, {0, 0, 800, 480}},
      {{1280, 720}, {852, 480}, 1.5f, {1, 0, 1278, 720}},          // wide: bars of one pixel
      {{1024, 768}, {800, 480}, 1.28f, {0, 76.8f, 1024, 614.4f}},  // letterboxed top and bottom
      {{2400, 1080}, {852, 480}, 2.25f, {241.5f, 0, 1917, 1080}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.frame.width) + "x" + std::to_string(c.frame.height));
    director_->setFrameSize(c.frame);
    director_->setDesignResolutionSize(c.design.width, c.design.height, ResolutionPolicy::SHOW_ALL);
    EXPECT_FLOAT_EQ(director_->getScaleX(), c.scale);
    EXPECT_FLOAT_EQ(director_->getScaleY(), c.scale);
    EXPECT_EQ(director_->getWinSize(), c.design);
    // Nothing of the design is cut off under this policy, so the visible area is the whole design
    // with its origin at zero.
    EXPECT_EQ(director_->getVisibleSize(), c.design);
    EXPECT_EQ(director_->getVisibleOrigin(), Vec2::ZERO);
    Rect v = director_->getViewportRect();
    EXPECT_NEAR(v.origin.x, c.viewport.origin.x, 1e-3);
    EXPECT_NEAR(v.origin.y, c.viewport.origin.y, 1e-3);
    EXPECT_NEAR(v.size.width, c.viewport.size.width, 1e-3);
    EXPECT_NEAR(v.size.height, c.viewport.size.height, 1e-3);
    // The window's top-left pixel of the design area is the design's top-left corner.
    Vec2 topLeft = director_->convertFrameToDesign(v.origin);
    // Window coordinates grow downwards and design coordinates upwards, so the viewport's origin
    // maps to y = the design height, not 0.
    EXPECT_TRUE(topLeft.fuzzyEquals(Vec2(0, c.design.height), 1e-3f));
  }
}

TEST_F(DirectorTest, HandOverQueueRunsOnTheNextFrameInOrder) {
  std::vector<int> ran;
  std::atomic<int> done{0};
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i)
      director_->performFunctionInMainThread([&ran, i] { ran.push_back(i); });
    done = 1;
  });
  // The worker has finished before ran is read, so the empty list shows that the functions were
  // only queued. They then run inside step(), on the test's own thread, and ran needs no lock.
  worker.join();
  EXPECT_TRUE(ran.empty());
  app_.step();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
}

TEST_F(DirectorTest, FramePollersRunEachFrameAndMayRemoveThemselves) {
  int a = 0, b = 0;
  // Removes itself while it is being called, on the second frame, so a stays at 2 through frames 3
  // and 4.
  director_->addFramePoller("a", [&] {
    if (++a == 2) Director::getInstance()->removeFramePoller("a");
  });
  director_->addFramePoller("b", [&] {
    // The replacement under the same name must wait for the next frame: 1 on frame 1, then 10 on
    // each of frames 2, 3 and 4, which makes 31. If it also ran in the frame that added it, b
    // would reach 41.
    ++b;
    Director::getInstance()->removeFramePoller("b");
    Director::getInstance()->addFramePoller("b", [&] { b += 10; });
  });
  app_.advanceFrames(4);
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 1 + 30);
}

TEST_F(DirectorTest, StoppedAnimationRunsNothing) {
  Scene* s = Scene::create();
  director_->runWithScene(s);
  app_.step();
  int ticks = 0;
  s->schedule([&](float) { ++ticks; }, "t");
  // Frames advanced while stopped do not reach the scheduler, and they are not made up later: the
  // first step after startAnimation() gives one tick, not six.
  director_->stopAnimation();
  app_.advanceFrames(5);
  EXPECT_EQ(ticks, 0);
  director_->startAnimation();
  app_.step();
  EXPECT_EQ(ticks, 1);
}

}  // namespace
}  // namespace engine
