#include "engine/sdl/sdl_renderer.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/director.h"
#include "engine/log.h"
#include "engine/ui/font.h"
#include "engine/ui/texture.h"

namespace engine {

// What hangs on a Texture2D once it has been uploaded. A picture that failed to decode keeps an
// entry without a texture, so it is reported and tried once.
struct SdlRenderer::Uploaded {
  SDL_Texture* texture = nullptr;
  std::uint64_t serial = 0;  // identifies the pixels in the frame hash (addresses are reused)
  int width = 0, height = 0;
};

SdlRenderer::SdlRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  useTarget_ = SDL_RenderTargetSupported(renderer_) == SDL_TRUE;
}

SdlRenderer::~SdlRenderer() {
  // Each reset runs the deleter, which frees the SDL texture and leaves the set.
  std::vector<Texture2D*> textures(uploaded_.begin(), uploaded_.end());
  for (Texture2D* t : textures) t->setBackendData(nullptr, {});
  if (target_) SDL_DestroyTexture(target_);
}

SdlRenderer::Uploaded* SdlRenderer::upload(const Texture2D& texture) {
  if (void* data = texture.getBackendData()) return static_cast<Uploaded*>(data);
  auto* entry = new Uploaded();
  entry->serial = nextSerial_++;
  if (texture.getTextLayout()) {
    entry->texture = renderText(texture);
  } else {
    entry->texture = IMG_LoadTexture(renderer_, texture.getPath().c_str());
    if (!entry->texture)
      log("SdlRenderer: cannot load picture '%s': %s", texture.getName().c_str(), IMG_GetError());
  }
  if (entry->texture) {
    SDL_SetTextureBlendMode(entry->texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(entry->texture, SDL_ScaleModeLinear);
    SDL_QueryTexture(entry->texture, nullptr, nullptr, &entry->width, &entry->height);
  }
  auto* owner = const_cast<Texture2D*>(&texture);
  uploaded_.insert(owner);
  owner->setBackendData(entry, [this, owner](void* data) {
    auto* e = static_cast<Uploaded*>(data);
    if (e->texture) {
      // The frame kept for readPixels may show it; that frame can no longer be drawn again.
      // (Frames shown through the kept picture are compared by serial, never drawn again.)
      for (const Command& c : commands_) {
        if (c.texture == e->texture) {
          commands_.clear();
          clips_.clear();
          force_ = true;
          break;
        }
      }
      // Drawn straight to the window, the last frame is drawn again from its commands.
      if (!targetFresh_) {
        for (const Command& c : shown_) {
          if (c.texture == e->texture) {
            shown_.clear();
            force_ = true;
            break;
          }
        }
      }
    }
    if (e->texture) SDL_DestroyTexture(e->texture);
    delete e;
    uploaded_.erase(owner);
  });
  return entry;
}

SDL_Texture* SdlRenderer::renderText(const Texture2D& texture) {
  const TextLayout& layout = *texture.getTextLayout();
  int w = texture.getPixelsWide(), h = texture.getPixelsHigh();
  TTF_Font* font = FontService::getInstance().font(layout.fontFile, layout.fontSize);
  if (!font || w <= 0 || h <= 0) return nullptr;
  SDL_Surface* canvas = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!canvas) return nullptr;
  SDL_FillRect(canvas, nullptr, SDL_MapRGBA(canvas->format, 255, 255, 255, 0));
  // The glyphs are white; the label's colour reaches them as the vertex colour.
  const SDL_Color white{255, 255, 255, 255};
  const Color4B& o = layout.outlineColor;
  for (const auto& line : layout.lines) {
    if (line.text.empty()) continue;
    int x = static_cast<int>(std::lround(line.rect.origin.x));
    int y = static_cast<int>(std::lround(line.rect.origin.y));
    bool outlined = false;
    if (layout.outlineSize > 0) {
      TTF_SetFontOutline(font, layout.outlineSize);
      if (SDL_Surface* ring =
              TTF_RenderUTF8_Blended(font, line.text.c_str(), SDL_Color{o.r, o.g, o.b, o.a})) {
        SDL_Rect at{x - layout.outlineSize, y - layout.outlineSize, ring->w, ring->h};
        SDL_SetSurfaceBlendMode(ring, SDL_BLENDMODE_NONE);
        SDL_BlitSurface(ring, nullptr, canvas, &at);
        SDL_FreeSurface(ring);
        outlined = true;
      }
      TTF_SetFontOutline(font, 0);
    }
    const Color4B& f = layout.fillColor;
    const SDL_Color fill = outlined ? SDL_Color{f.r, f.g, f.b, 255} : white;
    if (SDL_Surface* glyphs = TTF_RenderUTF8_Blended(font, line.text.c_str(), fill)) {
      SDL_Rect at{x, y, glyphs->w, glyphs->h};
      // Copied, not blended, onto the clear canvas: blending would darken the glyphs' edges.
      SDL_SetSurfaceBlendMode(glyphs, outlined ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
      SDL_BlitSurface(glyphs, nullptr, canvas, &at);
      SDL_FreeSurface(glyphs);
    }
  }
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, canvas);
  SDL_FreeSurface(canvas);
  return t;
}

