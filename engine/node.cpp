/*
 * Implements the scene tree: ownership of children, their order, transforms, lifecycle hooks and
 * drawing. A parent holds one reference to each child, while the child points back with a plain
 * pointer that is cleared on removal. Changes to the tree only mark the child list dirty, and it
 * is sorted when someone next reads it in order. Actions, timers and listeners live in the
 * director's managers with the node as their target; entering a running tree resumes them and
 * leaving it pauses them.
 */
#include "engine/node.h"

#include <algorithm>
#include <cmath>

#include "engine/action_manager.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "engine/touch.h"

namespace engine {

namespace {

// One counter serves all nodes, so a later number means added or reordered later, whichever parent
// is involved. The increment takes no lock, so nodes must be created and reordered on one thread.
uint64_t nextArrival() {
  static uint64_t counter = 0;
  return ++counter;
}

constexpr float kPi = 3.14159265358979323846f;
// Shares the scheduler's keys for this node with the callers' own timers; the leading control
// character keeps it apart from ordinary names.
const char* const kUpdateKey = "\x01update";

// Holds a reference to each child, so a hook may remove or release siblings while the caller
// loops. The copy can go stale, which is why the lifecycle loops check parent_ again before each
// call.
std::vector<RefPtr<Node>> snapshot(const std::vector<Node*>& children) {
  return std::vector<RefPtr<Node>>(children.begin(), children.end());
}

}  // namespace

Node* Node::create() { return createAutoreleased<Node>(); }

Node::Node() : orderOfArrival_(nextArrival()) {}

// The managers know this node by its address, so its entries must go before the memory does.
// Children get no exit hooks or cleanup() from here.
Node::~Node() {
  Director* director = Director::getInstance();
  director->getActionManager()->removeAllActionsFromTarget(this);
  director->getScheduler()->unscheduleAllForTarget(this);
  director->getEventDispatcher()->removeEventListenersForTarget(this);
  std::vector<Node*> children;
  // Emptied first, so code run by a child's release finds no half-released list.
  children.swap(children_);
  for (Node* child : children) {
    // A child that someone else still retains lives on, and must not keep a pointer to this dead
    // parent.
    child->parent_ = nullptr;
    child->release();
  }
}

// ---- Tree ------------------------------------------------------------------------------------

void Node::addChild(Node* child) { addChild(child, child ? child->localZOrder_ : 0); }

void Node::addChild(Node* child, int localZOrder) {
  addChild(child, localZOrder, child ? child->tag_ : INVALID_TAG);
}

void Node::addChild(Node* child, int localZOrder, int tag) {
  if (!child) {
    log("Node::addChild: the child is null");
    return;
  }
  if (child->parent_) {
    log("Node::addChild: the child (tag %d) already has a parent; remove it from there first",
        child->tag_);
    return;
  }
  // Starts at this node itself, so adding a node to itself is caught as well as adding an
  // ancestor. Either would make a cycle, and the walks up through parent_ would never end.
  for (const Node* p = this; p; p = p->parent_) {
    if (p == child) {
      log("Node::addChild: a node cannot be added below itself (tag %d)", child->tag_);
      return;
    }
  }
  // The parent's reference, given back by detachChild(), removeAllChildrenWithCleanup() or the
  // destructor.
  child->retain();
  child->tag_ = tag;
  insertChild(child, localZOrder);
  if (running_) {
    // onEnter() may remove the child again and drop its last other reference. This one keeps it
    // valid for the check that follows, which then skips the second hook.
    RefPtr<Node> keep(child);
    child->onEnter();
    if (child->parent_ == this && child->running_) child->onEnterTransitionDidFinish();
  }
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
  if (child) child->name_ = name;
  addChild(child, localZOrder, child ? child->tag_ : INVALID_TAG);
}

// The fresh arrival number places the child after siblings with the same z. Callers must already
// have retained it and checked that it has no parent.
void Node::insertChild(Node* child, int localZOrder) {
  child->localZOrder_ = localZOrder;
  child->orderOfArrival_ = nextArrival();
  child->parent_ = this;
  children_.push_back(child);
  childrenDirty_ = true;
}

// A node that is not in the list is ignored without a log line, which makes a repeated removal
// from inside a hook harmless.
void Node::removeChild(Node* child, bool cleanup) {
  if (!child) return;
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) return;
  detachChild(child, static_cast<std::size_t>(it - children_.begin()), cleanup);
}

void Node::detachChild(Node* child, std::size_t index, bool cleanup) {
  // Out of the list first, so that a hook removing the child again finds nothing to do; the
  // parent link stays until the hooks have run so they can still see where they were.
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  if (child->running_) {
    child->onExitTransitionDidStart();
    child->onExit();
  }
  // Without cleanup, the actions and timers stay registered in the paused state onExit() left them
  // in, and the resume() in onEnter() continues them if the node is added again.
  if (cleanup) child->cleanup();
  child->parent_ = nullptr;
  // Must come last, as it may destroy the child.
  child->release();
}

