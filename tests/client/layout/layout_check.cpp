/*
 * Judges a screen by recording one pass over its scene tree and then testing the record. A Checker
 * visits the root with a Recorder as the renderer, which keeps node visits and draws under one
 * running order number, so being above something is a comparison of two numbers. Controls, drawn
 * texts and must-see nodes are picked from the visits and go through the overlap, covered, outside
 * and contrast tests. The first two compare boxes and then sample points through the picture
 * files, so transparent corners do not count as contact. Each distinct finding is kept once,
 * unless the allow-list excuses it.
 */
#include "tests/client/layout/layout_check.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "engine/layer.h"
#include "engine/menu_item.h"
#include "engine/node.h"
#include "engine/renderer.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/particle_system.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"

namespace layout_check {

namespace {

using engine::AffineTransform;
using engine::Color4B;
using engine::Node;
using engine::Rect;
using engine::Size;
using engine::Vec2;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // 0..1, not premultiplied
};

// Rectangles that do not meet give zero width and height, even if they overlap on one axis. The
// origin is still set (spans 0..10 and 15..20 give x = 15), so callers must test the size and not
// the position.
Rect intersect(const Rect& a, const Rect& b) {
  const float x0 = std::max(a.getMinX(), b.getMinX()), x1 = std::min(a.getMaxX(), b.getMaxX());
  const float y0 = std::max(a.getMinY(), b.getMinY()), y1 = std::min(a.getMaxY(), b.getMaxY());
  if (x1 <= x0 || y1 <= y0) return Rect(x0, y0, 0, 0);
  return Rect(x0, y0, x1 - x0, y1 - y0);
}
// More than a pixel each way: touching edges and anti-aliased borders are not an overlap.
bool substantial(const Rect& r) { return r.size.width > 1 && r.size.height > 1; }
// The tolerance lets each edge stick out by that much: with the default, a box from -1 to 801
// still fits a screen 800 wide.
bool inside(const Rect& inner, const Rect& outer, float tolerance = 1) {
  return inner.getMinX() >= outer.getMinX() - tolerance &&
         inner.getMaxX() <= outer.getMaxX() + tolerance &&
         inner.getMinY() >= outer.getMinY() - tolerance &&
         inner.getMaxY() <= outer.getMaxY() + tolerance;
}
bool holds(const Rect& r, const Vec2& p) {
  return p.x >= r.getMinX() && p.x <= r.getMaxX() && p.y >= r.getMinY() && p.y <= r.getMaxY();
}

// The pixels of the picture files draws use, read once per file.
struct Image {
  int w = 0, h = 0;
  // Four bytes a pixel in the order r, g, b, a, with rows packed top first, so pixel (x, y) starts
  // at (y * w + x) * 4.
  std::vector<std::uint8_t> rgba;
};
// The cache keeps its images for the whole run, so the returned pointer stays valid. Null means a
// texture without a path or a file that did not load.
const Image* imageOf(const engine::Texture2D* texture) {
  static std::map<std::string, std::unique_ptr<Image>> cache;
  if (!texture || texture->getPath().empty()) return nullptr;
  // The entry goes in empty before loading, so a file that fails stays as null and is not tried
  // again on every sampled point.
  auto [it, fresh] = cache.try_emplace(texture->getPath());
  if (fresh) {
    if (SDL_Surface* loaded = IMG_Load(texture->getPath().c_str())) {
      if (SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0)) {
        auto image = std::make_unique<Image>();
        image->w = s->w, image->h = s->h;
        image->rgba.resize(static_cast<std::size_t>(s->w) * s->h * 4);
        // Copied row by row because a surface's pitch may be wider than w * 4 bytes.
        for (int y = 0; y < s->h; ++y)
          std::copy_n(static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch, s->w * 4,
                      image->rgba.data() + static_cast<std::size_t>(y) * s->w * 4);
        it->second = std::move(image);
        SDL_FreeSurface(s);
      }
      SDL_FreeSurface(loaded);
    }
  }
  return it->second.get();
}

// One draw call as it was recorded. Both transforms are kept because boxes are compared on screen
// while pixels are looked up in the draw's own space.
struct Draw {
  const Node* node = nullptr;
  int order = 0;
  AffineTransform world, toLocal;
  Size size;
  Color4B color;
  const engine::Texture2D* texture = nullptr;  // null for a filled rectangle
  Rect source;
  bool flipX = false, flipY = false;
  Rect box;               // on screen, clipped
  std::vector<Rect> ink;  // a text's lines on screen; empty for pictures
};