// ---- Collecting a frame ------------------------------------------------------------------------

void SdlRenderer::beginFrame() {
  Director* director = Director::getInstance();
  viewport_ = director->getViewportRect();
  const Size design = director->getDesignResolutionSize();
  designHeight_ = design.height;
  viewportPx_ = SDL_Rect{static_cast<int>(std::lround(viewport_.origin.x)),
                         static_cast<int>(std::lround(viewport_.origin.y)),
                         static_cast<int>(std::lround(viewport_.size.width)),
                         static_cast<int>(std::lround(viewport_.size.height))};
  commands_.clear();
  clips_.clear();
  if (useTarget_ && design.width > 0 && design.height > 0) {
    // No more pixels than the design has, nor than the window shows.
    targetW_ = std::max(1, std::min(viewportPx_.w, static_cast<int>(std::lround(design.width))));
    targetH_ = std::max(1, std::min(viewportPx_.h, static_cast<int>(std::lround(design.height))));
    originX_ = originY_ = 0;
    scaleX_ = targetW_ / design.width;
    scaleY_ = targetH_ / design.height;
    const bool shows = viewportPx_.w > 0 && viewportPx_.h > 0;
    clips_.push_back(SDL_Rect{0, 0, shows ? targetW_ : 0, shows ? targetH_ : 0});
  } else {
    originX_ = viewport_.origin.x;
    originY_ = viewport_.origin.y;
    scaleX_ = director->getScaleX();
    scaleY_ = director->getScaleY();
    clips_.push_back(viewportPx_);
  }
  hash_ = 14695981039346656037ull;
  hash(&viewportPx_, sizeof viewportPx_);
  hash(&clips_.back(), sizeof(SDL_Rect));
}

void SdlRenderer::hash(const void* data, std::size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < bytes; ++i) hash_ = (hash_ ^ p[i]) * 1099511628211ull;
}

SDL_FPoint SdlRenderer::toPixels(const AffineTransform& world, float x, float y) const {
  Vec2 d = world.apply(Vec2(x, y));
  return SDL_FPoint{originX_ + d.x * scaleX_, originY_ + (designHeight_ - d.y) * scaleY_};
}

