/*
 * Turns touches into item presses. Starting a touch on a usable item moves the menu from WAITING
 * to TRACKING_TOUCH and stores the item; moves switch its selected look, and the end or a cancel
 * returns to WAITING. The item fires only from onTouchEnded(). Leaving the scene or removing the
 * tracked item also ends tracking, after which the rest of that touch has no effect.
 */
#include "engine/menu.h"

#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/touch.h"

namespace engine {

Menu* Menu::createWithArray(const std::vector<MenuItem*>& items) {
  auto* menu = new Menu();
  if (menu->initWithArray(items)) {
    menu->autorelease();
    return menu;
  }
  delete menu;
  return nullptr;
}

Menu::Menu() = default;
Menu::~Menu() = default;  // the node's listeners go with the node

bool Menu::initWithArray(const std::vector<MenuItem*>& items) {
  if (!Layer::init()) return false;
  Size win = Director::getInstance()->getWinSize();
  // Puts the menu's origin at the window's centre, so an item at (0, 0) sits in the middle.
  setPosition(win.width / 2, win.height / 2);
  setCascadeOpacityEnabled(true);
  for (MenuItem* item : items)
    if (item) addChild(item);

  listener_ = EventListenerTouchOneByOne::create();
  listener_->setSwallowTouches(true);
  listener_->onTouchBegan = [this](Touch* t, Event* e) { return onTouchBegan(t, e); };
  listener_->onTouchMoved = [this](Touch* t, Event* e) { onTouchMoved(t, e); };
  listener_->onTouchEnded = [this](Touch* t, Event* e) { onTouchEnded(t, e); };
  listener_->onTouchCancelled = [this](Touch* t, Event* e) { onTouchCancelled(t, e); };
  getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
  return true;
}

// A hidden ancestor hides the menu too, so the whole parent chain is checked, not just this node.
bool Menu::canTakeTouches() const {
  if (!enabled_ || !isRunning()) return false;
  for (const Node* n = this; n; n = n->getParent())
    if (!n->isVisible()) return false;
  return true;
}

MenuItem* Menu::getItemForLocation(const Vec2& worldLocation) const {
  Vec2 local = convertToNodeSpace(worldLocation);
  const auto& children = getChildren();
  // Walks the children backwards because later ones are drawn over earlier ones, so the topmost
  // item wins where two overlap.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* item = dynamic_cast<MenuItem*>(*it);
    if (item && item->isVisible() && item->isEnabled() && item->rect().containsPoint(local))
      return item;
  }
  return nullptr;
}

bool Menu::onTouchBegan(Touch* touch, Event*) {
  // While one touch is tracked, a second is refused and left for other listeners.
  if (state_ != State::WAITING || !canTakeTouches()) return false;
  MenuItem* item = getItemForLocation(touch->getLocation());
  if (!item) return false;
  state_ = State::TRACKING_TOUCH;
  selectedItem_ = item;
  item->selected();
  return true;
}

void Menu::onTouchMoved(Touch* touch, Event*) {
  if (state_ != State::TRACKING_TOUCH || !selectedItem_) return;
  bool inside = getItemForLocation(touch->getLocation()) == selectedItem_;
  if (inside && !selectedItem_->isSelected()) {
    selectedItem_->selected();
  } else if (!inside && selectedItem_->isSelected()) {
    selectedItem_->unselected();
  }
}

void Menu::onTouchEnded(Touch* touch, Event*) {
  if (state_ != State::TRACKING_TOUCH) return;
  // The callback may remove the menu or the item; these references keep both alive until this
  // method returns.
  RefPtr<Menu> keep(this);
  RefPtr<MenuItem> item(selectedItem_);
  // Tracking ends before the callback runs, so whatever the callback does to the menu finds it in
  // WAITING.
  state_ = State::WAITING;
  selectedItem_ = nullptr;
  if (!item) return;
  // Tested before unselected(), which can shrink the item: a 100-wide label item is 120 wide while
  // pressed, so a finger 55 from its centre still counts as inside.
  bool inside = canTakeTouches() && getItemForLocation(touch->getLocation()) == item.get();
  if (item->isSelected()) item->unselected();
  if (inside) item->activate();
}

void Menu::onTouchCancelled(Touch*, Event*) {
  if (state_ != State::TRACKING_TOUCH) return;
  if (selectedItem_ && selectedItem_->isSelected()) selectedItem_->unselected();
  state_ = State::WAITING;
  selectedItem_ = nullptr;
}

void Menu::onExit() {
  if (state_ == State::TRACKING_TOUCH) {
    if (selectedItem_ && selectedItem_->isSelected()) selectedItem_->unselected();
    state_ = State::WAITING;
    selectedItem_ = nullptr;
  }
  Layer::onExit();
}

void Menu::removeChild(Node* child, bool cleanup) {
  // The pointer is dropped before the base class removes the child, which may free it.
  if (child && child == selectedItem_) {
    selectedItem_ = nullptr;
    state_ = State::WAITING;
  }
  Layer::removeChild(child, cleanup);
}

void Menu::removeAllChildrenWithCleanup(bool cleanup) {
  selectedItem_ = nullptr;
  state_ = State::WAITING;
  Layer::removeAllChildrenWithCleanup(cleanup);
}

void Menu::alignItemsVerticallyWithPadding(float padding) {
  std::vector<MenuItem*> items;
  for (Node* child : getChildren())
    if (auto* item = dynamic_cast<MenuItem*>(child)) items.push_back(item);
  // Starting at minus one padding cancels the extra one added after the last item. Heights 40 and
  // 20 with padding 5 give 65, so y starts at 32.5 and the items are centred at 12.5 and -22.5.
  float height = items.empty() ? 0 : -padding;
  for (MenuItem* item : items)
    height += item->getContentSize().height * item->getScaleY() + padding;
  float y = height / 2;
  for (MenuItem* item : items) {
    float h = item->getContentSize().height * item->getScaleY();
    item->setPosition(0, y - h / 2);
    y -= h + padding;
  }
}

void Menu::alignItemsHorizontallyWithPadding(float padding) {
  std::vector<MenuItem*> items;
  for (Node* child : getChildren())
    if (auto* item = dynamic_cast<MenuItem*>(child)) items.push_back(item);
  // Same sum as for the vertical layout, but from left to right: widths 60 and 40 with padding 10
  // give 110, so the centres are at -25 and 35.
  float width = items.empty() ? 0 : -padding;
  for (MenuItem* item : items) width += item->getContentSize().width * item->getScaleX() + padding;
  float x = -width / 2;
  for (MenuItem* item : items) {
    float w = item->getContentSize().width * item->getScaleX();
    item->setPosition(x + w / 2, 0);
    x += w + padding;
  }
}

}  // namespace engine