void Node::removeChildByTag(int tag, bool cleanup) {
  if (Node* child = getChildByTag(tag)) {
    removeChild(child, cleanup);
  } else {
    log("Node::removeChildByTag: no child with tag %d", tag);
  }
}

void Node::removeChildByName(const std::string& name, bool cleanup) {
  if (Node* child = getChildByName(name)) {
    removeChild(child, cleanup);
  } else {
    log("Node::removeChildByName: no child named '%s'", name.c_str());
  }
}

// The parent may hold the last reference, so this node can be gone when the call returns.
void Node::removeFromParentAndCleanup(bool cleanup) {
  if (parent_) parent_->removeChild(this, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  std::vector<Node*> children;
  // Hooks see an empty list. A removeChild() from one of them finds nothing, so no child is
  // released twice, and a child added by a hook goes into the new list and stays.
  children.swap(children_);
  for (Node* child : children) {
    if (child->running_) {
      child->onExitTransitionDidStart();
      child->onExit();
    }
    if (cleanup) child->cleanup();
    child->parent_ = nullptr;
    child->release();
  }
}

// Sorted first so that duplicates resolve predictably: the match with the lowest z wins, then the
// one that arrived earliest.
Node* Node::getChildByTag(int tag) const {
  sortChildren();
  for (Node* child : children_)
    if (child->tag_ == tag) return child;
  return nullptr;
}

Node* Node::getChildByName(const std::string& name) const {
  sortChildren();
  for (Node* child : children_)
    if (child->name_ == name) return child;
  return nullptr;
}

// Returns the live list, not a copy. Adding or removing children while looping over it invalidates
// the iterators.
const std::vector<Node*>& Node::getChildren() const {
  sortChildren();
  return children_;
}

Node* Node::getRootNode() const {
  const Node* node = this;
  while (node->parent_) node = node->parent_;
  return const_cast<Node*>(node);
}

// Null when the topmost node is not a Scene, as in a subtree that has not been attached yet.
Scene* Node::getScene() const { return dynamic_cast<Scene*>(getRootNode()); }

void Node::setUserObject(Ref* object) { userObject_ = object; }

// ---- Ordering --------------------------------------------------------------------------------

void Node::sortChildren() const {
  if (!childrenDirty_) return;
  // Lower z first, then earlier arrival. Children with (z, arrival) of (0, 7), (-1, 9) and (0, 5)
  // end up as (-1, 9), (0, 5), (0, 7).
  std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
    if (a->localZOrder_ != b->localZOrder_) return a->localZOrder_ < b->localZOrder_;
    return a->orderOfArrival_ < b->orderOfArrival_;
  });
  childrenDirty_ = false;
}

void Node::setLocalZOrder(int z) {
  // Setting the same z keeps the node's place among its equals, whereas reorderChild() with an
  // unchanged z moves it behind them in the list, so it draws last of them.
  if (z == localZOrder_) return;
  if (parent_) {
    parent_->reorderChild(this, z);
  } else {
    localZOrder_ = z;
  }
}

void Node::reorderChild(Node* child, int localZOrder) {
  if (!child || child->parent_ != this) {
    log("Node::reorderChild: not a child of this node");
    return;
  }
  child->localZOrder_ = localZOrder;
  child->orderOfArrival_ = nextArrival();
  childrenDirty_ = true;
}

// ---- Geometry --------------------------------------------------------------------------------

void Node::setPosition(const Vec2& position) { position_ = position; }
void Node::setAnchorPoint(const Vec2& anchor) { anchorPoint_ = anchor; }
void Node::setContentSize(const Size& size) { contentSize_ = size; }
void Node::setScale(float scaleX, float scaleY) {
  scaleX_ = scaleX;
  scaleY_ = scaleY;
}
void Node::setRotation(float degrees) { rotation_ = degrees; }

// Turns the anchor from a fraction of the content size into node coordinates: (0.5, 0.5) on a 200
// by 100 node gives (100, 50).
Vec2 Node::getAnchorPointInPoints() const {
  return {anchorPoint_.x * contentSize_.width, anchorPoint_.y * contentSize_.height};
}

// The flag that counts is the parent's, so the recursion stops at the first ancestor that does not
// cascade. An opacity of 128 under a parent displayed at 128 gives 128 * 128 / 255 = 64, rounded
// down.
uint8_t Node::getDisplayedOpacity() const {
  if (parent_ && parent_->cascadeOpacity_) {
    return static_cast<uint8_t>(unsigned(opacity_) * parent_->getDisplayedOpacity() / 255u);
  }
  return opacity_;
}

