// The scene-graph node: a tree of retained children with a transform, a look (opacity, colour,
// visibility, flips), a lifecycle driven by the director, and the entry points to actions,
// timers and event listeners that screens use.
//
// Drawing order: children are sorted by local z order, then by order of arrival (the order in
// which they were added, or last given a new z). Children with z < 0 are drawn before their
// parent, the rest after it. Touches go to what is drawn on top first.
//
// Lifecycle, in this order:
//   onEnter                      the node joined a running scene; its children enter within
//                                the base call, so code after Node::onEnter() sees them running
//   onEnterTransitionDidFinish   right after onEnter; the base call passes it to the children
//   onExitTransitionDidStart     right before onExit
//   onExit                       the node left the running scene; children exit within the
//                                base call, before the node itself stops running
//   cleanup                      its actions and timers are dropped (removal with cleanup)
// Timers and actions of a node that is not running are kept but paused.
//
// Mutating the tree from inside a callback (a timer, an action, a touch handler) is safe: the
// engine keeps the node alive for the duration of the call and walks copies of child lists.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/types.h"

namespace engine {

class Action;
class EventDispatcher;
class Renderer;
class Scene;
class Scheduler;
class Touch;

// Repeat count meaning "until unscheduled".
inline constexpr unsigned int REPEAT_FOREVER = 0xfffffffeu;

class Node : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;

  static Node* create();
  Node();
  ~Node() override;
  virtual bool init() { return true; }

