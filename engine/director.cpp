/*
 * Drives the frame and reconciles two pieces of state: stack_, which scene requests edit at once,
 * and running_, the scene that has actually been entered. applySceneChange compares the stack's
 * top with running_ and runs exit and enter hooks until they agree. Scenes that leave the stack
 * without being the running one are cleaned up on the spot, because applySceneChange would never
 * see them. Frame and design sizes feed updateResolution, whose scales the coordinate conversions
 * divide by.
 */
#include "engine/director.h"

#include <algorithm>

#include "engine/action_manager.h"
#include "engine/event_dispatcher.h"
#include "engine/log.h"
#include "engine/renderer.h"
#include "engine/scene.h"
#include "engine/scheduler.h"

namespace engine {

Director* Director::getInstance() {
  // Never destroyed: nodes released during static teardown still reach their services.
  static Director* director = new Director();
  return director;
}

Director::Director()
    : scheduler_(std::make_unique<Scheduler>()),
      actionManager_(std::make_unique<ActionManager>()),
      dispatcher_(std::make_unique<EventDispatcher>()) {}

Director::~Director() = default;

// ---- Scene stack -----------------------------------------------------------------------------

void Director::runWithScene(Scene* scene) {
  if (!scene) {
    log("Director::runWithScene: the scene is null");
    return;
  }
  if (!stack_.empty()) {
    log("Director::runWithScene: a scene is already running; use replaceScene");
    return;
  }
  // Clears an earlier end(), so a host loop testing hasEnded() can carry on with the new scene.
  ended_ = false;
  stack_.emplace_back(scene);
}

void Director::pushScene(Scene* scene) {
  if (!scene) {
    log("Director::pushScene: the scene is null");
    return;
  }
  // A scene sits on the stack at most once, which lets applySceneChange decide about cleanup by
  // searching for its pointer.
  if (std::find(stack_.begin(), stack_.end(), scene) != stack_.end()) {
    log("Director::pushScene: the scene is already on the stack; create a new one");
    return;
  }
  ended_ = false;
  stack_.emplace_back(scene);
}

void Director::popScene() {
  if (stack_.empty()) {
    log("Director::popScene: no scene to pop");
    return;
  }
  RefPtr<Scene> popped = stack_.back();
  stack_.pop_back();
  // With A running, pushing and popping B in the same frame cleans B here; A is again on top, so
  // nothing changes on screen.
  if (popped != running_ && !popped->isRunning()) popped->cleanup();  // never entered
  if (stack_.empty()) end();
}

void Director::replaceScene(Scene* scene) {
  if (!scene) {
    log("Director::replaceScene: the scene is null");
    return;
  }
  if (stack_.empty()) {
    runWithScene(scene);
    return;
  }
  // The search leaves out the top entry. With A below B, replacing by A is refused, while
  // replacing by B is accepted and changes nothing.
  if (std::find(stack_.begin(), stack_.end() - 1, scene) != stack_.end() - 1) {
    log("Director::replaceScene: the scene is already lower on the stack; create a new one");
    return;
  }
  RefPtr<Scene> replaced = stack_.back();
  stack_.back() = scene;
  if (replaced != running_ && replaced.get() != scene && !replaced->isRunning())
    replaced->cleanup();
}

void Director::popToSceneStackLevel(int level) {
  if (level <= 0) {
    end();
    return;
  }
  // From four scenes, level 2 pops two; a level at or above the current size pops none.
  while (stack_.size() > static_cast<std::size_t>(level)) {
    RefPtr<Scene> popped = stack_.back();
    stack_.pop_back();
    // Scenes under the top are not running; clean them now. The running one goes at the safe
    // point, through the usual exit.
    if (popped != running_) popped->cleanup();
  }
}

Scene* Director::getSceneAt(std::size_t index) const {
  return index < stack_.size() ? stack_[index].get() : nullptr;
}

void Director::end() {
  ended_ = true;
  // The stack is emptied before any cleanup hook runs, so hooks that touch it cannot disturb this
  // loop. The running scene is skipped: applySceneChange later finds an empty stack and takes it
  // down with its exit hooks.
  std::vector<RefPtr<Scene>> stack;
  stack.swap(stack_);
  for (const auto& scene : stack)
    if (scene != running_) scene->cleanup();
}

void Director::takeDown(Scene* scene, bool cleanup) {
  // A scene that is not running skips the exit hooks but can still be cleaned up.
  if (scene->isRunning()) {
    scene->onExitTransitionDidStart();
    scene->onExit();
  }
  if (cleanup) scene->cleanup();
}

void Director::applySceneChange() {
  // Several requests in one frame may chain (each hook may ask for more); settle them all.
  for (int guard = 0; guard < 16; ++guard) {
    Scene* wanted = stack_.empty() ? nullptr : stack_.back().get();
    if (wanted == running_.get()) return;
    if (running_) {
      // The old scene is still the running one while it exits.
      RefPtr<Scene> old = running_;
      // Stack membership tells a covered scene from a discarded one. Pushing B over A makes A exit
      // without cleanup, so it can enter again; popping B later cleans B up.
      bool stillStacked = std::find(stack_.begin(), stack_.end(), old) != stack_.end();
      takeDown(old.get(), !stillStacked);
      running_ = nullptr;
    }
    running_ = stack_.empty() ? nullptr : stack_.back().get();  // exit hooks may have changed it
    if (running_) {
      // Retained across its own hooks, since onEnter may replace running_, for instance through
      // reset(). The second hook is sent only if this scene is still the running one.
      RefPtr<Scene> entering = running_;
      entering->onEnter();
      if (entering == running_ && entering->isRunning()) entering->onEnterTransitionDidFinish();
    }
  }
  log("Director: scene changes keep asking for more scene changes; stopped after 16");
}

// ---- Frame -----------------------------------------------------------------------------------

void Director::mainLoop(float dt) {
  if (!animating_) return;
  // Counters advance before the pause test, so frames and elapsed time keep growing during pause()
  // but not after stopAnimation().
  ++totalFrames_;
  deltaTime_ = dt;
  elapsedTime_ += dt;

  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    // Taking the whole queue under the lock and running it outside lets a function queue more work
    // without deadlocking on the mutex. That new work runs on the next frame.
    work.swap(queue_);
  }
  for (auto& fn : work) fn();

