/*
 * Runs the host loop against a scripted backend and a virtual clock, so a second of frames passes
 * without real waiting. Each round polls the backend, which may inject a key or report that the
 * window closed. The three blocks cover a closed window, an app that ends itself and a launch that
 * fails. The clock's time carries on from one block to the next.
 */
#include <gtest/gtest.h>

#include "engine/engine.h"

namespace engine {
namespace {

class FakeBackend : public Backend {
 public:
  Size getFrameSize() const override { return {1280, 720}; }
  Renderer* getRenderer() override { return nullptr; }
  AudioBackend* getAudio() override { return nullptr; }
  bool pollEvents() override {
    ++polls;
    if (polls == 3) Director::getInstance()->handleKey(EventKeyboard::KeyCode::KEY_BACK, false);
    // With closeAfter at 61, polls 1 to 61 answer true and the 62nd answers false, which leaves 61
    // frames to present.
    return polls <= closeAfter;
  }
  void present() override { ++presents; }
  int polls = 0;
  int presents = 0;
  int closeAfter = 1000;
};

class CountingApp : public Application {
 public:
  bool applicationDidFinishLaunching() override {
    Director* director = Director::getInstance();
    frameAtLaunch = director->getFrameSize();
    Scene* scene = Scene::create();
    scene->schedule([this](float dt) { elapsed += dt; }, "clock");
    auto* keys = EventListenerKeyboard::create();
    keys->onKeyReleased = [this](EventKeyboard::KeyCode, Event*) {
      if (endOnBack) Director::getInstance()->end();
      ++backs;
    };
    director->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, scene);
    director->runWithScene(scene);
    // The scene has already been handed to the director here, so even a failed launch leaves one
    // behind; the last test block resets the director for that reason.
    return launches;
  }
  bool launches = true;
  bool endOnBack = false;
  Size frameAtLaunch;
  double elapsed = 0;
  int backs = 0;
};

// Virtual time: sleeping is what moves the clock.
HostClock virtualClock(double& t) {
  HostClock clock;
  // Both functions hold a reference to the caller's variable, which therefore has to outlive the
  // clock.
  clock.now = [&t] { return t; };
  clock.sleep = [&t](double s) { t += s; };
  return clock;
}

TEST(HostLoopTest, RunsFramesUntilTheWindowClosesOrTheAppEnds) {
  double t = 0;
  {
    FakeBackend backend;
    backend.closeAfter = 61;
    CountingApp app;
    EXPECT_EQ(runHostLoop(backend, app, virtualClock(t)), 0);
    EXPECT_EQ(app.frameAtLaunch, Size(1280, 720));
    EXPECT_EQ(backend.presents, 61);
    // Of 61 frames, 60 carry a step of 1/60 s, which adds up to one second.
    EXPECT_NEAR(app.elapsed, 1.0, 1e-4);  // the first frame has no time behind it
    EXPECT_EQ(app.backs, 1);
    EXPECT_EQ(Director::getInstance()->getRunningScene(), nullptr);  // taken down after
  }
  {
    FakeBackend backend;
    CountingApp app;
    app.endOnBack = true;
    EXPECT_EQ(runHostLoop(backend, app, virtualClock(t)), 0);
    // The third poll delivers the back key, the app ends the director, and no fourth poll follows.
    EXPECT_EQ(backend.polls, 3);
  }
  {
    FakeBackend backend;
    CountingApp app;
    app.launches = false;
    LogCapture quiet;
    EXPECT_EQ(runHostLoop(backend, app, virtualClock(t)), 1);
    EXPECT_EQ(backend.polls, 0);
    Director::getInstance()->reset();
  }
}

}  // namespace
}  // namespace engine
