/*
 * Tests the dispatcher's delivery of touches, keys and custom events: who is asked first, who
 * keeps receiving a touch, and what happens when callbacks unregister listeners or free nodes.
 * Input goes in through the headless app and travels through the director's dispatcher to the
 * callbacks, which write down what they received. SetUp steps one frame after handing over the
 * scene, so the scene is in place before a test registers listeners on it. Tests that tap several
 * times empty the shared log between checks, so each comparison covers just the latest input.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

class EventTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    app_.step();
  }

  // A node covering the screen whose listener logs "<name>.began" etc. and claims when asked.
  EventListenerTouchOneByOne* listen(Node* node, const std::string& name, bool claim,
                                     bool swallow) {
    // The name is captured by value because the listener outlives this call, while the caller's
    // string may be a temporary.
    auto* l = EventListenerTouchOneByOne::create();
    l->setSwallowTouches(swallow);
    l->onTouchBegan = [this, name, claim](Touch*, Event*) {
      log_.push_back(name + ".began");
      // The result of onTouchBegan is the claim: a listener that returns false gets no moved,
      // ended or cancelled for that touch.
      return claim;
    };
    l->onTouchMoved = [this, name](Touch*, Event*) { log_.push_back(name + ".moved"); };
    l->onTouchEnded = [this, name](Touch*, Event*) { log_.push_back(name + ".ended"); };
    l->onTouchCancelled = [this, name](Touch*, Event*) { log_.push_back(name + ".cancelled"); };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, node);
    return l;
  }
  // The node gets no content size, yet its listeners are still asked about touches: the dispatcher
  // does no hit testing, so a callback that cares about position has to check it itself.
  Node* child(Node* parent, int z) {
    Node* n = Node::create();
    parent->addChild(n, z);
    return n;
  }
  EventDispatcher* dispatcher() { return Director::getInstance()->getEventDispatcher(); }
  std::vector<std::string> take() {
    std::vector<std::string> l;
    // Swapping with an empty vector hands over the entries and clears the log in one step, so the
    // next check starts from nothing.
    l.swap(log_);
    return l;
  }

  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
  std::vector<std::string> log_;
};

using Log = std::vector<std::string>;

// Listeners are registered in an order that matches neither the expected log nor its reverse, so
// the result has to come from the tree. Nobody claims, which lets the tap travel down through all
// five nodes. Read from the top, the order is z 5 (later arrival first), then the child at z -1
// under its parent, then z 3 and z 1.
TEST_F(EventTest, TouchesGoToWhatIsDrawnOnTopFirst) {
  Node* low = child(scene_, 1);
  Node* high = child(scene_, 5);
  Node* middle = child(scene_, 3);
  Node* highChild = child(high, -1);    // drawn before its parent, so asked after it
  Node* sameZLater = child(scene_, 5);  // same z, arrived later: on top of `high`
  listen(low, "low", false, false);
  listen(high, "high", false, false);
  listen(middle, "middle", false, false);
  listen(highChild, "highChild", false, false);
  listen(sameZLater, "later", false, false);
  app_.tap(Vec2(1, 1));
  EXPECT_EQ(take(),
            (Log{"later.began", "high.began", "highChild.began", "middle.began", "low.began"}));

  // A new z moves a node; invisible nodes and their subtrees are not asked.
  low->setLocalZOrder(10);
  // Hiding this node also silences highChild, so five entries shrink to three. With z 10 the
  // former bottom node now comes before the remaining one at z 5.
  high->setVisible(false);
  app_.tap(Vec2(1, 1));
  EXPECT_EQ(take(), (Log{"low.began", "later.began", "middle.began"}));
}

// Runs one touch of began, moved and ended through two stacked nodes and compares the complete
// log. Claiming decides whether a listener hears the rest of the touch; swallowing matters only
// together with a claim, and then keeps the touch from listeners further down.
TEST_F(EventTest, ClaimingAndSwallowing) {
  Node* bottom = child(scene_, 0);
  Node* top = child(scene_, 1);
  struct Case {
    const char* name;
    bool topClaims;
    bool topSwallows;
    Log expected;
  };
  const Case cases[] = {
      {"a swallowing claim stops the touch there",
       true,
       true,
       {"top.began", "top.moved", "top.ended"}},
      {"a claim without swallowing lets others claim too",
       true,
       false,
       {"top.began", "bottom.began", "top.moved", "bottom.moved", "top.ended", "bottom.ended"}},
      {"declining passes the touch on, swallowing or not",
       false,
       true,
       {"top.began", "bottom.began", "bottom.moved", "bottom.ended"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The nodes are shared by the cases but their listeners are not. Without this, listeners from
    // an earlier case would still be asked and would add entries to the log.
    dispatcher()->removeAllEventListeners();
    // The bottom listener claims whenever it is asked, so its entries show whether the touch got
    // past the top one.
    listen(bottom, "bottom", true, false);
    listen(top, "top", c.topClaims, c.topSwallows);
    app_.touchBegan(Vec2(1, 1));
    app_.touchMoved(Vec2(2, 2));
    app_.touchEnded(Vec2(2, 2));
    EXPECT_EQ(take(), c.expected);
  }
}

// Negative fixed priorities are asked before the scene graph and positive ones after it, lower
// numbers first within each group. They are registered out of order, so registration order cannot
// produce the expected log, and each returns false so that the tap reaches the last one.
TEST_F(EventTest, FixedPrioritiesSurroundTheSceneGraph) {
  Node* n = child(scene_, 0);
  listen(n, "graph", false, false);
  auto fixed = [this](const std::string& name, int priority) {
    auto* l = EventListenerTouchOneByOne::create();
    l->onTouchBegan = [this, name](Touch*, Event*) {
      log_.push_back(name);
      return false;
    };
    dispatcher()->addEventListenerWithFixedPriority(l, priority);
  };
  fixed("plus2", 2);
  fixed("minus1", -1);
  fixed("plus1", 1);
  fixed("minus5", -5);
  app_.tap(Vec2(0, 0));
  EXPECT_EQ(take(), (Log{"minus5", "minus1", "graph.began", "plus1", "plus2"}));
}

// Two moves are needed to tell the start from the previous point, because after the first move
// both would be (10, 20). After the second, the start is still (10, 20), the previous point is
// (15, 25), and the delta is (18 - 15, 21 - 25) = (3, -4).
TEST_F(EventTest, TouchCarriesStartPreviousAndDelta) {
  Node* n = child(scene_, 0);
  Vec2 start, previous, delta;
  auto* l = EventListenerTouchOneByOne::create();
  // Without this claim onTouchMoved would not run and the three vectors would stay unset.
  l->onTouchBegan = [](Touch*, Event*) { return true; };
  l->onTouchMoved = [&](Touch* t, Event*) {
    start = t->getStartLocation();
    previous = t->getPreviousLocation();
    delta = t->getDelta();
  };
  dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
  app_.touchBegan(Vec2(10, 20));
  app_.touchMoved(Vec2(15, 25));
  app_.touchMoved(Vec2(18, 21));
  app_.touchEnded(Vec2(18, 21));
  EXPECT_EQ(start, Vec2(10, 20));
  EXPECT_EQ(previous, Vec2(15, 25));
  EXPECT_EQ(delta, Vec2(3, -4));
}

TEST_F(EventTest, RemovingListenersOrNodesDuringDispatchIsSafe) {
  // Under ASan: each callback frees something the dispatch still holds in its list.
  Node* top = child(scene_, 2);
  Node* middle = child(scene_, 1);
  Node* bottom = child(scene_, 0);
  // Declared before the top listener because that callback captures the variable by reference. It
  // is filled in further down, and must be by the time of the first tap, when the callback reads
  // it.
  EventListenerTouchOneByOne* middleListener = nullptr;
  auto* topListener = EventListenerTouchOneByOne::create();
  topListener->onTouchBegan = [&, top](Touch*, Event*) {
    log_.push_back("top.began");
    dispatcher()->removeEventListener(middleListener);  // a later listener: skipped
    top->removeFromParent();                            // its own node: freed after the call
    top->setTag(1);                                     // still alive here
    return false;
  };
  dispatcher()->addEventListenerWithSceneGraphPriority(topListener, top);
  // This listener would log and claim if it were asked, so the absence of "middle.began" shows
  // that a listener removed during dispatch is skipped although its turn had not yet come.
  middleListener = listen(middle, "middle", true, false);
  auto* bottomListener = EventListenerTouchOneByOne::create();
  bottomListener->onTouchBegan = [&](Touch*, Event*) {
    log_.push_back("bottom.began");
    return true;
  };
  // The pointer is captured by value: the callback needs its own copy of the local variable to
  // name the listener it belongs to.
  bottomListener->onTouchEnded = [&, bottomListener](Touch*, Event*) {
    log_.push_back("bottom.ended");
    dispatcher()->removeEventListener(bottomListener);  // itself, from its own callback
  };
  dispatcher()->addEventListenerWithSceneGraphPriority(bottomListener, bottom);
  app_.step();  // drain the pool: from here the tree holds the only references
  app_.tap(Vec2(0, 0));
  EXPECT_EQ(take(), (Log{"top.began", "bottom.began", "bottom.ended"}));
  app_.step();
  app_.tap(Vec2(0, 0));
  // Nobody is left to answer the second tap: the top listener went with its node, the middle one
  // was removed by the top one, and the bottom one removed itself when the first touch ended.
  EXPECT_EQ(take(), Log{});
}

// Custom events are matched by name and delivered before dispatchCustomEvent returns, which is why
// the results can be checked without stepping a frame. Listeners of one name run in the order they
// were added.
TEST_F(EventTest, CustomEventsBySynchronousName) {
  std::vector<std::string> got;
  EventListenerCustom* first =
      dispatcher()->addCustomEventListener("hit_card", [&](EventCustom* e) {
        got.push_back(std::string("first:") + static_cast<const char*>(e->getUserData()));
      });
  dispatcher()->addCustomEventListener("hit_card", [&](EventCustom* e) {
    got.push_back(std::string("second:") + static_cast<const char*>(e->getUserData()));
    dispatcher()->removeEventListener(first);
  });
  dispatcher()->addCustomEventListener("other", [&](EventCustom*) { got.push_back("other"); });
  // The payload travels as an untyped pointer, so sender and listeners must agree on its type;
  // here the callbacks cast it back to a character string.
  char data[] = "1";
  dispatcher()->dispatchCustomEvent("hit_card", data);
  EXPECT_EQ(got, (std::vector<std::string>{"first:1", "second:1"}));
  dispatcher()->dispatchCustomEvent("hit_card", data);
  EXPECT_EQ(got.back(), "second:1");
  // Two entries from the first dispatch plus one from the second, since the first listener was
  // removed by then.
  EXPECT_EQ(got.size(), 3u);
  dispatcher()->removeCustomEventListeners("hit_card");
  EXPECT_FALSE(dispatcher()->hasEventListener("hit_card"));
  EXPECT_TRUE(dispatcher()->hasEventListener("other"));
  dispatcher()->dispatchCustomEvent("hit_card", data);
  EXPECT_EQ(got.size(), 3u);
}

TEST_F(EventTest, KeyboardListenersOnRunningNodesOnly) {
  Node* onStage = child(scene_, 0);
  Node* offStage = Node::create();
  // The node has no parent to hold it, so this reference keeps it alive until the matching release
  // below.
  offStage->retain();
  std::vector<std::string> got;
  auto keys = [&](Node* n, const std::string& name) {
    auto* l = EventListenerKeyboard::create();
    l->onKeyReleased = [&got, name](EventKeyboard::KeyCode key, Event*) {
      if (key == EventKeyboard::KeyCode::KEY_BACK) got.push_back(name);
    };
    dispatcher()->addEventListenerWithSceneGraphPriority(l, n);
  };
  keys(onStage, "on");
  keys(offStage, "off");
  app_.pressKey(EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_EQ(got, (std::vector<std::string>{"on"}));
  offStage->release();  // its listener goes with it
  app_.pressKey(EventKeyboard::KeyCode::KEY_BACK);
  // Each key press added one entry, both from the node on stage. The one off stage stayed silent
  // while it was alive as well as after its release.
  EXPECT_EQ(got.size(), 2u);
}

// Three registrations are turned down: a touch listener without callbacks, a listener that is
// already registered, and a keyboard listener with no callback and fixed priority 0. Each leaves
// one log line, and the single accepted listener is what remains in the count.
TEST_F(EventTest, BadRegistrationsAreRefusedWithAMessage) {
  LogCapture captured;
  auto* noCallback = EventListenerTouchOneByOne::create();
  dispatcher()->addEventListenerWithSceneGraphPriority(noCallback, scene_);
  auto* ok = EventListenerTouchOneByOne::create();
  ok->onTouchBegan = [](Touch*, Event*) { return false; };
  dispatcher()->addEventListenerWithSceneGraphPriority(ok, scene_);
  dispatcher()->addEventListenerWithSceneGraphPriority(ok, scene_);
  dispatcher()->addEventListenerWithFixedPriority(EventListenerKeyboard::create(), 0);
  EXPECT_EQ(dispatcher()->listenerCount(), 1u);
  EXPECT_EQ(captured.lines().size(), 3u);
  // Moves and ends without a touch down are ignored.
  app_.touchEnded(Vec2(0, 0));
  app_.touchMoved(Vec2(0, 0));
}

}  // namespace
}  // namespace engine
