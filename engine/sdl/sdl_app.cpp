#include "engine/sdl/sdl_app.h"

#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/application.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/sdl/sdl_audio.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/ui/edit_box.h"

namespace engine {

namespace {

SdlApp* g_current = nullptr;

// The libraries under SDL (ALSA on a machine without a sound card, the X and Wayland client
// libraries) write their complaints straight to file descriptor 2. While the window and the
// sound open, that descriptor points at a scratch file whose lines then go to the log, so the
// terminal shows only what the program itself says.
class StderrToLog {
 public:
  StderrToLog() {
    std::fflush(stderr);
    file_ = std::tmpfile();
    saved_ = file_ ? dup(2) : -1;
    if (saved_ < 0 || dup2(fileno(file_), 2) < 0) release();
  }
  ~StderrToLog() {
    if (!file_) return;
    std::fflush(stderr);
    dup2(saved_, 2);
    std::rewind(file_);
    char line[512];
    while (std::fgets(line, sizeof line, file_)) {
      line[std::strcspn(line, "\r\n")] = '\0';
      if (*line) log("SdlApp: %s", line);
    }
    release();
  }
  StderrToLog(const StderrToLog&) = delete;
  StderrToLog& operator=(const StderrToLog&) = delete;

 private:
  void release() {
    if (saved_ >= 0) close(saved_);
    if (file_) std::fclose(file_);
    saved_ = -1;
    file_ = nullptr;
  }
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

// Whether the renderer is OpenGL drawn on the CPU (Mesa's llvmpipe or softpipe, as on a
// virtual display or a machine without a GPU driver).
bool openGlOnTheCpu(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name ||
      std::string(info.name).rfind("opengl", 0) != 0)
    return false;
  using GetString = const unsigned char* (*)(unsigned int);
  auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned int kGlRenderer = 0x1F01;
  const unsigned char* name = getString ? getString(kGlRenderer) : nullptr;
  if (!name) return false;
  const std::string text(reinterpret_cast<const char*>(name));
  for (const char* cpu : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
    if (text.find(cpu) != std::string::npos) return true;
  return false;
}

// The default window keeps the 5:3 of the design area, as large as fits the desktop.
void defaultWindowSize(int* w, int* h) {
  *w = 1200;
  *h = 720;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
    double fit = std::min({1.0, usable.w * 0.9 / *w, usable.h * 0.9 / *h});
    *w = static_cast<int>(*w * fit);
    *h = static_cast<int>(*h * fit);
  }
}

}  // namespace

EventKeyboard::KeyCode keyCodeFor(SDL_Keycode key) {
  using K = EventKeyboard::KeyCode;
  if (key >= SDLK_0 && key <= SDLK_9)
    return static_cast<K>(static_cast<int>(K::KEY_0) + key - SDLK_0);
  if (key >= SDLK_a && key <= SDLK_z)
    return static_cast<K>(static_cast<int>(K::KEY_A) + key - SDLK_a);
  if (key >= SDLK_F1 && key <= SDLK_F12)
    return static_cast<K>(static_cast<int>(K::KEY_F1) + key - SDLK_F1);
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_BACKSPACE:
    case SDLK_AC_BACK:
      return K::KEY_BACK;
    case SDLK_MENU:
      return K::KEY_MENU;
    case SDLK_TAB:
      return K::KEY_TAB;
    case SDLK_RETURN:
      return K::KEY_ENTER;
    case SDLK_KP_ENTER:
      return K::KEY_KP_ENTER;
    case SDLK_SPACE:
      return K::KEY_SPACE;
    case SDLK_DELETE:
      return K::KEY_DELETE;
    case SDLK_LEFT:
      return K::KEY_LEFT_ARROW;
    case SDLK_RIGHT:
      return K::KEY_RIGHT_ARROW;
    case SDLK_UP:
      return K::KEY_UP_ARROW;
    case SDLK_DOWN:
      return K::KEY_DOWN_ARROW;
    case SDLK_HOME:
      return K::KEY_HOME;
    case SDLK_END:
      return K::KEY_END;
    default:
      return K::KEY_NONE;
  }
}

