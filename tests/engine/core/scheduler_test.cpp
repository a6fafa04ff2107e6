/*
 * Tests timers on nodes and on plain targets, counted in frames of the headless app, which last
 * 1/60 s unless a step is given its own length. Node timers run while the node is on stage, so the
 * tests add their nodes to the running scene first. The cases cover when timers fire, how they are
 * replaced or dropped, callbacks that change their own timer, and pausing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    app_.step();
  }
  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
};

class Ticker : public Node {
 public:
  static Ticker* create() { return createAutoreleased<Ticker>(); }
  void tick(float dt) {
    ticks.push_back(dt);
    // The frame number lets a test say exactly when a timer fired, not just how often.
    frames.push_back(Director::getInstance()->getTotalFrames());
  }
  std::vector<float> ticks;
  std::vector<unsigned long long> frames;
};

// At 1/60 s a frame, 0.1 s is 6 frames, 0.25 s is 15 and 0.5 s is 30. An interval of 0 means each
// frame. The repeat count excludes the first firing, so two repeats after a delay give three: at
// 30, 30 + 15 = 45 and 45 + 15 = 60.
TEST_F(SchedulerTest, TimersFireOnTheFramesTheirTimeCovers) {
  struct Case {
    const char* name;
    float interval;
    unsigned int repeat;
    float delay;
    int frames;
    std::vector<int> expectedFrames;  // relative to the frame before scheduling
  };
  const Case cases[] = {
      {"every 0.1 s", 0.1f, REPEAT_FOREVER, 0, 30, {6, 12, 18, 24, 30}},
      {"every frame", 0, REPEAT_FOREVER, 0, 3, {1, 2, 3}},
      {"one shot after 0.5 s", 0, 0, 0.5f, 60, {30}},
      {"one shot with no delay fires on the next frame", 0, 0, 0, 5, {1}},
      {"two repeats after a delay", 0.25f, 2, 0.5f, 120, {30, 45, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ticker* t = Ticker::create();
    scene_->addChild(t);
    // Taken before scheduling, so the first frame that can fire counts as 1 in each case, however
    // many went before.
    unsigned long long base = Director::getInstance()->getTotalFrames();
    t->schedule(&Ticker::tick, c.interval, c.repeat, c.delay);
    app_.advanceFrames(c.frames);
    std::vector<int> got;
    for (auto f : t->frames) got.push_back(static_cast<int>(f - base));
    EXPECT_EQ(got, c.expectedFrames);
    t->removeFromParent();
  }
}

TEST_F(SchedulerTest, ALongFrameFiresForEveryIntervalItCovers) {
  Ticker* t = Ticker::create();
  scene_->addChild(t);
  t->schedule(&Ticker::tick, 0.1f);
  // One frame of a full second covers ten intervals of 0.1 s, so the callback runs ten times
  // within it.
  app_.step(1.0f);
  ASSERT_EQ(t->ticks.size(), 10u);
  EXPECT_FLOAT_EQ(t->ticks[0], 0.1f);  // each firing stands for one interval
}

TEST_F(SchedulerTest, UnscheduleOneOrAllAndReplaceByKey) {
  Node* n = Node::create();
  scene_->addChild(n);
  int a = 0, b = 0, replaced = 0;
  n->schedule([&](float) { ++a; }, "a");
  n->schedule([&](float) { ++b; }, "b");
  app_.step();
  n->unschedule("a");
  EXPECT_FALSE(n->isScheduled("a"));
  app_.step();
  EXPECT_EQ(a, 1);
  // Callback b ran in both frames, a only in the one before it was unscheduled.
  EXPECT_EQ(b, 2);
  n->schedule([&](float) { ++replaced; }, "b");  // same key: the old callback is gone
  app_.step();
  EXPECT_EQ(b, 2);
  EXPECT_EQ(replaced, 1);
  n->unscheduleAllCallbacks();
  app_.step();
  EXPECT_EQ(replaced, 1);
}

TEST_F(SchedulerTest, ATimerMayUnscheduleReplaceOrRemoveItsOwnNode) {
  // Each callback changes its own timer or node while it runs; under ASan any use of a freed
  // callback or node fails the test.
  Node* n = Node::create();
  scene_->addChild(n);
  int once = 0, swaps = 0, after = 0;
  n->schedule(
      [&, n](float) {
        ++once;
        n->unschedule("self");
      },
      "self");
  n->schedule(
      [&, n](float) {
        ++swaps;
        n->schedule([&](float) { ++after; }, "swap");
      },
      "swap");
  Node* doomed = Node::create();
  scene_->addChild(doomed);
  // 0.05 s is three frames, so the node removes itself well within the ten that follow.
  doomed->scheduleOnce([doomed](float) { doomed->removeFromParent(); }, 0.05f, "die");
  app_.advanceFrames(10);
  EXPECT_EQ(once, 1);
  EXPECT_EQ(swaps, 1);
  EXPECT_EQ(after, 9);  // the replacement starts on the next frame
  // The doomed node is gone and n is left.
  EXPECT_EQ(scene_->getChildrenCount(), 1u);
}

TEST_F(SchedulerTest, TimersOfANodeOffStageArePausedAndCleanupDropsThem) {
  Node* n = Node::create();
  // The test takes n off the stage and puts it back, so it needs a reference of its own while no
  // parent holds the node.
  n->retain();
  int ticks = 0;
  n->schedule([&](float) { ++ticks; }, "t");
  app_.advanceFrames(3);
  EXPECT_EQ(ticks, 0);  // not running yet
  scene_->addChild(n);
  app_.advanceFrames(3);
  EXPECT_EQ(ticks, 3);
  n->removeFromParentAndCleanup(false);  // paused, kept
  app_.advanceFrames(3);
  EXPECT_EQ(ticks, 3);
  scene_->addChild(n);
  app_.step();
  EXPECT_EQ(ticks, 4);
  n->removeFromParent();  // cleanup: gone
  scene_->addChild(n);
  app_.step();
  EXPECT_EQ(ticks, 4);
  n->release();
}

// A target need not be a node: the scheduler uses the address of an int merely to tell owners
// apart. The five paused frames are not made up for on resuming, so one tick before and one after
// give two.
TEST_F(SchedulerTest, PauseAndResumeAPlainTarget) {
  Scheduler* s = Director::getInstance()->getScheduler();
  int owner = 0;
  int ticks = 0;
  s->schedule([&](float) { ++ticks; }, &owner, 0, false, "plain");
  app_.step();
  s->pauseTarget(&owner);
  app_.advanceFrames(5);
  s->resumeTarget(&owner);
  app_.step();
  EXPECT_EQ(ticks, 2);
  // The callback refers to local variables, so it must be dropped before the test returns.
  s->unscheduleAllForTarget(&owner);
}

}  // namespace
}  // namespace engine