SdlRenderer::Command* SdlRenderer::addQuad(SDL_Texture* texture, std::uint64_t identity,
                                           const AffineTransform& world, const Size& size,
                                           const Color4B& color, float u0, float v0, float u1,
                                           float v1) {
  // A picture freed while this frame is collected empties the clips: the frame is redrawn
  // whole next time, and nothing more of it is kept.
  if (clips_.empty()) return nullptr;
  const SDL_Rect& clip = clips_.back();
  if (clip.w <= 0 || clip.h <= 0 || color.a == 0) return nullptr;
  Command c;
  c.texture = texture;
  const SDL_Color col{color.r, color.g, color.b, color.a};
  // Bottom left, bottom right, top right, top left in node space (y up); v0 is the top row.
  c.v[0] = SDL_Vertex{toPixels(world, 0, 0), col, SDL_FPoint{u0, v1}};
  c.v[1] = SDL_Vertex{toPixels(world, size.width, 0), col, SDL_FPoint{u1, v1}};
  c.v[2] = SDL_Vertex{toPixels(world, size.width, size.height), col, SDL_FPoint{u1, v0}};
  c.v[3] = SDL_Vertex{toPixels(world, 0, size.height), col, SDL_FPoint{u0, v0}};
  c.serial = identity;
  hash(&identity, sizeof identity);
  hash(c.v, sizeof c.v);
  // A pixel of margin: linear filtering and the rasteriser's rounding reach that far.
  float x0 = c.v[0].position.x, x1 = x0, y0 = c.v[0].position.y, y1 = y0;
  for (const SDL_Vertex& v : c.v) {
    x0 = std::min(x0, v.position.x), x1 = std::max(x1, v.position.x);
    y0 = std::min(y0, v.position.y), y1 = std::max(y1, v.position.y);
  }
  const int bx = static_cast<int>(std::floor(x0)) - 1, by = static_cast<int>(std::floor(y0)) - 1;
  const SDL_Rect box{bx, by, static_cast<int>(std::ceil(x1)) + 1 - bx,
                     static_cast<int>(std::ceil(y1)) + 1 - by};
  if (!SDL_IntersectRect(&box, &clip, &c.bounds)) c.bounds = SDL_Rect{0, 0, 0, 0};
  makeUpright(c, world, size);
  commands_.push_back(c);
  return &commands_.back();
}

void SdlRenderer::makeUpright(Command& c, const AffineTransform& world, const Size& size) const {
  // The pixel directions of the node's x and y axes.
  const float ux = world.a * scaleX_, uy = -world.b * scaleY_;
  const float vx = world.c * scaleX_, vy = -world.d * scaleY_;
  const float lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
  if (lu <= 0 || lv <= 0 || std::fabs(ux * vx + uy * vy) > 1e-3f * lu * lv) return;  // skewed
  const SDL_FPoint centre = toPixels(world, size.width / 2, size.height / 2);
  const float w = lu * size.width, h = lv * size.height;
  c.upright = true;
  c.dst = SDL_FRect{centre.x - w / 2, centre.y - h / 2, w, h};
  c.angle = std::atan2(uy, ux) * 180.0 / 3.14159265358979323846;
  if (std::fabs(c.angle) < 0.01) {
    // Unturned pieces meet on whole pixels, so the nine pieces of a frame show no seams.
    float x0 = std::round(c.dst.x), y0 = std::round(c.dst.y);
    c.dst =
        SDL_FRect{x0, y0, std::round(c.dst.x + c.dst.w) - x0, std::round(c.dst.y + c.dst.h) - y0};
    c.angle = 0;
  }
  // The node's y axis points up the picture unless the transform mirrors it.
  const bool mirrored = ux * vy - uy * vx > 0;
  int flip = mirrored ? SDL_FLIP_VERTICAL : SDL_FLIP_NONE;
  if (c.texture) {
    int tw = 0, th = 0;
    SDL_QueryTexture(c.texture, nullptr, nullptr, &tw, &th);
    // Texture coordinates of the bottom-left and top-right corners give the source and flips.
    float u0 = c.v[0].tex_coord.x, u1 = c.v[2].tex_coord.x;
    float vTop = c.v[2].tex_coord.y, vBottom = c.v[0].tex_coord.y;
    if (u0 > u1) {
      std::swap(u0, u1);
      flip ^= SDL_FLIP_HORIZONTAL;
    }
    if (vTop > vBottom) {
      std::swap(vTop, vBottom);
      flip ^= SDL_FLIP_VERTICAL;
    }
    int x0 = static_cast<int>(std::lround(u0 * tw)), x1 = static_cast<int>(std::lround(u1 * tw));
    int y0 = static_cast<int>(std::lround(vTop * th));
    int y1 = static_cast<int>(std::lround(vBottom * th));
    c.src = SDL_Rect{x0, y0, x1 - x0, y1 - y0};
    if (c.src.w <= 0 || c.src.h <= 0) c.upright = false;
  }
  c.flip = static_cast<SDL_RendererFlip>(flip);
}