// The state at the moment a node was visited: its place in the order shared with the draws, and
// the clip then in force.
struct Visit {
  int order = 0;
  AffineTransform world;
  Rect clip;
};

// Stands in for the real renderer during the visit. Draws are credited to the node visited last,
// so it relies on a node being announced before it draws.
class Recorder : public engine::Renderer {
 public:
  // A base clip far larger than any screen means clips_.back() can be used even when no node
  // clips.
  Recorder() { clips_.push_back(Rect(-1e6f, -1e6f, 2e6f, 2e6f)); }
  void nodeVisited(const Node& node, const AffineTransform& world) override {
    current_ = &node;
    visits[&node] = Visit{order_++, world, clips_.back()};
    visitOrder.push_back(&node);
  }
  void drawRect(const AffineTransform& world, const Size& size, const Color4B& color) override {
    add(world, size, color, nullptr, Rect(), false, false);
  }
  void drawTexture(const engine::Texture2D& texture, const Rect& source,
                   const AffineTransform& world, const Size& size, const Color4B& color, bool flipX,
                   bool flipY) override {
    add(world, size, color, &texture, source, flipX, flipY);
  }
  void pushClip(const AffineTransform& world, const Size& size) override {
    // Each entry is already cut by the ones below it, so the top alone is the full clip.
    clips_.push_back(intersect(clips_.back(), world.apply(Rect(0, 0, size.width, size.height))));
  }
  void popClip() override {
    // The base entry is never removed, which keeps clips_.back() valid after an unmatched pop.
    if (clips_.size() > 1) clips_.pop_back();
  }

  std::vector<Draw> draws;
  std::map<const Node*, Visit> visits;
  std::vector<const Node*> visitOrder;

 private:
  void add(const AffineTransform& world, const Size& size, const Color4B& color,
           const engine::Texture2D* texture, const Rect& source, bool flipX, bool flipY) {
    if (size.width <= 0 || size.height <= 0 || color.a == 0) return;
    Draw d;
    d.node = current_, d.order = order_++, d.world = world, d.toLocal = world.inverse();
    d.size = size, d.color = color, d.texture = texture, d.source = source;
    d.flipX = flipX, d.flipY = flipY;
    d.box = intersect(clips_.back(), world.apply(Rect(0, 0, size.width, size.height)));
    if (texture && texture->getTextLayout()) {
      for (const auto& line : texture->getTextLayout()->lines) {
        // Line boxes are measured down from the top of the text, but node space runs up from the
        // bottom. In a text 50 high, a line at y 0 with height 20 gets the local y 50 - 0 - 20 =
        // 30.
        const Rect local(line.rect.origin.x,
                         size.height - line.rect.origin.y - line.rect.size.height,
                         line.rect.size.width, line.rect.size.height);
        const Rect onScreen = intersect(clips_.back(), world.apply(local));
        if (onScreen.size.width > 0 && onScreen.size.height > 0) d.ink.push_back(onScreen);
      }
      // A text clipped away entirely must not be stored: with no ink it would pass for a picture
      // in isText.
      if (d.ink.empty()) return;
    }
    if (d.box.size.width <= 0 || d.box.size.height <= 0) return;
    draws.push_back(d);
  }

  std::vector<Rect> clips_;
  const Node* current_ = nullptr;
  int order_ = 0;
};

bool isText(const Draw& d) { return !d.ink.empty(); }

