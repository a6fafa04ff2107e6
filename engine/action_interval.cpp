/*
 * Changes a node over time, either directly or by running other actions. The direct ones read the
 * node's values in startWithTarget and set a new value in update from a progress of 0 to 1; MoveBy
 * and ScaleBy only work out an end value and leave the update to MoveTo and ScaleTo. The
 * containers override advance to hand the frame's time to their inner actions, starting each one
 * only when it is reached. A callback inside a step can stop the container, so they test target_
 * after each inner step before going on.
 */
#include "engine/action_interval.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "engine/node.h"

namespace engine {

namespace {

// Stops that many inner runs of a RepeatForever in one frame (a very long frame over a very
// short action) from hanging the frame.
constexpr int kMaxRunsPerStep = 10000;

// At t = 1 the end value is returned as it is, because a + (b - a) can differ from b by float
// rounding.
float lerp(float a, float b, float t) { return t >= 1 ? b : a + (b - a) * t; }

}  // namespace

// ---- Move ------------------------------------------------------------------------------------

MoveTo* MoveTo::create(float duration, const Vec2& position) {
  return createAutoreleased<MoveTo>(duration, position);
}

bool MoveTo::init(float duration, const Vec2& position) {
  end_ = position;
  return initWithDuration(duration);
}

MoveTo* MoveTo::clone() const { return create(getDuration(), end_); }

void MoveTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getPosition();
}

void MoveTo::update(float t) {
  if (target_) target_->setPosition(lerp(start_.x, end_.x, t), lerp(start_.y, end_.y, t));
}

MoveBy* MoveBy::create(float duration, const Vec2& delta) {
  return createAutoreleased<MoveBy>(duration, delta);
}

bool MoveBy::init(float duration, const Vec2& delta) {
  delta_ = delta;
  return initWithDuration(duration);
}

MoveBy* MoveBy::clone() const { return create(getDuration(), delta_); }

// The end is worked out at each start, so repeated moves add up: from x = 0, a delta of 10 run
// three times ends at x = 30.
void MoveBy::startWithTarget(Node* target) {
  MoveTo::startWithTarget(target);
  end_ = start_ + delta_;
}

// ---- Rotate ----------------------------------------------------------------------------------

RotateTo* RotateTo::create(float duration, float degrees) {
  return createAutoreleased<RotateTo>(duration, degrees);
}

bool RotateTo::init(float duration, float degrees) {
  angle_ = degrees;
  return initWithDuration(duration);
}

RotateTo* RotateTo::clone() const { return create(getDuration(), angle_); }

// Takes the shorter way round. From 10 to 350 degrees the difference of 340 becomes -20; from 350
// to 10, -340 becomes 20. fmod first drops whole turns, so one correction is enough to land within
// -180 to 180.
void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getRotation();
  diff_ = std::fmod(angle_ - start_, 360.0f);
  if (diff_ > 180) diff_ -= 360;
  if (diff_ < -180) diff_ += 360;
}

void RotateTo::update(float t) {
  // Ends on the angle asked for, which looks the same as start + diff.
  if (target_) target_->setRotation(t >= 1 ? angle_ : start_ + diff_ * t);
}

RotateBy* RotateBy::create(float duration, float deltaDegrees) {
  return createAutoreleased<RotateBy>(duration, deltaDegrees);
}

bool RotateBy::init(float duration, float deltaDegrees) {
  delta_ = deltaDegrees;
  return initWithDuration(duration);
}

RotateBy* RotateBy::clone() const { return create(getDuration(), delta_); }

// Unlike RotateTo, the delta is used whole, so 720 makes two full turns.
void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  start_ = target->getRotation();
}

void RotateBy::update(float t) {
  if (target_) target_->setRotation(start_ + delta_ * t);
}

// ---- Scale -----------------------------------------------------------------------------------

ScaleTo* ScaleTo::create(float duration, float scale) { return create(duration, scale, scale); }

ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
  return createAutoreleased<ScaleTo>(duration, scaleX, scaleY);
}