void SdlRenderer::drawRect(const AffineTransform& world, const Size& size, const Color4B& color) {
  addQuad(nullptr, 0, world, size, color, 0, 0, 1, 1);
}

void SdlRenderer::drawTexture(const Texture2D& texture, const Rect& source,
                              const AffineTransform& world, const Size& size, const Color4B& color,
                              bool flipX, bool flipY) {
  Uploaded* entry = upload(texture);
  if (!entry->texture || entry->width <= 0 || entry->height <= 0) return;
  float w = static_cast<float>(entry->width), h = static_cast<float>(entry->height);
  float u0 = source.getMinX() / w, u1 = source.getMaxX() / w;
  float v0 = source.getMinY() / h, v1 = source.getMaxY() / h;
  if (flipX) std::swap(u0, u1);
  if (flipY) std::swap(v0, v1);
  addQuad(entry->texture, entry->serial, world, size, color, u0, v0, u1, v1);
}

void SdlRenderer::pushClip(const AffineTransform& world, const Size& size) {
  SDL_FPoint p[4] = {toPixels(world, 0, 0), toPixels(world, size.width, 0),
                     toPixels(world, size.width, size.height), toPixels(world, 0, size.height)};
  float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
  for (const SDL_FPoint& q : p) {
    x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
    y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
  }
  SDL_Rect mine{static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)), 0, 0};
  mine.w = static_cast<int>(std::lround(x1)) - mine.x;
  mine.h = static_cast<int>(std::lround(y1)) - mine.y;
  SDL_Rect both{0, 0, 0, 0};
  if (clips_.empty() || !SDL_IntersectRect(&clips_.back(), &mine, &both))
    both = SDL_Rect{0, 0, 0, 0};
  clips_.push_back(both);
  Command c;
  c.clip = true;
  c.clipRect = both;
  hash(&both, sizeof both);
  commands_.push_back(c);
}

void SdlRenderer::popClip() {
  if (clips_.size() <= 1) return;  // the viewport stays
  clips_.pop_back();
  Command c;
  c.clip = true;
  c.clipRect = clips_.back();
  hash(&c.clipRect, sizeof c.clipRect);
  commands_.push_back(c);
}

// ---- Drawing it --------------------------------------------------------------------------------

void SdlRenderer::endFrame() {
  drawn_ = force_ || hash_ != shownHash_;
  if (!drawn_) return;
  if (useTarget_) {
    if (!ensureTarget()) {
      // This frame was laid out for the picture; the next one goes to the window.
      drawn_ = false;
      force_ = true;
      return;
    }
    std::vector<SDL_Rect> areas;
    const bool small = changedAreas(areas);
    // A screen that changes nearly everywhere frame after frame (the intro's turning stars)
    // gains nothing from the picture and pays its copy: after a run of such frames it is
    // drawn straight to the window, until a run of small changes brings the picture back.
    // Runs, not single frames, so the look does not flicker between the two.
    if (!force_) {
      wholeRun_ = small ? 0 : wholeRun_ + 1;
      smallRun_ = small ? smallRun_ + 1 : 0;
      if (!direct_ && wholeRun_ >= kSwitchRun) direct_ = true;
      if (direct_ && smallRun_ >= kSwitchRun) direct_ = false;
    }
    if (direct_) {
      shown_ = commands_;
      toWindow();
      execute();
      targetFresh_ = false;
      redrawn_ = static_cast<std::int64_t>(viewportPx_.w) * viewportPx_.h;
    } else {
      SDL_SetRenderTarget(renderer_, target_);
      if (force_ || !targetFresh_ || !small) {
        execute();
        redrawn_ = static_cast<std::int64_t>(targetW_) * targetH_;
      } else {
        redrawn_ = 0;
        for (const SDL_Rect& a : areas) {
          execute(&a);
          redrawn_ += static_cast<std::int64_t>(a.w) * a.h;
        }
      }
      SDL_SetRenderTarget(renderer_, nullptr);
      targetFresh_ = true;
      shown_.swap(commands_);
      commands_.clear();
      showTarget();
    }
  } else {
    execute();
    redrawn_ = static_cast<std::int64_t>(viewportPx_.w) * viewportPx_.h;
  }
  shownHash_ = hash_;
  force_ = false;
}

