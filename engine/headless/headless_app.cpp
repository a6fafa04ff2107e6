/*
 * Runs the engine without a window and keeps what it did for inspection. Building a HeadlessApp
 * resets the director and the audio engine and hands the director a recording renderer; each
 * step() then runs one main loop with a chosen time, and injected touches and keys go straight to
 * the director. The renderer starts a fresh record at each beginFrame(), so questions about
 * drawing are answered from the last frame. Free functions reach the host through g_current.
 */
#include "engine/headless/headless_app.h"

#include <cmath>

#include "engine/application.h"
#include "engine/audio_engine.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/node.h"
#include "engine/random.h"
#include "engine/scene.h"

namespace engine::headless {

namespace {
// Not owned: the constructor sets it, and only the host it points to clears it.
HeadlessApp* g_current = nullptr;
}

// Clearing current_ leaves a primitive drawn before the first visited node with a null node, not
// one from the previous frame.
void RecordingRenderer::beginFrame() {
  nodes_.clear();
  calls_.clear();
  current_ = nullptr;
}

// Tag, name and transform are copied, but the node pointer is kept without a retain, so it must
// not be followed once the node is gone. Draw calls are credited to this node until the next
// visit.
void RecordingRenderer::nodeVisited(const Node& node, const AffineTransform& world) {
  nodes_.push_back(DrawnNode{&node, node.getTag(), node.getName(), world});
  current_ = &node;
}

void RecordingRenderer::drawRect(const AffineTransform& world, const Size& size,
                                 const Color4B& color) {
  DrawCall call;
  call.kind = DrawCall::Kind::RECT;
  call.node = current_;
  call.size = size;
  call.color = color;
  call.world = world;
  calls_.push_back(call);
}

void RecordingRenderer::drawTexture(const Texture2D& texture, const Rect& source,
                                    const AffineTransform& world, const Size& size,
                                    const Color4B& color, bool flipX, bool flipY) {
  DrawCall call;
  call.kind = DrawCall::Kind::TEXTURE;
  call.node = current_;
  call.texture = &texture;
  call.source = source;
  call.size = size;
  call.color = color;
  call.world = world;
  call.flipX = flipX;
  call.flipY = flipY;
  calls_.push_back(call);
}

HeadlessApp::HeadlessApp(const Size& frameSize) : frameSize_(frameSize) {
  if (g_current) log("HeadlessApp: a second host replaces the first");
  g_current = this;
  Director* director = Director::getInstance();
  director->reset();
  director->setFrameSize(frameSize_);
  director->setRenderer(&renderer_);
  AudioEngine::getInstance()->reset();
  // A fixed seed makes each host start from the same random sequence.
  setRandomSeed(0x5eed);
}

// Teardown runs while renderer_ and the platform-call record still exist, since members are
// destroyed after this body. g_current goes last, and only if a later host has not taken its
// place.
HeadlessApp::~HeadlessApp() {
  Director* director = Director::getInstance();
  director->reset();
  AudioEngine::getInstance()->reset();
  if (g_current == this) g_current = nullptr;
}

HeadlessApp* HeadlessApp::current() { return g_current; }

void HeadlessApp::setFrameSize(const Size& pixels) {
  frameSize_ = pixels;
  Director::getInstance()->setFrameSize(pixels);
}

bool HeadlessApp::launch(Application& app) { return app.applicationDidFinishLaunching(); }
void HeadlessApp::enterBackground(Application& app) { app.applicationDidEnterBackground(); }
void HeadlessApp::enterForeground(Application& app) { app.applicationWillEnterForeground(); }

// Both counters move before the loop runs, so code called within the frame already finds it
// counted in frames() and now().
void HeadlessApp::step(float dt) {
  Director* director = Director::getInstance();
  ++frames_;
  now_ += dt;
  director->mainLoop(dt);
}

void HeadlessApp::advanceFrames(int frames, float dt) {
  for (int i = 0; i < frames; ++i) step(dt);
}

void HeadlessApp::advanceSeconds(double seconds) {
  // 0.5 s gives 30 frames and 0.01 s gives 1 (0.6 rounded up), while 0.005 s is 0.3 of a frame and
  // runs none.
  long frames = std::lround(seconds / kFrame);
  for (long i = 0; i < frames; ++i) step(kFrame);
}

void HeadlessApp::touchBegan(const Vec2& location) {
  Director::getInstance()->handleTouch(EventTouch::EventCode::BEGAN, location);
}

void HeadlessApp::touchMoved(const Vec2& location) {
  Director::getInstance()->handleTouch(EventTouch::EventCode::MOVED, location);
}

void HeadlessApp::touchEnded(const Vec2& location) {
  Director::getInstance()->handleTouch(EventTouch::EventCode::ENDED, location);
}

void HeadlessApp::touchCancelled(const Vec2& location) {
  Director::getInstance()->handleTouch(EventTouch::EventCode::CANCELLED, location);
}

void HeadlessApp::tap(const Vec2& location) {
  touchBegan(location);
  touchEnded(location);
}

void HeadlessApp::keyPressed(EventKeyboard::KeyCode key) {
  Director::getInstance()->handleKey(key, true);
}

void HeadlessApp::keyReleased(EventKeyboard::KeyCode key) {
  Director::getInstance()->handleKey(key, false);
}

void HeadlessApp::pressKey(EventKeyboard::KeyCode key) {
  keyPressed(key);
  keyReleased(key);
}

// A 100 by 40 node is tapped at its local point (50, 20), converted to world space at the time of
// the call. A null node is ignored.
void HeadlessApp::tapNode(const Node* node) {
  if (!node) return;
  const Size& size = node->getContentSize();
  tap(node->convertToWorldSpace(Vec2(size.width / 2, size.height / 2)));
}

Node* HeadlessApp::findNode(const std::function<bool(const Node*)>& pred) const {
  Scene* scene = Director::getInstance()->getRunningScene();
  if (!scene) return nullptr;
  Node* found = nullptr;
  scene->forEachInDrawingOrder(
      [&](Node* n) {
        // The walk goes on after a match, so the test on found keeps the first one and spares pred
        // the remaining nodes.
        if (!found && pred(n)) found = n;
      },
      false);
  return found;
}

Node* HeadlessApp::findByName(const std::string& name) const {
  return findNode([&](const Node* n) { return n->getName() == name; });
}

Node* HeadlessApp::findByTag(int tag) const {
  return findNode([&](const Node* n) { return n->getTag() == tag; });
}

std::vector<std::string> HeadlessApp::lastFrameDrawnNames() const {
  std::vector<std::string> names;
  for (const auto& d : renderer_.nodes())
    if (!d.name.empty()) names.push_back(d.name);
  return names;
}

const std::vector<PlayedEffect>& HeadlessApp::playedEffects() const {
  return AudioEngine::getInstance()->playedEffects();
}

std::vector<std::string> HeadlessApp::playedFiles() const {
  std::vector<std::string> files;
  for (const auto& e : playedEffects()) files.push_back(e.file);
  return files;
}

void HeadlessApp::clearPlayedEffects() { AudioEngine::getInstance()->clearRecord(); }

void recordPlatformCall(const std::string& call) {
  if (g_current) g_current->recordPlatformCall(call);
}

}  // namespace engine::headless
