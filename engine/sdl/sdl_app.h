// The desktop host: a resizable SDL2 window with its renderer, SDL2_mixer sound, and input
// turned into what the director expects:
//   - the left mouse button is the one touch (pressed, dragged, released; cancelled when the
//     window loses the focus mid-press), in design coordinates through the letterbox;
//   - Escape and Backspace are the back key, except that while an edit box is focused
//     Backspace deletes, Return ends the line and Escape only puts the keyboard away;
//   - text input runs while an edit box is focused, and the input method's composition
//     (a Korean syllable being built) shows in the box until it is typed.
//
// run() paces frames at the director's interval, blocking in between; a still screen (which
// the renderer does not redraw) then costs next to nothing.
//
// One SdlApp at a time. Like the headless host it resets the director when created and when
// destroyed.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/event.h"
#include "engine/host_loop.h"
#include "engine/types.h"

namespace engine {

class Application;
class EditBox;
class SdlAudio;
class SdlRenderer;

struct SdlOptions {
  std::string title = "Cardhall";
  // The window's size in pixels at start; 0 picks 1200 x 720, made smaller to fit the desktop.
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool hidden = false;
  // "software" draws on the CPU (exact pixels, no GPU needed); empty lets SDL choose, except
  // that OpenGL rasterised on the CPU (a virtual display, no GPU driver) gives way to
  // "software", which redraws only what changed.
  std::string renderDriver;
  bool audio = true;
};

class SdlApp : public Backend {
 public:
  explicit SdlApp(const SdlOptions& options = {});
  ~SdlApp() override;
  SdlApp(const SdlApp&) = delete;
  SdlApp& operator=(const SdlApp&) = delete;

  // False when no window could be opened; error() says why.
  bool ok() const { return renderer_ != nullptr; }
  const std::string& error() const { return error_; }

  // Launches the application and runs it until the window closes or it ends.
  int run(Application& app);
  // One frame by hand (for tests): input, the director's frame of dt seconds, present.
  // False once the window was closed.
  bool step(float dt);
  // The steady clock, waiting in SDL's event wait.
  HostClock clock() const;

  // The last frame drawn again and read back (RGBA, rows from the top), or written as a PNG.
  bool readPixels(std::vector<std::uint8_t>& rgba, int& width, int& height);
  bool savePng(const std::string& path);

  SDL_Window* window() const { return window_; }
  SdlRenderer* sdlRenderer() const { return draw_.get(); }
  // Null when the machine has no sound.
  SdlAudio* sdlAudio() const;

  // ---- Backend -----------------------------------------------------------------------------
  Size getFrameSize() const override;
  Renderer* getRenderer() override;
  AudioBackend* getAudio() override;
  bool pollEvents() override;
  void present() override;

 private:
  void handle(const SDL_Event& event);
  void handleKey(const SDL_KeyboardEvent& key, bool pressed);
  Vec2 toDesign(int x, int y) const;
  void followTextInput();

  std::string error_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<SdlRenderer> draw_;
  std::unique_ptr<SdlAudio> audio_;
  bool videoStarted_ = false;
  bool quit_ = false;
  bool pressed_ = false;  // the mouse button is down: a touch is on
  Vec2 lastTouch_;
  std::set<SDL_Keycode> down_;  // keys whose press went out to the listeners
  EditBox* textInputFor_ = nullptr;
  bool textInputOn_ = false;
};

// The director's key for an SDL key, KEY_NONE for keys the engine does not name. Escape and
// Backspace give KEY_BACK.
EventKeyboard::KeyCode keyCodeFor(SDL_Keycode key);

}  // namespace engine
