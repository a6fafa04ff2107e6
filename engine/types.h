// Small value types shared by the whole engine layer: points, sizes, rectangles, colours and
// the 2D affine transform that maps a node's space into its parent's.
#pragma once

#include <cstdint>

namespace engine {

// Serves as a point, an offset and, in the ANCHOR constants, a fraction of a node's size.
struct Vec2 {
  float x = 0;
  float y = 0;

  constexpr Vec2() = default;
  constexpr Vec2(float px, float py) : x(px), y(py) {}

  constexpr Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vec2 operator-() const { return {-x, -y}; }
  constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
  // There is no check for zero: s must not be 0, or the result is infinite or NaN.
  constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
  Vec2& operator+=(const Vec2& o) {
    x += o.x;
    y += o.y;
    return *this;
  }
  Vec2& operator-=(const Vec2& o) {
    x -= o.x;
    y -= o.y;
    return *this;
  }
  // Exact comparison, fit for values that were copied or assigned. Computed values can differ in
  // the last bit, so compare those with fuzzyEquals.
  constexpr bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
  constexpr bool operator!=(const Vec2& o) const { return !(*this == o); }

  float length() const;
  float distance(const Vec2& o) const { return (*this - o).length(); }
  // Equal within eps on both axes; for comparing results of float arithmetic.
  bool fuzzyEquals(const Vec2& o, float eps) const;

  // Only declared here, because Vec2 is still incomplete inside its own body; the values follow
  // the struct.
  static const Vec2 ZERO;
  static const Vec2 ANCHOR_MIDDLE;
  static const Vec2 ANCHOR_BOTTOM_LEFT;
  static const Vec2 ANCHOR_TOP_LEFT;
  static const Vec2 ANCHOR_BOTTOM_RIGHT;
  static const Vec2 ANCHOR_TOP_RIGHT;
  static const Vec2 ANCHOR_MIDDLE_LEFT;
  static const Vec2 ANCHOR_MIDDLE_RIGHT;
  static const Vec2 ANCHOR_MIDDLE_TOP;
  static const Vec2 ANCHOR_MIDDLE_BOTTOM;
};

// Lets the factor stand on the left too, so 2 * v and v * 2 give the same vector.
inline constexpr Vec2 operator*(float s, const Vec2& v) { return v * s; }
// inline lets each source file include this header while the program keeps a single definition of
// the constant.
inline const Vec2 Vec2::ZERO{0, 0};
// Anchors run from (0, 0) at the bottom left to (1, 1) at the top right, as y points up. On a 200
// by 40 node the middle anchor is the point (100, 20).
inline const Vec2 Vec2::ANCHOR_MIDDLE{0.5f, 0.5f};
inline const Vec2 Vec2::ANCHOR_BOTTOM_LEFT{0, 0};
inline const Vec2 Vec2::ANCHOR_TOP_LEFT{0, 1};
inline const Vec2 Vec2::ANCHOR_BOTTOM_RIGHT{1, 0};
inline const Vec2 Vec2::ANCHOR_TOP_RIGHT{1, 1};
inline const Vec2 Vec2::ANCHOR_MIDDLE_LEFT{0, 0.5f};
inline const Vec2 Vec2::ANCHOR_MIDDLE_RIGHT{1, 0.5f};
inline const Vec2 Vec2::ANCHOR_MIDDLE_TOP{0.5f, 1};
inline const Vec2 Vec2::ANCHOR_MIDDLE_BOTTOM{0.5f, 0};

// A type apart from Vec2, with no conversion between them, so an extent can't be passed where a
// position is meant. Subtraction doesn't stop at zero: {10, 10} - {20, 5} is {-10, 5}.
struct Size {
  float width = 0;
  float height = 0;

  constexpr Size() = default;
  constexpr Size(float w, float h) : width(w), height(h) {}

  constexpr Size operator*(float s) const { return {width * s, height * s}; }
  constexpr Size operator/(float s) const { return {width / s, height / s}; }
  constexpr Size operator+(const Size& o) const { return {width + o.width, height + o.height}; }
  constexpr Size operator-(const Size& o) const { return {width - o.width, height - o.height}; }
  constexpr bool operator==(const Size& o) const { return width == o.width && height == o.height; }
  constexpr bool operator!=(const Size& o) const { return !(*this == o); }

  static const Size ZERO;
};
inline const Size Size::ZERO{0, 0};

// origin is the lower left corner as long as the size isn't negative. With x 10 and width -5,
// getMaxX() is 5, below getMinX(), and containsPoint is false for every point.
struct Rect {
  Vec2 origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
  constexpr Rect(const Vec2& o, const Size& s) : origin(o), size(s) {}

