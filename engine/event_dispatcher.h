// Delivers touches, keys and custom events to listeners. Owned by the director.
//
// Order: fixed-priority listeners below 0 (lowest first), then scene-graph listeners by what is
// drawn on top (the running scene walked in reverse drawing order; several listeners on one
// node in order of registration), then fixed-priority listeners above 0. Among equal fixed
// priorities, registration order holds. Scene-graph listeners are asked only while their node is
// running and not paused; for touches the node and its ancestors must also be visible.
//
// Registering or removing listeners during a dispatch is safe: a dispatch works on a copy of
// the list, a removed listener is skipped at once, and a new one is first asked by the next
// dispatch. A listener and its node are kept alive while their callback runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/event_listener.h"
#include "engine/ref.h"
#include "engine/touch.h"
#include "engine/types.h"

namespace engine {

class Node;

class EventDispatcher {
 public:
  EventDispatcher() = default;
  ~EventDispatcher();
  EventDispatcher(const EventDispatcher&) = delete;
  EventDispatcher& operator=(const EventDispatcher&) = delete;

  // Each retains the listener. A listener can be registered once; a second registration, a
  // null node or a listener without its callbacks is refused with a log line.
  void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
  // priority must not be 0 (0 is the scene graph's place).
  void addEventListenerWithFixedPriority(EventListener* listener, int priority);
  // Registered with fixed priority 1; returns the listener (null when the callback is empty).
  EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                              const std::function<void(EventCustom*)>& callback);

  void removeEventListener(EventListener* listener);
  void removeCustomEventListeners(const std::string& eventName);
  void removeEventListenersForTarget(Node* target, bool recursive = false);
  void removeEventListenersForType(EventListener::Type type);
  void removeAllEventListeners();
  bool hasEventListener(const std::string& customEventName) const;
  std::size_t listenerCount() const { return listeners_.size(); }

  void pauseEventListenersForTarget(Node* target, bool recursive = false);
  void resumeEventListenersForTarget(Node* target, bool recursive = false);

  // A disabled dispatcher delivers nothing.
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isEnabled() const { return enabled_; }

  // Synchronous: every listener for the name has run when this returns.
  void dispatchCustomEvent(const std::string& eventName, void* userData = nullptr);
  void dispatchEvent(Event* event);

  // Input from the backend, in design coordinates. One touch at a time: a new touch while one is
  // down cancels the old one first; moves and ends without a touch are ignored.
  void dispatchTouch(EventTouch::EventCode code, const Vec2& location);
  void dispatchKey(EventKeyboard::KeyCode key, bool pressed);
  bool isTouchActive() const { return touchActive_; }

 private:
  void registerListener(EventListener* listener);
  std::vector<RefPtr<EventListener>> orderedListeners(EventListener::Type type, bool forTouch,
                                                      const std::string* customName) const;
  void dispatchTouchEvent(EventTouch& event);
  void dispatchKeyboardEvent(EventKeyboard& event);
  void dispatchCustom(EventCustom& event);
  static bool nodeAccepts(const Node* node, bool forTouch);

  std::vector<RefPtr<EventListener>> listeners_;  // in order of registration
  unsigned long long nextSerial_ = 1;
  bool enabled_ = true;

  RefPtr<Touch> touch_;
  bool touchActive_ = false;
  std::vector<RefPtr<EventListener>> claimed_;  // listeners that claimed the current touch
};

}  // namespace engine
