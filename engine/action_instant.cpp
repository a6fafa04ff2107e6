/*
 * Applies single changes to a node, or calls a function, at the moment the action is reached.
 * ActionInstant::update calls execute once per start and only with a target set, which is why the
 * execute methods use target_ without a test. Each clone goes back through create with the stored
 * arguments, so the copy is unstarted and has no target.
 */
#include "engine/action_instant.h"

#include "engine/node.h"

namespace engine {

Show* Show::create() { return createAutoreleased<Show>(); }
Show* Show::clone() const { return create(); }
void Show::execute() { target_->setVisible(true); }

Hide* Hide::create() { return createAutoreleased<Hide>(); }
Hide* Hide::clone() const { return create(); }
void Hide::execute() { target_->setVisible(false); }

ToggleVisibility* ToggleVisibility::create() { return createAutoreleased<ToggleVisibility>(); }
ToggleVisibility* ToggleVisibility::clone() const { return create(); }
void ToggleVisibility::execute() { target_->setVisible(!target_->isVisible()); }

RemoveSelf* RemoveSelf::create(bool cleanup) { return createAutoreleased<RemoveSelf>(cleanup); }
RemoveSelf* RemoveSelf::clone() const { return create(cleanup_); }
// With cleanup this can stop the action during the call, so nothing here touches target_
// afterwards.
void RemoveSelf::execute() { target_->removeFromParentAndCleanup(cleanup_); }

Place* Place::create(const Vec2& position) { return createAutoreleased<Place>(position); }
Place* Place::clone() const { return create(position_); }
void Place::execute() { target_->setPosition(position_); }

FlipX* FlipX::create(bool flipped) { return createAutoreleased<FlipX>(flipped); }
FlipX* FlipX::clone() const { return create(flipped_); }
void FlipX::execute() { target_->setFlippedX(flipped_); }

FlipY* FlipY::create(bool flipped) { return createAutoreleased<FlipY>(flipped); }
FlipY* FlipY::clone() const { return create(flipped_); }
void FlipY::execute() { target_->setFlippedY(flipped_); }

CallFunc* CallFunc::create(const std::function<void()>& func) {
  return createAutoreleased<CallFunc>(func);
}
CallFunc* CallFunc::clone() const { return create(func_); }
void CallFunc::execute() {
  if (!func_) return;
  // A copy, so the function survives even if the call drops the last reference to this action.
  auto func = func_;
  func();
}

CallFuncN* CallFuncN::create(const std::function<void(Node*)>& func) {
  return createAutoreleased<CallFuncN>(func);
}
CallFuncN* CallFuncN::clone() const { return create(func_); }
void CallFuncN::execute() {
  if (!func_) return;
  // Copied for the same reason as in CallFunc: the function may remove the node and, with it, this
  // action.
  auto func = func_;
  func(target_);
}

}  // namespace engine
