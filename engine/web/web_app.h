// The browser host: the page's canvas with the 2D renderer, Web Audio, and the page's input
// turned into what the director expects:
//   - the primary pointer (mouse, finger or pen) is the one touch, in design coordinates
//     through the letterbox; the page losing the focus mid-press cancels it;
//   - Escape (and the browser's own back key) is the back key;
//   - while an edit box is focused, a text field lies over it: what is typed there, and the
//     input method's composition (a Korean syllable being built), goes to the box, Backspace
//     deletes, Return ends the line and Escape puts the keyboard away;
//   - the canvas follows the window (at the screen's pixel density); the director letterboxes
//     the design area in it;
//   - the page being hidden sends the application to the background, as on a phone.
//
// The browser owns the loop: run() returns at once and frames come from the page's animation
// frames. A game clock faster than real time is stepped in frames of at most the director's
// interval, drawn only at the last one, as the desktop's loop runs more frames.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "engine/backend.h"
#include "engine/event.h"
#include "engine/types.h"

namespace engine {

class Application;
class EditBox;
class WebAudio;
class WebRenderer;

class WebApp : public Backend {
 public:
  WebApp();
  ~WebApp() override;
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  // Launches the application and hands the loop to the browser; `ended` runs once, after the
  // director ended and its scenes were taken down. False when launching failed.
  bool run(Application& app, double speed, std::function<void()> ended);

  // ---- Backend -----------------------------------------------------------------------------
  Size getFrameSize() const override;
  Renderer* getRenderer() override;
  AudioBackend* getAudio() override;
  bool pollEvents() override;
  void present() override;

 private:
  static void frameThunk(void* self);
  void frame();
  void handleKey(const std::string& key, bool pressed);
  void followTextInput();

  std::unique_ptr<WebRenderer> renderer_;
  std::unique_ptr<WebAudio> audio_;
  Application* app_ = nullptr;
  std::function<void()> ended_;
  double speed_ = 1;
  double last_ = -1;
  bool pressed_ = false;
  Vec2 lastTouch_;
  std::set<std::string> down_;  // keys whose press went out to the listeners
  bool inputShown_ = false;
  Rect inputRect_;
  bool background_ = false;
};

// The director's key for a browser key name (KeyboardEvent.key); KEY_NONE for keys the engine
// does not name.
EventKeyboard::KeyCode keyCodeForWebKey(const std::string& key);

}  // namespace engine
