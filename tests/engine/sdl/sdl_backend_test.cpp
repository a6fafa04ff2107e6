// The desktop backend in a real window on a private X server (Xvfb): what the scene graph
// describes must land on the expected pixels, input must arrive in design coordinates, and odd
// window sizes or broken pictures must not stop the frames. Screenshots are kept under the
// build folder (screenshots/) for people to look at.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/sdl/sdl_app.h"
#include "engine/sdl/sdl_audio.h"
#include "engine/sdl/sdl_renderer.h"
#include "engine/ui/ui.h"
#include "tests/engine/sdl/xvfb.h"

// SDL's D-Bus connection (screensaver and input-method lookups) is never freed by libdbus.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace engine {
namespace {

namespace fs = std::filesystem;

using test_support::Xvfb;

// ---- Pictures of known colours -------------------------------------------------------------

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBackground{20, 30, 40};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

void writePng(const fs::path& path, int w, int h, const std::function<Rgb(int, int)>& colour) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ABGR8888);
  ASSERT_NE(s, nullptr);
  auto* px = static_cast<Uint32*>(s->pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Rgb c = colour(x, y);
      px[y * (s->pitch / 4) + x] =
          SDL_MapRGBA(s->format, static_cast<Uint8>(c.r), static_cast<Uint8>(c.g),
                      static_cast<Uint8>(c.b), 255);
    }
  ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
  SDL_FreeSurface(s);
}

class SdlBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new Xvfb();
    dir_ = fs::temp_directory_path() / ("cardhall-sdl-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    // 40 x 20: red left half, green right half.
    writePng(dir_ / "probe.png", 40, 20, [](int x, int) { return x < 20 ? kRed : kGreen; });
    writePng(dir_ / "white.png", 20, 20, [](int, int) { return Rgb{255, 255, 255}; });
    // 30 x 30 in nine 10 x 10 pieces: red corners, green edges, a blue centre.
    writePng(dir_ / "nine.png", 30, 30, [](int x, int y) {
      int edges = (x < 10 || x >= 20) + (y < 10 || y >= 20);
      return edges == 2 ? kRed : edges == 1 ? kGreen : kBlue;
    });
    // A PNG whose header is sound and whose pixels are missing.
    std::ifstream in(dir_ / "probe.png", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream(dir_ / "broken.png", std::ios::binary) << bytes.substr(0, 40);
    fs::create_directories("screenshots");
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
    fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!xvfb_->running()) GTEST_SKIP() << "no X server for the window: " << xvfb_->why();
    FileUtils::getInstance()->addSearchPath(dir_.string());
    TextureCache::getInstance().removeAllTextures();
  }
  void TearDown() override {
    app_.reset();
    TextureCache::getInstance().removeAllTextures();
    FileUtils::getInstance()->reset();
  }

  SdlApp& open(int w, int h) {
    SdlOptions options;
    options.width = w;
    options.height = h;
    options.renderDriver = "software";
    options.audio = false;
    app_ = std::make_unique<SdlApp>(options);
    EXPECT_TRUE(app_->ok()) << app_->error();
    return *app_;
  }

  void frames(int n = 2) {
    for (int i = 0; i < n; ++i) app_->step(1.0f / 60);
  }

  // Reads the frame on screen; pixel() then looks into it.
  void capture(const std::string& screenshot = {}) {
    ASSERT_TRUE(app_->readPixels(pixels_, width_, height_));
    if (!screenshot.empty()) EXPECT_TRUE(app_->savePng("screenshots/" + screenshot));
  }
  Rgb pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return Rgb{-1, -1, -1};
    const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x) * 4];
    return Rgb{p[0], p[1], p[2]};
  }
  static bool near(Rgb a, Rgb b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
  }

  void mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
      e.motion.state = SDL_BUTTON_LMASK;
    } else {
      e.button.button = SDL_BUTTON_LEFT;
      e.button.x = x;
      e.button.y = y;
    }
    SDL_PushEvent(&e);
  }
  void key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    SDL_PushEvent(&e);
  }
  void text(Uint32 type, const char* utf8) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_TEXTINPUT)
      SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    else
      SDL_strlcpy(e.edit.text, utf8, sizeof e.edit.text);
    SDL_PushEvent(&e);
  }

  static Xvfb* xvfb_;
  static fs::path dir_;
  std::unique_ptr<SdlApp> app_;
  std::vector<std::uint8_t> pixels_;
  int width_ = 0, height_ = 0;
};

