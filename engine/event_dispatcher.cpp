/*
 * Keeps registered listeners in one flat list and sorts a fresh, retained snapshot of it for every
 * event it delivers. Callbacks may change the list or a listener's state, so each dispatch loop
 * tests the flags again just before a call. The flags registered_, enabled_ and paused_ are
 * therefore how a removal or pause reaches a dispatch already under way. A touch has a second
 * stage: its BEGAN event fills claimed_, and later events of that touch go to that list without a
 * new sort.
 */
#include "engine/event_dispatcher.h"

#include <algorithm>
#include <unordered_map>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/scene.h"

namespace engine {

namespace {

// Climbs the parent links from node, so the cost is its depth in the tree. A null node or a null
// ancestor gives false.
bool isDescendantOrSelf(const Node* node, const Node* ancestor) {
  for (const Node* n = node; n; n = n->getParent())
    if (n == ancestor) return true;
  return false;
}

}  // namespace

EventListenerTouchOneByOne* EventListenerTouchOneByOne::create() {
  return createAutoreleased<EventListenerTouchOneByOne>();
}

// Registration state, node, priority and serial are not copied, so the copy can be registered
// while the original still is. Copying a std::function copies its captures: captured pointers then
// refer to the same objects in both listeners.
EventListenerTouchOneByOne* EventListenerTouchOneByOne::clone() const {
  auto* copy = create();
  copy->swallow_ = swallow_;
  copy->onTouchBegan = onTouchBegan;
  copy->onTouchMoved = onTouchMoved;
  copy->onTouchEnded = onTouchEnded;
  copy->onTouchCancelled = onTouchCancelled;
  copy->setEnabled(isEnabled());
  return copy;
}

EventListenerKeyboard* EventListenerKeyboard::create() {
  return createAutoreleased<EventListenerKeyboard>();
}

EventListenerKeyboard* EventListenerKeyboard::clone() const {
  auto* copy = create();
  copy->onKeyPressed = onKeyPressed;
  copy->onKeyReleased = onKeyReleased;
  copy->setEnabled(isEnabled());
  return copy;
}

EventListenerCustom* EventListenerCustom::create(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
  return createAutoreleased<EventListenerCustom>(eventName, callback);
}

// An empty callback is stored without complaint. checkAvailable() then returns false and
// registration refuses the listener, which keeps the dispatcher from invoking an empty function.
bool EventListenerCustom::init(const std::string& eventName,
                               const std::function<void(EventCustom*)>& callback) {
  eventName_ = eventName;
  callback_ = callback;
  return true;
}

// previous_ must take the old location_ before that is overwritten. A touch starting at (10,10)
// and moving to (15,10) ends with start_ and previous_ at (10,10) and location_ at (15,10).
void Touch::setTouchInfo(int id, const Vec2& location, bool starting) {
  id_ = id;
  if (starting) {
    start_ = location;
    previous_ = location;
  } else {
    previous_ = location_;
  }
  location_ = location;
}

// Other owners may keep listeners alive longer than the dispatcher, so they are marked
// unregistered and lose their node pointer here.
EventDispatcher::~EventDispatcher() { removeAllEventListeners(); }

// ---- Registration ----------------------------------------------------------------------------

void EventDispatcher::registerListener(EventListener* listener) {
  // Last step of both add methods, which have already checked the listener and set node_ and
  // fixedPriority_. Removal leaves paused_ as it was, so it is reset here; enabled_ belongs to the
  // user and is left alone.
  listener->registered_ = true;
  listener->paused_ = false;
  listener->serial_ = nextSerial_++;
  listeners_.emplace_back(listener);
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node) {
  if (!listener || !node) {
    log("EventDispatcher: a scene-graph listener needs a listener and a node");
    return;
  }
  // A listener has a single node_ and a single serial_, so it cannot serve two nodes at once.
  // clone() gives a second one with the same callbacks.
  if (listener->registered_) {
    log("EventDispatcher: the listener is already registered; create another one for this node");
    return;
  }
  if (!listener->checkAvailable()) {
    log("EventDispatcher: the listener has no callbacks (a touch listener needs onTouchBegan)");
    return;
  }
  // node_ is a plain pointer that does not retain the node, so its listeners must be removed
  // before the node is destroyed.
  listener->node_ = node;
  listener->fixedPriority_ = 0;
  registerListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int priority) {
  if (!listener) return;
  if (priority == 0) {
    log("EventDispatcher: fixed priority 0 belongs to the scene graph; use another value");
    return;
  }
  if (listener->registered_) {
    log("EventDispatcher: the listener is already registered");
    return;
  }
  if (!listener->checkAvailable()) {
    log("EventDispatcher: the listener has no callbacks");
    return;
  }
  // A null node_ is what marks a fixed-priority listener in the rest of this code; the sorting
  // tests node_, not the priority number.
  listener->node_ = nullptr;
  listener->fixedPriority_ = priority;
  registerListener(listener);
}

EventListenerCustom* EventDispatcher::addCustomEventListener(
    const std::string& eventName, const std::function<void(EventCustom*)>& callback) {
  if (!callback) {
    log("EventDispatcher::addCustomEventListener: no callback for '%s'", eventName.c_str());
    return nullptr;
  }
  EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
  // Priority 1 places it after the scene-graph listeners. The list holds a reference, so the
  // returned pointer stays usable for a later removeEventListener().
  addEventListenerWithFixedPriority(listener, 1);
  return listener;
}

void EventDispatcher::removeEventListener(EventListener* listener) {
  if (!listener) return;
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return;
  RefPtr<EventListener> keep = *it;  // the caller may be this listener's own callback
  listeners_.erase(it);
  // A running dispatch still holds this listener in its snapshot, and claimed_ may hold it until
  // the touch ends. Both loops skip it because registered_ is now false.
  keep->registered_ = false;
  keep->node_ = nullptr;
}

void EventDispatcher::removeCustomEventListeners(const std::string& eventName) {
  // Matches are collected first because removeEventListener() erases from listeners_, which would
  // invalidate the iterators of a loop over it.
  std::vector<RefPtr<EventListener>> matching;
  for (const auto& l : listeners_) {
    if (l->getType() == EventListener::Type::CUSTOM &&
        static_cast<EventListenerCustom*>(l.get())->getEventName() == eventName) {
      matching.push_back(l);
    }
  }
  for (const auto& l : matching) removeEventListener(l.get());
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive) {
  if (!target) return;
  std::vector<RefPtr<EventListener>> matching;
  for (const auto& l : listeners_) {
    // Fixed-priority listeners have no node and so never match a target, even with recursive set.
    if (!l->node_) continue;
    if (l->node_ == target || (recursive && isDescendantOrSelf(l->node_, target)))
      matching.push_back(l);
  }
  for (const auto& l : matching) removeEventListener(l.get());
}

void EventDispatcher::removeEventListenersForType(EventListener::Type type) {
  std::vector<RefPtr<EventListener>> matching;
  for (const auto& l : listeners_)
    if (l->getType() == type) matching.push_back(l);
  for (const auto& l : matching) removeEventListener(l.get());
}

void EventDispatcher::removeAllEventListeners() {
  std::vector<RefPtr<EventListener>> all;
  // The swap empties listeners_ before any reference is dropped, so code run by a listener's
  // destruction finds an empty list rather than one being torn down.
  all.swap(listeners_);
  for (const auto& l : all) {
    l->registered_ = false;
    l->node_ = nullptr;
  }
  // Forgets the current touch without calling onTouchCancelled. Its remaining moves and end are
  // ignored until the next BEGAN.
  claimed_.clear();
  touchActive_ = false;
}

// Disabled and paused listeners count too, so true does not promise that a dispatch would call
// anything.
bool EventDispatcher::hasEventListener(const std::string& customEventName) const {
  for (const auto& l : listeners_) {
    if (l->getType() == EventListener::Type::CUSTOM &&
        static_cast<const EventListenerCustom*>(l.get())->getEventName() == customEventName) {
      return true;
    }
  }
  return false;
}

// Marks only listeners registered now; one added to the node later starts unpaused. The flag is
// not a counter, so one resume undoes several pauses, and it is separate from enabled_, so
// resuming does not enable a disabled listener.
void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive) {
  for (const auto& l : listeners_)
    if (l->node_ && (l->node_ == target || (recursive && isDescendantOrSelf(l->node_, target))))
      l->paused_ = true;
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive) {
  for (const auto& l : listeners_)
    if (l->node_ && (l->node_ == target || (recursive && isDescendantOrSelf(l->node_, target))))
      l->paused_ = false;
}