  float getMinX() const { return origin.x; }
  float getMidX() const { return origin.x + size.width / 2; }
  float getMaxX() const { return origin.x + size.width; }
  float getMinY() const { return origin.y; }
  float getMidY() const { return origin.y + size.height / 2; }
  float getMaxY() const { return origin.y + size.height; }

  // Edges are inside: a touch on the border of a button counts as a hit.
  bool containsPoint(const Vec2& p) const;
  // Touching edges count here as well, in line with containsPoint.
  bool intersectsRect(const Rect& r) const;
  // The smallest rectangle holding both.
  Rect unionWithRect(const Rect& r) const;
  constexpr bool operator==(const Rect& o) const { return origin == o.origin && size == o.size; }
  constexpr bool operator!=(const Rect& o) const { return !(*this == o); }

  static const Rect ZERO;
};
// Not an empty set: since edges are inside, it still contains the point (0, 0), and a union with
// it stretches to the origin.
inline const Rect Rect::ZERO{0, 0, 0, 0};

// A default colour is white, not black.
struct Color3B {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;

  constexpr Color3B() = default;
  constexpr Color3B(uint8_t pr, uint8_t pg, uint8_t pb) : r(pr), g(pg), b(pb) {}
  constexpr bool operator==(const Color3B& o) const { return r == o.r && g == o.g && b == o.b; }
  constexpr bool operator!=(const Color3B& o) const { return !(*this == o); }

  static const Color3B WHITE;
  static const Color3B BLACK;
  static const Color3B RED;
  static const Color3B GREEN;
  static const Color3B BLUE;
  static const Color3B YELLOW;
  static const Color3B ORANGE;
  static const Color3B GRAY;
  static const Color3B MAGENTA;
};
inline const Color3B Color3B::WHITE{255, 255, 255};
inline const Color3B Color3B::BLACK{0, 0, 0};
inline const Color3B Color3B::RED{255, 0, 0};
inline const Color3B Color3B::GREEN{0, 255, 0};
inline const Color3B Color3B::BLUE{0, 0, 255};
inline const Color3B Color3B::YELLOW{255, 255, 0};
inline const Color3B Color3B::ORANGE{255, 127, 0};
inline const Color3B Color3B::GRAY{166, 166, 166};
inline const Color3B Color3B::MAGENTA{255, 0, 255};

// Color3B with alpha; the default is white with alpha 255.
struct Color4B {
  uint8_t r = 255;
  uint8_t g = 255;
  uint8_t b = 255;
  uint8_t a = 255;

  constexpr Color4B() = default;
  constexpr Color4B(uint8_t pr, uint8_t pg, uint8_t pb, uint8_t pa) : r(pr), g(pg), b(pb), a(pa) {}
  // Adds an alpha to a plain colour; EditBox uses it with 255 to pass Color3B arguments on to its
  // Color4B setters.
  constexpr Color4B(const Color3B& c, uint8_t pa) : r(c.r), g(c.g), b(c.b), a(pa) {}
  // Alpha takes part, so two reds with different alpha are unequal.
  constexpr bool operator==(const Color4B& o) const {
    return r == o.r && g == o.g && b == o.b && a == o.a;
  }
  constexpr bool operator!=(const Color4B& o) const { return !(*this == o); }

  static const Color4B WHITE;
  static const Color4B BLACK;
};
inline const Color4B Color4B::WHITE{255, 255, 255, 255};
inline const Color4B Color4B::BLACK{0, 0, 0, 255};

// | a c tx |
// | b d ty |   maps (x, y) to (a x + c y + tx, b x + d y + ty)
struct AffineTransform {
  // The field order is also the order of the brace initialisers, column by column: {a, b, c, d,
  // tx, ty}. Reordering the fields would silently change every transform built that way. The
  // defaults make the identity.
  float a = 1, b = 0, c = 0, d = 1;
  float tx = 0, ty = 0;

  // The translation is always added, so this suits positions. For an offset, map both ends and
  // subtract.
  Vec2 apply(const Vec2& p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The axis-aligned box holding the transformed rectangle.
  Rect apply(const Rect& r) const;
  // this after other: (this * other)(p) == this(other(p)).
  AffineTransform operator*(const AffineTransform& other) const;
  // When the determinant is 0 no inverse exists, and the result is all zeros rather than the
  // identity: it sends every point to (0, 0).
  AffineTransform inverse() const;

  static AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  // Order matters when combined: translation(10, 0) * scaling(2, 2) takes (3, 0) to (16, 0), while
  // the reverse product takes it to (26, 0).
  static AffineTransform scaling(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  // Counter-clockwise by radians, in a y-up space.
  static AffineTransform rotation(float radians);

  static const AffineTransform IDENTITY;
};
// The empty braces leave each field at its default, which is the identity.
inline const AffineTransform AffineTransform::IDENTITY{};

}  // namespace engine
