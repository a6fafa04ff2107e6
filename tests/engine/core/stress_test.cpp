// Seeded random sequences of tree changes, actions, timers, listeners, touches and scene
// changes, where the callbacks themselves remove nodes and listeners. Under the sanitizer build
// any use of a freed node, action, timer or listener aborts the test.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

// Applies random operations to a scene stack of its own. The callbacks draw from the same
// generator as run(), so the seed fixes their choices as well and a failing seed can be replayed.
// Nodes are held as bare pointers, picked afresh for each operation, because almost any step may
// free them.
class Chaos {
 public:
  explicit Chaos(uint64_t seed) : rng_(seed) {}

  void run(int operations) {
    Director* director = Director::getInstance();
    director->runWithScene(Scene::create());
    app_.step();
    for (int i = 0; i < operations; ++i) {
      // Ops 0, 1, 13, 14 and 15 all add a node, five chances in sixteen, which makes up for the
      // many removals. Op 12 has no case of its own and falls to the default branch.
      operate(rng_.random_int(0, 15));
      // Pops can empty the stack. Without a new scene pick() would find no node and most later
      // operations would do nothing.
      if (director->getSceneStackSize() == 0) {
        director->runWithScene(Scene::create());
        app_.step();
      }
    }
    // Two seconds of frames, longer than the longest one-shot sequence (three actions of up to 0.2
    // s each), so that pending actions and timers play out before the tree is checked.
    app_.advanceFrames(120);
    checkTree(director->getRunningScene());
  }

 private:
  std::vector<Node*> nodes() {
    std::vector<Node*> all;
    if (Scene* s = Director::getInstance()->getRunningScene())
      s->forEachInDrawingOrder([&](Node* n) { all.push_back(n); }, false);
    return all;
  }
  Node* pick(bool allowScene) {
    std::vector<Node*> all = nodes();
    // The scene is left out only while other nodes exist. When it is alone, pick(false) still
    // returns it, so a caller that must not touch the scene has to check for that itself.
    if (!allowScene && all.size() > 1) {
      Scene* scene = Director::getInstance()->getRunningScene();
      all.erase(std::remove(all.begin(), all.end(), scene), all.end());
    }
    // With no running scene the list is empty, and the draw below would have the range 0 to -1.
    if (all.empty()) return nullptr;
    return all[static_cast<std::size_t>(rng_.random_int(0, int(all.size()) - 1))];
  }
  // From callbacks: now and then, so the tree grows big enough to matter.
  void maybeRemoveSomething() {
    if (rng_.random_int(0, 3) == 0) removeSomething();
  }
  void removeSomething() {
    Node* victim = pick(false);
    // Covers the case where pick(false) fell back to the scene itself.
    if (victim && victim != Director::getInstance()->getRunningScene())
      victim->removeFromParentAndCleanup(rng_.random_int(0, 1) == 1);
  }
  // Durations start at 0, so some actions finish in the very frame they start. Several of the
  // kinds remove nodes or change scenes while the action that runs them is still being stepped.
  FiniteTimeAction* randomFinite() {
    switch (rng_.random_int(0, 7)) {
      case 0:
        return MoveBy::create(rng_.random_float(0, 0.2f), Vec2(5, 5));
      case 1:
        return Blink::create(rng_.random_float(0, 0.2f), 2);
      case 2:
        return CallFunc::create([this] { maybeRemoveSomething(); });
      case 3:
        return CallFuncN::create([](Node* n) {
          // Screens go on using a node after taking it off the screen within one call.
          n->removeFromParent();
          n->stopAllActions();
          n->setTag(3);
        });
      case 4:
        return RemoveSelf::create(rng_.random_int(0, 1) == 1);
      case 5:
        return DelayTime::create(rng_.random_float(0, 0.1f));
      case 6:
        return CallFuncN::create([this](Node* n) {
          // A scene leaves the screen from inside one of its own nodes' callbacks.
          Director* director = Director::getInstance();
          // Three values in ten change the scene; the other seven only set the tag. The tag is set
          // after the change on purpose: the node must stay usable until its callback returns,
          // even if its scene has just left.
          int what = rng_.random_int(0, 9);
          if (what == 0) director->popScene();
          if (what == 1) director->replaceScene(Scene::create());
          if (what == 2) director->pushScene(Scene::create());
          n->setTag(6);
        });
      default:
        return FadeOut::create(0.05f);
    }
  }

