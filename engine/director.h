// The director: the scene stack, the frame loop, the design resolution, and the services every
// node reaches (scheduler, action manager, event dispatcher).
//
// One frame (mainLoop(dt)):
//   1. work handed over with performFunctionInMainThread, in the order it was handed over
//   2. the frame pollers (the network client polls its I/O here), in order of registration
//   3. actions, then timers, with the frame's dt (unless paused)
//   4. a requested scene change takes effect
//   5. the running scene is drawn
//   6. the autorelease pool is drained
// Scene changes (push, pop, replace, pop to root, end) update the stack at once but take effect
// on screen only at a safe point: step 4, or the end of an input event the host delivered. Then
// the old scene exits (onExitTransitionDidStart, onExit, and cleanup when it left the stack) and
// the new one enters (onEnter, onEnterTransitionDidFinish).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/event.h"
#include "engine/ref.h"
#include "engine/types.h"

namespace engine {

class ActionManager;
class EventDispatcher;
class Renderer;
class Scene;
class Scheduler;

enum class ResolutionPolicy {
  // The whole design area is visible with its aspect ratio kept; bars fill the rest.
  SHOW_ALL,
  // The design area is stretched to the frame.
  EXACT_FIT,
  // The frame is filled with the aspect ratio kept; part of the design area may be cut off.
  NO_BORDER,
};

class Director {
 public:
  static Director* getInstance();

  // ---- Scene stack -------------------------------------------------------------------------
  // The first scene; refused (logged) when a scene is already on the stack.
  void runWithScene(Scene* scene);
  void pushScene(Scene* scene);
  // Popping the last scene ends the application.
  void popScene();
  void replaceScene(Scene* scene);
  void popToRootScene() { popToSceneStackLevel(1); }
  // Keeps the lowest `level` scenes; level 0 ends the application.
  void popToSceneStackLevel(int level);
  // The scene on screen (null before the first frame).
  Scene* getRunningScene() const { return running_.get(); }
  std::size_t getSceneStackSize() const { return stack_.size(); }
  Scene* getSceneAt(std::size_t index) const;
  // Ends the application: the scenes are taken down at the next safe point and hasEnded()
  // becomes true for the host loop to stop on.
  void end();
  bool hasEnded() const { return ended_; }

  // ---- Frame -------------------------------------------------------------------------------
  void mainLoop(float dt);
  void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
  double getAnimationInterval() const { return animationInterval_; }
  // Stops the whole frame (the app went to the background): mainLoop does nothing until started.
  void stopAnimation() { animating_ = false; }
  void startAnimation() { animating_ = true; }
  bool isAnimating() const { return animating_; }
  // Freezes actions and timers; frames still run and draw.
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool isPaused() const { return paused_; }
  unsigned long long getTotalFrames() const { return totalFrames_; }
  float getDeltaTime() const { return deltaTime_; }
  // Virtual time: the sum of every frame's dt.
  double getElapsedTime() const { return elapsedTime_; }
  void setDisplayStats(bool show) { displayStats_ = show; }
  bool isDisplayStats() const { return displayStats_; }

  // Runs fn at the start of the next frame on the main thread. The one thread-safe call here.
  void performFunctionInMainThread(std::function<void()> fn);
  // Called every frame after the hand-over queue; adding an id again replaces its function.
  void addFramePoller(const std::string& id, std::function<void()> fn);
  void removeFramePoller(const std::string& id);

  // ---- Resolution --------------------------------------------------------------------------
  // The window or screen in pixels; the host sets it.
  void setFrameSize(const Size& pixels);
  const Size& getFrameSize() const { return frameSize_; }
  void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  const Size& getDesignResolutionSize() const { return designSize_; }
  ResolutionPolicy getResolutionPolicy() const { return policy_; }
  // The design size: what layouts are written against.
  Size getWinSize() const { return designSize_; }
  // The part of the design area that is on screen, and where it starts.
  Size getVisibleSize() const;
  Vec2 getVisibleOrigin() const;
  // Pixels per design unit on each axis.
  float getScaleX() const { return scaleX_; }
  float getScaleY() const { return scaleY_; }
  // Where the design area lands in the frame, in pixels (y down, like the window).
  Rect getViewportRect() const;
  // A window point in pixels (y down) to design coordinates (y up).
  Vec2 convertFrameToDesign(const Vec2& pixels) const;

  // ---- Input from the host -----------------------------------------------------------------
  // Delivered at once, then any scene change they asked for takes effect.
  void handleTouch(EventTouch::EventCode code, const Vec2& designLocation);
  void handleKey(EventKeyboard::KeyCode key, bool pressed);

  // ---- Services ----------------------------------------------------------------------------
  Scheduler* getScheduler() const { return scheduler_.get(); }
  ActionManager* getActionManager() const { return actionManager_.get(); }
  EventDispatcher* getEventDispatcher() const { return dispatcher_.get(); }
  // Not owned; null draws nothing.
  void setRenderer(Renderer* renderer) { renderer_ = renderer; }
  Renderer* getRenderer() const { return renderer_; }

  // Takes every scene down (with exit and cleanup), drops all timers, actions, listeners,
  // pollers and queued work, drains the pool and restores the defaults. For hosts and tests.
  void reset();

 private:
  Director();
  ~Director();
  void applySceneChange();
  void takeDown(Scene* scene, bool cleanup);
  void updateResolution();
  void drawScene();

  std::vector<RefPtr<Scene>> stack_;
  RefPtr<Scene> running_;
  bool ended_ = false;

  std::unique_ptr<Scheduler> scheduler_;
  std::unique_ptr<ActionManager> actionManager_;
  std::unique_ptr<EventDispatcher> dispatcher_;
  Renderer* renderer_ = nullptr;

  double animationInterval_ = 1.0 / 60;
  bool animating_ = true;
  bool paused_ = false;
  bool displayStats_ = false;
  unsigned long long totalFrames_ = 0;
  float deltaTime_ = 0;
  double elapsedTime_ = 0;

  std::mutex queueMutex_;
  std::vector<std::function<void()>> queue_;
  std::vector<std::pair<std::string, std::function<void()>>> pollers_;

  Size frameSize_{800, 480};
  Size designSize_{800, 480};
  ResolutionPolicy policy_ = ResolutionPolicy::SHOW_ALL;
  float scaleX_ = 1;
  float scaleY_ = 1;
};

}  // namespace engine