  // ---- Tree --------------------------------------------------------------------------------
  // Adding retains the child; a child that already has a parent is refused with a log line.
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int localZOrder);
  virtual void addChild(Node* child, int localZOrder, int tag);
  virtual void addChild(Node* child, int localZOrder, const std::string& name);
  // With cleanup, the child's actions and timers are dropped; without, they pause and resume
  // when it is added again.
  virtual void removeChild(Node* child, bool cleanup = true);
  void removeChildByTag(int tag, bool cleanup = true);
  void removeChildByName(const std::string& name, bool cleanup = true);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  void removeFromParentAndCleanup(bool cleanup);
  virtual void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  virtual void removeAllChildrenWithCleanup(bool cleanup);

  // The first child with that tag or name in drawing order, or null.
  Node* getChildByTag(int tag) const;
  Node* getChildByName(const std::string& name) const;
  template <class T>
  T* getChildByTag(int tag) const {
    return dynamic_cast<T*>(getChildByTag(tag));
  }
  // In drawing order. Copy the vector before adding or removing children while walking it.
  const std::vector<Node*>& getChildren() const;
  std::size_t getChildrenCount() const { return children_.size(); }
  Node* getParent() const { return parent_; }
  // The top of this node's tree (itself when it has no parent).
  Node* getRootNode() const;
  // The scene this node is in, or null when its tree has no scene at the top.
  Scene* getScene() const;

  // ---- Tags and names ----------------------------------------------------------------------
  void setTag(int tag) { tag_ = tag; }
  int getTag() const { return tag_; }
  void setName(const std::string& name) { name_ = name; }
  const std::string& getName() const { return name_; }
  // Not owned; for whatever a screen wants to hang on a node.
  void setUserData(void* data) { userData_ = data; }
  void* getUserData() const { return userData_; }
  // Retained.
  void setUserObject(Ref* object);
  Ref* getUserObject() const { return userObject_.get(); }

  // ---- Ordering ----------------------------------------------------------------------------
  // A new z puts the node last among its new z siblings; setting the same z changes nothing.
  virtual void setLocalZOrder(int z);
  int getLocalZOrder() const { return localZOrder_; }
  virtual void reorderChild(Node* child, int localZOrder);
  // Order of arrival among siblings; larger is later.
  uint64_t getOrderOfArrival() const { return orderOfArrival_; }

  // ---- Geometry ----------------------------------------------------------------------------
  virtual void setPosition(const Vec2& position);
  void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
  const Vec2& getPosition() const { return position_; }
  void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
  void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
  float getPositionX() const { return position_.x; }
  float getPositionY() const { return position_.y; }
  // Normalised: (0, 0) bottom left, (1, 1) top right of the content.
  virtual void setAnchorPoint(const Vec2& anchor);
  const Vec2& getAnchorPoint() const { return anchorPoint_; }
  Vec2 getAnchorPointInPoints() const;
  // When set, the position places the node's bottom-left corner, whatever the anchor (scale and
  // rotation still turn about the anchor). Scenes and layers work this way.
  void setIgnoreAnchorPointForPosition(bool ignore) { ignoreAnchor_ = ignore; }
  bool isIgnoreAnchorPointForPosition() const { return ignoreAnchor_; }
  virtual void setContentSize(const Size& size);
  const Size& getContentSize() const { return contentSize_; }

  virtual void setScale(float scale) { setScale(scale, scale); }
  virtual void setScale(float scaleX, float scaleY);
  void setScaleX(float s) { setScale(s, scaleY_); }
  void setScaleY(float s) { setScale(scaleX_, s); }
  // The x scale; for nodes scaled evenly.
  float getScale() const { return scaleX_; }
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  // Degrees, clockwise.
  virtual void setRotation(float degrees);
  float getRotation() const { return rotation_; }

  // ---- Look --------------------------------------------------------------------------------
  virtual void setVisible(bool visible) { visible_ = visible; }
  bool isVisible() const { return visible_; }
  virtual void setOpacity(uint8_t opacity) { opacity_ = opacity; }
  uint8_t getOpacity() const { return opacity_; }
  // Own opacity times that of every ancestor up the chain of cascading parents.
  uint8_t getDisplayedOpacity() const;
  // When enabled, this node's opacity multiplies into its children's displayed opacity.
  void setCascadeOpacityEnabled(bool enabled) { cascadeOpacity_ = enabled; }
  bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }
  virtual void setColor(const Color3B& color) { color_ = color; }
  const Color3B& getColor() const { return color_; }
  Color3B getDisplayedColor() const;
  void setCascadeColorEnabled(bool enabled) { cascadeColor_ = enabled; }
  bool isCascadeColorEnabled() const { return cascadeColor_; }
  // Mirror the node's own picture (not its children); pictures override to redraw.
  virtual void setFlippedX(bool flipped) { flippedX_ = flipped; }
  virtual void setFlippedY(bool flipped) { flippedY_ = flipped; }
  bool isFlippedX() const { return flippedX_; }
  bool isFlippedY() const { return flippedY_; }

  // ---- Transforms --------------------------------------------------------------------------
  AffineTransform getNodeToParentTransform() const;
  AffineTransform getNodeToWorldTransform() const;
  AffineTransform getWorldToNodeTransform() const;
  Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
  // Relative to the anchor point instead of the bottom-left corner.
  Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
  Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
  Vec2 convertTouchToNodeSpace(const Touch* touch) const;
  // The content rectangle in the parent's space (axis-aligned around rotation).
  Rect getBoundingBox() const;
  // Where the anchor point is in world (design) coordinates.
  Vec2 getWorldPosition() const;

  // ---- Lifecycle ---------------------------------------------------------------------------
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();
  // Drops actions and timers of this node and its children.
  virtual void cleanup();
  bool isRunning() const { return running_; }

  // ---- Actions -----------------------------------------------------------------------------
  // The action starts from the node's current state now and is stepped from the next frame on
  // (paused while the node is not running). Returns the action.
  Action* runAction(Action* action);
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  void stopAllActionsByTag(int tag);
  void stopAllActions();
  Action* getActionByTag(int tag) const;
  std::size_t getNumberOfRunningActions() const;

  // ---- Timers ------------------------------------------------------------------------------
  // A timer fires when its interval has passed (0: every frame) and gets the time it stands for
  // (the interval, or the frame's dt when the interval is 0). Scheduling a key again replaces
  // the timer. repeat counts the extra firings: the callback runs repeat + 1 times.
  using TimerCallback = std::function<void(float)>;
  void schedule(const TimerCallback& callback, const std::string& key);
  void schedule(const TimerCallback& callback, float interval, const std::string& key);
  void schedule(const TimerCallback& callback, float interval, unsigned int repeat, float delay,
                const std::string& key);
  void scheduleOnce(const TimerCallback& callback, float delay, const std::string& key);
  void unschedule(const std::string& key);
  bool isScheduled(const std::string& key) const;
  // Member-function timers: schedule(&GameScene::countDown, 0.1f).
  template <class T>
  void schedule(void (T::*selector)(float), float interval = 0,
                unsigned int repeat = REPEAT_FOREVER, float delay = 0) {
    T* self = static_cast<T*>(this);
    schedule([self, selector](float dt) { (self->*selector)(dt); }, interval, repeat, delay,
             selectorKey(selector));
  }
  template <class T>
  void scheduleOnce(void (T::*selector)(float), float delay) {
    schedule(selector, 0, 0, delay);
  }
  template <class T>
  void unschedule(void (T::*selector)(float)) {
    unschedule(selectorKey(selector));
  }
  template <class T>
  bool isScheduled(void (T::*selector)(float)) const {
    return isScheduled(selectorKey(selector));
  }
  // Calls update(dt) every frame.
  void scheduleUpdate();
  void unscheduleUpdate();
  virtual void update(float) {}
  // Drops every timer of this node (not its children's).
  void unscheduleAllCallbacks();
  // Freeze and thaw this node's timers, actions and touch/keyboard listeners.
  void pause();
  void resume();

  Scheduler* getScheduler() const;
  EventDispatcher* getEventDispatcher() const;

  // ---- Drawing -----------------------------------------------------------------------------
  // Draws the subtree in drawing order; invisible nodes and their children are skipped.
  virtual void visit(Renderer& renderer, const AffineTransform& parentTransform);
  // Draws this node alone with its world transform; the base draws nothing.
  virtual void draw(Renderer& renderer, const AffineTransform& transform);
  // Calls fn for every node of the subtree in drawing order. With visibleOnly, invisible nodes
  // and their subtrees are left out (that is what is on screen).
  void forEachInDrawingOrder(const std::function<void(Node*)>& fn, bool visibleOnly) const;

 private:
  template <class F>
  static std::string selectorKey(F selector) {
    std::string key = "\x01sel:";
    key.append(reinterpret_cast<const char*>(&selector), sizeof selector);
    return key;
  }
  void insertChild(Node* child, int localZOrder);
  void detachChild(Node* child, std::size_t index, bool cleanup);
  void sortChildren() const;

  Node* parent_ = nullptr;
  mutable std::vector<Node*> children_;  // retained; sorted lazily into drawing order
  mutable bool childrenDirty_ = false;

  int tag_ = INVALID_TAG;
  std::string name_;
  void* userData_ = nullptr;
  RefPtr<Ref> userObject_;

  int localZOrder_ = 0;
  uint64_t orderOfArrival_ = 0;

  Vec2 position_;
  Vec2 anchorPoint_;
  Size contentSize_;
  float scaleX_ = 1;
  float scaleY_ = 1;
  float rotation_ = 0;
  bool ignoreAnchor_ = false;

  bool visible_ = true;
  uint8_t opacity_ = 255;
  bool cascadeOpacity_ = false;
  Color3B color_;
  bool cascadeColor_ = false;
  bool flippedX_ = false;
  bool flippedY_ = false;

  bool running_ = false;
};

}  // namespace engine