// ---- Ordering --------------------------------------------------------------------------------

bool EventDispatcher::nodeAccepts(const Node* node, bool forTouch) {
  // The node must not be null. Visibility is tested up the whole parent chain because a visible
  // child of a hidden parent must not take touches.
  if (!node->isRunning()) return false;
  if (forTouch) {
    for (const Node* n = node; n; n = n->getParent())
      if (!n->isVisible()) return false;
  }
  return true;
}

// Filters by type, state and, if customName is given, by name, then sorts three groups and joins
// them. Fixed priorities 3, -1 and -5 plus one node listener come out as -5, -1, node, 3.
std::vector<RefPtr<EventListener>> EventDispatcher::orderedListeners(
    EventListener::Type type, bool forTouch, const std::string* customName) const {
  std::vector<EventListener*> negative, graph, positive;
  for (const auto& l : listeners_) {
    if (l->getType() != type || !l->enabled_ || l->paused_) continue;
    if (customName && static_cast<EventListenerCustom*>(l.get())->getEventName() != *customName)
      continue;
    if (l->node_) {
      graph.push_back(l.get());
    } else if (l->fixedPriority_ < 0) {
      negative.push_back(l.get());
    } else {
      positive.push_back(l.get());
    }
  }
  auto byPriority = [](const EventListener* a, const EventListener* b) {
    if (a->fixedPriority_ != b->fixedPriority_) return a->fixedPriority_ < b->fixedPriority_;
    // std::sort does not keep equal elements in order, so the serial decides between equal
    // priorities.
    return a->serial_ < b->serial_;
  };
  std::sort(negative.begin(), negative.end(), byPriority);
  std::sort(positive.begin(), positive.end(), byPriority);

  std::vector<EventListener*> graphOrdered;
  if (!graph.empty()) {
    // Rank every node of the running scene by drawing order; the top of the drawing goes first.
    std::unordered_map<const Node*, std::size_t> rank;
    // With no running scene the rank table stays empty and every node listener is left out.
    if (Scene* scene = Director::getInstance()->getRunningScene()) {
      std::size_t next = 0;
      scene->forEachInDrawingOrder([&](Node* n) { rank[n] = next++; }, forTouch);
    }
    std::vector<std::pair<std::size_t, EventListener*>> ranked;
    for (EventListener* l : graph) {
      auto it = rank.find(l->node_);
      // A node the walk did not reach, for example one outside the running scene, has no rank and
      // is dropped.
      if (it == rank.end() || !nodeAccepts(l->node_, forTouch)) continue;
      ranked.emplace_back(it->second, l);
    }
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      // Later drawn means higher rank and an earlier turn: background 0, panel 1, button 2 are
      // asked as button, panel, background.
      if (a.first != b.first) return a.first > b.first;
      return a.second->serial_ < b.second->serial_;
    });
    for (const auto& r : ranked) graphOrdered.push_back(r.second);
  }

  // Plain pointers were enough while listeners_ held the references. The result must retain its
  // listeners, since a callback may remove one that is still waiting its turn.
  std::vector<RefPtr<EventListener>> out;
  out.reserve(negative.size() + graphOrdered.size() + positive.size());
  for (EventListener* l : negative) out.emplace_back(l);
  for (EventListener* l : graphOrdered) out.emplace_back(l);
  for (EventListener* l : positive) out.emplace_back(l);
  return out;
}

