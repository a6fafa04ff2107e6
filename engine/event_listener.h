// Listeners that the event dispatcher calls. Create one, set its callbacks, then register it
// with the dispatcher (attached to a node, or with a fixed priority).
#pragma once

#include <functional>
#include <string>

#include "engine/event.h"
#include "engine/ref.h"

namespace engine {

class EventListener : public Ref {
 public:
  enum class Type { TOUCH_ONE_BY_ONE, KEYBOARD, CUSTOM };

  Type getType() const { return type_; }
  // A disabled listener stays registered but is skipped.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }
  bool isRegistered() const { return registered_; }
  // The node for scene-graph priority, or null.
  Node* getAssociatedNode() const { return node_; }
  // 0 for scene-graph listeners.
  int getFixedPriority() const { return fixedPriority_; }
  // Whether the callbacks that the type needs are set.
  virtual bool checkAvailable() const = 0;

 protected:
  explicit EventListener(Type type) : type_(type) {}

 private:
  friend class EventDispatcher;
  Type type_;
  bool enabled_ = true;
  bool registered_ = false;
  bool paused_ = false;
  Node* node_ = nullptr;
  int fixedPriority_ = 0;
  unsigned long long serial_ = 0;  // order of registration
};

// One touch at a time. onTouchBegan claims the touch by returning true; only claiming listeners
// get the moves and the end. A swallowing listener that claims stops the touch there.
class EventListenerTouchOneByOne : public EventListener {
 public:
  static EventListenerTouchOneByOne* create();
  EventListenerTouchOneByOne() : EventListener(Type::TOUCH_ONE_BY_ONE) {}
  bool init() { return true; }

  // An unregistered copy with the same callbacks, for registering on another node.
  EventListenerTouchOneByOne* clone() const;
  void setSwallowTouches(bool swallow) { swallow_ = swallow; }
  bool isSwallowTouches() const { return swallow_; }
  bool checkAvailable() const override { return static_cast<bool>(onTouchBegan); }

  std::function<bool(Touch*, Event*)> onTouchBegan;
  std::function<void(Touch*, Event*)> onTouchMoved;
  std::function<void(Touch*, Event*)> onTouchEnded;
  std::function<void(Touch*, Event*)> onTouchCancelled;

 private:
  bool swallow_ = false;
};

class EventListenerKeyboard : public EventListener {
 public:
  static EventListenerKeyboard* create();
  EventListenerKeyboard() : EventListener(Type::KEYBOARD) {}
  bool init() { return true; }
  EventListenerKeyboard* clone() const;
  bool checkAvailable() const override {
    return static_cast<bool>(onKeyPressed) || static_cast<bool>(onKeyReleased);
  }

  std::function<void(EventKeyboard::KeyCode, Event*)> onKeyPressed;
  std::function<void(EventKeyboard::KeyCode, Event*)> onKeyReleased;
};

class EventListenerCustom : public EventListener {
 public:
  static EventListenerCustom* create(const std::string& eventName,
                                     const std::function<void(EventCustom*)>& callback);
  EventListenerCustom() : EventListener(Type::CUSTOM) {}
  bool init(const std::string& eventName, const std::function<void(EventCustom*)>& callback);
  const std::string& getEventName() const { return eventName_; }
  bool checkAvailable() const override { return static_cast<bool>(callback_); }
  void invoke(EventCustom* event) const { callback_(event); }

 private:
  std::string eventName_;
  std::function<void(EventCustom*)> callback_;
};

}  // namespace engine
