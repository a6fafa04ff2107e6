// The seam between the engine and a platform: a window (or none), its renderer, its audio and
// its input. The headless host and the desktop window each implement it; a host loop asks it
// for input, runs Director::mainLoop and presents.
#pragma once

#include "engine/types.h"

namespace engine {

class AudioBackend;
class Renderer;

class Backend {
 public:
  virtual ~Backend() = default;

  // The drawable size in pixels.
  virtual Size getFrameSize() const = 0;
  // May be null (nothing drawn).
  virtual Renderer* getRenderer() = 0;
  // May be null (effects only recorded).
  virtual AudioBackend* getAudio() = 0;
  // Hands pending input to the director (Director::handleTouch / handleKey); false once the
  // user closed the window.
  virtual bool pollEvents() = 0;
  // Shows the frame just drawn.
  virtual void present() {}
};

}  // namespace engine