// The colour a draw puts at a screen point (alpha 0 where it puts none).
Rgba sample(const Draw& d, const Vec2& p) {
  if (!holds(d.box, p)) return {};
  const double tint[4] = {d.color.r / 255.0, d.color.g / 255.0, d.color.b / 255.0,
                          d.color.a / 255.0};
  // A text counts as solid over its line boxes; its glyphs are not looked up.
  if (isText(d)) {
    for (const Rect& r : d.ink)
      if (holds(r, p)) return {tint[0], tint[1], tint[2], tint[3]};
    return {};
  }
  const Vec2 local = d.toLocal.apply(p);
  if (local.x < 0 || local.y < 0 || local.x > d.size.width || local.y > d.size.height) return {};
  if (!d.texture) return {tint[0], tint[1], tint[2], tint[3]};
  const Image* image = imageOf(d.texture);
  if (!image || image->w == 0 || image->h == 0) return {};
  // Picture rows run down from the top while local y runs up. For a 100x50 draw of a whole 200x100
  // picture, local (25, 40) gives fx 0.25 and fy 0.2, so pixel (50, 20) is read.
  double fx = local.x / d.size.width, fy = (d.size.height - local.y) / d.size.height;
  if (d.flipX) fx = 1 - fx;
  if (d.flipY) fy = 1 - fy;
  // The far edge counts as inside the draw, so fx may be 1 and would index one past the last
  // column; the clamp pulls it back.
  const int px = std::clamp(int(d.source.getMinX() + fx * d.source.size.width), 0, image->w - 1);
  const int py = std::clamp(int(d.source.getMinY() + fy * d.source.size.height), 0, image->h - 1);
  const std::uint8_t* c = &image->rgba[(static_cast<std::size_t>(py) * image->w + px) * 4];
  return {c[0] / 255.0 * tint[0], c[1] / 255.0 * tint[1], c[2] / 255.0 * tint[2],
          c[3] / 255.0 * tint[3]};
}

// Half covered or more counts as a pixel of the picture.
bool opaque(const Draw& d, const Vec2& p) { return sample(d, p).a >= 0.5; }

// A node counts as within itself, which callers use to take a node and its subtree together.
bool within(const Node* node, const Node* root) {
  for (const Node* n = node; n; n = n->getParent())
    if (n == root) return true;
  return false;
}

double luminance(double r, double g, double b) {
  auto lin = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}
// Alpha is ignored, so see-through colours must first be blended with over. The order of the
// arguments does not matter.
double ratio(const Rgba& a, const Rgba& b) {
  const double la = luminance(a.r, a.g, a.b), lb = luminance(b.r, b.g, b.b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
// The lower colour is taken as opaque and so is the result, so layers have to be blended from the
// bottom up.
Rgba over(const Rgba& top, const Rgba& under) {
  return {top.r * top.a + under.r * (1 - top.a), top.g * top.a + under.g * (1 - top.a),
          top.b * top.a + under.b * (1 - top.a), 1};
}
std::string rgb(const Rgba& c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "(%d,%d,%d)", int(std::lround(c.r * 255)),
                int(std::lround(c.g * 255)), int(std::lround(c.b * 255)));
  return buf;
}
std::string box(const Rect& r) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "[%.0f,%.0f %.0fx%.0f]", r.origin.x, r.origin.y, r.size.width,
                r.size.height);
  return buf;
}

class Checker {
 public:
  // The tree is visited just once, here. Afterwards rec_.draws no longer changes, which is why the
  // indexes in drawsOf_ and the Draw pointers handed out by shown stay good.
  Checker(Node& root, const Options& options) : options_(options) {
    root.visit(rec_, AffineTransform{});
    for (std::size_t i = 0; i < rec_.draws.size(); ++i) drawsOf_[rec_.draws[i].node].push_back(i);
  }

  std::vector<Finding> run() {
    std::vector<const Node*> controls, texts, watched;
    for (const Node* n : rec_.visitOrder) {
      // The dialog limits which controls and texts are tested, not what may cover them: covered
      // still looks at every draw.
      if (options_.modal && !within(n, options_.modal)) continue;
      if (dynamic_cast<const engine::MenuItem*>(n) || dynamic_cast<const engine::EditBox*>(n))
        controls.push_back(n);
      else if (dynamic_cast<const engine::Label*>(n) && drawsOf_.count(n))
        texts.push_back(n);
    }
    // A node that was not visited has no entry in visits, and the at() lookups in the tests would
    // throw for it.
    for (const Node* n : options_.mustSee)
      if (n && rec_.visits.count(n)) watched.push_back(n);

    for (std::size_t i = 0; i < controls.size(); ++i)
      for (std::size_t j = i + 1; j < controls.size(); ++j) overlap(controls[i], controls[j]);
    for (const auto* group : {&controls, &texts, &watched})
      for (const Node* n : *group) covered(n);
    for (const Node* n : texts) outside(n);
    for (const Node* n : options_.keepInside)
      if (n && rec_.visits.count(n)) outside(n);
    for (const Node* n : texts) contrast(n);
    // The findings are moved out, so a Checker is good for one run.
    return std::move(findings_);
  }

