// A scroll view: a window of viewSize onto a larger container node. A finger dragged in the
// window moves the container along the scroll direction, kept within its bounds; the content
// offset is the container's position (0, 0 when its bottom-left corner is at the window's).
//
// The content size is the container's size. When the content is smaller than the window the
// container may sit anywhere between flush-bottom (offset 0) and flush-top.
//
// Drawing: the renderer clips the view to its window; children of the container that lie wholly
// outside it are left out of the frame altogether.
//
// Touches in the window are claimed and swallowed. A touch that moves less than a few units
// is a tap, which a table view turns into a cell touch.
#pragma once

#include "engine/layer.h"

namespace engine {

class EventListenerTouchOneByOne;
class ScrollView;
class Touch;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView* /*view*/) {}
  virtual void scrollViewDidZoom(ScrollView* /*view*/) {}
};

class ScrollView : public Layer {
 public:
  enum class Direction { NONE, HORIZONTAL, VERTICAL, BOTH };

  // How far a finger may move before the touch is a drag rather than a tap.
  static constexpr float kTapSlop = 7;

  static ScrollView* create();
  static ScrollView* create(const Size& viewSize, Node* container = nullptr);
  ScrollView();
  ~ScrollView() override;
  bool init() override;
  bool initWithViewSize(const Size& viewSize, Node* container = nullptr);

  void setViewSize(const Size& size);
  const Size& getViewSize() const { return viewSize_; }
  // Replaces the container (a new empty layer by default); the old one is removed.
  void setContainer(Node* container);
  Node* getContainer() const { return container_; }
  void setContentSize(const Size& size) override;

  void setDirection(Direction direction) { direction_ = direction; }
  Direction getDirection() const { return direction_; }

  // Places the container; not clamped, so a screen may set any starting offset. Tells the
  // delegate. Animated offsets are applied at once.
  void setContentOffset(const Vec2& offset, bool animated = false);
  Vec2 getContentOffset() const;
  // The offsets that show the content's top-right and bottom-left ends.
  Vec2 minContainerOffset() const;
  Vec2 maxContainerOffset() const;

  void setDelegate(ScrollViewDelegate* delegate) { delegate_ = delegate; }
  ScrollViewDelegate* getDelegate() const { return delegate_; }

  void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return touchEnabled_; }
  // Kept for screens that set it; the view never bounces past its ends.
  void setBounceable(bool bounceable) { bounceable_ = bounceable; }
  bool isBounceable() const { return bounceable_; }
  bool isDragging() const { return dragging_; }
  bool isTouchMoved() const { return touchMoved_; }

  // The window in world coordinates, and whether a world point lies in it.
  Rect getViewRect() const;
  bool isInView(const Vec2& worldPoint) const;

  void visit(Renderer& renderer, const AffineTransform& parentTransform) override;

 protected:
  virtual bool onTouchBegan(Touch* touch);
  virtual void onTouchMoved(Touch* touch);
  virtual void onTouchEnded(Touch* touch);
  virtual void onTouchCancelled(Touch* touch);
  // Called after every change of offset, before the delegate hears of it.
  virtual void onScrolled() {}
  // Keeps the offset within the content's bounds.
  Vec2 clampOffset(const Vec2& offset) const;
  void notifyScrolled();

 private:
  Size viewSize_;
  Node* container_ = nullptr;  // a child
  Direction direction_ = Direction::BOTH;
  ScrollViewDelegate* delegate_ = nullptr;
  EventListenerTouchOneByOne* listener_ = nullptr;  // retained while registered
  bool touchEnabled_ = true;
  bool bounceable_ = true;
  bool tracking_ = false;
  bool dragging_ = false;
  bool touchMoved_ = false;
  Vec2 touchStart_;
};

}  // namespace engine
