/*
 * Keeps one entry per node holding its actions, and steps those entries frame by frame. The vector
 * gives the stepping order, while the index finds a node's entry by address; both refer to the
 * same heap-allocated entries, so pointers survive growth of the vector. Removal runs through
 * detach or, for a whole node, by emptying its entry. Emptied entries linger until compact can
 * erase them, which it does only when no update is on the call stack.
 */
#include "engine/action_manager.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/node.h"

namespace engine {

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::find(const Node* target) const {
  auto it = index_.find(target);
  return it == index_.end() ? nullptr : it->second;
}

// The counter is nonzero inside update, including nested calls, so only the outermost update's
// closing compact erases entries.
void ActionManager::compact() {
  if (updating_) return;
  elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                 [this](const std::unique_ptr<Element>& e) {
                                   if (!e->actions.empty()) return false;
                                   // A null target means removeAllActionsFromTarget already
                                   // dropped the index key. That address may since belong to a
                                   // newer entry, which must stay indexed.
                                   if (e->target) index_.erase(e->target);
                                   return true;
                                 }),
                  elements_.end());
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  if (action->getTarget()) {
    log("ActionManager: an action can run on one node at a time; clone() it for another");
    return;
  }
  Element* element = find(target);
  if (!element) {
    elements_.push_back(std::make_unique<Element>());
    element = elements_.back().get();
    element->target = target;
    // The paused argument counts only when the entry is created; an existing entry keeps its own
    // state, even if its list is momentarily empty.
    element->paused = paused;
    index_[target] = element;
  }
  // Listed before it starts, so code run by startWithTarget already finds the action under its
  // node.
  element->actions.emplace_back(action);
  action->startWithTarget(target);
}

bool ActionManager::detach(Element& element, Action* action) {
  auto it = std::find(element.actions.begin(), element.actions.end(), action);
  if (it == element.actions.end()) return false;
  // Holds a reference across the erase, which might otherwise release the last one before stop()
  // runs. Erasing first also means a stop() that calls back into the manager no longer finds this
  // action.
  RefPtr<Action> keep = *it;
  element.actions.erase(it);
  if (keep->getTarget()) keep->stop();
  return true;
}

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  if (Element* e = find(action->getOriginalTarget()))
    if (detach(*e, action)) {
      compact();
      return;
    }
  for (auto& e : elements_)  // an action whose target pointer went stale
    if (detach(*e, action)) break;
  compact();
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  Element* e = find(target);
  if (!e) return;
  for (const auto& a : e->actions) {
    if (a->getTag() == tag) {
      // The erase invalidates the loop's iterator, so the loop must end here. Only the
      // earliest-run action with the tag goes.
      detach(*e, a.get());
      break;
    }
  }
  compact();
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
  Element* e = find(target);
  if (!e) return;
  // Matches are copied first because detach erases from the list being searched.
  std::vector<RefPtr<Action>> matching;
  for (const auto& a : e->actions)
    if (a->getTag() == tag) matching.push_back(a);
  for (const auto& a : matching) {
    e = find(target);  // a stop() may have changed the list
    if (e) detach(*e, a.get());
  }
  compact();
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Element* e = find(target);
  if (!e) return;
  // Moving the list out keeps the loop below steady when a stop() adds or removes actions.
  std::vector<RefPtr<Action>> actions;
  actions.swap(e->actions);
  // Unfindable from now on, so a node reborn at this address starts with a fresh entry; the
  // empty entry goes when no update is running.
  index_.erase(target);
  e->target = nullptr;
  for (const auto& a : actions)
    if (a->getTarget()) a->stop();
  compact();
}

void ActionManager::removeAllActions() {
  // Targets are gathered first, since each removal may compact elements_ and would break a loop
  // over it.
  std::vector<Node*> targets;
  for (const auto& e : elements_)
    if (e->target) targets.push_back(e->target);
  for (Node* t : targets) removeAllActionsFromTarget(t);
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
  const Element* e = find(target);
  if (!e) return nullptr;
  for (const auto& a : e->actions)
    if (a->getTag() == tag) return a.get();
  return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
  const Element* e = find(target);
  return e ? e->actions.size() : 0;
}

std::size_t ActionManager::getNumberOfRunningActions() const {
  std::size_t n = 0;
  for (const auto& e : elements_) n += e->actions.size();
  return n;
}

void ActionManager::pauseTarget(Node* target) {
  // Without an entry nothing is remembered: a node paused before its first action follows the
  // paused argument of addAction.
  if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  if (Element* e = find(target)) e->paused = false;
}

bool ActionManager::isTargetPaused(const Node* target) const {
  const Element* e = find(target);
  return e && e->paused;
}

void ActionManager::update(float dt) {
  ++updating_;
  // Entries stay put while updating (compact() waits), and entries added meanwhile sit past
  // `count`: their actions are first stepped on the next frame. Actions may start, stop or
  // remove nodes while they are stepped, so each step re-checks its entry.
  std::size_t count = elements_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Element* e = elements_[i].get();
    if (!e->target || e->paused || e->actions.empty()) continue;
    // The node and the copied list are retained, so a step may drop the last outside reference to
    // either. An action added to this node meanwhile is absent from the copy and waits for the
    // next frame.
    RefPtr<Node> keepTarget(e->target);
    std::vector<RefPtr<Action>> actions = e->actions;
    for (const RefPtr<Action>& action : actions) {
      // Pausing the node or removing all its actions from within a step takes effect at once for
      // the rest of its list.
      if (!e->target || e->paused) break;
      if (std::find(e->actions.begin(), e->actions.end(), action) == e->actions.end()) continue;
      action->step(dt);
      if (action->isDone() && e->target) detach(*e, action.get());
    }
  }
  --updating_;
  compact();
}

}  // namespace engine
