// Draws the running scene through an SDL_Renderer. Every picture and rectangle becomes two
// textured triangles under the node's whole world transform, so rotation, scale, flips and the
// texture rectangle come out exactly as the headless record describes them; design units are
// mapped onto the director's viewport (the show-all policy's letterbox) and nothing is drawn
// outside it.
//
// Pictures are uploaded on first use and kept on their Texture2D; a label's text is rendered
// with the same TrueType font and size that measured it. A frame is collected first and drawn
// at endFrame; when it equals the frame already on screen it is not drawn again, so a screen
// where nothing moves costs the scene walk and no rendering.
//
// Where the renderer has render targets, the scene is drawn into a picture of the design size
// (smaller when the window is) that is kept from frame to frame, and shown with one scaled
// copy. Only the pixels under quads that changed since the last frame are drawn again into it:
// a software rasteriser (Mesa's, under a virtual display) then fills a few small rectangles
// and one copy instead of every layer of a large window.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/renderer.h"

namespace engine {

class SdlRenderer : public Renderer {
 public:
  explicit SdlRenderer(SDL_Renderer* renderer);
  // Frees every texture it uploaded; the Texture2D objects stay valid without them.
  ~SdlRenderer() override;
  SdlRenderer(const SdlRenderer&) = delete;
  SdlRenderer& operator=(const SdlRenderer&) = delete;

  void beginFrame() override;
  void endFrame() override;
  void drawRect(const AffineTransform& world, const Size& size, const Color4B& color) override;
  void drawTexture(const Texture2D& texture, const Rect& source, const AffineTransform& world,
                   const Size& size, const Color4B& color, bool flipX, bool flipY) override;
  void pushClip(const AffineTransform& world, const Size& size) override;
  void popClip() override;

  // Whether the last frame was drawn (it differed from the one before, or was forced).
  bool frameDrawn() const { return drawn_; }
  // The next frame is drawn even when unchanged (the window was exposed or resized).
  void invalidate() { force_ = true; }
  // Draws the last frame again and reads it back: RGBA bytes, rows from the top. False when
  // there is no such frame (none yet, or a picture in it has been freed since).
  bool readPixels(std::vector<std::uint8_t>& rgba, int& width, int& height);
  // Quads sent in the last drawn frame; for tests.
  std::size_t lastQuadCount() const { return quads_; }
  // Pixels of the kept picture drawn again in the last drawn frame; for tests and the log.
  std::int64_t lastRedrawnPixels() const { return redrawn_; }
  // Whether the scene goes through the kept picture (the renderer has render targets, and
  // the screen has not been changing nearly everywhere for a while).
  bool keepsFrame() const { return useTarget_ && !direct_; }
  // Frames in a row that switch between the kept picture and drawing straight to the window.
  static constexpr int kSwitchRun = 30;

 private:
  struct Uploaded;
  struct Command {
    SDL_Texture* texture = nullptr;  // null: a filled rectangle
    SDL_Vertex v[4];
    // When the transform only turns, scales and mirrors (nearly always), the quad is also a
    // rectangle turned about its centre. Upright or quarter-turned ones are drawn as copies:
    // every SDL renderer gets those right and fast (the software one maps textured triangles
    // wrongly at quarter turns), while a copy at any other angle costs the software renderer a
    // rotated picture per call, so those stay triangles.
    bool upright = false;
    SDL_FRect dst{0, 0, 0, 0};
    SDL_Rect src{0, 0, 0, 0};
    double angle = 0;
    SDL_RendererFlip flip = SDL_FLIP_NONE;
    bool clip = false;  // a clip change instead of a quad
    SDL_Rect clipRect{0, 0, 0, 0};
    std::uint64_t serial = 0;     // the picture's identity: the pointer may be reused
    SDL_Rect bounds{0, 0, 0, 0};  // the pixels it may touch: its box within its clip
  };

  Uploaded* upload(const Texture2D& texture);
  SDL_Texture* renderText(const Texture2D& texture);
  SDL_FPoint toPixels(const AffineTransform& world, float x, float y) const;
  Command* addQuad(SDL_Texture* texture, std::uint64_t identity, const AffineTransform& world,
                   const Size& size, const Color4B& color, float u0, float v0, float u1, float v1);
  void makeUpright(Command& c, const AffineTransform& world, const Size& size) const;
  void hash(const void* data, std::size_t bytes);
  // Draws the collected frame; with `only`, just the quads touching that rectangle, clipped
  // to it, over a cleared rectangle.
  void execute(const SDL_Rect* only = nullptr);
  bool ensureTarget();
  // The rectangles that differ between the kept frame and the collected one; false when the
  // whole picture must be drawn.
  bool changedAreas(std::vector<SDL_Rect>& areas) const;
  void showTarget();
  // The collected frame moved from the picture's pixels to the window's.
  void toWindow();

  SDL_Renderer* renderer_;
  std::unordered_set<Texture2D*> uploaded_;  // textures carrying our data
  std::uint64_t nextSerial_ = 1;

  // The frame being collected, and what is on screen (in the kept picture).
  std::vector<Command> commands_;
  std::vector<Command> shown_;
  std::vector<SDL_Rect> clips_;
  std::uint64_t hash_ = 0;
  std::uint64_t shownHash_ = 0;
  bool force_ = true;
  bool drawn_ = false;
  std::size_t quads_ = 0;
  std::int64_t redrawn_ = 0;

  // The kept picture, when the renderer has render targets.
  bool useTarget_ = false;
  SDL_Texture* target_ = nullptr;
  int targetW_ = 0, targetH_ = 0;
  bool targetFresh_ = false;  // it holds shown_
  bool direct_ = false;       // drawing straight to the window for now
  int wholeRun_ = 0, smallRun_ = 0;

  // The mapping of this frame: design units to pixels of what is drawn into (the kept
  // picture, or the window's viewport), and the viewport in window pixels.
  Rect viewport_;
  SDL_Rect viewportPx_{0, 0, 0, 0};
  float originX_ = 0, originY_ = 0;
  float scaleX_ = 1, scaleY_ = 1, designHeight_ = 480;
};

}  // namespace engine
