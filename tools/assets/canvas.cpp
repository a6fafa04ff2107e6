/*
 * Draws antialiased shapes, card suits and text into an RGBA surface in memory and saves it as PNG
 * or JPEG. The geometric drawing calls describe themselves as an inside test and hand it to
 * shape(), which turns sample hits into coverage. Coverage, glyph alpha and pixels copied from
 * another canvas all end in blend(), which clips to the surface and composites, so later calls
 * paint over earlier ones. Fonts come from a cache that owns them, and text drawing borrows the
 * handles.
 */
#include "tools/assets/canvas.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace assets {

namespace {

// Rounds before clamping, so 127.5 becomes 128 and results outside 0 to 255 stick at the ends
// instead of wrapping.
std::uint8_t clampByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// Linear per channel, alpha included: t = 0 gives a, t = 1 gives b, and 0 to 100 at t = 0.25 gives
// 25. A t outside that range extrapolates until clampByte stops it.
Color mix(Color a, Color b, double t) {
  return Color{clampByte(a.r + (b.r - a.r) * t), clampByte(a.g + (b.g - a.g) * t),
               clampByte(a.b + (b.b - a.b) * t), clampByte(a.a + (b.a - a.a) * t)};
}

// The target colour takes c's own alpha, so shading leaves the opacity unchanged.
Color darker(Color c, double f) { return mix(c, rgb(0, 0, 0, c.a), f); }
Color lighter(Color c, double f) { return mix(c, rgb(255, 255, 255, c.a), f); }

// Handles returned by get() die here, so this must run before SDL_ttf is shut down.
Fonts::~Fonts() {
  for (auto& [key, font] : open_) TTF_CloseFont(font);
}

// One handle is kept per file and size, and the cache owns it, so callers must not close it. A
// failed open is not stored: the next request for the same pair tries again and prints again.
TTF_Font* Fonts::get(const std::string& file, int size) {
  auto key = std::make_pair(file, size);
  auto it = open_.find(key);
  if (it != open_.end()) return it->second;
  TTF_Font* font = TTF_OpenFont(file.c_str(), size);
  if (!font) {
    std::fprintf(stderr, "cardhall-assets: cannot open font %s: %s\n", file.c_str(),
                 TTF_GetError());
    return nullptr;
  }
  TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
  open_.emplace(key, font);
  return font;
}

// RGBA32 fixes the bytes in memory as R, G, B, A on either endianness, which the indexing by 4 * x
// relies on. If creation fails, s_ stays null and blend() and clear() do nothing.
Canvas::Canvas(int w, int h)
    : w_(w), h_(h), s_(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32)) {
  if (s_) clear(rgb(0, 0, 0, 0));
}

Canvas::~Canvas() { SDL_FreeSurface(s_); }

// Overwrites pixels, alpha included, instead of blending; blending a transparent colour would
// leave the old picture in place. Rows are stepped by pitch because SDL may pad them.
void Canvas::clear(Color c) {
  if (!s_) return;
  for (int y = 0; y < h_; ++y) {
    auto* row = static_cast<std::uint8_t*>(s_->pixels) + y * s_->pitch;
    for (int x = 0; x < w_; ++x) {
      row[4 * x] = c.r;
      row[4 * x + 1] = c.g;
      row[4 * x + 2] = c.b;
      row[4 * x + 3] = c.a;
    }
  }
}

void Canvas::blend(int x, int y, Color c, double coverage) {
  if (!s_ || x < 0 || y < 0 || x >= w_ || y >= h_ || coverage <= 0) return;
  auto* p = static_cast<std::uint8_t*>(s_->pixels) + y * s_->pitch + 4 * x;
  double sa = c.a / 255.0 * std::min(coverage, 1.0);
  double da = p[3] / 255.0;
  double oa = sa + da * (1 - sa);
  // Both source and target are fully transparent here; returning avoids dividing by zero in
  // channel.
  if (oa <= 0) return;
  auto channel = [&](std::uint8_t src, std::uint8_t dst) {
    return clampByte((src * sa + dst * da * (1 - sa)) / oa);
  };
  p[0] = channel(c.r, p[0]);
  p[1] = channel(c.g, p[1]);
  p[2] = channel(c.b, p[2]);
  p[3] = clampByte(oa * 255);
}