SdlApp::SdlApp(const SdlOptions& options) {
  if (g_current) log("SdlApp: a second host replaces the first");
  g_current = this;
  Director* director = Director::getInstance();
  director->reset();
  AudioEngine::getInstance()->reset();

  if (!options.renderDriver.empty()) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, options.renderDriver.c_str());
    // A software renderer draws into the window's own surface, not through a hidden GPU one.
    if (options.renderDriver == "software") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  const StderrToLog quiet;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error_ = std::string("no video: ") + SDL_GetError();
    log("SdlApp: %s", error_.c_str());
    return;
  }
  videoStarted_ = true;
  int w = options.width, h = options.height;
  if (w <= 0 || h <= 0) defaultWindowSize(&w, &h);
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             w, h, flags);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ && options.renderDriver.empty() && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) &&
      openGlOnTheCpu(renderer_)) {
    // OpenGL rasterised on the CPU fills every pixel of a frame on several threads; SDL's own
    // software renderer blits just the rectangles the kept picture redraws, on one: a tenth of
    // the CPU for a table in play.
    SDL_DestroyRenderer(renderer_);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  }
  if (!renderer_) {
    error_ = std::string("no window: ") + SDL_GetError();
    log("SdlApp: %s", error_.c_str());
    return;
  }
  SDL_SetWindowMinimumSize(window_, 1, 1);
  SDL_StopTextInput();  // on until an edit box asks for it
  IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG);
  draw_ = std::make_unique<SdlRenderer>(renderer_);
  if (options.audio) {
    audio_ = std::make_unique<SdlAudio>();
    if (!audio_->ok()) audio_.reset();
  }
  director->setFrameSize(getFrameSize());
  director->setRenderer(draw_.get());
  AudioEngine::getInstance()->setBackend(audio_.get());
}

SdlApp::~SdlApp() {
  // Scenes first (their labels free textures through the renderer), then the renderer.
  Director::getInstance()->reset();
  AudioEngine::getInstance()->reset();
  audio_.reset();
  draw_.reset();
  if (textInputOn_) SDL_StopTextInput();
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (window_) SDL_DestroyWindow(window_);
  if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (g_current == this) g_current = nullptr;
}

SdlAudio* SdlApp::sdlAudio() const { return audio_.get(); }

Size SdlApp::getFrameSize() const {
  int w = 0, h = 0;
  if (renderer_) SDL_GetRendererOutputSize(renderer_, &w, &h);
  return Size(static_cast<float>(w), static_cast<float>(h));
}

Renderer* SdlApp::getRenderer() { return draw_.get(); }

AudioBackend* SdlApp::getAudio() { return audio_.get(); }

HostClock SdlApp::clock() const {
  HostClock clock = HostClock::system();
  clock.sleep = [now = clock.now](double seconds) {
    // Blocks in the event wait, which keeps the window's connection serviced; input that
    // arrives stays queued for the next frame, so a stream of mouse motion cannot drive the
    // loop past the frame rate.
    const double deadline = now() + seconds;
    for (double left = seconds; left > 0.001; left = deadline - now()) {
      if (SDL_WaitEventTimeout(nullptr, static_cast<int>(left * 1000)) == 1) {
        // Something is queued: the wait would return at once; sleep out the rest.
        SDL_Delay(static_cast<Uint32>(std::max(0.0, deadline - now()) * 1000));
        return;
      }
    }
  };
  return clock;
}

int SdlApp::run(Application& app) {
  if (!ok()) return 1;
  return runHostLoop(*this, app, clock());
}

bool SdlApp::step(float dt) {
  if (!pollEvents()) return false;
  Director* director = Director::getInstance();
  if (director->getFrameSize() != getFrameSize()) director->setFrameSize(getFrameSize());
  director->mainLoop(dt);
  present();
  return true;
}

void SdlApp::present() {
  if (draw_ && draw_->frameDrawn()) SDL_RenderPresent(renderer_);
  followTextInput();
}

bool SdlApp::readPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
  return draw_ && draw_->readPixels(rgba, width, height);
}

bool SdlApp::savePng(const std::string& path) {
  std::vector<std::uint8_t> rgba;
  int w = 0, h = 0;
  if (!readPixels(rgba, w, h)) return false;
  SDL_Surface* s =
      SDL_CreateRGBSurfaceWithFormatFrom(rgba.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888);
  if (!s) return false;
  bool saved = IMG_SavePNG(s, path.c_str()) == 0;
  SDL_FreeSurface(s);
  return saved;
}

// ---- Input -----------------------------------------------------------------------------------

Vec2 SdlApp::toDesign(int x, int y) const {
  // Mouse positions are in window points; the drawable may have more pixels (high DPI).
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  Size frame = getFrameSize();
  float px = ww > 0 ? x * frame.width / ww : x;
  float py = wh > 0 ? y * frame.height / wh : y;
  return Director::getInstance()->convertFrameToDesign(Vec2(px, py));
}