bool ScaleTo::init(float duration, float scaleX, float scaleY) {
  endX_ = scaleX;
  endY_ = scaleY;
  return initWithDuration(duration);
}

ScaleTo* ScaleTo::clone() const { return create(getDuration(), endX_, endY_); }

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  startX_ = target->getScaleX();
  startY_ = target->getScaleY();
}

void ScaleTo::update(float t) {
  if (target_) target_->setScale(lerp(startX_, endX_, t), lerp(startY_, endY_, t));
}

ScaleBy* ScaleBy::create(float duration, float factor) { return create(duration, factor, factor); }

ScaleBy* ScaleBy::create(float duration, float factorX, float factorY) {
  return createAutoreleased<ScaleBy>(duration, factorX, factorY);
}

bool ScaleBy::init(float duration, float factorX, float factorY) {
  factorX_ = factorX;
  factorY_ = factorY;
  return initWithDuration(duration);
}

ScaleBy* ScaleBy::clone() const { return create(getDuration(), factorX_, factorY_); }

// ScaleTo::startWithTarget must run first, since it reads the scale that the factors multiply: a
// node at 0.5 with factor 2 ends at 1.
void ScaleBy::startWithTarget(Node* target) {
  ScaleTo::startWithTarget(target);
  endX_ = startX_ * factorX_;
  endY_ = startY_ * factorY_;
}

// ---- Fade ------------------------------------------------------------------------------------

FadeTo* FadeTo::create(float duration, uint8_t opacity) {
  return createAutoreleased<FadeTo>(duration, opacity);
}

bool FadeTo::init(float duration, uint8_t opacity) {
  to_ = opacity;
  return initWithDuration(duration);
}

FadeTo* FadeTo::clone() const { return create(getDuration(), to_); }

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  from_ = target->getOpacity();
}

void FadeTo::update(float t) {
  if (!target_) return;
  float value = lerp(float(from_), float(to_), t);
  // Rounded rather than cut: halfway from 0 to 255 is 127.5, set as 128.
  target_->setOpacity(static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)));
}

FadeIn* FadeIn::create(float duration) {
  auto* action = new FadeIn();
  action->init(duration, 255);
  action->autorelease();
  return action;
}

FadeIn* FadeIn::clone() const { return create(getDuration()); }

FadeOut* FadeOut::create(float duration) {
  auto* action = new FadeOut();
  action->init(duration, 0);
  action->autorelease();
  return action;
}

FadeOut* FadeOut::clone() const { return create(getDuration()); }

// ---- Blink -----------------------------------------------------------------------------------

Blink* Blink::create(float duration, int times) {
  return createAutoreleased<Blink>(duration, times);
}

bool Blink::init(float duration, int times) {
  // A count of 0 or less acts as one blink.
  times_ = std::max(1, times);
  return initWithDuration(duration);
}

Blink* Blink::clone() const { return create(getDuration(), times_); }

void Blink::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  originalVisible_ = target->isVisible();
}

// Restores the visibility even when the blink is removed halfway. This has to come before
// ActionInterval::stop, which clears target_.
void Blink::stop() {
  if (target_) target_->setVisible(originalVisible_);
  ActionInterval::stop();
}

void Blink::update(float t) {
  if (!target_) return;
  if (t >= 1) {
    target_->setVisible(originalVisible_);
    return;
  }
  // Each blink is hidden for its first half and shown for its second. With times_ = 2, t = 0.1
  // gives phase 0.2, hidden; t = 0.8 gives 1.6, cut to 0.6, shown.
  double phase = double(t) * times_;
  phase -= std::floor(phase);
  target_->setVisible(phase >= 0.5);
}

// ---- Delay -----------------------------------------------------------------------------------

DelayTime* DelayTime::create(float duration) { return createAutoreleased<DelayTime>(duration); }

DelayTime* DelayTime::clone() const { return create(getDuration()); }