Xvfb* SdlBackendTest::xvfb_ = nullptr;
fs::path SdlBackendTest::dir_;

Sprite* place(Node* parent, const std::string& file, float x, float y,
              const Vec2& anchor = Vec2::ANCHOR_BOTTOM_LEFT) {
  Sprite* s = Sprite::create(file);
  s->setAnchorPoint(anchor);
  s->setPosition(x, y);
  parent->addChild(s);
  return s;
}

Scene* sceneWithBackground() {
  Scene* scene = Scene::create();
  scene->addChild(LayerColor::create(Color4B(kBackground.r, kBackground.g, kBackground.b, 255)),
                  -10);
  return scene;
}

// Window pixels (y down) of a design point, at scale 1 in an 800 x 480 window.
int py(float designY) { return 480 - static_cast<int>(designY); }

TEST_F(SdlBackendTest, EveryKindOfNodeLandsOnItsPixels) {
  open(800, 480);
  Scene* scene = sceneWithBackground();

  place(scene, "probe.png", 100, 100);
  place(scene, "probe.png", 200, 100)->setFlippedX(true);
  place(scene, "probe.png", 300, 300, Vec2::ANCHOR_MIDDLE)->setRotation(90);  // clockwise
  place(scene, "probe.png", 200, 300, Vec2::ANCHOR_MIDDLE)->setRotation(180);
  place(scene, "probe.png", 380, 300, Vec2::ANCHOR_MIDDLE)->setRotation(45);
  Sprite* tinted = place(scene, "white.png", 400, 100);
  tinted->setColor(Color3B(0, 0, 255));
  tinted->setOpacity(128);
  Sprite* cut = Sprite::createWithTexture(TextureCache::getInstance().addImage("probe.png"),
                                          Rect(20, 0, 20, 20));
  cut->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  cut->setPosition(500, 100);
  scene->addChild(cut);
  place(scene, "probe.png", 100, 200)->setScale(2);

  Scale9Sprite* nine = Scale9Sprite::create("nine.png", Rect(0, 0, 30, 30), Rect(10, 10, 10, 10));
  nine->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  nine->setPreferredSize(Size(100, 60));
  nine->setPosition(600, 100);
  scene->addChild(nine);

  Label* label = Label::createWithTTF("카드홀 ABC", "fonts/NanumGothicBold.ttf", 30);
  label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  label->setPosition(100, 400);
  scene->addChild(label);

  // A window of 100 x 100 onto three 100-high bands; a strip wider than the window crosses
  // the top band.
  ScrollView* view = ScrollView::create(Size(100, 100));
  view->setPosition(650, 250);
  view->setDirection(ScrollView::Direction::VERTICAL);
  view->setContentSize(Size(100, 300));
  const Color4B bands[] = {Color4B(255, 255, 0, 255), Color4B(255, 0, 255, 255),
                           Color4B(0, 255, 255, 255)};
  for (int i = 0; i < 3; ++i) {
    LayerColor* band = LayerColor::create(bands[i], 100, 100);
    band->setPosition(0, 100.f * i);
    view->getContainer()->addChild(band);
  }
  LayerColor* strip = LayerColor::create(Color4B(255, 128, 0, 255), 220, 10);
  strip->setPosition(-60, 250);
  view->getContainer()->addChild(strip, 1);
  view->setContentOffset(Vec2(0, -200));  // the top band
  scene->addChild(view);

  // Generated pictures: a card face, and a card back turned, mirrored and tinted.
  place(scene, "01.png", 450, 200);
  Sprite* back = place(scene, "00.png", 560, 420, Vec2::ANCHOR_MIDDLE);
  back->setRotation(30);
  back->setFlippedX(true);
  back->setColor(Color3B(200, 200, 255));
  ParticleSystem* sparks = ParticleSystem::create("particle_win.plist");
  sparks->setPosition(390, 440);
  scene->addChild(sparks);

  Director::getInstance()->runWithScene(scene);
  frames(10);
  capture("engine_sdl_scene.png");

  EXPECT_TRUE(near(pixel(5, 5), kBackground));
  struct Probe {
    const char* what;
    int x, y;
    Rgb expected;
  };
  const Probe probes[] = {
      {"sprite, left half", 110, py(110), kRed},
      {"sprite, right half", 130, py(110), kGreen},
      {"flipped sprite, left half", 210, py(110), kGreen},
      {"flipped sprite, right half", 230, py(110), kRed},
      {"rotated sprite: its left end turned to the top", 300, py(310), kRed},
      {"rotated sprite: its right end below", 300, py(290), kGreen},
      {"rotated sprite is 20 wide now", 315, py(300), kBackground},
      {"half a turn: red on the right", 210, py(300), kRed},
      {"half a turn: green on the left", 190, py(300), kGreen},
      {"an eighth of a turn: red up to the left", 373, py(307), kRed},
      {"an eighth of a turn: green down to the right", 387, py(293), kGreen},
      {"tinted, half-faded white", 410, py(110), Rgb{10, 15, 147}},
      {"texture rectangle: the green half only", 505, py(110), kGreen},
      {"scaled by 2: red to x 140", 135, py(220), kRed},
      {"scaled by 2: green from x 140", 145, py(220), kGreen},
      {"scaled by 2: 40 high", 145, py(238), kGreen},
      {"nine-slice corner keeps 10 px", 603, py(157), kRed},
      {"nine-slice corner, bottom right", 697, py(103), kRed},
      {"nine-slice top edge stretches", 650, py(157), kGreen},
      {"nine-slice left edge stretches", 603, py(130), kGreen},
      {"nine-slice centre", 650, py(130), kBlue},
      {"scroll view shows the top band", 700, py(260), Rgb{0, 255, 255}},
      {"the strip inside the window", 700, py(305), Rgb{255, 128, 0}},
      {"the strip is cut at the window's left edge", 645, py(305), kBackground},
      {"the strip is cut at the window's right edge", 755, py(305), kBackground},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    Rgb got = pixel(p.x, p.y);
    EXPECT_TRUE(near(got, p.expected, 4))
        << "(" << p.x << ", " << p.y << ") is " << got.r << " " << got.g << " " << got.b;
  }

  // The text is drawn inside the box the font measured, and there is text in it.
  const Size box = label->getContentSize();
  int inked = 0, outside = 0;
  for (int y = py(400) - 60; y < py(400) + 10; ++y)
    for (int x = 90; x < 100 + static_cast<int>(box.width) + 10; ++x) {
      if (near(pixel(x, y), kBackground, 8)) continue;
      bool in = x >= 100 && x <= 100 + box.width && y >= py(400) - box.height - 1 && y <= py(400);
      (in ? inked : outside)++;
    }
  EXPECT_GT(inked, 100);
  EXPECT_EQ(outside, 0);

  // Generated pictures: the card covers its rectangle, the ground just beside it is bare.
  EXPECT_FALSE(near(pixel(493, py(260)), kBackground, 8));
  EXPECT_TRUE(near(pixel(445, py(260)), kBackground));
  EXPECT_FALSE(near(pixel(560, py(420)), kBackground, 8));

  // Dragging the window up by 100 px scrolls the middle band in.
  mouse(SDL_MOUSEBUTTONDOWN, 700, py(280));
  mouse(SDL_MOUSEMOTION, 700, py(330));
  mouse(SDL_MOUSEMOTION, 700, py(380));
  mouse(SDL_MOUSEBUTTONUP, 700, py(380));
  frames(2);
  EXPECT_EQ(view->getContentOffset(), Vec2(0, -100));
  capture("engine_sdl_scrolled.png");
  EXPECT_TRUE(near(pixel(700, py(300)), Rgb{255, 0, 255}));
}

