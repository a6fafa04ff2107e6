// The headless host: no window, a virtual clock that a test advances frame by frame, touches
// and keys injected in design coordinates, and records of what was drawn, played and asked of
// the platform.
//
// One HeadlessApp at a time. Creating it resets the director (empty stack, no timers, no
// listeners), the audio record and the random seed; destroying it takes every scene down again.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/event.h"
#include "engine/renderer.h"
#include "engine/types.h"

namespace engine {

class Application;
struct PlayedEffect;

namespace headless {

// One node drawn in a frame, in drawing order.
struct DrawnNode {
  const Node* node = nullptr;
  int tag = 0;
  std::string name;
  AffineTransform world;
};

// One primitive a node drew.
struct DrawCall {
  enum class Kind { RECT, TEXTURE };
  Kind kind = Kind::RECT;
  const Node* node = nullptr;  // the node being visited when it was drawn
  const Texture2D* texture = nullptr;
  Rect source;
  Size size;
  Color4B color;
  AffineTransform world;
  bool flipX = false;
  bool flipY = false;
};

// Records the last frame drawn.
class RecordingRenderer : public Renderer {
 public:
  void beginFrame() override;
  void nodeVisited(const Node& node, const AffineTransform& world) override;
  void drawRect(const AffineTransform& world, const Size& size, const Color4B& color) override;
  void drawTexture(const Texture2D& texture, const Rect& source, const AffineTransform& world,
                   const Size& size, const Color4B& color, bool flipX, bool flipY) override;

  const std::vector<DrawnNode>& nodes() const { return nodes_; }
  const std::vector<DrawCall>& calls() const { return calls_; }

 private:
  std::vector<DrawnNode> nodes_;
  std::vector<DrawCall> calls_;
  const Node* current_ = nullptr;
};

class HeadlessApp : public Backend {
 public:
  static constexpr float kFrame = 1.0f / 60;

  explicit HeadlessApp(const Size& frameSize = Size(800, 480));
  ~HeadlessApp() override;
  HeadlessApp(const HeadlessApp&) = delete;
  HeadlessApp& operator=(const HeadlessApp&) = delete;

  // The host of the moment, or null; platform stand-ins record through it.
  static HeadlessApp* current();

  void setFrameSize(const Size& pixels);
  // Calls applicationDidFinishLaunching; the background and foreground calls likewise.
  bool launch(Application& app);
  void enterBackground(Application& app);
  void enterForeground(Application& app);

  // ---- Virtual clock -----------------------------------------------------------------------
  void step(float dt = kFrame);
  void advanceFrames(int frames, float dt = kFrame);
  // Whole frames of kFrame covering the time (rounded to the nearest frame).
  void advanceSeconds(double seconds);
  // Frames until pred() holds or maxFrames have run; returns whether it held.
  template <class Pred>
  bool advanceUntil(Pred pred, int maxFrames = 6000) {
    for (int i = 0; i < maxFrames; ++i) {
      if (pred()) return true;
      step();
    }
    return pred();
  }
  unsigned long long frames() const { return frames_; }
  double now() const { return now_; }

  // ---- Input (design coordinates) ----------------------------------------------------------
  void touchBegan(const Vec2& location);
  void touchMoved(const Vec2& location);
  void touchEnded(const Vec2& location);
  void touchCancelled(const Vec2& location);
  // Began and ended at one point, without a frame between.
  void tap(const Vec2& location);
  void keyPressed(EventKeyboard::KeyCode key);
  void keyReleased(EventKeyboard::KeyCode key);
  // Pressed and released.
  void pressKey(EventKeyboard::KeyCode key);
  // Taps the middle of a node's content as it is on screen now.
  void tapNode(const Node* node);

  // ---- Finding nodes in the running scene (drawing order, invisible ones included) --------
  Node* findNode(const std::function<bool(const Node*)>& pred) const;
  Node* findByName(const std::string& name) const;
  Node* findByTag(int tag) const;

  // ---- Records -----------------------------------------------------------------------------
  const std::vector<PlayedEffect>& playedEffects() const;
  // The names of the files played, in order.
  std::vector<std::string> playedFiles() const;
  void clearPlayedEffects();
  void recordPlatformCall(const std::string& call) { platformCalls_.push_back(call); }
  const std::vector<std::string>& platformCalls() const { return platformCalls_; }
  void clearPlatformCalls() { platformCalls_.clear(); }
  RecordingRenderer& renderer() { return renderer_; }
  const std::vector<DrawnNode>& lastFrameDrawn() const { return renderer_.nodes(); }
  // The names of the named nodes drawn in the last frame, in drawing order.
  std::vector<std::string> lastFrameDrawnNames() const;

  // ---- Backend -----------------------------------------------------------------------------
  Size getFrameSize() const override { return frameSize_; }
  Renderer* getRenderer() override { return &renderer_; }
  AudioBackend* getAudio() override { return nullptr; }
  bool pollEvents() override { return true; }

 private:
  Size frameSize_;
  RecordingRenderer renderer_;
  std::vector<std::string> platformCalls_;
  unsigned long long frames_ = 0;
  double now_ = 0;
};

// Appends to the current host's platform-call record; does nothing without a host.
void recordPlatformCall(const std::string& call);

}  // namespace headless
}  // namespace engine
