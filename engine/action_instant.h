// Instant actions: run once, on the frame they are reached (see action.h).
#pragma once

#include <functional>

#include "engine/action.h"
#include "engine/types.h"

namespace engine {

class Show : public ActionInstant {
 public:
  static Show* create();
  bool init() { return true; }
  Show* clone() const override;

 protected:
  void execute() override;
};

class Hide : public ActionInstant {
 public:
  static Hide* create();
  bool init() { return true; }
  Hide* clone() const override;

 protected:
  void execute() override;
};

class ToggleVisibility : public ActionInstant {
 public:
  static ToggleVisibility* create();
  bool init() { return true; }
  ToggleVisibility* clone() const override;

 protected:
  void execute() override;
};

// Removes the target from its parent (with cleanup by default, which also stops this action).
class RemoveSelf : public ActionInstant {
 public:
  static RemoveSelf* create(bool cleanup = true);
  bool init(bool cleanup) {
    cleanup_ = cleanup;
    return true;
  }
  RemoveSelf* clone() const override;

 protected:
  void execute() override;

 private:
  bool cleanup_ = true;
};

class Place : public ActionInstant {
 public:
  static Place* create(const Vec2& position);
  bool init(const Vec2& position) {
    position_ = position;
    return true;
  }
  Place* clone() const override;

 protected:
  void execute() override;

 private:
  Vec2 position_;
};

class FlipX : public ActionInstant {
 public:
  static FlipX* create(bool flipped);
  bool init(bool flipped) {
    flipped_ = flipped;
    return true;
  }
  FlipX* clone() const override;

 protected:
  void execute() override;

 private:
  bool flipped_ = false;
};

class FlipY : public ActionInstant {
 public:
  static FlipY* create(bool flipped);
  bool init(bool flipped) {
    flipped_ = flipped;
    return true;
  }
  FlipY* clone() const override;

 protected:
  void execute() override;

 private:
  bool flipped_ = false;
};

// The call-back action. The target stays alive while the function runs, so the function may
// remove it.
class CallFunc : public ActionInstant {
 public:
  static CallFunc* create(const std::function<void()>& func);
  bool init(const std::function<void()>& func) {
    func_ = func;
    return true;
  }
  CallFunc* clone() const override;

 protected:
  void execute() override;

 private:
  std::function<void()> func_;
};

// A call-back that receives the target node.
class CallFuncN : public ActionInstant {
 public:
  static CallFuncN* create(const std::function<void(Node*)>& func);
  bool init(const std::function<void(Node*)>& func) {
    func_ = func;
    return true;
  }
  CallFuncN* clone() const override;

 protected:
  void execute() override;

 private:
  std::function<void(Node*)> func_;
};

}  // namespace engine