  void operate(int op) {
    Director* director = Director::getInstance();
    EventDispatcher* events = director->getEventDispatcher();
    switch (op) {
      case 0:
      case 1:
      case 13:
      case 14:
      case 15: {
        if (Node* parent = pick(true)) {
          // One node in six is a Menu, which gives op 11 menus to add items to directly.
          Node* n = rng_.random_int(0, 5) == 0 ? Menu::create() : Node::create();
          n->setContentSize(Size(rng_.random_float(0, 400), rng_.random_float(0, 300)));
          n->setPosition(rng_.random_float(0, 800), rng_.random_float(0, 480));
          parent->addChild(n, rng_.random_int(-2, 2));
        }
        break;
      }
      case 2:
        removeSomething();
        break;
      case 3: {
        if (Node* n = pick(true)) {
          // One time in four a single random action repeats forever, otherwise three run in
          // sequence. The cast is needed because the two branches have different pointer types.
          Action* a =
              rng_.random_int(0, 3) == 0
                  ? static_cast<Action*>(RepeatForever::create(randomFinite()))
                  : Sequence::create(randomFinite(), randomFinite(), randomFinite(), nullptr);
          n->runAction(a);
        }
        break;
      }
      case 4: {
        if (Node* n = pick(true)) {
          // Drawn once when the timer is made, so a timer does the same thing each time it fires:
          // remove something, cancel its own node's timers, or take its own node off the tree and
          // then use it.
          int kind = rng_.random_int(0, 2);
          // Keys run only from "t0" to "t3", so the same node is often scheduled again under a key
          // it already has.
          n->schedule(
              [this, n, kind](float) {
                if (kind == 0) maybeRemoveSomething();
                if (kind == 1) n->unscheduleAllCallbacks();
                if (kind == 2) {
                  n->removeFromParent();
                  n->setTag(2);
                }
              },
              rng_.random_float(0, 0.1f), rng_.random_int(0, 3), 0,
              "t" + std::to_string(rng_.random_int(0, 3)));
        }
        break;
      }
      case 5: {
        if (Node* n = pick(true)) {
          auto* l = EventListenerTouchOneByOne::create();
          l->setSwallowTouches(rng_.random_int(0, 1) == 1);
          bool claim = rng_.random_int(0, 1) == 1;
          int kind = rng_.random_int(0, 2);
          // The listener is captured as a bare pointer; a counted one stored inside its own
          // callback would keep the listener alive for good. Kind 1 removes the listener while it
          // is being called.
          l->onTouchBegan = [this, claim, kind, l](Touch*, Event* e) {
            if (kind == 0) maybeRemoveSomething();
            if (kind == 1) Director::getInstance()->getEventDispatcher()->removeEventListener(l);
            if (kind == 2 && e->getCurrentTarget()) {
              // The target is asked for again after the removal, so the event must still lead to a
              // live node at that point.
              e->getCurrentTarget()->removeFromParent();
              e->getCurrentTarget()->setTag(2);
            }
            return claim;
          };
          l->onTouchEnded = [this](Touch*, Event*) { maybeRemoveSomething(); };
          events->addEventListenerWithSceneGraphPriority(l, n);
        }
        break;
      }
      case 6: {
        Vec2 at(rng_.random_float(0, 800), rng_.random_float(0, 480));
        // Phases are drawn independently, so a move or an end may come with no touch down, and a
        // second touch may begin before the first has ended.
        int phase = rng_.random_int(0, 3);
        if (phase == 0) app_.touchBegan(at);
        if (phase == 1) app_.touchMoved(at);
        if (phase == 2) app_.touchEnded(at);
        if (phase == 3) app_.tap(at);
        break;
      }
      case 7:
      case 8:
        app_.advanceFrames(rng_.random_int(1, 4));
        break;
      case 9: {
        if (Node* n = pick(false)) {
          n->setVisible(rng_.random_int(0, 3) != 0);
          n->setLocalZOrder(rng_.random_int(-2, 2));
        }
        break;
      }
      case 10: {
        // Listeners pile up over several rounds until a dispatch runs them. Each has one chance in
        // three of removing all "chaos" listeners, itself included, in the middle of that
        // dispatch.
        if (rng_.random_int(0, 1) == 0) {
          events->addCustomEventListener("chaos", [this](EventCustom*) {
            maybeRemoveSomething();
            if (rng_.random_int(0, 2) == 0)
              Director::getInstance()->getEventDispatcher()->removeCustomEventListeners("chaos");
          });
        } else {
          events->dispatchCustomEvent("chaos");
        }
        break;
      }
      case 11: {
        if (Node* n = pick(true)) {
          // The item may already be gone from the tree when it removes itself, and it is used once
          // more after that, so it has to outlive its own callback.
          auto* item = MenuItem::create([this](Ref* sender) {
            maybeRemoveSomething();
            static_cast<Node*>(sender)->removeFromParent();
            static_cast<Node*>(sender)->setTag(11);
          });
          // Large against the 800 x 480 area the touches fall in, so that random taps often hit an
          // item.
          item->setContentSize(Size(200, 200));
          if (auto* menu = dynamic_cast<Menu*>(n)) {
            menu->addChild(item);
          } else {
            n->addChild(Menu::create(item, nullptr));
          }
        }
        break;
      }
      default: {
        // Four values in thirteen change the scene stack from outside a callback; the other nine
        // run one frame.
        switch (rng_.random_int(0, 12)) {
          case 0:
            director->pushScene(Scene::create());
            break;
          case 1:
            director->popScene();
            break;
          case 2:
            director->replaceScene(Scene::create());
            break;
          case 3:
            director->popToRootScene();
            break;
          default:
            app_.step();
            break;
        }
        break;
      }
    }
  }

  // Walks down from the running scene: each child must point back to the parent that lists it and
  // must be running. It returns void because the ASSERT macros need that, and a failure ends only
  // the current call. A null node, when no scene is left, passes.
  void checkTree(Node* node) {
    if (!node) return;
    for (Node* child : node->getChildren()) {
      ASSERT_EQ(child->getParent(), node);
      ASSERT_TRUE(child->isRunning());
      checkTree(child);
    }
  }

  headless::HeadlessApp app_;
  Random rng_;
};

TEST(EngineStress, RandomMutationsFromInsideCallbacksStaySafe) {
  for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
    // Names the seed in a failure message, which is enough to run the same 3000 operations again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    Chaos chaos(seed);
    chaos.run(3000);
  }
}

}  // namespace
}  // namespace engine