 private:
  // What a node shows: its own draws and its subtree's, drawn from its visit on.
  std::vector<const Draw*> shown(const Node* n) const {
    std::vector<const Draw*> out;
    const int from = rec_.visits.at(n).order;
    for (const Draw& d : rec_.draws)
      if (within(d.node, n) && d.order >= from) out.push_back(&d);
    return out;
  }
  // The screen area a node takes up. A label is measured by its visible lines alone; another node
  // by its clipped content box, widened by whatever it and its subtree draw.
  Rect boxOf(const Node* n) const {
    std::vector<const Draw*> own = shown(n);
    if (dynamic_cast<const engine::Label*>(n)) {
      Rect r;
      bool any = false;
      for (const Draw* d : own)
        for (const Rect& line : d->ink) r = any ? r.unionWithRect(line) : line, any = true;
      return r;
    }
    const Visit& v = rec_.visits.at(n);
    const Size s = n->getContentSize();
    Rect r = intersect(v.clip, v.world.apply(Rect(0, 0, s.width, s.height)));
    // An empty start box is replaced, not joined, because its leftover origin would stretch the
    // union.
    for (const Draw* d : own) r = r.size.width > 0 ? r.unionWithRect(d->box) : d->box;
    return r;
  }
  static bool showsAt(const std::vector<const Draw*>& draws, const Vec2& p) {
    for (const Draw* d : draws)
      if (opaque(*d, p)) return true;
    return false;
  }
  // A grid over the common part; the first point where both show something, if any.
  template <class A, class B>
  static bool meet(const Rect& r, A&& a, B&& b, Vec2* where) {
    // About one point every two units, between 2 and 16 each way, each in the middle of its cell.
    // A 20x10 area gets 10 by 5 points; one of 400x300 gets 16 by 16, so the cost stays bounded.
    const int nx = std::clamp(int(r.size.width / 2), 2, 16);
    const int ny = std::clamp(int(r.size.height / 2), 2, 16);
    for (int iy = 0; iy < ny; ++iy)
      for (int ix = 0; ix < nx; ++ix) {
        const Vec2 p(r.getMinX() + r.size.width * (ix + 0.5f) / nx,
                     r.getMinY() + r.size.height * (iy + 0.5f) / ny);
        if (a(p) && b(p)) {
          *where = p;
          return true;
        }
      }
    return false;
  }
  Rect screen() const { return Rect(0, 0, options_.screen.width, options_.screen.height); }
  // A picture inside a button is the button.
  static const Node* control(const Node* n) {
    for (const Node* c = n; c; c = c->getParent())
      if (dynamic_cast<const engine::MenuItem*>(c)) return c;
    return n;
  }
  bool allowed(const std::string& text) const {
    for (const std::string& a : options_.allowed)
      if (text.find(a) != std::string::npos) return true;
    return false;
  }
  void add(const std::string& kind, const std::string& text) {
    // The allow-list sees the whole line with its kind, so an entry such as "overlap:" excuses the
    // entire kind.
    const std::string line = kind + ": " + text;
    if (!allowed(line) && reported_.insert(line).second) findings_.push_back({kind, line});
  }

  void overlap(const Node* a, const Node* b) {
    // A control nested in another shares its pixels by design.
    if (within(a, b) || within(b, a)) return;
    const Rect common = intersect(screen(), intersect(boxOf(a), boxOf(b)));
    if (!substantial(common)) return;
    const auto da = shown(a), db = shown(b);
    // A control that draws nothing is taken as filling its whole box.
    auto inA = [&](const Vec2& p) { return da.empty() || showsAt(da, p); };
    auto inB = [&](const Vec2& p) { return db.empty() || showsAt(db, p); };
    Vec2 at;
    if (meet(common, inA, inB, &at))
      add("overlap", describe(a) + " / " + describe(b) + " at " + box(common));
  }

