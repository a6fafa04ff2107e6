#include "engine/scheduler.h"

#include <algorithm>

#include "engine/node.h"
#include "engine/ref.h"

namespace engine {

namespace {
// Same slack as actions: 6 frames of 1/60 s make one 0.1 s tick.
constexpr double kTimeEpsilon = 1e-6;
// A long frame over a tiny interval fires at most this often, so one frame cannot hang.
constexpr int kMaxFiringsPerUpdate = 10000;
}  // namespace

struct Scheduler::Timer {
  Callback callback;
  const void* target = nullptr;
  Ref* ref = nullptr;  // the target when it is reference counted; kept alive while firing
  std::string key;
  double interval = 0;
  double delay = 0;
  unsigned int repeat = REPEAT_FOREVER;
  unsigned int fired = 0;
  double elapsed = 0;
  bool waitingForDelay = false;
  bool dead = false;
};

Scheduler::Scheduler() = default;
Scheduler::~Scheduler() = default;

void Scheduler::schedule(const Callback& callback, Ref* target, float interval, unsigned int repeat,
                         float delay, bool paused, const std::string& key) {
  add(callback, target, target, interval, repeat, delay, paused, key);
}

void Scheduler::schedule(const Callback& callback, Ref* target, float interval, bool paused,
                         const std::string& key) {
  add(callback, target, target, interval, REPEAT_FOREVER, 0, paused, key);
}

void Scheduler::schedule(const Callback& callback, const void* target, float interval,
                         unsigned int repeat, float delay, bool paused, const std::string& key) {
  add(callback, target, nullptr, interval, repeat, delay, paused, key);
}

void Scheduler::schedule(const Callback& callback, const void* target, float interval, bool paused,
                         const std::string& key) {
  add(callback, target, nullptr, interval, REPEAT_FOREVER, 0, paused, key);
}

void Scheduler::add(const Callback& callback, const void* target, Ref* ref, float interval,
                    unsigned int repeat, float delay, bool paused, const std::string& key) {
  if (!callback || !target) return;
  // A replaced timer may be the one firing right now: retire it rather than edit it in place.
  if (Timer* old = findLive(key, target)) old->dead = true;
  auto timer = std::make_unique<Timer>();
  timer->callback = callback;
  timer->target = target;
  timer->ref = ref;
  timer->key = key;
  timer->interval = interval > 0 ? interval : 0;
  timer->delay = delay > 0 ? delay : 0;
  timer->repeat = repeat;
  timer->waitingForDelay = delay > 0;
  timers_.push_back(std::move(timer));
  if (paused) pauseTarget(target);
  if (!updating_) compact();
}

Scheduler::Timer* Scheduler::findLive(const std::string& key, const void* target) const {
  for (const auto& t : timers_)
    if (!t->dead && t->target == target && t->key == key) return t.get();
  return nullptr;
}

void Scheduler::unschedule(const std::string& key, const void* target) {
  if (Timer* t = findLive(key, target)) t->dead = true;
  if (!updating_) compact();
}

void Scheduler::unscheduleAllForTarget(const void* target) {
  for (auto& t : timers_)
    if (t->target == target) t->dead = true;
  pausedTargets_.erase(target);
  if (!updating_) compact();
}

void Scheduler::unscheduleAll() {
  for (auto& t : timers_) t->dead = true;
  pausedTargets_.clear();
  if (!updating_) compact();
}

bool Scheduler::isScheduled(const std::string& key, const void* target) const {
  return findLive(key, target) != nullptr;
}

std::size_t Scheduler::timerCount() const {
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return !t->dead; }));
}

void Scheduler::pauseTarget(const void* target) { pausedTargets_.insert(target); }

void Scheduler::resumeTarget(const void* target) { pausedTargets_.erase(target); }

bool Scheduler::isTargetPaused(const void* target) const {
  return !pausedTargets_.empty() && pausedTargets_.count(target) != 0;
}

void Scheduler::compact() {
  timers_.erase(
      std::remove_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->dead; }),
      timers_.end());
}

void Scheduler::update(float frameDt) {
  double dt = double(frameDt) * timeScale_;
  ++updating_;
  // Timers added while firing sit past `count` and wait for the next frame. Timer objects stay
  // put until compact(), so a callback can unschedule or replace its own timer.
  std::size_t count = timers_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Timer* t = timers_[i].get();
    if (t->dead || isTargetPaused(t->target)) continue;
    RefPtr<Ref> keep(t->ref);
    t->elapsed += dt;
    for (int firings = 0; firings < kMaxFiringsPerUpdate && !t->dead; ++firings) {
      double due = t->waitingForDelay ? t->delay : t->interval;
      float passed;
      if (due <= 0) {
        passed = static_cast<float>(dt);  // per frame: once, with the frame's time
      } else {
        if (t->elapsed + kTimeEpsilon < due) break;
        passed = static_cast<float>(due);
      }
      t->elapsed = due <= 0 ? 0 : std::max(0.0, t->elapsed - due);
      t->waitingForDelay = false;
      ++t->fired;
      if (t->repeat != REPEAT_FOREVER && t->fired > t->repeat) t->dead = true;
      t->callback(passed);
      if (t->interval <= 0 || isTargetPaused(t->target)) break;
    }
  }
  --updating_;
  if (!updating_) compact();
}

}  // namespace engine
