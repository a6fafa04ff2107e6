// Runs every node's actions once per frame, in the order the nodes first got an action and,
// per node, in the order the actions were run. Actions run during a frame are first stepped on
// the next one. Owned by the director.
#pragma once

#include <cstddef>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/action.h"

namespace engine {

class ActionManager {
 public:
  ActionManager() = default;
  ~ActionManager();
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;

  // Retains the action; starts it on the target (paused: kept but not stepped).
  void addAction(Action* action, Node* target, bool paused);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  void removeAllActionsByTag(int tag, Node* target);
  void removeAllActionsFromTarget(Node* target);
  void removeAllActions();
  Action* getActionByTag(int tag, const Node* target) const;
  std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
  std::size_t getNumberOfRunningActions() const;

  void pauseTarget(Node* target);
  void resumeTarget(Node* target);
  bool isTargetPaused(const Node* target) const;

  void update(float dt);

 private:
  struct Element {
    Node* target = nullptr;  // null once the target's actions were all removed
    std::vector<RefPtr<Action>> actions;
    bool paused = false;
  };
  Element* find(const Node* target) const;
  // Takes the action out and stops it; false when it was not there.
  bool detach(Element& element, Action* action);
  // Drops emptied entries; only between updates, so pointers held by update() stay valid.
  void compact();

  std::vector<std::unique_ptr<Element>> elements_;   // in order of each target's first action
  std::unordered_map<const Node*, Element*> index_;  // lookup only; never iterated
  int updating_ = 0;
};

}  // namespace engine
