// The one application object a game provides: the host creates the game's subclass, calls
// applicationDidFinishLaunching once, and forwards going to the background and coming back.
#pragma once

namespace engine {

class Application {
 public:
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The live application, or null.
  static Application* getInstance();

  // Builds the display and runs the first scene; false stops the host.
  virtual bool applicationDidFinishLaunching() = 0;
  virtual void applicationDidEnterBackground() {}
  virtual void applicationWillEnterForeground() {}
};

}  // namespace engine