// ---- Dispatch --------------------------------------------------------------------------------

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* userData) {
  // The event lives on the stack of this call, so a listener must not keep its pointer.
  EventCustom event(eventName);
  event.setUserData(userData);
  dispatchCustom(event);
}

// The casts trust getType(), so an event must be of the class that belongs to its type. A touch
// event sent this way uses the position last stored by dispatchTouch(), and is dropped if there
// has been no touch yet.
void EventDispatcher::dispatchEvent(Event* event) {
  if (!event) return;
  switch (event->getType()) {
    case Event::Type::CUSTOM:
      dispatchCustom(*static_cast<EventCustom*>(event));
      break;
    case Event::Type::KEYBOARD:
      dispatchKeyboardEvent(*static_cast<EventKeyboard*>(event));
      break;
    case Event::Type::TOUCH:
      dispatchTouchEvent(*static_cast<EventTouch*>(event));
      break;
  }
}

void EventDispatcher::dispatchCustom(EventCustom& event) {
  if (!enabled_) return;
  const std::string& name = event.getEventName();
  for (const auto& l : orderedListeners(EventListener::Type::CUSTOM, false, &name)) {
    // An earlier callback in this loop may have removed, disabled or paused this listener since
    // the snapshot was taken.
    if (!l->registered_ || !l->enabled_ || l->paused_) continue;
    RefPtr<Node> keepNode(l->node_);
    event.setCurrentTarget(l->node_);
    static_cast<EventListenerCustom*>(l.get())->invoke(&event);
    if (event.isStopped()) break;
  }
}

void EventDispatcher::dispatchKey(EventKeyboard::KeyCode key, bool pressed) {
  EventKeyboard event(key, pressed);
  dispatchKeyboardEvent(event);
}