  void covered(const Node* n) {
    const Rect mine = intersect(screen(), boxOf(n));
    if (!substantial(mine)) return;
    const auto own = shown(n);
    const bool isLabel = dynamic_cast<const engine::Label*>(n) != nullptr;
    auto inMine = [&](const Vec2& p) { return isLabel || own.empty() || showsAt(own, p); };
    // Only draws later than the last thing the node shows can cover it. With a visit at 5 and own
    // draws at 6 and 9, a foreign draw at 8 is passed over.
    int after = rec_.visits.at(n).order;
    for (const Draw* d : own) after = std::max(after, d->order);
    std::set<const Node*> coverers;
    for (const Draw& d : rec_.draws) {
      const Node* by = control(d.node);
      // Draws are grouped by the button that holds them, so a button made of several pictures is
      // reported once for each node it covers.
      if (d.order <= after || within(d.node, n) || coverers.count(by)) continue;
      // Two controls sharing pixels are one overlap, reported as such.
      if (by != d.node && isControl(n)) continue;
      if (dynamic_cast<const engine::ParticleSystem*>(d.node)) continue;  // passing effects
      const Rect common = intersect(mine, d.box);
      if (!substantial(common)) continue;
      Vec2 at;
      if (meet(
              common, inMine, [&](const Vec2& p) { return opaque(d, p); }, &at)) {
        coverers.insert(by);
        char where[48];
        std::snprintf(where, sizeof where, " at (%.0f,%.0f)", at.x, at.y);
        add("covered", describe(n) + " / " + describe(by) + where);
      }
    }
  }

  static bool isControl(const Node* n) {
    return dynamic_cast<const engine::MenuItem*>(n) || dynamic_cast<const engine::EditBox*>(n);
  }
  // The box of what a node draws itself, if it draws.
  bool ownBox(const Node* n, Rect* out) const {
    auto it = drawsOf_.find(n);
    if (it == drawsOf_.end()) return false;
    bool any = false;
    for (std::size_t i : it->second) {
      const Draw& d = rec_.draws[i];
      // Text is left out, so a node that draws only text never serves as a panel.
      if (isText(d)) continue;
      *out = any ? out->unionWithRect(d.box) : d.box, any = true;
    }
    return any;
  }
  void outside(const Node* n) {
    const bool isText = dynamic_cast<const engine::Label*>(n) != nullptr;
    const Rect mine = boxOf(n);
    if (mine.size.width <= 0 || mine.size.height <= 0) return;
    const Vec2 centre(mine.getMidX(), mine.getMidY());
    const int order = rec_.visits.at(n).order;
    Rect panel(0, 0, options_.screen.width, options_.screen.height);
    const Node* panelNode = nullptr;
    // Climbs from the node to the root and stops at the first panel. At each level the parent's
    // own picture wins, then the siblings are tried from the last child back; if none fits, the
    // screen stays the panel.
    for (const Node* c = n; c->getParent() && !panelNode; c = c->getParent()) {
      const Node* parent = c->getParent();
      Rect r;
      if (ownBox(parent, &r)) {
        panel = r, panelNode = parent;
        break;
      }
      const auto& siblings = parent->getChildren();
      for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
        const Node* s = *it;
        // A sibling visited after the node lies in front of it, so it cannot be its panel.
        if (s == c || !rec_.visits.count(s) || rec_.visits.at(s).order > order) continue;
        if (dynamic_cast<const engine::Label*>(s)) continue;
        // A picture's panel is larger than it (a mark on a row is not the row's panel); a
        // text may well be larger than the badge it overflows.
        if (ownBox(s, &r) && holds(r, centre) &&
            (isText || r.size.width * r.size.height > mine.size.width * mine.size.height)) {
          panel = r, panelNode = s;
          break;
        }
      }
    }
    if (!inside(mine, panel))
      add("outside", describe(n) + " / " + (panelNode ? describe(panelNode) : "screen") + " " +
                         box(mine) + " not in " + box(panel));
  }

  void contrast(const Node* n) {
    const Draw* text = nullptr;
    // If the label has several text draws, the last one is judged, as it ends up on top.
    for (std::size_t i : drawsOf_.at(n))
      if (isText(rec_.draws[i])) text = &rec_.draws[i];
    if (!text) return;
    const engine::TextLayout* layout = text->texture->getTextLayout();
    // An outlined text has its colour in its picture and is only tinted when drawn.
    const bool outlined = layout->outlineSize > 0 && layout->outlineColor.a > 0;
    // Without an outline the draw colour is the text colour, and multiplying by white leaves it
    // unchanged.
    const Color4B fill = outlined ? layout->fillColor : Color4B::WHITE;
    const Rgba colour{text->color.r / 255.0 * fill.r / 255.0,
                      text->color.g / 255.0 * fill.g / 255.0,
                      text->color.b / 255.0 * fill.b / 255.0, text->color.a / 255.0};
    // Above the highest possible ratio of 21, so the first point sampled always replaces it.
    double worst = 100;
    Rgba worstFg, worstBg;
    Vec2 worstAt;
    for (const Rect& line : text->ink)
      for (int iy = 0; iy < 3; ++iy)
        for (int ix = 0; ix < 5; ++ix) {
          // Fifteen points a line: at 10, 30, 50, 70 and 90 percent of its width and 25, 50 and 75
          // percent of its height. The worst one decides, so a text half over a bright patch is
          // still caught.
          const Vec2 p(line.getMinX() + line.size.width * (0.1f + 0.2f * ix),
                       line.getMinY() + line.size.height * (0.25f + 0.25f * iy));
          Rgba bg{0, 0, 0, 1};
          for (const Draw& d : rec_.draws) {
            // Draws are stored in rising order, so everything from here on is the text itself or
            // lies in front of it.
            if (d.order >= text->order) break;
            if (isText(d) || !holds(d.box, p)) continue;
            const Rgba s = sample(d, p);
            if (s.a > 0) bg = over(s, bg);
          }
          // The outline goes on last because it lies between the glyphs and the scene; an opaque
          // one replaces the background completely.
          if (outlined)
            bg = over({layout->outlineColor.r / 255.0, layout->outlineColor.g / 255.0,
                       layout->outlineColor.b / 255.0, layout->outlineColor.a / 255.0},
                      bg);
          const Rgba fg = over(colour, bg);
          const double r = ratio(fg, bg);
          if (r < worst) worst = r, worstFg = fg, worstBg = bg, worstAt = p;
        }
    if (worst < options_.minContrast) {
      char detail[128];
      std::snprintf(detail, sizeof detail, " %.2f:1 at (%.0f,%.0f), ", worst, worstAt.x, worstAt.y);
      add("contrast", describe(n) + detail + rgb(worstFg) + " on " + rgb(worstBg));
    }
  }

  // Held by reference, so the options must outlive the Checker; check creates and runs it within
  // one statement.
  const Options& options_;
  Recorder rec_;
  std::map<const Node*, std::vector<std::size_t>> drawsOf_;
  std::vector<Finding> findings_;
  std::set<std::string> reported_;
};

}  // namespace

