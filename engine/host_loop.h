// The real-time loop a window backend runs: launch the application, then frame after frame
// deliver input, run the director with the time that really passed and present, until the
// window closes or the application ends. The headless host does not use it: tests step frames
// themselves.
#pragma once

#include <functional>

namespace engine {

class Application;
class Backend;

struct HostClock {
  // Seconds from any fixed point; steady, never going back.
  std::function<double()> now;
  // Waits about that many seconds.
  std::function<void(double)> sleep;
  // The steady clock of the machine.
  static HostClock system();
};

// Returns 0 when the application ended or the window closed, 1 when launching failed. A frame
// gets at most 0.25 s, so coming back from a stall does not jump the game ahead.
int runHostLoop(Backend& backend, Application& app, const HostClock& clock = HostClock::system());

}  // namespace engine
