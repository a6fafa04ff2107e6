/*
 * Turns draw calls into a flat list of floats for the page, hashing it on the way so that an
 * unchanged frame need not be drawn. beginFrame fixes the viewport, scales and first clip that
 * later commands are computed from, draws and clips append, and endFrame compares hashes and sends
 * the list. Outside a collected frame draws and clips do nothing, and the last list stays for
 * redrawIfDecoded. A texture goes to the page on its first draw and is known by its handle
 * afterwards.
 */
#include "engine/web/web_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/director.h"
#include "engine/ui/texture.h"
#include "engine/web/web_api.h"
#include "engine/web/web_font.h"

namespace engine {

namespace {

// Texture2D keeps a pointer of backend data; ours is the page's handle for the picture.
struct Uploaded {
  int handle = 0;
};

}  // namespace

// Each release callback captures this renderer, so none may stay behind on a texture. The loop
// runs over a copy because the callback erases from uploaded_, which would invalidate an iterator
// into the set.
WebRenderer::~WebRenderer() {
  // The pictures outlive the renderer; they forget the page's copies.
  for (Texture2D* t : std::vector<Texture2D*>(uploaded_.begin(), uploaded_.end()))
    t->setBackendData(nullptr, {});
}

// Sends the texture only when it carries no handle yet. Handles count up and are not reused, so a
// new texture changes the frame's hash even when drawn in the same place.
int WebRenderer::upload(const Texture2D& texture) {
  if (auto* u = static_cast<Uploaded*>(texture.getBackendData())) return u->handle;
  auto* entry = new Uploaded{nextHandle_++};
  if (const TextLayout* layout = texture.getTextLayout()) {
    // Drawn at the density the design area is shown at, so scaled-up text stays sharp.
    Director* director = Director::getInstance();
    float density = std::clamp(std::max(director->getScaleX(), director->getScaleY()), 1.0f, 4.0f);
    const Color4B& o = layout->outlineColor;
    std::string family = webFontFamily(layout->fontFile);
    chw_text_begin(entry->handle, texture.getPixelsWide(), texture.getPixelsHigh(), family.c_str(),
                   layout->fontSize, density, layout->outlineSize, o.r, o.g, o.b, o.a);
    for (const auto& line : layout->lines)
      if (!line.text.empty())
        chw_text_line(line.text.c_str(), line.rect.origin.x, line.rect.origin.y);
    chw_text_end();
  } else {
    chw_picture_load(entry->handle, texture.getPath().c_str());
  }
  auto* owner = const_cast<Texture2D*>(&texture);
  uploaded_.insert(owner);
  // The callback owns entry: it frees the page's picture, then the entry, and drops the texture
  // from uploaded_ so that the destructor does not touch a dead pointer.
  owner->setBackendData(entry, [this, owner](void* data) {
    auto* e = static_cast<Uploaded*>(data);
    chw_picture_free(e->handle);
    delete e;
    uploaded_.erase(owner);
    // A frame on screen may show it; the next one is drawn whatever it holds.
    force_ = true;
  });
  return entry->handle;
}

void WebRenderer::beginFrame() {
  inFrame_ = collecting_;
  if (!inFrame_) return;
  Director* director = Director::getInstance();
  Rect vp = director->getViewportRect();
  originX_ = vp.origin.x;
  originY_ = vp.origin.y;
  scaleX_ = director->getScaleX();
  scaleY_ = director->getScaleY();
  designHeight_ = director->getDesignResolutionSize().height;
  commands_.clear();
  clips_.clear();
  hash_ = 14695981039346656037ull;
  ClipRect view{std::round(vp.origin.x), std::round(vp.origin.y), std::round(vp.size.width),
                std::round(vp.size.height)};
  clips_.push_back(view);
  clipCommand(2, view);
}

// Design space has y up and the canvas y down, so b and d change sign and ty is measured from the
// top: with designHeight_ 480, scaleY_ 2 and originY_ 10, a ty of 100 lands at 10 + 2 * 380 = 770.
void WebRenderer::command(float kind, float handle, const AffineTransform& w, const Size& size,
                          const Rect& source, const Color4B& color, bool flipX, bool flipY) {
  const float c[kFloats] = {kind,
                            handle,
                            scaleX_ * w.a,
                            -scaleY_ * w.b,
                            scaleX_ * w.c,
                            -scaleY_ * w.d,
                            originX_ + scaleX_ * w.tx,
                            originY_ + scaleY_ * (designHeight_ - w.ty),
                            size.width,
                            size.height,
                            source.origin.x,
                            source.origin.y,
                            source.size.width,
                            source.size.height,
                            static_cast<float>(color.r),
                            static_cast<float>(color.g),
                            static_cast<float>(color.b),
                            static_cast<float>(color.a),
                            flipX ? 1.0f : 0.0f,
                            flipY ? 1.0f : 0.0f};
  commands_.insert(commands_.end(), c, c + kFloats);
  const auto* p = reinterpret_cast<const unsigned char*>(c);
  for (std::size_t i = 0; i < sizeof c; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
}

// Fills a record as long as command()'s, but slots 2 to 5 hold a rectangle already in canvas
// pixels instead of matrix terms. Unused slots are zeroed because they are hashed too.
void WebRenderer::clipCommand(float kind, const ClipRect& r) {
  float c[kFloats] = {};
  c[0] = kind;
  c[2] = r.x;
  c[3] = r.y;
  c[4] = r.w;
  c[5] = r.h;
  commands_.insert(commands_.end(), c, c + kFloats);
  const auto* p = reinterpret_cast<const unsigned char*>(c);
  for (std::size_t i = 0; i < sizeof c; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
}

void WebRenderer::drawRect(const AffineTransform& world, const Size& size, const Color4B& color) {
  if (!inFrame_) return;
  command(0, 0, world, size, Rect(), color, false, false);
}

void WebRenderer::drawTexture(const Texture2D& texture, const Rect& source,
                              const AffineTransform& world, const Size& size, const Color4B& color,
                              bool flipX, bool flipY) {
  if (!inFrame_) return;
  int handle = upload(texture);
  command(1, static_cast<float>(handle), world, size, source, color, flipX, flipY);
}

// Clips to the upright box around the transformed corners, so a rotated node clips to its bounds.
void WebRenderer::pushClip(const AffineTransform& world, const Size& size) {
  if (!inFrame_) return;
  float xs[4], ys[4];
  const Vec2 corners[4] = {Vec2(0, 0), Vec2(size.width, 0), Vec2(size.width, size.height),
                           Vec2(0, size.height)};
  for (int i = 0; i < 4; ++i) {
    Vec2 d = world.apply(corners[i]);
    xs[i] = originX_ + d.x * scaleX_;
    ys[i] = originY_ + (designHeight_ - d.y) * scaleY_;
  }
  float x0 = std::round(*std::min_element(xs, xs + 4)),
        x1 = std::round(*std::max_element(xs, xs + 4));
  float y0 = std::round(*std::min_element(ys, ys + 4)),
        y1 = std::round(*std::max_element(ys, ys + 4));
  const ClipRect& top = clips_.back();
  ClipRect both;
  both.x = std::max(x0, top.x);
  both.y = std::max(y0, top.y);
  // Without overlap the width stops at 0: a top clip from x 0 to 100 and a new one from 150 to 200
  // give 100 - 150 = -50, held to 0.
  both.w = std::max(0.0f, std::min(x1, top.x + top.w) - both.x);
  both.h = std::max(0.0f, std::min(y1, top.y + top.h) - both.y);
  clips_.push_back(both);
  clipCommand(2, both);
}

void WebRenderer::popClip() {
  if (!inFrame_ || clips_.size() <= 1) return;  // the viewport stays
  clips_.pop_back();
  clipCommand(3, ClipRect());
}

void WebRenderer::redrawIfDecoded() {
  // A pending force_ means the stored list may name a freed picture or fit an older canvas size,
  // so drawing is left to the next collected frame.
  if (inFrame_ || commands_.empty() || force_ || chw_pictures_changed() == 0) return;
  chw_draw(commands_.data(), static_cast<int>(commands_.size() / kFloats));
}

void WebRenderer::endFrame() {
  drawn_ = false;
  if (!inFrame_) return;
  inFrame_ = false;
  // Asked outside the condition below, so the call is made on a forced frame too.
  const bool decoded = chw_pictures_changed() != 0;
  if (!force_ && !decoded && hash_ == shownHash_) return;
  chw_draw(commands_.data(), static_cast<int>(commands_.size() / kFloats));
  shownHash_ = hash_;
  force_ = false;
  drawn_ = true;
}

}  // namespace engine