// Tests a 4 by 4 grid of points in each pixel, at offsets 0.125, 0.375, 0.625 and 0.875, and uses
// hits / 16 as coverage. The box is rounded outwards to whole pixels, so inside() is also asked
// about points beyond it and must reject them itself.
void Canvas::shape(double x0, double y0, double x1, double y1,
                   const std::function<bool(double, double)>& inside, Color c) {
  int ix0 = std::max(0, static_cast<int>(std::floor(x0)));
  int iy0 = std::max(0, static_cast<int>(std::floor(y0)));
  int ix1 = std::min(w_, static_cast<int>(std::ceil(x1)));
  int iy1 = std::min(h_, static_cast<int>(std::ceil(y1)));
  for (int y = iy0; y < iy1; ++y) {
    for (int x = ix0; x < ix1; ++x) {
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx)
          if (inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)) ++hits;
      if (hits) blend(x, y, c, hits / 16.0);
    }
  }
}

// Half-open edges keep abutting rectangles from claiming the same sample. With x = 0.5 and w = 1,
// pixels 0 and 1 each get 8 of 16 hits in a fully covered row, so both are drawn at half coverage.
void Canvas::rect(double x, double y, double w, double h, Color c) {
  shape(
      x, y, x + w, y + h,
      [=](double px, double py) { return px >= x && px < x + w && py >= y && py < y + h; }, c);
}

void Canvas::roundRect(double x, double y, double w, double h, double r, Color c) {
  // A radius above half the shorter side would cross the clamp bounds below, which std::clamp does
  // not allow.
  r = std::min({r, w / 2, h / 2});
  shape(
      x, y, x + w, y + h,
      [=](double px, double py) {
        if (px < x || py < y || px >= x + w || py >= y + h) return false;
        // (cx, cy) is the nearest point of the rectangle inset by r. Along the straight sides the
        // distance to it is at most r, so the test only cuts away the corners.
        double cx = std::clamp(px, x + r, x + w - r);
        double cy = std::clamp(py, y + r, y + h - r);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
      },
      c);
}

void Canvas::circle(double cx, double cy, double r, Color c) {
  shape(
      cx - r, cy - r, cx + r, cy + r,
      [=](double px, double py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r; },
      c);
}

// The band lies inwards from r. A width of r or more brings inner to 0 and fills the disc.
void Canvas::ring(double cx, double cy, double r, double width, Color c) {
  double inner = std::max(0.0, r - width);
  shape(
      cx - r, cy - r, cx + r, cy + r,
      [=](double px, double py) {
        double d = (px - cx) * (px - cx) + (py - cy) * (py - cy);
        return d <= r * r && d >= inner * inner;
      },
      c);
}

// xy holds points pairs of x, y and needs at least one. The lambda keeps the pointer, not a copy,
// which works because shape() finishes before returning.
void Canvas::polygon(const double* xy, int points, Color c) {
  double x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
  for (int i = 1; i < points; ++i) {
    x0 = std::min(x0, xy[2 * i]);
    x1 = std::max(x1, xy[2 * i]);
    y0 = std::min(y0, xy[2 * i + 1]);
    y1 = std::max(y1, xy[2 * i + 1]);
  }
  shape(
      x0, y0, x1, y1,
      [=](double px, double py) {
        // Even-odd crossing test.
        bool in = false;
        // j trails i and starts at the last point, so the closing edge is tested without repeating
        // the first point.
        for (int i = 0, j = points - 1; i < points; j = i++) {
          double xi = xy[2 * i], yi = xy[2 * i + 1], xj = xy[2 * j], yj = xy[2 * j + 1];
          // The unequal comparison skips horizontal edges, so yj - yi is never zero here, and
          // counts a vertex shared by two edges consistently.
          if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
        }
        return in;
      },
      c);
}