bool SdlRenderer::ensureTarget() {
  int w = 0, h = 0;
  if (target_ && SDL_QueryTexture(target_, nullptr, nullptr, &w, &h) == 0 && w == targetW_ &&
      h == targetH_)
    return true;
  if (target_) SDL_DestroyTexture(target_);
  targetFresh_ = false;
  target_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                              targetW_, targetH_);
  if (!target_) {
    log("SdlRenderer: no render target (%s); drawing straight to the window", SDL_GetError());
    useTarget_ = false;
    return false;
  }
  SDL_SetTextureBlendMode(target_, SDL_BLENDMODE_NONE);
  SDL_SetTextureScaleMode(target_, SDL_ScaleModeLinear);
  return true;
}

namespace {

bool sameRect(const SDL_Rect& a, const SDL_Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

}  // namespace

bool SdlRenderer::changedAreas(std::vector<SDL_Rect>& areas) const {
  auto same = [](const Command& x, const Command& y) {
    if (x.clip || y.clip) return x.clip == y.clip && sameRect(x.clipRect, y.clipRect);
    return x.serial == y.serial && std::memcmp(x.v, y.v, sizeof x.v) == 0;
  };
  // Frames differ mostly in a run in the middle: a node moved, came or went. Outside that run
  // both frames have the same commands under the same clips.
  const std::vector<Command>& a = shown_;
  const std::vector<Command>& b = commands_;
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && same(a[head], b[head])) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head &&
         same(a[a.size() - 1 - tail], b[b.size() - 1 - tail]))
    ++tail;
  auto add = [&areas](SDL_Rect r) {
    if (r.w <= 0 || r.h <= 0) return;
    // Overlapping areas become their union, which may then overlap another.
    for (bool merged = true; merged;) {
      merged = false;
      for (std::size_t i = 0; i < areas.size(); ++i) {
        if (!SDL_HasIntersection(&areas[i], &r)) continue;
        SDL_UnionRect(&areas[i], &r, &r);
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
    }
    areas.push_back(r);
  };
  for (const auto* frame : {&a, &b}) {
    for (std::size_t i = head; i + tail < frame->size(); ++i) {
      const Command& c = (*frame)[i];
      if (c.clip) return false;  // what follows is clipped differently
      add(c.bounds);
    }
  }
  // Each area walks the whole frame again; past a handful, or most of the picture, one pass
  // over everything is cheaper.
  std::int64_t pixels = 0;
  for (const SDL_Rect& r : areas) pixels += static_cast<std::int64_t>(r.w) * r.h;
  if (areas.size() > 8 || pixels * 2 > static_cast<std::int64_t>(targetW_) * targetH_) return false;
  return true;
}

void SdlRenderer::toWindow() {
  // From the picture's pixels to the window's: the viewport's origin and scale.
  const float kx = targetW_ > 0 ? viewportPx_.w / static_cast<float>(targetW_) : 1;
  const float ky = targetH_ > 0 ? viewportPx_.h / static_cast<float>(targetH_) : 1;
  const float ox = viewport_.origin.x, oy = viewport_.origin.y;
  auto rect = [&](SDL_Rect& r) {
    const int x0 = static_cast<int>(std::lround(ox + r.x * kx));
    const int y0 = static_cast<int>(std::lround(oy + r.y * ky));
    r = SDL_Rect{x0, y0, static_cast<int>(std::lround(ox + (r.x + r.w) * kx)) - x0,
                 static_cast<int>(std::lround(oy + (r.y + r.h) * ky)) - y0};
  };
  for (Command& c : commands_) {
    if (c.clip) {
      rect(c.clipRect);
      continue;
    }
    for (SDL_Vertex& v : c.v)
      v.position = SDL_FPoint{ox + v.position.x * kx, oy + v.position.y * ky};
    c.dst = SDL_FRect{ox + c.dst.x * kx, oy + c.dst.y * ky, c.dst.w * kx, c.dst.h * ky};
    if (c.angle == 0) {
      const float x0 = std::round(c.dst.x), y0 = std::round(c.dst.y);
      c.dst =
          SDL_FRect{x0, y0, std::round(c.dst.x + c.dst.w) - x0, std::round(c.dst.y + c.dst.h) - y0};
    }
    rect(c.bounds);
  }
  if (clips_.empty()) return;
  clips_.front() = viewportPx_;
  if (viewportPx_.w <= 0 || viewportPx_.h <= 0) clips_.front() = SDL_Rect{0, 0, 0, 0};
}

