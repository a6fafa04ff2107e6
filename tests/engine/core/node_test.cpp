/*
 * Tests the node tree: drawing order, lookup, lifecycle hooks, refused additions, transforms,
 * cascading colour and removal in the middle of a walk. Most tests build a small tree under a
 * running scene and ask the nodes directly; the drawing tests step a frame and read back what the
 * headless renderer recorded. Recording nodes write their hooks to a list owned by the fixture and
 * reached through a global pointer, which is set in SetUp and cleared in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/headless/headless_app.h"

namespace engine {
namespace {

std::vector<std::string>* g_hooks = nullptr;

class RecordingNode : public Node {
 public:
  static RecordingNode* create(const std::string& name) {
    auto* n = createAutoreleased<RecordingNode>();
    n->setName(name);
    return n;
  }
  void onEnter() override {
    Node::onEnter();
    note("enter");
  }
  void onEnterTransitionDidFinish() override {
    Node::onEnterTransitionDidFinish();
    note("entered");
  }
  void onExit() override {
    // Noted before the base call, unlike the two enter hooks, because the base passes the call on
    // to the children. The parent's entry therefore precedes theirs on the way out.
    note("exit");
    Node::onExit();
  }
  void cleanup() override {
    note("cleanup");
    Node::cleanup();
  }

 private:
  void note(const char* hook) {
    // The pointer is null after TearDown, so hooks that run while the app is being taken down
    // record nothing.
    if (g_hooks) g_hooks->push_back(getName() + "." + hook);
  }
};

class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_hooks = &hooks_;
    scene_ = Scene::create();
    Director::getInstance()->runWithScene(scene_);
    app_.step();
  }
  void TearDown() override { g_hooks = nullptr; }

  std::vector<std::string> drawnNames() {
    // The names come from the last frame drawn, so a change to the tree shows up only after
    // another step.
    app_.step();
    return app_.lastFrameDrawnNames();
  }
  Node* named(Node* parent, const std::string& name, int z) {
    Node* n = Node::create();
    n->setName(name);
    parent->addChild(n, z);
    return n;
  }

  std::vector<std::string> hooks_;
  headless::HeadlessApp app_;
  Scene* scene_ = nullptr;
};

using Names = std::vector<std::string>;

// Siblings are drawn by rising z, and equals by arrival. Children with a negative z come before
// their parent and the others after it, so "a" appears between its two children.
TEST_F(NodeTest, DrawingOrderIsZThenArrival) {
  Node* a = named(scene_, "a", 0);
  named(scene_, "b", -1);
  named(scene_, "c", 0);
  Node* d = named(scene_, "d", 2);
  named(a, "a-under", -5);
  named(a, "a-over", 1);
  EXPECT_EQ(drawnNames(), (Names{"b", "a-under", "a", "a-over", "c", "d"}));

  a->setLocalZOrder(0);  // same z: nothing moves
  EXPECT_EQ(drawnNames(), (Names{"b", "a-under", "a", "a-over", "c", "d"}));
  a->setLocalZOrder(2);  // a new z puts it last among its new equals
  d->setVisible(false);  // invisible: neither it nor its children are drawn
  EXPECT_EQ(drawnNames(), (Names{"b", "c", "a-under", "a", "a-over"}));
  // The list of children is sorted like the drawing. Node d is hidden but still in it at z 2, and
  // a comes after d because it reached that z later.
  EXPECT_EQ(scene_->getChildren().back(), a);
}

TEST_F(NodeTest, TagsAndNamesFindChildren) {
  Node* card = Node::create();
  // The second argument is the z and the third the tag.
  scene_->addChild(card, 3, 1001);
  named(scene_, "label", 0);
  EXPECT_EQ(scene_->getChildByTag(1001), card);
  EXPECT_EQ(card->getLocalZOrder(), 3);
  EXPECT_EQ(scene_->getChildByTag(42), nullptr);
  EXPECT_NE(scene_->getChildByName("label"), nullptr);
  EXPECT_EQ(scene_->getChildByTag<Scene>(1001), nullptr);  // wrong type: null, not a bad cast
  scene_->removeChildByTag(1001);
  EXPECT_EQ(scene_->getChildByTag(1001), nullptr);
  // The removed card can still be used because no frame has been stepped since it was created, so
  // the autorelease pool still holds it.
  EXPECT_EQ(card->getParent(), nullptr);
  Node* deep = Node::create();
  scene_->getChildByName("label")->addChild(deep);
  EXPECT_EQ(deep->getScene(), scene_);
  EXPECT_EQ(card->getScene(), nullptr);
}

TEST_F(NodeTest, LifecycleHooksInOrder) {
  RecordingNode* parent = RecordingNode::create("p");
  parent->addChild(RecordingNode::create("c1"));
  parent->addChild(RecordingNode::create("c2"));
  scene_->addChild(parent);
  // The hooks note after calling the base, which is where the children's hooks run.
  EXPECT_EQ(hooks_,
            (Names{"c1.enter", "c2.enter", "p.enter", "c1.entered", "c2.entered", "p.entered"}));
  // Drops the enter entries, so the next comparison sees the removal alone.
  hooks_.clear();
  parent->removeFromParent();
  EXPECT_EQ(hooks_,
            (Names{"p.exit", "c1.exit", "c2.exit", "p.cleanup", "c1.cleanup", "c2.cleanup"}));
}

// A refused addition changes nothing in the tree and logs one message, so four bad calls give four
// lines while b stays under a, and a under the scene.
TEST_F(NodeTest, AddingIsRefusedForNullOwnedOrCyclicChildren) {
  LogCapture captured;
  Node* a = Node::create();
  Node* b = Node::create();
  scene_->addChild(a);
  a->addChild(b);
  scene_->addChild(b);  // already has a parent
  b->addChild(a);       // a cycle
  a->addChild(a);
  scene_->addChild(nullptr);
  EXPECT_EQ(b->getParent(), a);
  EXPECT_EQ(a->getParent(), scene_);
  EXPECT_EQ(captured.lines().size(), 4u);
}

TEST_F(NodeTest, TransformsAndBoundingBoxes) {
  Node* parent = Node::create();
  parent->setPosition(100, 50);
  parent->setScale(2);
  scene_->addChild(parent);
  Node* child = Node::create();
  child->setContentSize(Size(20, 10));
  child->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  child->setPosition(10, 10);
  parent->addChild(child);

  // The box is in the parent's space: half the size is taken off the position, 10 - 10 = 0 and 10
  // - 5 = 5.
  EXPECT_EQ(child->getBoundingBox(), Rect(0, 5, 20, 10));
  // The parent doubles and shifts the child's position: 100 + 2 * 10 = 120 and 50 + 2 * 10 = 70.
  EXPECT_TRUE(child->getWorldPosition().fuzzyEquals(Vec2(120, 70), 1e-4f));
  // The child's own origin is its bottom-left corner, (0, 5) in the parent, which lands at (100 +
  // 0, 50 + 10).
  EXPECT_TRUE(child->convertToWorldSpace(Vec2(0, 0)).fuzzyEquals(Vec2(100, 60), 1e-4f));
  EXPECT_TRUE(child->convertToNodeSpace(Vec2(120, 70)).fuzzyEquals(Vec2(10, 5), 1e-4f));
  // Measured from the anchor instead of the corner, the same world point is the origin.
  EXPECT_TRUE(child->convertToNodeSpaceAR(Vec2(120, 70)).fuzzyEquals(Vec2(0, 0), 1e-4f));

  // The child turns about its anchor at (10, 10), so 20 x 10 becomes 10 x 20 and spans x 5..15 and
  // y 0..20 in the parent.
  child->setRotation(90);  // clockwise: the box turns on end
  Rect box = child->getBoundingBox();
  EXPECT_NEAR(box.origin.x, 5, 1e-4);
  EXPECT_NEAR(box.origin.y, 0, 1e-4);
  EXPECT_NEAR(box.size.width, 10, 1e-4);
  EXPECT_NEAR(box.size.height, 20, 1e-4);
  // The right edge's middle (20, 5) in the child lies below its centre after a clockwise turn.
  EXPECT_TRUE(child->convertToWorldSpace(Vec2(20, 5)).fuzzyEquals(Vec2(120, 50), 1e-3f));

  // A layer places its bottom-left corner, whatever its anchor.
  Layer* layer = Layer::create();
  layer->setPosition(26, 0);
  scene_->addChild(layer);
  EXPECT_TRUE(layer->convertToWorldSpace(Vec2::ZERO).fuzzyEquals(Vec2(26, 0), 1e-4f));
}

// A child's displayed values ignore its parent until the parent switches cascading on, separately
// for opacity and for colour.
TEST_F(NodeTest, OpacityAndColourCascadeOnlyWhenAsked) {
  auto* colour = LayerColor::create(Color4B(255, 0, 0, 128), 50, 60);
  scene_->addChild(colour);
  Node* child = Node::create();
  child->setOpacity(200);
  colour->addChild(child);
  EXPECT_EQ(colour->getOpacity(), 128);
  EXPECT_EQ(colour->getContentSize(), Size(50, 60));
  EXPECT_EQ(child->getDisplayedOpacity(), 200);
  colour->setCascadeOpacityEnabled(true);
  // Opacities multiply as fractions of 255 in whole numbers: 200 * 128 / 255 = 100, with the
  // remainder dropped.
  EXPECT_EQ(child->getDisplayedOpacity(), 200 * 128 / 255);
  colour->setCascadeColorEnabled(true);
  // The child was never given a colour of its own, so what it displays is the parent's red.
  EXPECT_EQ(child->getDisplayedColor(), Color3B(255, 0, 0));

  app_.step();
  bool drewRect = false;
  for (const auto& call : app_.renderer().calls()) {
    if (call.node == colour && call.kind == headless::DrawCall::Kind::RECT) {
      drewRect = true;
      EXPECT_EQ(call.size, Size(50, 60));
      EXPECT_EQ(call.color, Color4B(255, 0, 0, 128));
    }
  }
  EXPECT_TRUE(drewRect);
}

// The exit hook changes the holder's list of children while the holder is still emptying it. Both
// children must be gone afterwards, without a node being removed twice or used after it was freed.
TEST_F(NodeTest, RemovingChildrenWhileWalkingACopyAndFromHooks) {
  // A child that removes its sibling and itself when it exits.
  class Greedy : public Node {
   public:
    Node* sibling = nullptr;
    void onExit() override {
      Node::onExit();
      if (sibling) sibling->removeFromParent();
      removeFromParent();
    }
  };
  auto* greedy = new Greedy();
  // A new object starts with one reference; this hands it to the pool, so that after the next step
  // the holder alone keeps the node alive.
  greedy->autorelease();
  Node* holder = Node::create();
  scene_->addChild(holder);
  holder->addChild(greedy);
  greedy->sibling = Node::create();
  holder->addChild(greedy->sibling);
  // Empties the pool first, so a mistake in the removal below would touch freed memory instead of
  // nodes the pool still holds.
  app_.step();
  holder->removeAllChildren();
  EXPECT_EQ(holder->getChildrenCount(), 0u);
  scene_->removeChild(holder);
  app_.step();
}

}  // namespace
}  // namespace engine