void Canvas::verticalGradient(Color top, Color bottom) {
  for (int y = 0; y < h_; ++y) {
    // Dividing by h_ - 1 makes the last row exactly bottom; a canvas one row high takes top.
    Color c = mix(top, bottom, h_ > 1 ? static_cast<double>(y) / (h_ - 1) : 0);
    for (int x = 0; x < w_; ++x) blend(x, y, c, 1);
  }
}

// The border is a full shape with the body laid over it, so a translucent body lets the border
// colour show through. For 100 by 40 with r = 8 and a border of 2, the body is 96 by 36 with
// radius 6 and the highlight 92 by 16 with radius 4.
void Canvas::panel(double x, double y, double w, double h, double r, Color body, Color border,
                   double borderWidth) {
  roundRect(x, y, w, h, r, border);
  double b = borderWidth;
  roundRect(x + b, y + b, w - 2 * b, h - 2 * b, std::max(0.0, r - b), body);
  // A soft highlight on the upper half reads as a raised surface.
  roundRect(x + b + 2, y + b + 2, w - 2 * b - 4, (h - 2 * b) / 2 - 2, std::max(0.0, r - b - 2),
            rgb(255, 255, 255, 50));
}

void Canvas::star(double cx, double cy, double outer, double inner, int points, double turn,
                  Color c) {
  std::vector<double> xy;
  for (int i = 0; i < 2 * points; ++i) {
    // Vertices alternate between outer and inner radius, kPi / points apart: 36 degrees for five
    // points. Since y grows downwards, subtracting kPi / 2 puts the first tip at the top when turn
    // is 0.
    double a = turn + kPi * i / points - kPi / 2;
    double r = i % 2 ? inner : outer;
    xy.push_back(cx + r * std::cos(a));
    xy.push_back(cy + r * std::sin(a));
  }
  polygon(xy.data(), 2 * points, c);
}

void Canvas::suit(int suit, double x, double y, double s, Color c) {
  auto heart = [=](double px, double py, bool flipped) {
    // Two lobes on top and a point below, in a unit square.
    double u = (px - x) / s, v = (py - y) / s;
    if (flipped) v = 1 - v;
    double r = 0.26;
    bool lobe = (u - 0.27) * (u - 0.27) + (v - 0.32) * (v - 0.32) <= r * r ||
                (u - 0.73) * (u - 0.73) + (v - 0.32) * (v - 0.32) <= r * r;
    // The taper is 0.49 wide each side at v = 0.32, spanning u from 0.01 to 0.99, which meets the
    // lobes' outer edges, and narrows to nothing at v = 0.95.
    bool point = v >= 0.32 && v <= 0.95 && std::fabs(u - 0.5) <= 0.49 * (0.95 - v) / 0.63;
    return lobe || point;
  };
  auto stem = [=](double px, double py) {
    double u = (px - x) / s, v = (py - y) / s;
    return v >= 0.55 && v <= 1.0 && std::fabs(u - 0.5) <= 0.04 + 0.16 * (v - 0.55) / 0.45;
  };
  switch (suit) {
    case 0:
      // The heart turned upside down gives the pointed top, and the stem, widening towards the
      // bottom, completes it.
      shape(
          x, y, x + s, y + s,
          [=](double px, double py) { return heart(px, py, true) || stem(px, py); }, c);
      break;
    case 1: {
      double xy[] = {x + s / 2, y,     x + s * 0.9, y + s / 2,
                     x + s / 2, y + s, x + s * 0.1, y + s / 2};
      polygon(xy, 4, c);
      break;
    }
    case 2:
      shape(
          x, y, x + s, y + s, [=](double px, double py) { return heart(px, py, false); }, c);
      break;
    default:
      // Any other suit value lands here: three discs joined with the stem.
      shape(
          x, y, x + s, y + s,
          [=](double px, double py) {
            double u = (px - x) / s, v = (py - y) / s, r = 0.22;
            auto in = [&](double cu, double cv) {
              return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
            };
            return in(0.5, 0.24) || in(0.25, 0.56) || in(0.75, 0.56) || stem(px, py);
          },
          c);
      break;
  }
}