  // Iterates over a copy, because pollers may add or remove pollers. One added now is first called
  // on the next frame.
  auto pollers = pollers_;
  for (const auto& poller : pollers) {
    // One removed by an earlier poller this frame is not called.
    bool present = std::any_of(pollers_.begin(), pollers_.end(),
                               [&](const auto& p) { return p.first == poller.first; });
    if (present && poller.second) poller.second();
  }

  if (!paused_) {
    actionManager_->update(dt);
    scheduler_->update(dt);
  }
  applySceneChange();
  drawScene();
  // Comes last, so objects autoreleased during the frame's updates live through drawing.
  AutoreleasePool::getInstance().drain();
}

void Director::drawScene() {
  if (!renderer_) return;
  renderer_->beginFrame();
  if (running_) {
    // Keeps the scene alive for the whole visit, even if running_ is changed meanwhile.
    RefPtr<Scene> scene = running_;
    scene->visit(*renderer_, AffineTransform::IDENTITY);
  }
  renderer_->endFrame();
}

void Director::performFunctionInMainThread(std::function<void()> fn) {
  if (!fn) return;
  std::lock_guard<std::mutex> lock(queueMutex_);
  queue_.push_back(std::move(fn));
}

void Director::addFramePoller(const std::string& id, std::function<void()> fn) {
  for (auto& p : pollers_) {
    if (p.first == id) {
      // Replacing keeps the poller's place in the calling order.
      p.second = std::move(fn);
      return;
    }
  }
  pollers_.emplace_back(id, std::move(fn));
}

void Director::removeFramePoller(const std::string& id) {
  pollers_.erase(std::remove_if(pollers_.begin(), pollers_.end(),
                                [&](const auto& p) { return p.first == id; }),
                 pollers_.end());
}

// ---- Resolution ------------------------------------------------------------------------------

void Director::setFrameSize(const Size& pixels) {
  frameSize_ = pixels;
  updateResolution();
}

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  // Rejecting zero and negative sizes keeps updateResolution from dividing by zero; the previous
  // size and policy stay in force.
  if (width <= 0 || height <= 0) {
    log("Director::setDesignResolutionSize: %f x %f is not a size", width, height);
    return;
  }
  designSize_ = Size(width, height);
  policy_ = policy;
  updateResolution();
}