// Works like getDisplayedOpacity(), channel by channel, but follows the separate cascadeColor_
// flag.
Color3B Node::getDisplayedColor() const {
  if (parent_ && parent_->cascadeColor_) {
    Color3B p = parent_->getDisplayedColor();
    return {static_cast<uint8_t>(unsigned(color_.r) * p.r / 255u),
            static_cast<uint8_t>(unsigned(color_.g) * p.g / 255u),
            static_cast<uint8_t>(unsigned(color_.b) * p.b / 255u)};
  }
  return color_;
}

// ---- Transforms ------------------------------------------------------------------------------

AffineTransform Node::getNodeToParentTransform() const {
  Vec2 anchor = getAnchorPointInPoints();
  float x = position_.x;
  float y = position_.y;
  // Cancels the anchor shift at the end when there is no rotation or scale. A 100 by 100 node at
  // (200, 200) with anchor (0.5, 0.5) has its origin at (150, 150), or at (200, 200) with this
  // flag set.
  if (ignoreAnchor_) {
    x += anchor.x;
    y += anchor.y;
  }
  AffineTransform t = AffineTransform::translation(x, y);
  if (rotation_ != 0) t = t * AffineTransform::rotation(-rotation_ * kPi / 180.0f);
  if (scaleX_ != 1 || scaleY_ != 1) t = t * AffineTransform::scaling(scaleX_, scaleY_);
  // The rightmost factor applies to a point first: the anchor moves to the origin, then scale and
  // rotation act around it, then the position is added. Changing this order would make nodes turn
  // around their corner.
  if (anchor.x != 0 || anchor.y != 0) t = t * AffineTransform::translation(-anchor.x, -anchor.y);
  return t;
}

AffineTransform Node::getNodeToWorldTransform() const {
  AffineTransform t = getNodeToParentTransform();
  // Each ancestor goes on the left, so a point passes through the nearest parent first and the
  // root last.
  for (const Node* p = parent_; p; p = p->parent_) t = p->getNodeToParentTransform() * t;
  return t;
}