void EventDispatcher::dispatchKeyboardEvent(EventKeyboard& event) {
  if (!enabled_) return;
  for (const auto& l : orderedListeners(EventListener::Type::KEYBOARD, false, nullptr)) {
    if (!l->registered_ || !l->enabled_ || l->paused_) continue;
    // The node may have left the scene through an earlier callback after the sort accepted it.
    if (l->node_ && !nodeAccepts(l->node_, false)) continue;
    auto* kl = static_cast<EventListenerKeyboard*>(l.get());
    RefPtr<Node> keepNode(l->node_);
    event.setCurrentTarget(l->node_);
    if (event.isPressed()) {
      // Registration needs just one of the two key callbacks, so either may be empty.
      if (kl->onKeyPressed) kl->onKeyPressed(event.getKeyCode(), &event);
    } else {
      if (kl->onKeyReleased) kl->onKeyReleased(event.getKeyCode(), &event);
    }
    if (event.isStopped()) break;
  }
}

void EventDispatcher::dispatchTouch(EventTouch::EventCode code, const Vec2& location) {
  if (code == EventTouch::EventCode::BEGAN) {
    if (touchActive_) {
      // The platform lost an end; close the old touch before a new one starts.
      dispatchTouch(EventTouch::EventCode::CANCELLED, touch_->getLocation());
    }
    // One Touch object is reused for every touch, so a listener that keeps the pointer sees the
    // values of later touches.
    if (!touch_) {
      Touch* fresh = new Touch();
      touch_ = fresh;
      // touch_ now holds its own reference; this gives up the one from new.
      fresh->release();
    }
    touch_->setTouchInfo(0, location, true);
    touchActive_ = true;
  } else {
    if (!touchActive_) return;
    touch_->setTouchInfo(0, location, false);
  }
  EventTouch event(code);
  dispatchTouchEvent(event);
  // Cleared after the callbacks, so isTouchActive() is still true inside onTouchEnded. This also
  // runs when the dispatcher is disabled, which keeps the touch state in step with the input.
  if (code == EventTouch::EventCode::ENDED || code == EventTouch::EventCode::CANCELLED) {
    touchActive_ = false;
    claimed_.clear();
  }
}

void EventDispatcher::dispatchTouchEvent(EventTouch& event) {
  if (!touch_) return;
  // Keeps the Touch alive through the loops whatever the callbacks do.
  RefPtr<Touch> touch = touch_;
  if (!enabled_) return;
  if (event.getEventCode() == EventTouch::EventCode::BEGAN) {
    claimed_.clear();
    for (const auto& l : orderedListeners(EventListener::Type::TOUCH_ONE_BY_ONE, true, nullptr)) {
      if (!l->registered_ || !l->enabled_ || l->paused_) continue;
      if (l->node_ && !nodeAccepts(l->node_, true)) continue;
      auto* tl = static_cast<EventListenerTouchOneByOne*>(l.get());
      RefPtr<Node> keepNode(l->node_);
      event.setCurrentTarget(l->node_);
      bool claimed = tl->onTouchBegan && tl->onTouchBegan(touch.get(), &event);
      // A listener that removed itself inside onTouchBegan is not recorded, even if it returned
      // true.
      if (claimed && l->registered_) {
        claimed_.push_back(l);
        // If a button drawn over a panel swallows and claims, the panel is never asked and gets no
        // later events of this touch.
        if (tl->isSwallowTouches()) break;
      }
      if (event.isStopped()) break;
    }
    return;
  }
  // Works on a copy because a callback can empty claimed_, for instance through
  // removeAllEventListeners().
  std::vector<RefPtr<EventListener>> claimed = claimed_;
  for (const auto& l : claimed) {
    // Neither paused_ nor visibility is tested here, so a listener paused or hidden after its
    // claim still gets the end of its touch.
    if (!l->registered_ || !l->enabled_) continue;
    if (l->node_ && !l->node_->isRunning()) continue;
    auto* tl = static_cast<EventListenerTouchOneByOne*>(l.get());
    RefPtr<Node> keepNode(l->node_);
    event.setCurrentTarget(l->node_);
    switch (event.getEventCode()) {
      case EventTouch::EventCode::MOVED:
        if (tl->onTouchMoved) tl->onTouchMoved(touch.get(), &event);
        break;
      case EventTouch::EventCode::ENDED:
        if (tl->onTouchEnded) tl->onTouchEnded(touch.get(), &event);
        break;
      case EventTouch::EventCode::CANCELLED:
        if (tl->onTouchCancelled) tl->onTouchCancelled(touch.get(), &event);
        break;
      case EventTouch::EventCode::BEGAN:
        break;
    }
    // Stops this event only; claimed_ is unchanged, so the next move starts again from the first
    // claiming listener.
    if (event.isStopped()) break;
  }
}

}  // namespace engine