// x and y are the top left corner of the rendered text. Empty text succeeds without drawing,
// because SDL_ttf reports zero-width text as an error.
bool Canvas::textAt(TTF_Font* font, const std::string& utf8, int x, int y, Color c) {
  if (!font || utf8.empty()) return font != nullptr;
  // Rendered opaque so that the surface's alpha is pure glyph coverage; c.a is applied once, in
  // blend().
  SDL_Surface* t = TTF_RenderUTF8_Blended(font, utf8.c_str(), SDL_Color{c.r, c.g, c.b, 255});
  if (!t) return false;
  SDL_Surface* conv = SDL_ConvertSurfaceFormat(t, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(t);
  if (!conv) return false;
  for (int ty = 0; ty < conv->h; ++ty) {
    auto* row = static_cast<std::uint8_t*>(conv->pixels) + ty * conv->pitch;
    for (int tx = 0; tx < conv->w; ++tx) {
      std::uint8_t a = row[4 * tx + 3];
      if (a) blend(x + tx, y + ty, rgb(c.r, c.g, c.b, c.a), a / 255.0);
    }
  }
  SDL_FreeSurface(conv);
  return true;
}

// Centres the measured text box on (cx, cy), then rounds to whole pixels.
bool Canvas::text(TTF_Font* font, const std::string& utf8, double cx, double cy, Color c) {
  if (!font) return false;
  int tw = 0, th = 0;
  if (TTF_SizeUTF8(font, utf8.c_str(), &tw, &th) != 0) return false;
  return textAt(font, utf8, static_cast<int>(std::lround(cx - tw / 2.0)),
                static_cast<int>(std::lround(cy - th / 2.0)), c);
}

bool Canvas::outlinedText(TTF_Font* font, const std::string& utf8, double cx, double cy, Color c,
                          Color outline, int outlineWidth) {
  // Stamps the text at each offset in the square around the centre, 24 copies for a width of 2,
  // before the real text goes on top. A translucent outline builds up where copies overlap.
  for (int dy = -outlineWidth; dy <= outlineWidth; ++dy)
    for (int dx = -outlineWidth; dx <= outlineWidth; ++dx)
      if (dx || dy) text(font, utf8, cx + dx, cy + dy, outline);
  return text(font, utf8, cx, cy, c);
}

// Composites src over this canvas instead of replacing pixels, and blend() clips whatever falls
// outside.
void Canvas::blit(Canvas& src, int x, int y) {
  for (int sy = 0; sy < src.h_; ++sy) {
    auto* row = static_cast<std::uint8_t*>(src.s_->pixels) + sy * src.s_->pitch;
    for (int sx = 0; sx < src.w_; ++sx) {
      auto* p = row + 4 * sx;
      if (p[3]) blend(x + sx, y + sy, rgb(p[0], p[1], p[2], p[3]), 1);
    }
  }
}

bool Canvas::savePng(const std::string& path) {
  if (!s_ || IMG_SavePNG(s_, path.c_str()) != 0) {
    std::fprintf(stderr, "cardhall-assets: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    return false;
  }
  return true;
}

bool Canvas::saveJpg(const std::string& path) {
  // Quality is 90, and JPEG stores no alpha, so transparency is lost.
  if (!s_ || IMG_SaveJPG(s_, path.c_str(), 90) != 0) {
    std::fprintf(stderr, "cardhall-assets: cannot write %s: %s\n", path.c_str(), IMG_GetError());
    return false;
  }
  return true;
}

// Tries sizes downwards and returns the first that fits; a size whose font cannot be opened or
// measured counts as not fitting. 8 is the floor, returned unmeasured, so the text may still be
// wider than maxWidth.
int fitFontSize(Fonts& fonts, const std::string& utf8, int maxSize, int maxWidth) {
  for (int size = maxSize; size > 8; --size) {
    TTF_Font* f = fonts.get(size);
    int w = 0, h = 0;
    if (f && TTF_SizeUTF8(f, utf8.c_str(), &w, &h) == 0 && w <= maxWidth) return size;
  }
  return 8;
}

}  // namespace assets