void Director::updateResolution() {
  if (frameSize_.width <= 0 || frameSize_.height <= 0) {
    // A frame without area gets scale 1 rather than 0, because the conversions below divide by the
    // scales.
    scaleX_ = scaleY_ = 1;
    return;
  }
  float sx = frameSize_.width / designSize_.width;
  float sy = frameSize_.height / designSize_.height;
  switch (policy_) {
    case ResolutionPolicy::SHOW_ALL:
      // A 1000 x 480 frame with an 800 x 480 design gives sx 1.25 and sy 1. The smaller one, 1,
      // fits everything and leaves 100-pixel bars left and right.
      scaleX_ = scaleY_ = std::min(sx, sy);
      break;
    case ResolutionPolicy::NO_BORDER:
      // With the same sizes the larger scale, 1.25, applies to both axes: the design becomes 600
      // pixels tall and overflows the 480-pixel frame.
      scaleX_ = scaleY_ = std::max(sx, sy);
      break;
    case ResolutionPolicy::EXACT_FIT:
      scaleX_ = sx;
      scaleY_ = sy;
      break;
  }
}

Size Director::getVisibleSize() const {
  if (policy_ == ResolutionPolicy::NO_BORDER) {
    // Here the frame is measured in design units: 1000 x 480 at scale 1.25 shows 800 x 384 of the
    // 800 x 480 design.
    return {frameSize_.width / scaleX_, frameSize_.height / scaleY_};
  }
  return designSize_;
}

Vec2 Director::getVisibleOrigin() const {
  if (policy_ == ResolutionPolicy::NO_BORDER) {
    Size visible = getVisibleSize();
    // The cut is shared equally between opposite sides; 384 visible out of 480 starts at y 48.
    return {(designSize_.width - visible.width) / 2, (designSize_.height - visible.height) / 2};
  }
  return Vec2::ZERO;
}

Rect Director::getViewportRect() const {
  float w = designSize_.width * scaleX_;
  float h = designSize_.height * scaleY_;
  // The origin turns negative when the scaled design exceeds the frame, as with NO_BORDER: (480 -
  // 600) / 2 is -60.
  return {(frameSize_.width - w) / 2, (frameSize_.height - h) / 2, w, h};
}

Vec2 Director::convertFrameToDesign(const Vec2& pixels) const {
  Rect viewport = getViewportRect();
  float x = (pixels.x - viewport.origin.x) / scaleX_;
  float yDown = (pixels.y - viewport.origin.y) / scaleY_;
  // Flips the y axis after scaling. With 100-pixel side bars at scale 1, pixel (100, 0) becomes
  // (0, 480), the design's top left corner.
  return {x, designSize_.height - yDown};
}

// ---- Input -----------------------------------------------------------------------------------

void Director::handleTouch(EventTouch::EventCode code, const Vec2& designLocation) {
  dispatcher_->dispatchTouch(code, designLocation);
  applySceneChange();
}

void Director::handleKey(EventKeyboard::KeyCode key, bool pressed) {
  dispatcher_->dispatchKey(key, pressed);
  applySceneChange();
}

// ---- Reset -----------------------------------------------------------------------------------

void Director::reset() {
  std::vector<RefPtr<Scene>> stack;
  // Both the stack and running_ are detached before any hook runs, so hooks see a director without
  // scenes.
  stack.swap(stack_);
  RefPtr<Scene> running = running_;
  running_ = nullptr;
  if (running) takeDown(running.get(), true);
  for (const auto& scene : stack)
    if (scene != running) scene->cleanup();
  // Drops the local references now, so scenes held only here are released before the services are
  // emptied.
  stack.clear();
  running = nullptr;
  actionManager_->removeAllActions();
  scheduler_->unscheduleAll();
  scheduler_->setTimeScale(1);
  dispatcher_->removeAllEventListeners();
  dispatcher_->setEnabled(true);
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.clear();
  }
  pollers_.clear();
  AutoreleasePool::getInstance().drain();
  // Plain state is restored after the scene hooks have run, so whatever they set, such as ended_
  // through end(), is overwritten.
  ended_ = false;
  animating_ = true;
  paused_ = false;
  displayStats_ = false;
  animationInterval_ = 1.0 / 60;
  totalFrames_ = 0;
  deltaTime_ = 0;
  elapsedTime_ = 0;
  renderer_ = nullptr;
  frameSize_ = Size(800, 480);
  designSize_ = Size(800, 480);
  policy_ = ResolutionPolicy::SHOW_ALL;
  // Recomputes the scales from the restored sizes, which gives 1 on both axes.
  updateResolution();
}

}  // namespace engine
