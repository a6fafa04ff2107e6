/*
 * Steps a headless app frame by frame and checks where engine actions leave their nodes and on
 * which frame they finish. The fixture puts one node on a running scene. A test then hands actions
 * to a node with runAction and advances the app, because values move only while a frame runs.
 * Frames last 1/60 s, so a duration in seconds times 60 gives the frame on which an action must
 * end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

class ActionTest : public ::testing::Test {
 protected:
  // runWithScene only requests the scene, so a step is needed before node_ is running. Without
  // that, its actions would wait and every frame count in the tests would be off.
  void SetUp() override {
    scene_ = Scene::create();
    node_ = Node::create();
    scene_->addChild(node_);
    Director::getInstance()->runWithScene(scene_);
    app_.step();  // the scene enters at the end of the first frame
    ASSERT_TRUE(node_->isRunning());
  }

  // Constructed with the fixture, so the app exists before SetUp creates the first scene.
  headless::HeadlessApp app_;
  // Neither pointer owns its object: the director holds the scene, and the scene holds node_ as
  // its child.
  Scene* scene_ = nullptr;
  Node* node_ = nullptr;
};

// Interval actions must end exactly on their target, and the next part of a sequence must start
// with no frame lost between them. The second move starts at 0.75 s, so frame 46 is 1/15 of its
// way: 30 - 30/15 = 28.
TEST_F(ActionTest, SequenceLandsOnExactValuesOnExactFrames) {
  std::vector<unsigned long long> calledOnFrame;
  node_->setPosition(0, 0);
  node_->runAction(
      Sequence::create(MoveTo::create(0.5f, Vec2(30, 60)),
                       CallFunc::create([&] { calledOnFrame.push_back(app_.frames()); }),
                       DelayTime::create(0.25f), MoveBy::create(0.25f, Vec2(-30, 0)),
                       CallFunc::create([&] { calledOnFrame.push_back(app_.frames()); }), nullptr));
  const unsigned long long start = app_.frames();
  // Nothing moves inside runAction.
  EXPECT_EQ(node_->getPosition(), Vec2(0, 0));

  struct Check {
    int frame;
    Vec2 position;
  };
  // Frames are counted from runAction. The neighbouring pairs 29/30 and 45/46 pin each boundary to
  // a single frame.
  const Check checks[] = {
      {1, {1, 2}},                     // 1/30 of the way after one frame of 1/60 s
      {15, {15, 30}},                  // half way
      {29, {29, 58}}, {30, {30, 60}},  // the move ends exactly at 0.5 s
      {31, {30, 60}},                  // the delay holds
      {45, {30, 60}},                  // the delay ends at 0.75 s
      {46, {28, 60}},                  // the second move
      {60, {0, 60}},                   // ends at 1.0 s
  };
  int frame = 0;
  for (const Check& c : checks) {
    SCOPED_TRACE("frame " + std::to_string(c.frame));
    // The table holds absolute frames, so only the difference is advanced, for example 14 frames
    // to get from 1 to 15.
    app_.advanceFrames(c.frame - frame);
    frame = c.frame;
    EXPECT_TRUE(node_->getPosition().fuzzyEquals(c.position, 1e-3f))
        << node_->getPosition().x << "," << node_->getPosition().y;
  }
  // A CallFunc takes no time of its own: it runs in the frame that ends the action before it, here
  // at 0.5 s and 1.0 s.
  EXPECT_EQ(calledOnFrame, (std::vector<unsigned long long>{start + 30, start + 60}));
  EXPECT_EQ(node_->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, InstantAndZeroTimeActionsRunOnTheNextStepNotInsideRunAction) {
  int calls = 0;
  node_->runAction(CallFunc::create([&] { ++calls; }));
  node_->runAction(MoveTo::create(0, Vec2(5, 5)));
  node_->runAction(Sequence::create(Hide::create(), CallFunc::create([&] { ++calls; }), nullptr));
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(node_->isVisible());
  EXPECT_EQ(node_->getPosition(), Vec2(0, 0));
  app_.step();
  // One call comes from the single CallFunc and one from the CallFunc behind Hide, so a chain of
  // instant actions finishes within one step.
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(node_->isVisible());
  EXPECT_EQ(node_->getPosition(), Vec2(5, 5));
  EXPECT_EQ(node_->getNumberOfRunningActions(), 0u);
}

// Frame 30 is exactly half of the blink and already counts as shown. Frame 60 ends the first round
// still shown, so the next hiding falls on frame 61.
TEST_F(ActionTest, RepeatForeverBlinkTogglesOncePerSecond) {
  node_->runAction(RepeatForever::create(Blink::create(1.0f, 1)));
  // Per frame of a second: hidden in the first half of each second, shown in the second half.
  std::vector<int> changes;  // frames at which visibility changed
  bool last = node_->isVisible();
  for (int f = 1; f <= 180; ++f) {
    app_.step();
    if (node_->isVisible() != last) {
      changes.push_back(f);
      last = node_->isVisible();
    }
  }
  EXPECT_EQ(changes, (std::vector<int>{1, 30, 61, 90, 121, 150}));
  EXPECT_EQ(node_->getNumberOfRunningActions(), 1u);
}

TEST_F(ActionTest, ContainersAndTransformsReachTheirEndValues) {
  struct Case {
    const char* name;
    std::function<Action*()> make;
    // The duration in frames, such as 3 x 0.25 s = 45. The action must still be running one frame
    // before this and be gone on it.
    int frames;
    std::function<void(Node*)> check;
  };
  const std::vector<Case> cases = {
      {"spawn ends with its longest action",
       [] {
         // The scaling is done at frame 30, but the spawn counts as one running action until the
         // rotation ends at frame 60.
         return Spawn::create(ScaleTo::create(0.5f, 2.0f), RotateBy::create(1.0f, 90), nullptr);
       },
       60,
       [](Node* n) {
         EXPECT_FLOAT_EQ(n->getScale(), 2.0f);
         EXPECT_FLOAT_EQ(n->getRotation(), 90);
       }},
      {"repeat runs its action the given times",
       [] { return Repeat::create(MoveBy::create(0.25f, Vec2(10, 0)), 3); }, 45,
       [](Node* n) { EXPECT_NEAR(n->getPositionX(), 30, 1e-3); }},
      {"rotate-to turns the short way and ends on the angle asked for",
       [] {
         return Sequence::create(RotateTo::create(0.5f, 350), CallFuncN::create([](Node* n) {
                                   // Half way from 350 to 20 is 5, through 0.
                                   n->runAction(RotateTo::create(0.5f, 20));
                                 }),
                                 nullptr);
       },
       30,
       [](Node* n) {
         // The call-back ran in this same frame. Its new rotation is already counted but has not
         // moved yet, and the finished sequence is no longer counted.
         EXPECT_FLOAT_EQ(n->getRotation(), 350);
         EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
         // Calls the main loop with its own time step: 0.25 s is half of the second rotation.
         Director::getInstance()->mainLoop(0.25f);
         // The short way from 350 to 20 is +30, so half way reads 365, not wrapped to 5. The last
         // step then sets the requested 20 instead of leaving 380.
         EXPECT_NEAR(n->getRotation(), 365, 1e-3);
         Director::getInstance()->mainLoop(0.25f);
         EXPECT_FLOAT_EQ(n->getRotation(), 20);
       }},
      {"fade out reaches 0", [] { return FadeOut::create(0.5f); }, 30,
       [](Node* n) { EXPECT_EQ(n->getOpacity(), 0); }},
      {"fade to then fade in",
       [] { return Sequence::create(FadeTo::create(0.1f, 100), FadeIn::create(0.1f), nullptr); },
       12, [](Node* n) { EXPECT_EQ(n->getOpacity(), 255); }},
      {"scale-by multiplies the scale",
       [] { return Sequence::create(ScaleTo::create(0, 2, 3), ScaleBy::create(0.5f, 2), nullptr); },
       30,
       [](Node* n) {
         // ScaleBy has to read its starting scale when its turn comes, after the zero-time
         // ScaleTo: 2 x 2 = 4 and 3 x 2 = 6. Reading it when the sequence starts would give 2 for
         // both.
         EXPECT_FLOAT_EQ(n->getScaleX(), 4);
         EXPECT_FLOAT_EQ(n->getScaleY(), 6);
       }},
      {"blink three times in half a second restores visibility",
       [] { return Blink::create(0.5f, 3); }, 30, [](Node* n) { EXPECT_TRUE(n->isVisible()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node* n = Node::create();
    scene_->addChild(n);
    // The action is made only now, right before the node takes it.
    n->runAction(c.make());
    app_.advanceFrames(c.frames - 1);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u) << "finished a frame early";
    app_.step();
    c.check(n);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
    n->removeFromParent();
  }
}

TEST_F(ActionTest, ActionsOfANodeThatIsNotRunningWaitUntilItEnters) {
  Node* offstage = Node::create();
  // Without a parent nothing else holds this autoreleased node over the coming frames, so the test
  // keeps its own reference until the scene has had it.
  offstage->retain();
  offstage->runAction(MoveTo::create(0.1f, Vec2(10, 0)));
  app_.advanceFrames(10);
  EXPECT_EQ(offstage->getPosition(), Vec2(0, 0));
  scene_->addChild(offstage);
  // 0.1 s is 6 frames, counted from entering the scene; the 10 frames spent outside it do not
  // count.
  app_.advanceFrames(6);
  EXPECT_NEAR(offstage->getPositionX(), 10, 1e-3);
  offstage->release();
}

TEST_F(ActionTest, StopByTagAndStopAll) {
  Action* move = MoveBy::create(1, Vec2(60, 0));
  move->setTag(7);
  node_->runAction(move);
  node_->runAction(RotateBy::create(1, 60));
  EXPECT_EQ(node_->getActionByTag(7), move);
  app_.advanceFrames(30);
  // Half of the one-second move is done, so x must stay at 30 while the untagged rotation goes on
  // to its full 60.
  node_->stopActionByTag(7);
  EXPECT_EQ(node_->getActionByTag(7), nullptr);
  app_.advanceFrames(30);
  EXPECT_NEAR(node_->getPositionX(), 30, 1e-3);
  EXPECT_NEAR(node_->getRotation(), 60, 1e-3);
  // This action never ends by itself, so the count of 0 below can only come from stopAllActions.
  node_->runAction(RepeatForever::create(RotateBy::create(1, 10)));
  node_->stopAllActions();
  EXPECT_EQ(node_->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, RemovingTheTargetFromItsOwnCallbackIsSafe) {
  // The sequence goes on after the call-back that removes (and frees) its node; nothing after
  // it may run and nothing may touch freed memory.
  int after = 0;
  Node* doomed = Node::create();
  scene_->addChild(doomed);
  doomed->runAction(Sequence::create(DelayTime::create(0.1f), CallFuncN::create([](Node* n) {
                                       n->removeFromParent();
                                       n->setTag(1);  // still alive until the call returns
                                     }),
                                     CallFunc::create([&] { ++after; }), nullptr));
  Node* selfRemoving = Node::create();
  scene_->addChild(selfRemoving);
  // The same rule for the built-in removal: RemoveSelf ends its own sequence, and the CallFunc
  // behind it must not run.
  selfRemoving->runAction(Sequence::create(MoveBy::create(0.1f, Vec2(1, 1)), RemoveSelf::create(),
                                           CallFunc::create([&] { ++after; }), nullptr));
  // Both removals are due at frame 6; the four frames after it would expose a call-back that still
  // runs late.
  app_.advanceFrames(10);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(scene_->getChildrenCount(), 1u);  // only node_ is left
}

}  // namespace
}  // namespace engine