std::vector<Finding> check(engine::Node& root, const Options& options) {
  return Checker(root, options).run();
}

std::string report(const std::vector<Finding>& findings) {
  std::ostringstream out;
  for (const Finding& f : findings) out << "  " << f.text << "\n";
  return out.str();
}

double contrastRatio(engine::Color3B a, engine::Color3B b) {
  return ratio({a.r / 255.0, a.g / 255.0, a.b / 255.0, 1},
               {b.r / 255.0, b.g / 255.0, b.b / 255.0, 1});
}

// Allow-list entries match on these names, so changing the format can stop existing entries from
// excusing their findings.
std::string describe(const engine::Node* node) {
  if (!node) return "null";
  std::string out;
  if (const auto* label = dynamic_cast<const engine::Label*>(node)) {
    out = "Label\"" + label->getString() + "\"";
  } else if (dynamic_cast<const engine::MenuItem*>(node)) {
    out = "MenuItem";
    // A button is named by its normal picture, as the item itself has no file name.
    if (const auto* sprite = dynamic_cast<const engine::MenuItemSprite*>(node))
      if (const auto* image = dynamic_cast<const engine::Sprite*>(sprite->getNormalImage()))
        if (image->getTexture()) out += "(" + image->getTexture()->getName() + ")";
  } else if (const auto* sprite = dynamic_cast<const engine::Sprite*>(node)) {
    out = "Sprite";
    if (sprite->getTexture()) out += "(" + sprite->getTexture()->getName() + ")";
  } else if (dynamic_cast<const engine::EditBox*>(node)) {
    out = "EditBox";
  } else if (dynamic_cast<const engine::LayerColor*>(node)) {
    out = "LayerColor";
  } else {
    out = "Node";
  }
  if (node->getTag() != engine::Node::INVALID_TAG) out += "#" + std::to_string(node->getTag());
  return out;
}

}  // namespace layout_check