AffineTransform Node::getWorldToNodeTransform() const {
  return getNodeToWorldTransform().inverse();
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const {
  return getWorldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const {
  return getNodeToWorldTransform().apply(nodePoint);
}

// Measures from the anchor instead of the node's origin, so the world point under the anchor gives
// (0, 0).
Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const {
  return convertToNodeSpace(worldPoint) - getAnchorPointInPoints();
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const {
  return convertToWorldSpace(nodePoint + getAnchorPointInPoints());
}

Vec2 Node::convertTouchToNodeSpace(const Touch* touch) const {
  return touch ? convertToNodeSpace(touch->getLocation()) : Vec2::ZERO;
}

// In the parent's coordinates, and from this node's own content size only; children that reach
// outside do not enlarge it.
Rect Node::getBoundingBox() const {
  return getNodeToParentTransform().apply(Rect(0, 0, contentSize_.width, contentSize_.height));
}

Vec2 Node::getWorldPosition() const { return convertToWorldSpace(getAnchorPointInPoints()); }

// ---- Lifecycle -------------------------------------------------------------------------------

void Node::onEnter() {
  // Set before the children enter, so a child added by a hook on the way is entered at once by
  // addChild(). The running_ check below then keeps it from entering twice.
  running_ = true;
  resume();
  for (const RefPtr<Node>& child : snapshot(children_))
    if (child->parent_ == this && !child->running_) child->onEnter();
}

void Node::onEnterTransitionDidFinish() {
  for (const RefPtr<Node>& child : snapshot(children_))
    if (child->parent_ == this && child->running_) child->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart() {
  for (const RefPtr<Node>& child : snapshot(children_))
    if (child->parent_ == this && child->running_) child->onExitTransitionDidStart();
}

// Mirrors onEnter(): the children leave while this node still counts as running, and its own flag
// drops last.
void Node::onExit() {
  pause();
  for (const RefPtr<Node>& child : snapshot(children_))
    if (child->parent_ == this && child->running_) child->onExit();
  running_ = false;
}

// Covers the whole subtree, running or not. Event listeners are left alone here; the destructor
// removes them.
void Node::cleanup() {
  stopAllActions();
  unscheduleAllCallbacks();
  for (const RefPtr<Node>& child : snapshot(children_))
    if (child->parent_ == this) child->cleanup();
}

// ---- Actions ---------------------------------------------------------------------------------

Action* Node::runAction(Action* action) {
  if (!action) {
    log("Node::runAction: the action is null");
    return nullptr;
  }
  // Added paused while the node is outside a running tree, so the action waits for the resume() in
  // onEnter().
  Director::getInstance()->getActionManager()->addAction(action, this, !running_);
  return action;
}

void Node::stopAction(Action* action) {
  Director::getInstance()->getActionManager()->removeAction(action);
}

void Node::stopActionByTag(int tag) {
  Director::getInstance()->getActionManager()->removeActionByTag(tag, this);
}

void Node::stopAllActionsByTag(int tag) {
  Director::getInstance()->getActionManager()->removeAllActionsByTag(tag, this);
}

void Node::stopAllActions() {
  Director::getInstance()->getActionManager()->removeAllActionsFromTarget(this);
}

Action* Node::getActionByTag(int tag) const {
  return Director::getInstance()->getActionManager()->getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const {
  return Director::getInstance()->getActionManager()->getNumberOfRunningActionsInTarget(this);
}

// ---- Timers ----------------------------------------------------------------------------------

Scheduler* Node::getScheduler() const { return Director::getInstance()->getScheduler(); }

EventDispatcher* Node::getEventDispatcher() const {
  return Director::getInstance()->getEventDispatcher();
}

void Node::schedule(const TimerCallback& callback, const std::string& key) {
  schedule(callback, 0, REPEAT_FOREVER, 0, key);
}

void Node::schedule(const TimerCallback& callback, float interval, const std::string& key) {
  schedule(callback, interval, REPEAT_FOREVER, 0, key);
}

void Node::schedule(const TimerCallback& callback, float interval, unsigned int repeat, float delay,
                    const std::string& key) {
  // The node is the timer's target, which lets pause(), resume() and the destructor reach it
  // without knowing the key. Like an action, it starts paused if the node is not running.
  getScheduler()->schedule(callback, static_cast<Ref*>(this), interval, repeat, delay, !running_,
                           key);
}

void Node::scheduleOnce(const TimerCallback& callback, float delay, const std::string& key) {
  // A repeat of 0 asks for a single run, after the delay.
  schedule(callback, 0, 0, delay, key);
}

void Node::unschedule(const std::string& key) { getScheduler()->unschedule(key, this); }

bool Node::isScheduled(const std::string& key) const {
  return getScheduler()->isScheduled(key, this);
}

void Node::scheduleUpdate() {
  // Captures a plain pointer, which holds because the destructor unschedules whatever targets this
  // node.
  schedule([this](float dt) { update(dt); }, kUpdateKey);
}

void Node::unscheduleUpdate() { unschedule(kUpdateKey); }

void Node::unscheduleAllCallbacks() { getScheduler()->unscheduleAllForTarget(this); }

// Acts on this node alone; onExit() reaches the descendants by calling their own onExit().
void Node::pause() {
  Director* director = Director::getInstance();
  director->getScheduler()->pauseTarget(this);
  director->getActionManager()->pauseTarget(this);
  director->getEventDispatcher()->pauseEventListenersForTarget(this);
}

void Node::resume() {
  Director* director = Director::getInstance();
  director->getScheduler()->resumeTarget(this);
  director->getActionManager()->resumeTarget(this);
  director->getEventDispatcher()->resumeEventListenersForTarget(this);
}

// ---- Drawing ---------------------------------------------------------------------------------

void Node::visit(Renderer& renderer, const AffineTransform& parentTransform) {
  // Hides the descendants too, whatever their own visible_ says.
  if (!visible_) return;
  AffineTransform world = parentTransform * getNodeToParentTransform();
  sortChildren();
  if (children_.empty()) {
    renderer.nodeVisited(*this, world);
    draw(renderer, world);
    return;
  }
  // Keeps the children alive if drawing changes the tree. There is no parent check here, so a
  // child removed midway is still visited in this pass.
  std::vector<RefPtr<Node>> children = snapshot(children_);
  std::size_t i = 0;
  // Children with negative z go behind this node and the rest in front: z values -1, 0 and 2 give
  // -1, the node itself, 0, 2. The index carries over to the second loop.
  for (; i < children.size() && children[i]->localZOrder_ < 0; ++i)
    children[i]->visit(renderer, world);
  renderer.nodeVisited(*this, world);
  draw(renderer, world);
  for (; i < children.size(); ++i) children[i]->visit(renderer, world);
}

void Node::draw(Renderer&, const AffineTransform&) {}

// Follows the same order as visit(), so the last node passed to fn is the one drawn on top. It
// loops over the live lists without a snapshot, so fn must not add, remove or reorder nodes.
void Node::forEachInDrawingOrder(const std::function<void(Node*)>& fn, bool visibleOnly) const {
  if (visibleOnly && !visible_) return;
  sortChildren();
  std::size_t i = 0;
  for (; i < children_.size() && children_[i]->localZOrder_ < 0; ++i)
    children_[i]->forEachInDrawingOrder(fn, visibleOnly);
  fn(const_cast<Node*>(this));
  for (; i < children_.size(); ++i) children_[i]->forEachInDrawingOrder(fn, visibleOnly);
}

}  // namespace engine
