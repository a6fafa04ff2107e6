/*
 * Implements the items a Menu presses and fires. A MenuItemLabel takes its size from its caption
 * node, marks a press by scaling itself and marks being disabled by recolouring the caption. It
 * therefore remembers the caption's enabled colour and its own unpressed scale, and restores them
 * when the state ends.
 */
#include "engine/menu_item.h"

namespace engine {

MenuItem* MenuItem::create() { return createAutoreleased<MenuItem>(); }

MenuItem* MenuItem::create(const Callback& callback) {
  auto* item = new MenuItem();
  item->initWithCallback(callback);
  item->autorelease();
  return item;
}

bool MenuItem::initWithCallback(const Callback& callback) {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  callback_ = callback;
  return true;
}

void MenuItem::activate() {
  if (!enabled_ || !callback_) return;
  // Holds the item and its parent, since the callback may take either out of the scene.
  RefPtr<MenuItem> keep(this);
  RefPtr<Node> keepParent(getParent());
  Callback callback = callback_;  // the callback may replace itself
  callback(this);
}

MenuItemLabel* MenuItemLabel::create(Node* label) { return create(label, nullptr); }

MenuItemLabel* MenuItemLabel::create(Node* label, const Callback& callback) {
  auto* item = new MenuItemLabel();
  if (item->initWithLabel(label, callback)) {
    item->autorelease();
    return item;
  }
  delete item;
  return nullptr;
}

bool MenuItemLabel::initWithLabel(Node* label, const Callback& callback) {
  initWithCallback(callback);
  setCascadeOpacityEnabled(true);
  setLabel(label);
  return true;
}

void MenuItemLabel::removeChild(Node* child, bool cleanup) {
  // Forgets the caption before it is removed, so label_ does not point to a freed node.
  if (child && child == label_) label_ = nullptr;
  MenuItem::removeChild(child, cleanup);
}

void MenuItemLabel::removeAllChildrenWithCleanup(bool cleanup) {
  label_ = nullptr;
  MenuItem::removeAllChildrenWithCleanup(cleanup);
}

void MenuItemLabel::setLabel(Node* label) {
  if (label_) removeChild(label_, true);
  label_ = label;
  if (!label_) {
    setContentSize(Size::ZERO);
    return;
  }
  // With its bottom-left corner at the item's origin, the caption covers exactly the content size
  // taken from it below.
  label_->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  label_->setPosition(Vec2::ZERO);
  addChild(label_);
  // Saved before the disabled colour is applied, so enabling the item later brings back the
  // caption's own colour.
  enabledColor_ = label_->getColor();
  if (!isEnabled()) label_->setColor(disabledColor_);
  updateSizeFromLabel();
}

void MenuItemLabel::setDisabledColor(const Color3B& color) {
  disabledColor_ = color;
  if (label_ && !isEnabled()) label_->setColor(color);
}

void MenuItemLabel::updateSizeFromLabel() {
  if (!label_) return;
  Size s = label_->getContentSize();
  // A 100 by 30 caption at scale 2 gives an item of 200 by 60.
  s.width *= label_->getScaleX();
  s.height *= label_->getScaleY();
  if (s != getContentSize()) setContentSize(s);
}

Rect MenuItemLabel::rect() const {
  const_cast<MenuItemLabel*>(this)->updateSizeFromLabel();
  return getBoundingBox();
}

void MenuItemLabel::selected() {
  if (!isEnabled()) return;
  MenuItem::selected();
  // The scale is saved only on the first press, so a repeated call gives 1.2 again and not 1.44.
  if (!scaledUp_) {
    originalScale_ = getScale();
    scaledUp_ = true;
  }
  setScale(originalScale_ * 1.2f);
}

void MenuItemLabel::unselected() {
  if (!isEnabled()) return;
  MenuItem::unselected();
  if (scaledUp_) {
    setScale(originalScale_);
    scaledUp_ = false;
  }
}

void MenuItemLabel::setEnabled(bool enabled) {
  if (enabled == isEnabled()) return;
  if (label_) {
    if (enabled) {
      label_->setColor(enabledColor_);
    } else {
      // Read again here because the caption may have been recoloured since it was set.
      enabledColor_ = label_->getColor();
      label_->setColor(disabledColor_);
    }
  }
  // The enlarged scale must be undone here, because unselected() does nothing once the item is
  // disabled.
  if (!enabled && scaledUp_) {
    setScale(originalScale_);
    scaledUp_ = false;
  }
  MenuItem::setEnabled(enabled);
}

}  // namespace engine
