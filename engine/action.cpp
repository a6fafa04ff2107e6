/*
 * Keeps an action's target, elapsed time and done state, and turns each advance into an update
 * with a progress of at most 1.
 */
#include "engine/action.h"

#include <algorithm>

namespace engine {

void Action::startWithTarget(Node* target) {
  originalTarget_ = target;
  target_ = target;
}

void Action::stop() { target_ = nullptr; }

bool ActionInterval::initWithDuration(float duration) {
  duration_ = duration > 0 ? duration : 0;
  return true;
}

void ActionInterval::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  elapsed_ = 0;
  done_ = false;
}

// With a duration of 1, a dt of 0.3 at 0.9 elapsed ends the action and returns 0.2.
double ActionInterval::advance(double dt) {
  if (done_) return dt;
  elapsed_ += dt;
  if (elapsed_ + kTimeEpsilon >= duration_) {
    double left = std::max(0.0, elapsed_ - duration_);
    elapsed_ = duration_;
    done_ = true;
    update(1.0f);
    return left;
  }
  update(static_cast<float>(elapsed_ / duration_));
  return 0;
}

void ActionInstant::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  done_ = false;
}

double ActionInstant::advance(double dt) {
  if (!done_) update(1.0f);
  return dt;
}

void ActionInstant::update(float) {
  if (done_) return;
  // Marked before execute, so a callback that steps this action again cannot run it twice.
  done_ = true;
  if (target_) execute();
}

}  // namespace engine
