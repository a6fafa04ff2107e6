/*
 * Shows a movable container node through a clipped window and scrolls it by touch. The scroll
 * offset is simply the container's position; a drag goes from the touch listener to onTouchMoved,
 * which limits the new offset and passes it to setContentOffset, where onScrolled and the delegate
 * hear of it. tracking_ marks a touch that has been taken, dragging_ one that has moved far enough
 * to scroll. The window is viewSize_, which is kept apart from the content size.
 */
#include "engine/ui/scroll_view.h"

#include <algorithm>
#include <vector>

#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/renderer.h"
#include "engine/touch.h"

namespace engine {

ScrollView* ScrollView::create() { return create(Size(200, 200)); }

ScrollView* ScrollView::create(const Size& viewSize, Node* container) {
  auto* view = new ScrollView();
  view->initWithViewSize(viewSize, container);
  view->autorelease();
  return view;
}

ScrollView::ScrollView() = default;

ScrollView::~ScrollView() {
  if (listener_) listener_->release();
}

bool ScrollView::init() { return initWithViewSize(Size(200, 200)); }

bool ScrollView::initWithViewSize(const Size& viewSize, Node* container) {
  Layer::init();
  setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  viewSize_ = viewSize;
  // Set before the content size, because setContentSize also hands the size to the container.
  setContainer(container ? container : Layer::create());
  setContentSize(viewSize);

  // Initialising again must not register a second listener; the reference retained here is
  // released in the destructor.
  if (!listener_) {
    listener_ = EventListenerTouchOneByOne::create();
    listener_->retain();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* t, Event*) { return onTouchBegan(t); };
    listener_->onTouchMoved = [this](Touch* t, Event*) { onTouchMoved(t); };
    listener_->onTouchEnded = [this](Touch* t, Event*) { onTouchEnded(t); };
    listener_->onTouchCancelled = [this](Touch* t, Event*) { onTouchCancelled(t); };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
  }
  return true;
}

// The allowed offsets depend on the view size, so the current one is limited again. This notifies
// the delegate even when the offset stays the same.
void ScrollView::setViewSize(const Size& size) {
  viewSize_ = size;
  setContentOffset(clampOffset(getContentOffset()));
}

void ScrollView::setContainer(Node* container) {
  if (!container || container == container_) return;
  if (container_) removeChild(container_, true);
  container_ = container;
  container_->setIgnoreAnchorPointForPosition(false);
  // With this anchor the position is the content's bottom left corner, as the offset arithmetic
  // assumes. The reset to 0, 0 below sends no scroll notification.
  container_->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  container_->setPosition(0, 0);
  addChild(container_);
}

void ScrollView::setContentSize(const Size& size) {
  Node::setContentSize(size);
  if (container_) container_->setContentSize(size);
}

void ScrollView::setContentOffset(const Vec2& offset, bool /*animated*/) {
  if (!container_) return;
  container_->setPosition(offset);
  notifyScrolled();
}

Vec2 ScrollView::getContentOffset() const {
  return container_ ? container_->getPosition() : Vec2::ZERO;
}

// A view 200 wide over content 500 wide gives -300, or -800 at scale 2. Content only 100 wide
// gives +100, above the maximum of 0.
Vec2 ScrollView::minContainerOffset() const {
  if (!container_) return Vec2::ZERO;
  const Size& c = container_->getContentSize();
  return Vec2(viewSize_.width - c.width * container_->getScaleX(),
              viewSize_.height - c.height * container_->getScaleY());
}

Vec2 ScrollView::maxContainerOffset() const { return Vec2::ZERO; }

Vec2 ScrollView::clampOffset(const Vec2& offset) const {
  Vec2 lo = minContainerOffset(), hi = maxContainerOffset();
  auto clamp = [](float v, float a, float b) {
    // The bounds change places when the content is smaller than the view, and std::clamp needs
    // them in order; content 100 wide in a view of 200 may then sit from 0 to 100.
    return std::clamp(v, std::min(a, b), std::max(a, b));
  };
  return Vec2(clamp(offset.x, lo.x, hi.x), clamp(offset.y, lo.y, hi.y));
}

void ScrollView::notifyScrolled() {
  RefPtr<ScrollView> keep(this);  // a delegate may remove the view
  onScrolled();
  if (delegate_) delegate_->scrollViewDidScroll(this);
}

void ScrollView::setTouchEnabled(bool enabled) {
  touchEnabled_ = enabled;
  if (listener_) listener_->setEnabled(enabled);
  // If tracking_ stayed set, onTouchBegan would turn down new touches.
  if (!enabled) tracking_ = dragging_ = false;
}

Rect ScrollView::getViewRect() const {
  AffineTransform world = getNodeToWorldTransform();
  return world.apply(Rect(0, 0, viewSize_.width, viewSize_.height));
}

bool ScrollView::isInView(const Vec2& worldPoint) const {
  return getViewRect().containsPoint(worldPoint);
}

void ScrollView::visit(Renderer& renderer, const AffineTransform& parentTransform) {
  if (!isVisible() || !container_) {
    Layer::visit(renderer, parentTransform);
    return;
  }
  // Hide, for this one visit, what the window cannot show.
  const Rect window(0, 0, viewSize_.width, viewSize_.height);
  const AffineTransform toView = container_->getNodeToParentTransform();
  // Only children that were visible are listed, so the restore below does not show one that was
  // already hidden; the RefPtrs keep them alive until then.
  std::vector<RefPtr<Node>> hidden;
  for (Node* child : container_->getChildren()) {
    if (child->isVisible() && !toView.apply(child->getBoundingBox()).intersectsRect(window)) {
      hidden.emplace_back(child);
      child->setVisible(false);
    }
  }
  renderer.pushClip(parentTransform * getNodeToParentTransform(), viewSize_);
  Layer::visit(renderer, parentTransform);
  renderer.popClip();
  for (auto& child : hidden) child->setVisible(true);
}

bool ScrollView::onTouchBegan(Touch* touch) {
  if (!touchEnabled_ || !isVisible() || !isRunning() || tracking_) return false;
  for (const Node* n = getParent(); n; n = n->getParent())
    if (!n->isVisible()) return false;
  if (!isInView(touch->getLocation())) return false;
  tracking_ = true;
  dragging_ = false;
  touchMoved_ = false;
  touchStart_ = touch->getLocation();
  return true;
}

void ScrollView::onTouchMoved(Touch* touch) {
  if (!tracking_) return;
  Vec2 location = touch->getLocation();
  // The slop is tested only until the drag starts. Scrolling then follows the step from the
  // previous location, so distance covered in earlier moves is not made up.
  if (!dragging_ && location.distance(touchStart_) < kTapSlop) return;
  dragging_ = true;
  touchMoved_ = true;
  // Move in the container's parent space (this view's), which may be scaled.
  Vec2 delta = convertToNodeSpace(location) - convertToNodeSpace(touch->getPreviousLocation());
  if (direction_ == Direction::HORIZONTAL)
    delta.y = 0;
  else if (direction_ == Direction::VERTICAL)
    delta.x = 0;
  else if (direction_ == Direction::NONE)
    return;
  Vec2 next = clampOffset(getContentOffset() + delta);
  if (next != getContentOffset()) setContentOffset(next);
}

// touchMoved_ is left as it is, so it still tells whether the last touch dragged until the next
// one begins.
void ScrollView::onTouchEnded(Touch*) { tracking_ = dragging_ = false; }

void ScrollView::onTouchCancelled(Touch*) { tracking_ = dragging_ = false; }

}  // namespace engine
