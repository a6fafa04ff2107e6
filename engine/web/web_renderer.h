// Draws the running scene on the page's canvas (2D context). A frame is collected as a list of
// commands (picture or rectangle under its node's whole transform, clip changes) and handed to
// the page in one call; a frame equal to the one on screen is not drawn again, unless a picture
// finished decoding meanwhile. Pictures are decoded by the browser from the data files; a
// label's text is drawn once into a picture of its own with the same web font that measured
// it, at the screen's density.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "engine/renderer.h"

namespace engine {

class WebRenderer : public Renderer {
 public:
  WebRenderer() = default;
  ~WebRenderer() override;
  WebRenderer(const WebRenderer&) = delete;
  WebRenderer& operator=(const WebRenderer&) = delete;

  void beginFrame() override;
  void endFrame() override;
  void drawRect(const AffineTransform& world, const Size& size, const Color4B& color) override;
  void drawTexture(const Texture2D& texture, const Rect& source, const AffineTransform& world,
                   const Size& size, const Color4B& color, bool flipX, bool flipY) override;
  void pushClip(const AffineTransform& world, const Size& size) override;
  void popClip() override;

  // Frames computed between two screen updates (a fast game clock) are not collected.
  void setCollecting(bool on) { collecting_ = on; }
  // The next frame is drawn even when unchanged (the canvas was resized).
  void invalidate() { force_ = true; }
  bool frameDrawn() const { return drawn_; }
  // Draws the last frame again if a picture in it finished decoding since (frames stopped).
  void redrawIfDecoded();

  static constexpr int kFloats = 20;

 private:
  struct ClipRect {
    float x = 0, y = 0, w = 0, h = 0;
  };
  int upload(const Texture2D& texture);
  void command(float kind, float handle, const AffineTransform& world, const Size& size,
               const Rect& source, const Color4B& color, bool flipX, bool flipY);
  void clipCommand(float kind, const ClipRect& r);

  std::vector<float> commands_;
  std::vector<ClipRect> clips_;
  std::unordered_set<Texture2D*> uploaded_;
  std::uint64_t hash_ = 0, shownHash_ = 0;
  int nextHandle_ = 1;
  bool collecting_ = true;
  bool inFrame_ = false;
  bool force_ = true;
  bool drawn_ = false;
  float originX_ = 0, originY_ = 0, scaleX_ = 1, scaleY_ = 1, designHeight_ = 480;
};

}  // namespace engine
