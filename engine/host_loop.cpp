/*
 * Runs an application in real time on a window backend. The director and the audio engine are
 * connected to the backend before launch, so launch code can already use them. Each pass then
 * polls input, follows a changed frame size, runs the director, presents, and sleeps for what is
 * left of the frame interval.
 */
#include "engine/host_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/application.h"
#include "engine/audio_engine.h"
#include "engine/backend.h"
#include "engine/director.h"
#include "engine/log.h"

namespace engine {

namespace {
constexpr double kLongestFrame = 0.25;
}

HostClock HostClock::system() {
  HostClock clock;
  clock.now = [] {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
  clock.sleep = [](double seconds) {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  };
  return clock;
}

int runHostLoop(Backend& backend, Application& app, const HostClock& clock) {
  Director* director = Director::getInstance();
  director->setFrameSize(backend.getFrameSize());
  director->setRenderer(backend.getRenderer());
  AudioEngine::getInstance()->setBackend(backend.getAudio());
  if (!app.applicationDidFinishLaunching()) {
    log("runHostLoop: the application did not launch");
    return 1;
  }
  // Read after launching, so loading time does not count towards the first frame.
  double last = clock.now();
  while (!director->hasEnded()) {
    if (!backend.pollEvents()) break;
    if (director->getFrameSize() != backend.getFrameSize())
      director->setFrameSize(backend.getFrameSize());
    double now = clock.now();
    double dt = std::clamp(now - last, 0.0, kLongestFrame);
    last = now;
    director->mainLoop(static_cast<float>(dt));
    backend.present();
    // With an interval of 1/60 s, 5 ms of work leaves about 11.7 ms to sleep; a late frame sleeps
    // not at all.
    double spare = director->getAnimationInterval() - (clock.now() - now);
    if (spare > 0) clock.sleep(spare);
  }
  director->reset();
  AudioEngine::getInstance()->setBackend(nullptr);
  return 0;
}

}  // namespace engine
