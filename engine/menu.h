// A menu: a layer of menu items that takes touches for them. A touch that begins on an enabled,
// visible item is claimed and swallowed; the item looks selected while the finger is on it and
// activates when the finger is lifted inside it. Dragging off the item removes the selected
// look, dragging back restores it; only the item first touched can fire.
#pragma once

#include <vector>

#include "engine/layer.h"
#include "engine/menu_item.h"

namespace engine {

class EventListenerTouchOneByOne;
class Touch;
class Event;

class Menu : public Layer {
 public:
  enum class State { WAITING, TRACKING_TOUCH };

  // create(item1, item2, nullptr) like the engines do; null items are skipped.
  template <class... Items>
  static Menu* create(Items... items) {
    std::vector<MenuItem*> list;
    (appendItem(list, items), ...);
    return createWithArray(list);
  }
  static Menu* createWithArray(const std::vector<MenuItem*>& items);
  Menu();
  ~Menu() override;
  bool init() override { return initWithArray({}); }
  bool initWithArray(const std::vector<MenuItem*>& items);

  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  State getState() const { return state_; }
  MenuItem* getSelectedItem() const { return selectedItem_; }

  // Lines the items up around the menu's origin, in the order they were added.
  void alignItemsVertically() { alignItemsVerticallyWithPadding(5); }
  void alignItemsVerticallyWithPadding(float padding);
  void alignItemsHorizontally() { alignItemsHorizontallyWithPadding(5); }
  void alignItemsHorizontallyWithPadding(float padding);

  void onExit() override;
  void removeChild(Node* child, bool cleanup = true) override;
  void removeAllChildrenWithCleanup(bool cleanup) override;

  // The enabled, visible item under a point in world coordinates, topmost first; or null.
  MenuItem* getItemForLocation(const Vec2& worldLocation) const;

 private:
  static void appendItem(std::vector<MenuItem*>& list, MenuItem* item) {
    if (item) list.push_back(item);
  }
  static void appendItem(std::vector<MenuItem*>& list, std::nullptr_t) { (void)list; }
  bool onTouchBegan(Touch* touch, Event* event);
  void onTouchMoved(Touch* touch, Event* event);
  void onTouchEnded(Touch* touch, Event* event);
  void onTouchCancelled(Touch* touch, Event* event);
  bool canTakeTouches() const;

  bool enabled_ = true;
  State state_ = State::WAITING;
  MenuItem* selectedItem_ = nullptr;  // a child while tracking
  EventListenerTouchOneByOne* listener_ = nullptr;
};

}  // namespace engine
