// Actions: changes to a node spread over time, stepped by the director's dt.
//
// Frame semantics (exact, no wall clock):
//   - runAction starts the action at once (it reads the node's current values) but never steps
//     it: the first step is on the next frame, even for an action that takes no time.
//   - each frame adds the frame's dt to the action's elapsed time; an action of duration d ends
//     on the first frame where elapsed >= d (within 1 microsecond, so 60 frames of 1/60 s make
//     one second) and then sits exactly at its end value.
//   - in a sequence, time left over when one action ends goes to the next, so the whole
//     sequence ends when the sum of its durations has elapsed; an instant action runs on the
//     frame it is reached.
#pragma once

#include "engine/ref.h"

namespace engine {

class Node;

class Action : public Ref {
 public:
  static constexpr int INVALID_TAG = -1;
  // Time compared with this much slack, so sums of float frame steps land on whole durations.
  static constexpr double kTimeEpsilon = 1e-6;

  // A fresh, unstarted copy.
  virtual Action* clone() const = 0;
  virtual void startWithTarget(Node* target);
  // Called once when the action ends or is removed; the target is cleared.
  virtual void stop();
  virtual bool isDone() const = 0;
  // One frame's worth of time.
  void step(float dt) { advance(dt); }
  // Moves the action on by dt seconds. Returns the part of dt it did not use when it finished
  // during this call (0 otherwise), so a container can pass the rest on.
  virtual double advance(double dt) = 0;
  // Progress from 0 to 1; for interval actions.
  virtual void update(float) {}

  Node* getTarget() const { return target_; }
  Node* getOriginalTarget() const { return originalTarget_; }
  int getTag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }

 protected:
  Action() = default;
  Node* target_ = nullptr;
  Node* originalTarget_ = nullptr;
  int tag_ = INVALID_TAG;
};

class FiniteTimeAction : public Action {
 public:
  float getDuration() const { return static_cast<float>(duration_); }
  FiniteTimeAction* clone() const override = 0;

 protected:
  double duration_ = 0;
};

// An action spread over its duration; subclasses implement update(t).
class ActionInterval : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target) override;
  bool isDone() const override { return done_; }
  double advance(double dt) override;
  float getElapsed() const { return static_cast<float>(elapsed_); }
  ActionInterval* clone() const override = 0;

 protected:
  bool initWithDuration(float duration);
  double elapsed_ = 0;
  bool done_ = false;
};

// An action that happens at once, when first stepped.
class ActionInstant : public FiniteTimeAction {
 public:
  void startWithTarget(Node* target) override;
  bool isDone() const override { return done_; }
  double advance(double dt) override;
  void update(float t) override;
  ActionInstant* clone() const override = 0;

 protected:
  virtual void execute() = 0;
  bool done_ = false;
};

}  // namespace engine