bool SdlApp::pollEvents() {
  if (!ok()) return false;
  followTextInput();
  SDL_Event e;
  while (!quit_ && SDL_PollEvent(&e)) handle(e);
  followTextInput();
  return !quit_;
}

void SdlApp::handle(const SDL_Event& e) {
  Director* director = Director::getInstance();
  switch (e.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
          if (pressed_) {
            pressed_ = false;
            director->handleTouch(EventTouch::EventCode::CANCELLED, lastTouch_);
          }
          break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
          if (draw_) draw_->invalidate();
          director->setFrameSize(getFrameSize());
          break;
        default:
          break;
      }
      break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
      // The kept picture lost its pixels.
      if (draw_) draw_->invalidate();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button != SDL_BUTTON_LEFT || pressed_) break;
      pressed_ = true;
      lastTouch_ = toDesign(e.button.x, e.button.y);
      director->handleTouch(EventTouch::EventCode::BEGAN, lastTouch_);
      break;
    case SDL_MOUSEMOTION:
      if (!pressed_) break;
      lastTouch_ = toDesign(e.motion.x, e.motion.y);
      director->handleTouch(EventTouch::EventCode::MOVED, lastTouch_);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button != SDL_BUTTON_LEFT || !pressed_) break;
      pressed_ = false;
      lastTouch_ = toDesign(e.button.x, e.button.y);
      director->handleTouch(EventTouch::EventCode::ENDED, lastTouch_);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      handleKey(e.key, e.type == SDL_KEYDOWN);
      break;
    case SDL_TEXTINPUT:
      EditBox::injectText(e.text.text);
      break;
    case SDL_TEXTEDITING:
      EditBox::injectComposition(e.edit.text);
      break;
    default:
      break;
  }
}

void SdlApp::handleKey(const SDL_KeyboardEvent& key, bool pressed) {
  Director* director = Director::getInstance();
  const SDL_Keycode sym = key.keysym.sym;
  if (EditBox* box = EditBox::getFocused()) {
    // The box has the keyboard: keys edit it and reach no listener.
    if (!pressed) return;
    if (sym == SDLK_BACKSPACE) {
      // While composing, the input method takes its own backspace.
      if (box->getComposition().empty()) box->deleteBackward();
    } else if (sym == SDLK_RETURN || sym == SDLK_KP_ENTER) {
      box->sendReturn();
    } else if (sym == SDLK_ESCAPE) {
      box->closeKeyboard();
    }
    return;
  }
  EventKeyboard::KeyCode code = keyCodeFor(sym);
  if (code == EventKeyboard::KeyCode::KEY_NONE) return;
  // One press per press however long a key is held, and a release only for a press that went
  // out (the Return that closed an edit box is released after the box let go of the keyboard).
  if (pressed) {
    if (key.repeat || !down_.insert(sym).second) return;
  } else if (down_.erase(sym) == 0) {
    return;
  }
  director->handleKey(code, pressed);
}

void SdlApp::followTextInput() {
  EditBox* box = EditBox::getFocused();
  if (!box) {
    if (textInputOn_) SDL_StopTextInput();
    textInputOn_ = false;
    textInputFor_ = nullptr;
    return;
  }
  if (textInputOn_ && box == textInputFor_) return;
  // The input method's candidate window opens under the box.
  const Size& s = box->getContentSize();
  Rect r = box->getNodeToWorldTransform().apply(Rect(0, 0, s.width, s.height));
  Director* director = Director::getInstance();
  Rect vp = director->getViewportRect();
  float sx = director->getScaleX(), sy = director->getScaleY();
  float dh = director->getDesignResolutionSize().height;
  int ww = 1, wh = 1;
  SDL_GetWindowSize(window_, &ww, &wh);
  Size frame = getFrameSize();
  float toWindowX = frame.width > 0 ? ww / frame.width : 1;
  float toWindowY = frame.height > 0 ? wh / frame.height : 1;
  SDL_Rect area{static_cast<int>((vp.origin.x + r.getMinX() * sx) * toWindowX),
                static_cast<int>((vp.origin.y + (dh - r.getMaxY()) * sy) * toWindowY),
                static_cast<int>(r.size.width * sx * toWindowX),
                static_cast<int>(r.size.height * sy * toWindowY)};
  SDL_SetTextInputRect(&area);
  if (!textInputOn_) SDL_StartTextInput();
  textInputOn_ = true;
  textInputFor_ = box;
}

}  // namespace engine