// ---- Sequence --------------------------------------------------------------------------------

Sequence* Sequence::createWithTwoOrMore(std::initializer_list<FiniteTimeAction*> list) {
  std::vector<FiniteTimeAction*> actions;
  for (FiniteTimeAction* a : list) {
    if (!a) break;  // the engines' lists end at the first null
    actions.push_back(a);
  }
  return create(actions);
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  return createAutoreleased<Sequence>(actions);
}

// Null entries are skipped here, while createWithTwoOrMore stops at the first one. An empty
// sequence has duration 0 and finishes on its first step.
bool Sequence::init(const std::vector<FiniteTimeAction*>& actions) {
  double total = 0;
  for (FiniteTimeAction* a : actions) {
    if (!a) continue;
    actions_.emplace_back(a);
    total += a->getDuration();
  }
  duration_ = total;
  return true;
}

Sequence* Sequence::clone() const {
  std::vector<FiniteTimeAction*> copies;
  // The inner actions are cloned too, because progress and target are kept in them and cannot be
  // shared by two sequences.
  for (const auto& a : actions_) copies.push_back(a->clone());
  return create(copies);
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  index_ = 0;
  currentStarted_ = false;
}

// Only the inner action in progress needs stopping: earlier ones were stopped in advance, and
// later ones have not started.
void Sequence::stop() {
  if (currentStarted_ && index_ < actions_.size()) actions_[index_]->stop();
  currentStarted_ = false;
  ActionInterval::stop();
}

// Runs as many inner actions as dt covers. With durations of 0.2 and 0.5, a first step of 0.3 ends
// the first action and gives the remaining 0.1 to the second in the same frame. What the last
// action leaves over is returned.
double Sequence::advance(double dt) {
  if (done_) return dt;
  elapsed_ += dt;
  double left = dt;
  while (index_ < actions_.size()) {
    FiniteTimeAction* current = actions_[index_].get();
    if (!currentStarted_) {
      current->startWithTarget(target_);
      currentStarted_ = true;
    }
    left = current->advance(left);
    if (!target_) return 0;  // stopped from inside the step (a call-back removed the node)
    if (!current->isDone()) return 0;
    // The position moves on before the inner stop is called, so a Sequence::stop arriving from
    // within it does not stop the same action twice.
    currentStarted_ = false;
    ++index_;
    current->stop();
  }
  done_ = true;
  elapsed_ = duration_;
  return left;
}

// ---- Spawn -----------------------------------------------------------------------------------

Spawn* Spawn::createWithTwoOrMore(std::initializer_list<FiniteTimeAction*> list) {
  std::vector<FiniteTimeAction*> actions;
  for (FiniteTimeAction* a : list) {
    if (!a) break;
    actions.push_back(a);
  }
  return create(actions);
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  return createAutoreleased<Spawn>(actions);
}

bool Spawn::init(const std::vector<FiniteTimeAction*>& actions) {
  double longest = 0;
  for (FiniteTimeAction* a : actions) {
    if (!a) continue;
    actions_.emplace_back(a);
    longest = std::max(longest, double(a->getDuration()));
  }
  duration_ = longest;
  // One flag per kept action, sharing its index in actions_.
  started_.assign(actions_.size(), 0);
  finished_.assign(actions_.size(), 0);
  return true;
}

Spawn* Spawn::clone() const {
  std::vector<FiniteTimeAction*> copies;
  for (const auto& a : actions_) copies.push_back(a->clone());
  return create(copies);
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  started_.assign(actions_.size(), 0);
  finished_.assign(actions_.size(), 0);
}

void Spawn::stop() {
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (started_[i] && !finished_[i]) {
      // Marked before the call, so a stop that comes back into this loop skips the action.
      finished_[i] = 1;
      actions_[i]->stop();
    }
  }
  ActionInterval::stop();
}

