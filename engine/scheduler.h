// Timers driven by the director's dt; nothing here reads the wall clock.
//
// A timer belongs to a target (any pointer; a Ref target is kept alive while its callback runs)
// and is named by a key, unique per target. It waits `delay` seconds, fires, and then fires every
// `interval` seconds (every frame when the interval is 0), repeat + 1 times in all or until
// unscheduled. A long frame fires it as many times as the time covers. Timers scheduled during
// a frame get their first time on the next frame. Each firing is passed the time it stands for:
// the delay, the interval, or the frame's dt for per-frame timers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace engine {

class Ref;

class Scheduler {
 public:
  using Callback = std::function<void(float)>;

  Scheduler();
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // Scheduling a key the target already has replaces that timer.
  void schedule(const Callback& callback, Ref* target, float interval, unsigned int repeat,
                float delay, bool paused, const std::string& key);
  void schedule(const Callback& callback, Ref* target, float interval, bool paused,
                const std::string& key);
  // For owners that are not reference counted: they must unschedule before they go.
  void schedule(const Callback& callback, const void* target, float interval, unsigned int repeat,
                float delay, bool paused, const std::string& key);
  void schedule(const Callback& callback, const void* target, float interval, bool paused,
                const std::string& key);

  void unschedule(const std::string& key, const void* target);
  void unscheduleAllForTarget(const void* target);
  void unscheduleAll();
  bool isScheduled(const std::string& key, const void* target) const;
  std::size_t timerCount() const;

  // A paused target's timers keep their progress and neither fire nor advance.
  void pauseTarget(const void* target);
  void resumeTarget(const void* target);
  bool isTargetPaused(const void* target) const;

  // The time scale multiplies every dt (1 by default; tests and slow motion).
  void setTimeScale(float scale) { timeScale_ = scale; }
  float getTimeScale() const { return timeScale_; }

  void update(float dt);

 private:
  struct Timer;
  void add(const Callback& callback, const void* target, Ref* ref, float interval,
           unsigned int repeat, float delay, bool paused, const std::string& key);
  Timer* findLive(const std::string& key, const void* target) const;
  void compact();

  std::vector<std::unique_ptr<Timer>> timers_;     // in order of scheduling
  std::unordered_set<const void*> pausedTargets_;  // membership only; never iterated
  float timeScale_ = 1;
  int updating_ = 0;
};

}  // namespace engine
