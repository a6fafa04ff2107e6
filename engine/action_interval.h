// The interval actions: move, rotate, scale, fade, blink, delay and the containers that combine
// them (sequence, spawn, repeat, repeat forever). See action.h for the frame semantics.
#pragma once

#include <vector>

#include "engine/action.h"
#include "engine/types.h"

namespace engine {

class MoveTo : public ActionInterval {
 public:
  static MoveTo* create(float duration, const Vec2& position);
  bool init(float duration, const Vec2& position);
  MoveTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  Vec2 start_;
  Vec2 end_;
};

class MoveBy : public MoveTo {
 public:
  static MoveBy* create(float duration, const Vec2& delta);
  bool init(float duration, const Vec2& delta);
  MoveBy* clone() const override;
  void startWithTarget(Node* target) override;

 private:
  Vec2 delta_;
};

// Turns the short way round to the angle (degrees, clockwise) and ends exactly on it.
class RotateTo : public ActionInterval {
 public:
  static RotateTo* create(float duration, float degrees);
  bool init(float duration, float degrees);
  RotateTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  float angle_ = 0;
  float start_ = 0;
  float diff_ = 0;
};

class RotateBy : public ActionInterval {
 public:
  static RotateBy* create(float duration, float deltaDegrees);
  bool init(float duration, float deltaDegrees);
  RotateBy* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 private:
  float delta_ = 0;
  float start_ = 0;
};

class ScaleTo : public ActionInterval {
 public:
  static ScaleTo* create(float duration, float scale);
  static ScaleTo* create(float duration, float scaleX, float scaleY);
  bool init(float duration, float scaleX, float scaleY);
  ScaleTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  float endX_ = 1, endY_ = 1;
  float startX_ = 1, startY_ = 1;
};

// Multiplies the scale the node has when the action starts.
class ScaleBy : public ScaleTo {
 public:
  static ScaleBy* create(float duration, float factor);
  static ScaleBy* create(float duration, float factorX, float factorY);
  bool init(float duration, float factorX, float factorY);
  ScaleBy* clone() const override;
  void startWithTarget(Node* target) override;

 private:
  float factorX_ = 1, factorY_ = 1;
};

class FadeTo : public ActionInterval {
 public:
  static FadeTo* create(float duration, uint8_t opacity);
  bool init(float duration, uint8_t opacity);
  FadeTo* clone() const override;
  void startWithTarget(Node* target) override;
  void update(float t) override;

 protected:
  uint8_t to_ = 255;
  uint8_t from_ = 255;
};

// From the current opacity to 255.
class FadeIn : public FadeTo {
 public:
  static FadeIn* create(float duration);
  FadeIn* clone() const override;
};

// From the current opacity to 0.
class FadeOut : public FadeTo {
 public:
  static FadeOut* create(float duration);
  FadeOut* clone() const override;
};

// `times` blinks over the duration; each blink hides the node for the first half of its period
// and shows it for the second. The node's visibility from the start is restored at the end.
class Blink : public ActionInterval {
 public:
  static Blink* create(float duration, int times);
  bool init(float duration, int times);
  Blink* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  void update(float t) override;

 private:
  int times_ = 1;
  bool originalVisible_ = true;
};

class DelayTime : public ActionInterval {
 public:
  static DelayTime* create(float duration);
  bool init(float duration) { return initWithDuration(duration); }
  DelayTime* clone() const override;
};

// One action after the other. create(a, b, c, nullptr) like the engines do; null ends the list.
class Sequence : public ActionInterval {
 public:
  template <class... Rest>
  static Sequence* create(FiniteTimeAction* first, Rest... rest) {
    return createWithTwoOrMore({first, rest...});
  }
  static Sequence* create(const std::vector<FiniteTimeAction*>& actions);
  static Sequence* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second) {
    return create(std::vector<FiniteTimeAction*>{first, second});
  }
  bool init(const std::vector<FiniteTimeAction*>& actions);
  Sequence* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  double advance(double dt) override;

 private:
  static Sequence* createWithTwoOrMore(std::initializer_list<FiniteTimeAction*> list);
  std::vector<RefPtr<FiniteTimeAction>> actions_;
  std::size_t index_ = 0;
  bool currentStarted_ = false;
};

// All actions at the same time; lasts as long as the longest.
class Spawn : public ActionInterval {
 public:
  template <class... Rest>
  static Spawn* create(FiniteTimeAction* first, Rest... rest) {
    return createWithTwoOrMore({first, rest...});
  }
  static Spawn* create(const std::vector<FiniteTimeAction*>& actions);
  static Spawn* createWithTwoActions(FiniteTimeAction* first, FiniteTimeAction* second) {
    return create(std::vector<FiniteTimeAction*>{first, second});
  }
  bool init(const std::vector<FiniteTimeAction*>& actions);
  Spawn* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  double advance(double dt) override;

 private:
  static Spawn* createWithTwoOrMore(std::initializer_list<FiniteTimeAction*> list);
  std::vector<RefPtr<FiniteTimeAction>> actions_;
  std::vector<char> started_;
  std::vector<char> finished_;
};

class Repeat : public ActionInterval {
 public:
  static Repeat* create(FiniteTimeAction* action, unsigned int times);
  bool init(FiniteTimeAction* action, unsigned int times);
  Repeat* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  double advance(double dt) override;
  FiniteTimeAction* getInnerAction() const { return inner_.get(); }

 private:
  RefPtr<FiniteTimeAction> inner_;
  unsigned int times_ = 1;
  unsigned int count_ = 0;
  bool innerStarted_ = false;
};

// Never done; stopped by stopAction or when its node is cleaned up. An inner action that takes
// no time runs once per frame.
class RepeatForever : public Action {
 public:
  static RepeatForever* create(FiniteTimeAction* action);
  bool init(FiniteTimeAction* action);
  RepeatForever* clone() const override;
  void startWithTarget(Node* target) override;
  void stop() override;
  bool isDone() const override { return false; }
  double advance(double dt) override;
  FiniteTimeAction* getInnerAction() const { return inner_.get(); }

 private:
  RefPtr<FiniteTimeAction> inner_;
  bool innerStarted_ = false;
};

}  // namespace engine
