/*
 * Runs an application inside the browser's animation frames. Starting it connects the renderer,
 * audio and frame size to the director, launches the application and registers a frame callback.
 * Each frame first drains the page's event queue into the director, the focused edit box or the
 * application, then advances the game by the elapsed time in one or more steps, and last lays the
 * page's text field over the focused box. When the director has ended, the next check in a frame
 * stops the loop and calls the ended callback.
 */
#include "engine/web/web_app.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "engine/application.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/ui/edit_box.h"
#include "engine/web/web_api.h"
#include "engine/web/web_audio.h"
#include "engine/web/web_renderer.h"

namespace engine {

namespace {

// In seconds of real time. After a ten-second stall the game moves on by a quarter second at
// normal speed.
constexpr double kLongestFrame = 0.25;

// What the page queues (cardhall_pre.js).
enum PageEvent {
  // The numbers must equal those chw_next_event returns; 0 ends the polling loop.
  kNone = 0,
  kTouchBegan = 1,
  kTouchMoved = 2,
  kTouchEnded = 3,
  kTouchCancelled = 4,
  kKeyDown = 5,
  kKeyUp = 6,
  kText = 7,
  kComposition = 8,
  kBackspace = 9,
  kReturn = 10,
  kCloseKeyboard = 11,
  kResized = 12,
  kHidden = 13,
  kShown = 14,
};

}  // namespace

// Digits, letters and function keys are mapped by adding to the first code of their group, so
// those codes must stay consecutive in KeyCode. Both "c" and "C" give KEY_A + 2, and an unknown
// name gives KEY_NONE, which handleKey drops.
EventKeyboard::KeyCode keyCodeForWebKey(const std::string& key) {
  using K = EventKeyboard::KeyCode;
  if (key.size() == 1) {
    char c = key[0];
    if (c >= '0' && c <= '9') return static_cast<K>(static_cast<int>(K::KEY_0) + c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<K>(static_cast<int>(K::KEY_A) + c - 'a');
    if (c >= 'A' && c <= 'Z') return static_cast<K>(static_cast<int>(K::KEY_A) + c - 'A');
    if (c == ' ') return K::KEY_SPACE;
    return K::KEY_NONE;
  }
  // "F5" gives KEY_F1 + 4. Text that does not parse to 1 to 12 falls through to the names below.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 12) return static_cast<K>(static_cast<int>(K::KEY_F1) + n - 1);
  }
  if (key == "Escape" || key == "BrowserBack" || key == "GoBack") return K::KEY_BACK;
  if (key == "ContextMenu") return K::KEY_MENU;
  if (key == "Tab") return K::KEY_TAB;
  if (key == "Enter") return K::KEY_ENTER;
  if (key == "Delete") return K::KEY_DELETE;
  if (key == "ArrowLeft") return K::KEY_LEFT_ARROW;
  if (key == "ArrowRight") return K::KEY_RIGHT_ARROW;
  if (key == "ArrowUp") return K::KEY_UP_ARROW;
  if (key == "ArrowDown") return K::KEY_DOWN_ARROW;
  if (key == "Home") return K::KEY_HOME;
  if (key == "End") return K::KEY_END;
  return K::KEY_NONE;
}

WebApp::WebApp()
    : renderer_(std::make_unique<WebRenderer>()), audio_(std::make_unique<WebAudio>()) {
  Director* director = Director::getInstance();
  director->reset();
  AudioEngine::getInstance()->reset();
}

WebApp::~WebApp() {
  // The resets run while renderer_ and audio_ still exist, since members are destroyed after this
  // body.
  Director::getInstance()->reset();
  AudioEngine::getInstance()->reset();
  chw_input_hide();
}

Size WebApp::getFrameSize() const {
  int w = 0, h = 0;
  chw_frame_size(&w, &h);
  return Size(static_cast<float>(w), static_cast<float>(h));
}

Renderer* WebApp::getRenderer() { return renderer_.get(); }

AudioBackend* WebApp::getAudio() { return audio_.get(); }

// Returns once the loop is registered, not when the game ends. The loop keeps a raw pointer to
// this object and app_ points to the caller's application, so both must outlive it. A speed below
// 1 is raised to 1. When the launch fails, no loop starts and the ended callback is not called.
bool WebApp::run(Application& app, double speed, std::function<void()> ended) {
  Director* director = Director::getInstance();
  director->setFrameSize(getFrameSize());
  director->setRenderer(renderer_.get());
  AudioEngine::getInstance()->setBackend(audio_.get());
  app_ = &app;
  speed_ = std::max(1.0, speed);
  ended_ = std::move(ended);
  if (!app.applicationDidFinishLaunching()) {
    log("WebApp: the application did not launch");
    return false;
  }
  // Taken after the launch, so time spent loading is not played in the first frame.
  last_ = emscripten_get_now() / 1000.0;
  // 0 frames per second: the browser's animation frames pace the loop.
  emscripten_set_main_loop_arg(&WebApp::frameThunk, this, 0, 0);
  return true;
}

void WebApp::frameThunk(void* self) { static_cast<WebApp*>(self)->frame(); }

void WebApp::frame() {
  Director* director = Director::getInstance();
  if (!director->hasEnded()) pollEvents();
  // Tested again because an event just handled may have ended the director.
  if (director->hasEnded()) {
    emscripten_cancel_main_loop();
    director->reset();
    AudioEngine::getInstance()->setBackend(nullptr);
    chw_input_hide();
    // Moved to a local first, so the callback stays alive while it runs; no member is touched
    // after it.
    if (auto ended = std::move(ended_)) ended();
    return;
  }
  const double now = emscripten_get_now() / 1000.0;
  if (chw_paused()) {
    // Stopped by a test looking at the screen: no time passes meanwhile.
    last_ = now;
    renderer_->redrawIfDecoded();
    return;
  }
  // The cap grows with the speed: at speed 4 one frame covers at most one second of game time.
  const double dt = std::clamp((now - last_) * speed_, 0.0, kLongestFrame * speed_);
  last_ = now;
  // Steps no longer than the director's interval (with a little room), so a fast clock plays
  // the same frames as the desktop's loop does; at most a quarter second of game time a step.
  const double interval = std::max(1e-3, director->getAnimationInterval());
  // With an interval of 1/60 s and speed 4, a 1/60 s frame gives dt 0.067, which makes 3 steps of
  // about 0.022. At speed 1 a dt of 0.1 would ask for 4 steps but is held to 2. A dt of 0 still
  // makes one step, which also keeps the division below valid.
  const int steps = std::clamp(static_cast<int>(std::ceil(dt / (interval * 1.5))), 1,
                               static_cast<int>(std::ceil(speed_)) * 2);
  const double step = std::min(dt / steps, kLongestFrame);
  for (int i = 0; i < steps && !director->hasEnded(); ++i) {
    // Collecting is on only for the last step of the frame. It is switched on again after the loop
    // because the director may end before that step is reached.
    renderer_->setCollecting(i == steps - 1);
    director->mainLoop(static_cast<float>(step));
  }
  renderer_->setCollecting(true);
  present();
}

bool WebApp::pollEvents() {
  Director* director = Director::getInstance();
  float x = 0, y = 0;
  char text[512];
  for (;;) {
    int kind = chw_next_event(&x, &y, text, sizeof text);
    if (kind == kNone) break;
    switch (kind) {
      case kTouchBegan:
        // One touch at a time: a second press is ignored while one is down, and moves, ends and
        // cancels without a press are dropped.
        if (pressed_) break;
        pressed_ = true;
        lastTouch_ = director->convertFrameToDesign(Vec2(x, y));
        director->handleTouch(EventTouch::EventCode::BEGAN, lastTouch_);
        break;
      case kTouchMoved:
        if (!pressed_) break;
        lastTouch_ = director->convertFrameToDesign(Vec2(x, y));
        director->handleTouch(EventTouch::EventCode::MOVED, lastTouch_);
        break;
      case kTouchEnded:
        if (!pressed_) break;
        pressed_ = false;
        lastTouch_ = director->convertFrameToDesign(Vec2(x, y));
        director->handleTouch(EventTouch::EventCode::ENDED, lastTouch_);
        break;
      case kTouchCancelled:
        if (!pressed_) break;
        pressed_ = false;
        // A cancel is reported at the last known position, not at the event's own point.
        director->handleTouch(EventTouch::EventCode::CANCELLED, lastTouch_);
        break;
      case kKeyDown:
      case kKeyUp:
        handleKey(text, kind == kKeyDown);
        break;
      case kText:
        EditBox::injectText(text);
        break;
      case kComposition:
        EditBox::injectComposition(text);
        break;
      case kBackspace:
        if (EditBox* box = EditBox::getFocused()) box->deleteBackward();
        break;
      case kReturn:
        if (EditBox* box = EditBox::getFocused()) box->sendReturn();
        break;
      case kCloseKeyboard:
        if (EditBox* box = EditBox::getFocused()) box->closeKeyboard();
        break;
      case kResized:
        director->setFrameSize(getFrameSize());
        renderer_->invalidate();
        inputShown_ = false;  // placed again over the box
        break;
      case kHidden:
        // The flag pairs the two calls, so repeated hidden or shown events reach the application
        // once per change.
        if (!background_ && app_) {
          background_ = true;
          app_->applicationDidEnterBackground();
        }
        break;
      case kShown:
        if (background_ && app_) {
          background_ = false;
          // The clock restarts here, otherwise the next frame would count the hidden time up to
          // the cap.
          last_ = emscripten_get_now() / 1000.0;
          app_->applicationWillEnterForeground();
        }
        break;
      default:
        break;
    }
  }
  followTextInput();
  return true;
}

void WebApp::handleKey(const std::string& key, bool pressed) {
  if (EditBox::getFocused()) return;  // the text field has the keyboard
  EventKeyboard::KeyCode code = keyCodeForWebKey(key);
  if (code == EventKeyboard::KeyCode::KEY_NONE) return;
  // A release only for a press that went out.
  if (pressed) {
    // A held key that reports down again is already in the set, so the repeat is not sent on.
    if (!down_.insert(key).second) return;
  } else if (down_.erase(key) == 0) {
    return;
  }
  Director::getInstance()->handleKey(code, pressed);
}

void WebApp::present() { followTextInput(); }

// Called after the events and again after the steps, since either may move the box or change the
// focus.
void WebApp::followTextInput() {
  EditBox* box = EditBox::getFocused();
  if (!box) {
    if (inputShown_) chw_input_hide();
    inputShown_ = false;
    return;
  }
  // The field lies over the box as it is on screen now, in canvas pixels.
  const Size& s = box->getContentSize();
  Rect r = box->getNodeToWorldTransform().apply(Rect(0, 0, s.width, s.height));
  Director* director = Director::getInstance();
  Rect vp = director->getViewportRect();
  float sx = director->getScaleX(), sy = director->getScaleY();
  float dh = director->getDesignResolutionSize().height;
  // Design y grows upwards and canvas y downwards, so the box's top edge becomes the rectangle's
  // start. With a design height of 720, a box top at 700, scale 2 and a viewport starting at 10, y
  // is 10 + 20 * 2 = 50.
  Rect px(vp.origin.x + r.getMinX() * sx, vp.origin.y + (dh - r.getMaxY()) * sy, r.size.width * sx,
          r.size.height * sy);
  // The page is called only when the field is hidden or the rectangle has changed.
  if (inputShown_ && px == inputRect_) return;
  chw_input_show(px.origin.x, px.origin.y, px.size.width, px.size.height);
  inputShown_ = true;
  inputRect_ = px;
}

}  // namespace engine

// For tests of the text field: the focused box's text and composition ("" when none has the
// keyboard), read through the page (CH.editText()).
extern "C" EMSCRIPTEN_KEEPALIVE const char* cardhall_edit_text() {
  // Static so that the returned pointer stays valid after the return, until the next call rewrites
  // it. The brackets tell a focused but empty box, "[|]", from no focused box.
  static std::string out;
  engine::EditBox* box = engine::EditBox::getFocused();
  out = box ? "[" + box->getText() + "|" + box->getComposition() + "]" : std::string();
  return out.c_str();
}