TEST_F(SdlBackendTest, AStillFrameIsNotDrawnAgainButAChangedTextIs) {
  open(400, 240);
  Scene* scene = sceneWithBackground();
  Label* label = Label::createWithTTF("5", "fonts/NanumGothicBold.ttf", 40);
  label->setPosition(200, 120);
  scene->addChild(label);
  Director::getInstance()->runWithScene(scene);
  frames(3);
  SdlRenderer* r = app_->sdlRenderer();
  app_->step(1.0f / 60);
  EXPECT_FALSE(r->frameDrawn());
  // Same size, same place, new picture: the freed texture's memory may well be reused, and
  // the frame must still count as changed.
  label->setString("4");
  app_->step(1.0f / 60);
  EXPECT_TRUE(r->frameDrawn());
  app_->step(1.0f / 60);
  EXPECT_FALSE(r->frameDrawn());
  label->setPositionX(201);
  app_->step(1.0f / 60);
  EXPECT_TRUE(r->frameDrawn());
}

// An outlined text shows its own colour inside a ring of the outline's colour, whatever the
// two are: a dark text keeps a light ring.
TEST_F(SdlBackendTest, AnOutlinedTextKeepsBothItsColours) {
  open(800, 480);
  Scene* scene = sceneWithBackground();
  Label* label = Label::createWithTTF("8", "fonts/NanumGothicBold.ttf", 60);
  label->setTextColor(Color4B(32, 38, 89, 255));
  label->enableOutline(Color4B(255, 255, 255, 255), 3);
  label->setPosition(400, 240);
  scene->addChild(label);
  Director::getInstance()->runWithScene(scene);
  frames(3);
  capture("outlined-text.png");
  int ring = 0, fill = 0;
  for (int y = 180; y < 300; ++y)
    for (int x = 340; x < 460; ++x) {
      ring += near(pixel(x, y), Rgb{255, 255, 255}, 20);
      fill += near(pixel(x, y), Rgb{32, 38, 89}, 20);
    }
  EXPECT_GT(ring, 50) << "the ring is white";
  EXPECT_GT(fill, 50) << "the glyph is the text's colour";
}

