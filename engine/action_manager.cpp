#include "engine/action_manager.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/node.h"

namespace engine {

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::find(const Node* target) {
  for (Element& e : elements_)
    if (e.target == target) return &e;
  return nullptr;
}

const ActionManager::Element* ActionManager::find(const Node* target) const {
  for (const Element& e : elements_)
    if (e.target == target) return &e;
  return nullptr;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  for (const Element& e : elements_) {
    for (const auto& a : e.actions) {
      if (a.get() == action) {
        log("ActionManager: an action can run on one node at a time; clone() it for another");
        return;
      }
    }
  }
  Element* element = find(target);
  if (!element) {
    elements_.push_back(Element{target, {}, paused});
    element = &elements_.back();
  }
  element->actions.emplace_back(action);
  action->startWithTarget(target);
}

bool ActionManager::detach(Element& element, Action* action) {
  auto it = std::find(element.actions.begin(), element.actions.end(), action);
  if (it == element.actions.end()) return false;
  RefPtr<Action> keep = *it;
  element.actions.erase(it);
  if (keep->getTarget()) keep->stop();
  return true;
}

void ActionManager::removeAction(Action* action) {
  if (!action) return;
  for (Element& e : elements_)
    if (detach(e, action)) return;
}

void ActionManager::removeActionByTag(int tag, Node* target) {
  Element* e = find(target);
  if (!e) return;
  for (const auto& a : e->actions) {
    if (a->getTag() == tag) {
      detach(*e, a.get());
      return;
    }
  }
}

void ActionManager::removeAllActionsByTag(int tag, Node* target) {
  Element* e = find(target);
  if (!e) return;
  std::vector<RefPtr<Action>> matching;
  for (const auto& a : e->actions)
    if (a->getTag() == tag) matching.push_back(a);
  for (const auto& a : matching) {
    e = find(target);  // a stop() may have changed the list
    if (e) detach(*e, a.get());
  }
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Element* e = find(target);
  if (!e) return;
  std::vector<RefPtr<Action>> actions;
  actions.swap(e->actions);
  // Unfindable from now on, so a node reborn at this address starts with a fresh entry; the
  // empty entry goes when the current update ends.
  e->target = nullptr;
  for (const auto& a : actions)
    if (a->getTarget()) a->stop();
  if (!updating_) {
    elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                   [](const Element& el) { return el.actions.empty(); }),
                    elements_.end());
  }
}

void ActionManager::removeAllActions() {
  std::vector<Node*> targets;
  for (const Element& e : elements_) targets.push_back(e.target);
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
  for (const Element& e : elements_) n += e.actions.size();
  return n;
}

void ActionManager::pauseTarget(Node* target) {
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
  // Work from copies: actions may start, stop or remove nodes while they are stepped.
  std::vector<Node*> targets;
  targets.reserve(elements_.size());
  for (const Element& e : elements_) targets.push_back(e.target);
  for (Node* target : targets) {
    Element* e = find(target);
    if (!e || e->paused || e->actions.empty()) continue;
    RefPtr<Node> keepTarget(target);
    std::vector<RefPtr<Action>> actions = e->actions;
    for (const RefPtr<Action>& action : actions) {
      e = find(target);
      if (!e || e->paused) break;
      if (std::find(e->actions.begin(), e->actions.end(), action) == e->actions.end()) continue;
      action->step(dt);
      if (action->isDone()) {
        e = find(target);
        if (e) detach(*e, action.get());
      }
    }
  }
  --updating_;
  if (!updating_) {
    elements_.erase(std::remove_if(elements_.begin(), elements_.end(),
                                   [](const Element& el) { return el.actions.empty(); }),
                    elements_.end());
  }
}

}  // namespace engine