// The inner actions run side by side, so each unfinished one gets the full dt and its return value
// is ignored.
double Spawn::advance(double dt) {
  if (done_) return dt;
  elapsed_ += dt;
  bool all = true;
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    if (finished_[i]) continue;
    FiniteTimeAction* a = actions_[i].get();
    if (!started_[i]) {
      a->startWithTarget(target_);
      started_[i] = 1;
    }
    a->advance(dt);
    if (!target_) return 0;
    if (a->isDone()) {
      finished_[i] = 1;
      a->stop();
    } else {
      all = false;
    }
  }
  if (!all) return 0;
  done_ = true;
  // Unused time is measured against the longest action: 0.9 elapsed of 1.0 and a dt of 0.3 leave
  // 0.2.
  double left = std::max(0.0, elapsed_ - duration_);
  elapsed_ = duration_;
  return left;
}

// ---- Repeat ----------------------------------------------------------------------------------

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
  return createAutoreleased<Repeat>(action, times);
}

bool Repeat::init(FiniteTimeAction* action, unsigned int times) {
  // The other methods use inner_ without a test, so null is refused here.
  if (!action) {
    log("Repeat: the action is null");
    return false;
  }
  inner_ = action;
  times_ = times;
  // Known ahead so that an enclosing Sequence or Spawn can count it: 0.5 seconds run four times
  // gives 2.
  duration_ = double(action->getDuration()) * times;
  return true;
}

Repeat* Repeat::clone() const { return create(inner_->clone(), times_); }

void Repeat::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  count_ = 0;
  innerStarted_ = false;
}

void Repeat::stop() {
  if (innerStarted_) inner_->stop();
  innerStarted_ = false;
  ActionInterval::stop();
}

// Restarts the same inner action for each run and carries leftover time across: with an inner
// duration of 0.5, a first step of 0.6 ends one run and puts 0.1 into the second. With times_ = 0
// the loop is skipped and all of dt is returned.
double Repeat::advance(double dt) {
  if (done_) return dt;
  elapsed_ += dt;
  double left = dt;
  while (count_ < times_) {
    if (!innerStarted_) {
      inner_->startWithTarget(target_);
      innerStarted_ = true;
    }
    left = inner_->advance(left);
    if (!target_) return 0;
    if (!inner_->isDone()) return 0;
    innerStarted_ = false;
    ++count_;
    inner_->stop();
  }
  done_ = true;
  elapsed_ = duration_;
  return left;
}

RepeatForever* RepeatForever::create(FiniteTimeAction* action) {
  return createAutoreleased<RepeatForever>(action);
}

bool RepeatForever::init(FiniteTimeAction* action) {
  if (!action) {
    log("RepeatForever: the action is null");
    return false;
  }
  inner_ = action;
  return true;
}

RepeatForever* RepeatForever::clone() const { return create(inner_->clone()); }

void RepeatForever::startWithTarget(Node* target) {
  Action::startWithTarget(target);
  innerStarted_ = false;
}

void RepeatForever::stop() {
  if (innerStarted_) inner_->stop();
  innerStarted_ = false;
  Action::stop();
}

// Returns 0 on every path, as no time is ever passed on. With an inner duration of 0.1, a first
// step of 0.25 completes two runs and puts the remaining 0.05 into a third.
double RepeatForever::advance(double dt) {
  double left = dt;
  for (int runs = 0; runs < kMaxRunsPerStep; ++runs) {
    if (!innerStarted_) {
      inner_->startWithTarget(target_);
      innerStarted_ = true;
    }
    left = inner_->advance(left);
    if (!target_) return 0;
    if (!inner_->isDone()) return 0;
    innerStarted_ = false;
    inner_->stop();
    // The inner stop may have stopped this action as well, so the target is tested again before
    // another run.
    if (!target_) return 0;
    // Without time left, or with an inner action that takes none, wait for the next frame.
    if (left <= kTimeEpsilon || inner_->getDuration() <= 0) return 0;
  }
  // Reached only after kMaxRunsPerStep full runs; the time still left is dropped.
  return 0;
}

}  // namespace engine