void SdlRenderer::showTarget() {
  SDL_SetRenderTarget(renderer_, nullptr);
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  if (viewportPx_.w > 0 && viewportPx_.h > 0)
    SDL_RenderCopy(renderer_, target_, nullptr, &viewportPx_);
}

void SdlRenderer::execute(const SDL_Rect* only) {
  SDL_RenderSetClipRect(renderer_, nullptr);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  auto clipTo = [&](SDL_Rect r) {
    if (only) {
      SDL_Rect both{0, 0, 0, 0};
      if (!SDL_IntersectRect(&r, only, &both)) both = SDL_Rect{0, 0, 0, 0};
      r = both;
    }
    SDL_RenderSetClipRect(renderer_, &r);
  };
  if (only) {
    clipTo(*only);
    SDL_RenderFillRect(renderer_, only);
  } else {
    SDL_RenderClear(renderer_);
  }
  clipTo(clips_.empty() ? viewportPx_ : clips_.front());
  quads_ = 0;
  // Runs of quads with one texture go to the GPU as one batch.
  std::vector<SDL_Vertex> vertices;
  std::vector<int> indices;
  SDL_Texture* batch = nullptr;
  auto flush = [&] {
    if (!vertices.empty())
      SDL_RenderGeometry(renderer_, batch, vertices.data(), static_cast<int>(vertices.size()),
                         indices.data(), static_cast<int>(indices.size()));
    vertices.clear();
    indices.clear();
  };
  for (const Command& c : commands_) {
    if (c.clip) {
      flush();
      clipTo(c.clipRect);
      continue;
    }
    if (only && !SDL_HasIntersection(&c.bounds, only)) continue;
    const SDL_Color& col = c.v[0].color;
    const bool quarter = c.upright && std::fmod(std::fabs(c.angle) + 0.01, 90.0) < 0.02;
    if (quarter && c.texture) {
      flush();
      SDL_SetTextureColorMod(c.texture, col.r, col.g, col.b);
      SDL_SetTextureAlphaMod(c.texture, col.a);
      SDL_RenderCopyExF(renderer_, c.texture, &c.src, &c.dst, c.angle, nullptr, c.flip);
      ++quads_;
      continue;
    }
    if (quarter) {
      flush();
      // A quarter-turned rectangle is still axis-aligned: its box is the rectangle.
      bool turned = std::fmod(std::fabs(c.angle) + 45, 180.0) >= 90;
      SDL_FRect r = c.dst;
      if (turned)
        r = SDL_FRect{c.dst.x + (c.dst.w - c.dst.h) / 2, c.dst.y + (c.dst.h - c.dst.w) / 2, c.dst.h,
                      c.dst.w};
      SDL_SetRenderDrawColor(renderer_, col.r, col.g, col.b, col.a);
      SDL_RenderFillRectF(renderer_, &r);
      ++quads_;
      continue;
    }
    if (c.texture != batch) flush();
    batch = c.texture;
    int base = static_cast<int>(vertices.size());
    vertices.insert(vertices.end(), c.v, c.v + 4);
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(base + k);
    ++quads_;
  }
  flush();
}

bool SdlRenderer::readPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0)
    return false;
  if (useTarget_ && targetFresh_) {
    if (!target_) return false;
    showTarget();
  } else if (useTarget_) {
    // Drawn straight to the window: the last drawn frame, laid out for the window again.
    if (shown_.empty() || clips_.empty()) return false;
    commands_ = shown_;
    toWindow();
    execute();
  } else {
    if (clips_.empty()) return false;  // nothing collected, or a picture of it is gone
    execute();
  }
  rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  SDL_RenderSetClipRect(renderer_, nullptr);
  return SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, rgba.data(),
                              width * 4) == 0;
}

}  // namespace engine
