// Menu items: the buttons a Menu holds. An item shows its selected look while a finger is on
// it, and its callback runs when the finger is lifted inside it. Picture items (normal,
// selected and disabled images) derive from MenuItem in the widgets library by overriding
// selected(), unselected(), setEnabled() and, for their size, rect().
#pragma once

#include <functional>

#include "engine/node.h"

namespace engine {

class MenuItem : public Node {
 public:
  using Callback = std::function<void(Ref* sender)>;

  static MenuItem* create();
  static MenuItem* create(const Callback& callback);
  bool init() override { return true; }
  bool initWithCallback(const Callback& callback);

  void setCallback(const Callback& callback) { callback_ = callback; }
  // Runs the callback when enabled; the item and its menu stay alive while it runs.
  virtual void activate();
  // The pressed look on and off.
  virtual void selected() { selected_ = true; }
  virtual void unselected() { selected_ = false; }
  bool isSelected() const { return selected_; }
  virtual void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  // The area that takes touches, in the parent's (the menu's) space.
  virtual Rect rect() const { return getBoundingBox(); }

 private:
  Callback callback_;
  bool selected_ = false;
  bool enabled_ = true;
};

// An item around any node used as its caption (usually a label). Pressed, the item grows by a
// fifth; disabled, the caption takes the disabled colour.
class MenuItemLabel : public MenuItem {
 public:
  static MenuItemLabel* create(Node* label);
  static MenuItemLabel* create(Node* label, const Callback& callback);
  bool initWithLabel(Node* label, const Callback& callback);

  void setLabel(Node* label);
  Node* getLabel() const { return label_; }
  void setDisabledColor(const Color3B& color);
  const Color3B& getDisabledColor() const { return disabledColor_; }

  void selected() override;
  void unselected() override;
  void setEnabled(bool enabled) override;
  // Follows the caption's size, which may have changed since it was set.
  Rect rect() const override;
  // Takes the caption's current size as the item's content size.
  void updateSizeFromLabel();
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;

 private:
  Node* label_ = nullptr;  // a child, so retained by the tree
  Color3B disabledColor_{126, 126, 126};
  Color3B enabledColor_;
  float originalScale_ = 1;
  bool scaledUp_ = false;
};

}  // namespace engine