// Frames after the first redraw only what changed into the kept picture. Whatever sequence of
// moves, removals, new text, fades and scroll offsets led there, the picture must equal one
// drawn whole; and a small change must redraw a small area, or the saving is gone.
TEST_F(SdlBackendTest, APartlyRedrawnFrameEqualsOneDrawnWhole) {
  for (const auto& size : {std::pair{800, 480}, std::pair{1200, 720}, std::pair{500, 300}}) {
    SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
    open(size.first, size.second);
    SdlRenderer* r = app_->sdlRenderer();
    ASSERT_TRUE(r->keepsFrame());
    Scene* scene = sceneWithBackground();
    Sprite* under = place(scene, "probe.png", 100, 100);
    under->setScale(3);
    LayerColor* over = LayerColor::create(Color4B(0, 0, 255, 255), 60, 40);
    over->setPosition(130, 110);
    scene->addChild(over);
    Sprite* turned = place(scene, "probe.png", 500, 300, Vec2::ANCHOR_MIDDLE);
    Sprite* doomed = place(scene, "white.png", 300, 200);
    Label* label = Label::createWithTTF("12", "fonts/NanumGothicBold.ttf", 30);
    label->setPosition(600, 100);
    scene->addChild(label);
    ScrollView* view = ScrollView::create(Size(100, 100));
    view->setPosition(650, 250);
    view->setContentSize(Size(100, 300));
    view->getContainer()->addChild(LayerColor::create(Color4B(255, 255, 0, 255), 100, 150));
    scene->addChild(view);
    Director::getInstance()->runWithScene(scene);
    frames(2);

    const std::int64_t whole = r->lastRedrawnPixels();
    const std::vector<std::function<void()>> changes = {
        [&] { over->setPosition(400, 50); },  // uncovers what was under it
        [&] { turned->setRotation(33); },
        [&] { doomed->removeFromParent(); },
        [&] { label->setString("3"); },
        [&] { under->setOpacity(90); },
        [&] { view->setContentOffset(Vec2(0, -120)); },
        [&] { scene->addChild(LayerColor::create(Color4B(255, 0, 255, 255), 30, 30), 5); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
      SCOPED_TRACE("change " + std::to_string(i));
      changes[i]();
      frames(1);
      EXPECT_TRUE(r->frameDrawn());
      EXPECT_LT(r->lastRedrawnPixels(), whole / 4);
    }
    capture();
    const std::vector<std::uint8_t> partly = pixels_;
    r->invalidate();
    frames(1);
    EXPECT_EQ(r->lastRedrawnPixels(), whole);
    capture();
    std::size_t differing = 0;
    for (std::size_t i = 0; i < pixels_.size(); ++i) differing += partly[i] != pixels_[i];
    EXPECT_EQ(differing, 0u);
    app_.reset();
  }
}

// A screen that changes everywhere for a while goes straight to the window; small changes for
// a while bring the kept picture back, which must then be drawn anew, not shown as it was.
TEST_F(SdlBackendTest, AScreenChangingEverywhereGoesStraightToTheWindowAndBack) {
  open(1200, 720);  // scale 1.5
  SdlRenderer* r = app_->sdlRenderer();
  Scene* scene = sceneWithBackground();
  LayerColor* wash = LayerColor::create(Color4B(0, 0, 0, 255));
  scene->addChild(wash);
  Sprite* probe = place(scene, "probe.png", 100, 100);
  Director::getInstance()->runWithScene(scene);
  frames(1);
  ASSERT_TRUE(r->keepsFrame());
  auto shows = [&](int red, int probeX) {
    capture();
    EXPECT_TRUE(near(pixel(900, 150), Rgb{red, 0, 0}));
    EXPECT_TRUE(near(pixel(static_cast<int>((probeX + 5) * 1.5f), 555), kRed));
    EXPECT_TRUE(near(pixel(static_cast<int>((probeX + 35) * 1.5f), 555), kGreen));
  };
  int red = 0;
  for (int i = 0; i < SdlRenderer::kSwitchRun + 2; ++i) {
    wash->setColor(Color3B(static_cast<std::uint8_t>(red = 4 * i), 0, 0));
    frames(1);
  }
  EXPECT_FALSE(r->keepsFrame());
  shows(red, 100);
  frames(1);  // nothing changed, nothing drawn: the frame read back is still the last one
  EXPECT_FALSE(r->frameDrawn());
  shows(red, 100);

  for (int i = 0; i < SdlRenderer::kSwitchRun + 2; ++i) {
    probe->setPositionX(static_cast<float>(100 + i % 2));
    frames(1);
  }
  EXPECT_TRUE(r->keepsFrame());
  shows(red, static_cast<int>(probe->getPositionX()));
}

TEST_F(SdlBackendTest, WideScreenRuleAndLetterboxFollowTheWindowAtStart) {
  struct Case {
    int w, h;
    float designWidth;
    int edgeX, edgeY;  // a pixel near the edge: a black bar, or the ground when there is none
    bool bar;
  };
  const Case cases[] = {
      {1000, 500, 852, 20, 250, true},     // 2.0: wide, bars left and right
      {1280, 720, 852, 0, 360, true},      // 1.777...: wide, a pixel's bar each side
      {800, 600, 800, 400, 30, true},      // 1.333...: bars above and below
      {1065, 600, 852, 1064, 300, false},  // 1.775 exactly: wide, and it fills the window
      {1064, 600, 800, 1063, 300, true},   // just under: the narrow design, bars at the sides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    open(c.w, c.h);
    // The start-up rule: wide from a ratio of 1.775, computed in single precision.
    Size frame = app_->getFrameSize();
    ASSERT_EQ(frame, Size(c.w, c.h));
    bool wide = frame.width / frame.height >= 1.775f;
    float xOffset = wide ? 26 : 0;
    Director* director = Director::getInstance();
    director->setDesignResolutionSize(wide ? 852 : 800, 480, ResolutionPolicy::SHOW_ALL);
    EXPECT_EQ(director->getWinSize().width, c.designWidth);

    Scene* scene = sceneWithBackground();
    // A marker at design x = xOffset, where every layout's left edge goes.
    scene->addChild(LayerColor::create(Color4B(255, 0, 0, 255), 10, 10));
    LayerColor* marker = LayerColor::create(Color4B(0, 255, 0, 255), 10, 10);
    marker->setPosition(xOffset, 100);
    scene->addChild(marker);
    director->runWithScene(scene);
    frames(2);
    capture("engine_sdl_" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");

    Rect vp = director->getViewportRect();
    float scale = director->getScaleX();
    EXPECT_TRUE(near(pixel(c.edgeX, c.edgeY), c.bar ? Rgb{0, 0, 0} : kBackground));
    EXPECT_TRUE(near(pixel(c.w / 2, c.h / 2), kBackground));
    auto at = [&](float x, float y) {
      return pixel(static_cast<int>(vp.origin.x + x * scale),
                   static_cast<int>(vp.origin.y + (480 - y) * scale));
    };
    EXPECT_TRUE(near(at(5, 5), kRed));
    EXPECT_TRUE(near(at(xOffset + 5, 105), kGreen));
    app_.reset();
  }
}

TEST_F(SdlBackendTest, OddWindowSizesAndBrokenPicturesDoNotStopTheFrames) {
  open(800, 480);
  Scene* scene = sceneWithBackground();
  LogCapture log;
  place(scene, "no_such_picture.png", 10, 10);
  place(scene, "broken.png", 10, 10);
  scene->addChild(Label::createWithTTF("글꼴 없음", "fonts/none.ttf", 20));
  place(scene, "probe.png", 380, 230);
  Director::getInstance()->runWithScene(scene);
  frames(2);
  EXPECT_EQ(log.count("broken.png"), 1);

  const int sizes[][2] = {{333, 777}, {1, 1}, {2000, 90}, {801, 479}, {7, 1200}, {800, 480}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(std::to_string(s[0]) + " x " + std::to_string(s[1]));
    SDL_SetWindowSize(app_->window(), s[0], s[1]);
    frames(3);
    EXPECT_EQ(Director::getInstance()->getFrameSize(), app_->getFrameSize());
    capture();
    EXPECT_EQ(width_, static_cast<int>(app_->getFrameSize().width));
  }
  // Back at the design size, the probe is where it was.
  EXPECT_TRUE(near(pixel(390, py(240)), kRed));
  EXPECT_EQ(log.count("broken.png"), 1);  // reported once, not every frame
}

TEST_F(SdlBackendTest, TheMouseIsTheTouchAndKeysAndTextReachTheScene) {
  open(1700, 960);  // scale 2, a 50-pixel bar each side
  Scene* scene = sceneWithBackground();
  std::vector<std::string> seen;
  auto touches = EventListenerTouchOneByOne::create();
  auto note = [&](const char* what, Touch* t) {
    seen.push_back(std::string(what) + " " + std::to_string(static_cast<int>(t->getLocation().x)) +
                   "," + std::to_string(static_cast<int>(t->getLocation().y)));
  };
  touches->onTouchBegan = [&](Touch* t, Event*) {
    note("began", t);
    return true;
  };
  touches->onTouchMoved = [&](Touch* t, Event*) { note("moved", t); };
  touches->onTouchEnded = [&](Touch* t, Event*) { note("ended", t); };
  touches->onTouchCancelled = [&](Touch* t, Event*) { note("cancelled", t); };
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(touches,
                                                                                        scene);
  auto keys = EventListenerKeyboard::create();
  keys->onKeyPressed = [&](EventKeyboard::KeyCode k, Event*) {
    seen.push_back("press " + std::to_string(static_cast<int>(k)));
  };
  keys->onKeyReleased = [&](EventKeyboard::KeyCode k, Event*) {
    seen.push_back("release " + std::to_string(static_cast<int>(k)));
  };
  Director::getInstance()->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys,
                                                                                        scene);
  EditBox* box = EditBox::create(Size(300, 50), Scale9Sprite::create("yellow_edit.png"));
  box->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  box->setPosition(400, 300);
  box->setFont("fonts/NanumGothicBold.ttf", 24);
  box->setFontColor(Color3B::BLACK);
  box->setMaxLength(4);
  scene->addChild(box, 1);
  Director::getInstance()->runWithScene(scene);
  frames(2);

  // Window (250, 760) is design (100, 100); a drag and a release follow the pointer.
  mouse(SDL_MOUSEBUTTONDOWN, 250, 760);
  mouse(SDL_MOUSEMOTION, 270, 740);
  mouse(SDL_MOUSEBUTTONUP, 290, 720);
  mouse(SDL_MOUSEMOTION, 300, 700);  // no button: not a touch
  frames(1);
  const std::string back = std::to_string(static_cast<int>(EventKeyboard::KeyCode::KEY_BACK));
  EXPECT_EQ(seen, (std::vector<std::string>{"began 100,100", "moved 110,110", "ended 120,120"}));

  // Escape and Backspace are the back key, once per press however long it is held.
  seen.clear();
  key(SDL_KEYDOWN, SDLK_ESCAPE);
  key(SDL_KEYDOWN, SDLK_ESCAPE, true);
  key(SDL_KEYUP, SDLK_ESCAPE);
  key(SDL_KEYDOWN, SDLK_BACKSPACE);
  key(SDL_KEYUP, SDLK_BACKSPACE);
  frames(1);
  EXPECT_EQ(seen, (std::vector<std::string>{"press " + back, "release " + back, "press " + back,
                                            "release " + back}));

  // A click in the box starts text input; the composition shows but is not typed yet.
  seen.clear();
  mouse(SDL_MOUSEBUTTONDOWN, 50 + 2 * 450, 960 - 2 * 325);
  mouse(SDL_MOUSEBUTTONUP, 50 + 2 * 450, 960 - 2 * 325);
  frames(1);
  ASSERT_TRUE(box->isEditing());
  EXPECT_TRUE(SDL_IsTextInputActive());
  EXPECT_TRUE(box->getCaret()->isVisible());
  text(SDL_TEXTINPUT, "가");
  text(SDL_TEXTEDITING, "ㄴ");
  frames(1);
  EXPECT_EQ(box->getText(), "가");
  EXPECT_EQ(box->getTextLabel()->getString(), "가ㄴ");
  text(SDL_TEXTEDITING, "나");
  text(SDL_TEXTINPUT, "나");
  text(SDL_TEXTINPUT, "다라마");  // one past the limit of four
  frames(1);
  EXPECT_EQ(box->getText(), "가나다라");
  capture("engine_sdl_edit_box.png");
  // Stretched twice over, the frame's nine pieces still meet without a seam.
  for (int y = 960 - 2 * 345; y < 960 - 2 * 305; ++y)
    ASSERT_TRUE(near(pixel(1350, y), Rgb{255, 246, 190}, 12)) << "seam at y " << y;
  // Backspace edits the box and is no back key while it has the keyboard; Return ends it.
  key(SDL_KEYDOWN, SDLK_BACKSPACE);
  key(SDL_KEYUP, SDLK_BACKSPACE);
  key(SDL_KEYDOWN, SDLK_RETURN);
  frames(1);
  EXPECT_EQ(box->getText(), "가나다");
  EXPECT_FALSE(box->isEditing());
  EXPECT_FALSE(SDL_IsTextInputActive());
  EXPECT_FALSE(box->getCaret()->isVisible());
  EXPECT_TRUE(seen.empty());
}

TEST_F(SdlBackendTest, RunPacesFramesUntilTheApplicationEnds) {
  open(400, 240);
  struct Ending : Application {
    int frames = 0;
    bool applicationDidFinishLaunching() override {
      Scene* scene = sceneWithBackground();
      scene->schedule(
          [this](float) {
            if (++frames == 5) Director::getInstance()->end();
          },
          "count");
      Director::getInstance()->runWithScene(scene);
      return true;
    }
  } game;
  EXPECT_EQ(app_->run(game), 0);
  EXPECT_EQ(game.frames, 5);
}

// Sound needs no window: the mixer's dummy device plays silently.
TEST(SdlAudioTest, EffectsPlayAtTheEffectsVolumeTimesTheirGain) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SdlAudio audio;
  ASSERT_TRUE(audio.ok());
  AudioEngine* engine = AudioEngine::getInstance();
  engine->reset();
  engine->setBackend(&audio);
  engine->setEffectsVolume(0.5f);
  unsigned int coin = engine->playEffect("coin.wav", true, 1.0f, 0.0f, 0.5f);
  ASSERT_NE(coin, 0u);
  EXPECT_EQ(audio.channelVolume(coin), MIX_MAX_VOLUME / 4);
  engine->setEffectsVolume(1.0f);  // reaches what is already sounding
  EXPECT_EQ(audio.channelVolume(coin), MIX_MAX_VOLUME / 2);
  EXPECT_EQ(audio.playingCount(), 1);
  engine->stopEffect(coin);
  EXPECT_EQ(audio.channelVolume(coin), -1);

  // A file that is not a sound fails to play and is not tried again and again.
  const fs::path bad = fs::temp_directory_path() / ("cardhall-bad-" + std::to_string(getpid()));
  fs::create_directories(bad);
  std::ofstream(bad / "noise.wav") << "RIFF, but not really";
  FileUtils::getInstance()->addSearchPath(bad.string());
  LogCapture log;
  EXPECT_EQ(engine->playEffect("noise.wav"), 0u);
  EXPECT_EQ(engine->playEffect("noise.wav"), 0u);
  EXPECT_EQ(log.count("noise.wav"), 1);
  engine->reset();
  FileUtils::getInstance()->reset();
  fs::remove_all(bad);
}

}  // namespace
}  // namespace engine
