/*
 * Builds the ordered list of the game's assets (fonts, pictures, particle and atlas plists,
 * sounds) and holds the code that produces them. catalogue() only pairs a file name with a
 * function; nothing is drawn or written until a caller runs that function with a Context, which
 * supplies the output directory, the font registry and the source font files. A picture writer
 * draws back to front on its own Canvas and passes it to save(), which picks the format from the
 * extension; other data goes through writeFile(). Failures come back as false. Patterns that look
 * random come from seeded integer arithmetic, so a rerun repeats them.
 */
#include "tools/assets/catalogue.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "tools/assets/files.h"

namespace assets {

namespace {

using CanvasPtr = std::unique_ptr<Canvas>;

// Spelled out because M_PI is not part of standard C++.
constexpr double kPi = 3.14159265358979323846;

// The house palette.
constexpr Color kInk = rgb(40, 36, 48);
constexpr Color kWhite = rgb(255, 255, 255);
constexpr Color kCream = rgb(255, 249, 232);
constexpr Color kGold = rgb(251, 176, 64);
constexpr Color kYellow = rgb(255, 222, 23);
constexpr Color kRed = rgb(214, 48, 49);
constexpr Color kBlue = rgb(45, 105, 190);
constexpr Color kGreen = rgb(46, 150, 84);
constexpr Color kNavy = rgb(32, 38, 89);
constexpr Color kBrown = rgb(120, 72, 40);
constexpr Color kGrey = rgb(150, 150, 160);

// The format must hold exactly one int conversion, since only v is passed. "%02d.png" with 7 gives
// "07.png". snprintf cuts a result longer than 63 characters instead of overrunning buf.
std::string fmt(const char* f, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The extension alone chooses the encoder: a name ending in lower-case ".jpg" is saved as JPEG and
// anything else as PNG. The length test must come first, because size() - 4 would wrap round for a
// shorter name and compare() would throw.
bool save(Context& ctx, const std::string& name, Canvas& c) {
  std::string path = ctx.out + "/" + name;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) return c.saveJpg(path);
  return c.savePng(path);
}

// Reads the whole source into memory before writeFile() is called, so a source that cannot be
// opened leaves the target untouched. Both files are handled as raw bytes; without the binary flag
// some platforms would translate line ends and damage a font.
bool copyFile(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cardhall-assets: cannot read %s\n", from.c_str());
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return writeFile(to, bytes.str());
}

// Caption text fitted into a box and drawn centred on (cx, cy).
void caption(Context& ctx, Canvas& c, const std::string& text, double cx, double cy, int maxW,
             int maxSize, Color colour, bool outline = true) {
  // Only the width is fitted. The height is limited by maxSize alone, so callers derive maxSize
  // from the height of their box. The fitted size is then looked up in the shared registry, which
  // owns the font; it must not be closed here.
  int size = fitFontSize(*ctx.fonts, text, maxSize, maxW);
  TTF_Font* f = ctx.fonts->get(size);
  if (outline)
    c.outlinedText(f, text, cx, cy, colour, rgb(0, 0, 0, 120), 1);
  else
    c.text(f, text, cx, cy, colour);
}

// A rounded button with its caption; the selected look is darker and pressed in by 2 px.
CanvasPtr button(Context& ctx, int w, int h, const std::string& text, Color body, bool selected) {
  auto c = std::make_unique<Canvas>(w, h);
  Color b = selected ? darker(body, 0.25) : body;
  // The selected look moves the top edge down by 2 while the bottom edge stays at h - 3. For a 160
  // x 64 button the body runs from y 0 to 61 normally and from y 2 to 61 when selected, and the
  // caption's centre moves from 30.5 to 32.5. The 3 px left free below the body are where the
  // shadow shows.
  double inset = selected ? 2 : 0;
  c->roundRect(1, 3, w - 2, h - 4, h / 3.0, rgb(0, 0, 0, 90));  // shadow
  c->panel(inset, inset, w - 2 * inset, h - 3 - inset, h / 3.0, b, darker(b, 0.45), 2);
  if (!text.empty())
    caption(ctx, *c, text, w / 2.0, (h - 3) / 2.0 + inset, w - 16,
            std::max(10, static_cast<int>(h * 0.5)), kWhite);
  return c;
}

// Clamps the point to the rectangle that holds the corner centres and tests its distance from
// there, so one formula covers edges and corners. With a 20 x 20 box at the origin and r 5, the
// point (1, 1) clamps to (5, 5); 16 + 16 = 32 exceeds 25, so it is outside. The right and bottom
// edges are exclusive. Twice r must not exceed w or h, because std::clamp needs its lower bound
// below its upper one.
bool inRoundRect(double px, double py, double x, double y, double w, double h, double r) {
  if (px < x || py < y || px >= x + w || py >= y + h) return false;
  double cx = std::clamp(px, x + r, x + w - r), cy = std::clamp(py, y + r, y + h - r);
  return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r;
}

// Keeps the points that are in the outer shape but not in a copy moved in by width on each side.
// The inner radius shrinks by the same width, which keeps the band equally thick round the
// corners; once r is below width the inner corners become square.
void roundRectOutline(Canvas& c, double x, double y, double w, double h, double r, double width,
                      Color col) {
  c.shape(
      x, y, x + w, y + h,
      [=](double px, double py) {
        return inRoundRect(px, py, x, y, w, h, r) &&
               !inRoundRect(px, py, x + width, y + width, w - 2 * width, h - 2 * width,
                            std::max(0.0, r - width));
      },
      col);
}

// Dialogs and boards: the raised panel with a fine inner line and a small suit in each corner.
CanvasPtr panelPicture(Context& ctx, int w, int h, Color body, Color border,
                       const std::string& title = {}) {
  auto c = std::make_unique<Canvas>(w, h);
  // A quarter of the height in whole pixels, at most 24. Heights from 96 up therefore share the
  // radius 24, while a panel 80 high gets 20.
  const double r = std::min(24, h / 4);
  c->panel(0, 0, w, h, r, body, border, 4);
  // Smaller panels get neither the inner line nor the corner suits, which would crowd them. The
  // limits also keep the inner line's box at least 102 x 62, wide enough for its radius of at most
  // 17.
  if (w >= 120 && h >= 80) {
    const Color line = rgb(border.r, border.g, border.b, 90);
    roundRectOutline(*c, 9, 9, w - 18, h - 18, std::max(4.0, r - 7), 1.5, line);
    // Bit 0 of s picks the right column and s >= 2 the bottom row, so spade and diamond are on
    // top, heart and club below. On a 560 x 340 panel the pips start at x 16 or 535 and at y 16 or
    // 315, which leaves 16 px to each edge.
    const double pip = 9;
    for (int s = 0; s < 4; ++s)
      c->suit(s, s % 2 ? w - 16 - pip : 16, s < 2 ? 16 : h - 16 - pip, pip,
              rgb(border.r, border.g, border.b, 110));
  }
  if (!title.empty()) caption(ctx, *c, title, w / 2.0, 24, w - 40, 22, kInk, false);
  return c;
}

// A full-screen background: a vertical gradient with a quiet pattern of soft circles and, on
// the larger ones, card suits drifting across.
CanvasPtr background(int w, int h, Color top, Color bottom, int seed) {
  auto c = std::make_unique<Canvas>(w, h);
  c->verticalGradient(top, bottom);
  // The whole pattern follows from this one state. Unsigned arithmetic wraps by definition, so the
  // same seed and size give the same picture on every platform.
  std::uint32_t s = 2166136261u ^ static_cast<std::uint32_t>(seed);
  // Advances the state and returns a whole number from 0 to range - 1, so range must not be 0. The
  // low 8 bits are dropped because the low bits of a generator that wraps at a power of two repeat
  // after short cycles. Every call moves the shared state: adding, removing or reordering one
  // changes all the values after it.
  auto next = [&s](std::uint32_t range) {
    s = s * 1664525u + 1013904223u;
    return static_cast<double>((s >> 8) % range);
  };
  // Eighteen nearly transparent discs with radii from 20 to 79. Their centres can lie right at an
  // edge, so some discs are cut off by the picture's border.
  for (int i = 0; i < 18; ++i) {
    double x = next(static_cast<std::uint32_t>(w)), y = next(static_cast<std::uint32_t>(h));
    c->circle(x, y, 20 + next(60), rgb(255, 255, 255, 18));
  }
  // Runs after the circles on the same number sequence, so changing the number of circles above
  // would also move the suits. Sizes run from 18 to 51, and subtracting half of the size puts the
  // drawn point at the suit's centre.
  if (w >= 400 && h >= 300) {
    for (int i = 0; i < 14; ++i) {
      double x = next(static_cast<std::uint32_t>(w)), y = next(static_cast<std::uint32_t>(h));
      double size = 18 + next(34);
      c->suit(i % 4, x - size / 2, y - size / 2, size, rgb(255, 255, 255, 26));
    }
  }
  return c;
}

bool writeButton(Context& ctx, const std::string& name, int w, int h, const std::string& text,
                 Color body, bool selected = false) {
  auto c = button(ctx, w, h, text, body, selected);
  return save(ctx, name, *c);
}

bool writePanel(Context& ctx, const std::string& name, int w, int h, Color body, Color border,
                const std::string& title = {}) {
  auto c = panelPicture(ctx, w, h, body, border, title);
  return save(ctx, name, *c);
}

bool writeBackground(Context& ctx, const std::string& name, int w, int h, Color top, Color bottom,
                     int seed) {
  auto c = background(w, h, top, bottom, seed);
  return save(ctx, name, *c);
}

// A round badge with a short caption.
bool writeBadge(Context& ctx, const std::string& name, int w, int h, Color body,
                const std::string& text, Color textColour = kWhite) {
  // The border is a full-size darker shape with the body laid over it 2 px further in, its radius
  // smaller by the same 2 px. Half of the shorter side as radius makes a square badge a circle and
  // a wide one a pill: 64 x 26 gets radii 13 and 11.
  Canvas c(w, h);
  c.roundRect(0, 0, w, h, std::min(w, h) / 2.0, darker(body, 0.4));
  c.roundRect(2, 2, w - 4, h - 4, std::min(w, h) / 2.0 - 2, body);
  // The caption may be up to three fifths of the height, in whole numbers: 15 for a badge 26 high,
  // 42 for one 70 high. The floor of 9 only matters for very low badges.
  if (!text.empty())
    caption(ctx, c, text, w / 2.0, h / 2.0, w - 8, std::max(9, h * 3 / 5), textColour, false);
  return save(ctx, name, c);
}

// The ticket the game is played for: a gold coin with a star.
void ticketCoin(Canvas& c, double cx, double cy, double r) {
  // Layers from the rim inward, each covering the one before. With r 14 the rim is 14, the face
  // 12, the fine ring 10, and the star's points reach 7.7.
  c.circle(cx, cy, r, darker(kGold, 0.35));
  c.circle(cx, cy, r - 2, kGold);
  c.ring(cx, cy, r - 4, 1, lighter(kGold, 0.5));
  c.star(cx, cy, r * 0.55, r * 0.24, 5, 0, lighter(kGold, 0.6));
}

// ---- cards ----------------------------------------------------------------------------

constexpr int kCardW = 86, kCardH = 120;

// The rank counts from 0: 0 is the ace, 9 is "10" and 12 is the king. The index is not checked, so
// callers must deal with the jokers before they ask for a rank.
const char* rankText(int rank) {
  static const char* names[] = {"A", "2", "3", "4", "5", "6", "7", "8", "9", "10", "J", "Q", "K"};
  return names[rank];
}

// Uses the suit numbering of Canvas::suit, where 1 is the diamond and 2 the heart. Spade and club
// take the ink colour.
Color suitColour(int suit) { return suit == 1 || suit == 2 ? kRed : kInk; }

// A grey card with a white one on top, 1.5 px smaller on each side, which leaves an even grey
// edge. The inner radius is reduced as well so that the edge keeps its thickness at the corners.
void cardBlank(Canvas& c) {
  c.roundRect(0, 0, kCardW, kCardH, 8, rgb(90, 90, 100));
  c.roundRect(1.5, 1.5, kCardW - 3, kCardH - 3, 7, kWhite);
}

// Codes 1 to 52 go rank by rank with the four suits inside each rank, and higher codes are jokers.
// Code 27 gives (27 - 1) / 4 = 6, a seven, and 26 % 4 = 2, the heart. miniCard() decodes in the
// same way, so the two must change together.
bool writeCardFace(Context& ctx, int code) {
  Canvas c(kCardW, kCardH);
  cardBlank(c);
  if (code <= 52) {
    int rank = (code - 1) / 4, suit = (code - 1) % 4;
    Color col = suitColour(suit);
    // Rank 9 is the only label with two characters, so it gets the smaller font to fit the same
    // corner.
    TTF_Font* f = ctx.fonts->get(rank == 9 ? 20 : 24);
    c.text(f, rankText(rank), 16, 16, col);
    c.suit(suit, 6, 30, 18, col);
    c.text(f, rankText(rank), kCardW - 16, kCardH - 16, col);
    c.suit(suit, kCardW - 24, kCardH - 50, 18, col);
    if (rank >= 10) {
      // Court cards: a framed panel with the letter large.
      c.roundRect(26, 22, 36, 76, 6, lighter(col, 0.8));
      c.text(ctx.fonts->get(40), rankText(rank), 44, 50, col);
      c.suit(suit, 32, 70, 24, col);
    } else {
      // The large suit covers x 22 to 66 and y 38 to 82, clear of the suit in the upper corner,
      // which ends at y 48 but at x 24 only, so the two boxes meet in no more than a 2 px strip.
      c.suit(suit, 22, 38, 44, col);
    }
  } else {
    // Jokers: 53 attacks with 5, 54 with 10; the stronger one is in colour.
    // 53 is the black-and-white joker, 54 the coloured one; the corner shows the attack.
    Color col = code == 53 ? kInk : kRed;
    // The star's centre is 6 px right of the card's middle, at x 49. With an outer radius of 27 it
    // starts at x 22 and leaves the column round x 13 free for the vertical JOKER lettering. The
    // larger star goes first so that the smaller one leaves a border of it showing.
    if (code == 53) {
      c.star(kCardW / 2.0 + 6, 54, 27, 12, 5, 0, kInk);
      c.star(kCardW / 2.0 + 6, 54, 20, 9, 5, 0, kGrey);
    } else {
      c.star(kCardW / 2.0 + 6, 54, 27, 12, 5, 0, kRed);
      c.star(kCardW / 2.0 + 6, 54, 20, 9, 5, 0, kGold);
      c.circle(kCardW / 2.0 + 6, 54, 5, kBlue);
    }
    c.text(ctx.fonts->get(14), code == 53 ? "5" : "10", 14, 14, col);
    static const char* letters[] = {"J", "O", "K", "E", "R"};
    // One letter every 13 px, centred at y 32, 45, 58, 71 and 84, below the attack number at y 14.
    for (int k = 0; k < 5; ++k) c.text(ctx.fonts->get(11), letters[k], 13, 32 + k * 13, col);
    c.text(ctx.fonts->get(13), code == 53 ? "흑백 조커" : "컬러 조커", kCardW / 2.0 + 6, 98, col);
  }
  return save(ctx, fmt("%02d.png", code), c);
}

// Shared by the ordinary back and the deck button, which therefore match exactly apart from the
// ring that the button adds.
void cardBackPattern(Canvas& c, Color body) {
  c.roundRect(0, 0, kCardW, kCardH, 8, rgb(60, 60, 70));
  c.roundRect(1.5, 1.5, kCardW - 3, kCardH - 3, 7, kWhite);
  c.roundRect(6, 6, kCardW - 12, kCardH - 12, 5, body);
  // Every second row is shifted by half a step. The integer division gives y 10 a shift of 0, y 22
  // a shift of 6, y 34 again 0. The last row is y 106 and the largest x is 70, so with a
  // half-width of 4 the lozenges stay inside the coloured field, which ends at x 80 and y 114.
  for (int y = 10; y < kCardH - 10; y += 12)
    for (int x = 10 + (y / 12 % 2) * 6; x < kCardW - 10; x += 12) {
      double d[] = {x + 0.0, y - 4.0, x + 4.0, y + 0.0, x + 0.0, y + 4.0, x - 4.0, y + 0.0};
      c.polygon(d, 4, lighter(body, 0.25));
    }
  c.circle(kCardW / 2.0, kCardH / 2.0, 16, lighter(body, 0.5));
  c.suit(0, kCardW / 2.0 - 10, kCardH / 2.0 - 10, 20, body);
}

bool writeCardBack(Context& ctx) {
  Canvas c(kCardW, kCardH);
  cardBackPattern(c, kBlue);
  return save(ctx, "00.png", c);
}

// The deck button lies on top of the face-down stack, so it reads as its top card.
bool writeDeckButton(Context& ctx) {
  Canvas c(kCardW, kCardH);
  cardBackPattern(c, kBlue);
  // Radius 22 lies outside the pale centre disc of radius 16, so the ring frames the disc and its
  // spade without covering them.
  c.ring(kCardW / 2.0, kCardH / 2.0, 22, 3, kYellow);
  return save(ctx, "55.png", c);
}

// All parts are centred on (95, 95): the translucent outer disc shows 4 px beyond the cream one,
// and the suit's 110 px square starts at 40 so that its middle is 95 too.
bool writeSuitPicture(Context& ctx, int suit) {
  Canvas c(190, 190);
  c.circle(95, 95, 92, rgb(0, 0, 0, 90));
  c.circle(95, 95, 88, kCream);
  c.ring(95, 95, 88, 5, darker(suitColour(suit), 0.2));
  c.suit(suit, 40, 40, 110, suitColour(suit));
  return save(ctx, fmt("game_color_%d.png", suit), c);
}

// ---- characters, items, skins ---------------------------------------------------------

Color hue(double h, double s = 0.6, double v = 0.9) {
  // Converts hue, saturation and value, each from 0 to 1, to an opaque colour. The whole part of h
  // is dropped, so callers can keep adding steps; h must not be negative, because fmod keeps the
  // sign. The result is split into six sectors with f as the position inside one. hue(0, 0.6, 0.9)
  // lands in sector 0 with t = p = 0.36 and gives (229, 91, 91), since the casts cut off
  // fractions.
  h = std::fmod(h, 1.0) * 6;
  int i = static_cast<int>(h);
  double f = h - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r, g, b;
  switch (i % 6) {
    case 0:
      r = v, g = t, b = p;
      break;
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    default:
      r = v, g = p, b = q;
      break;
  }
  return rgb(static_cast<int>(r * 255), static_cast<int>(g * 255), static_cast<int>(b * 255));
}

// Composes a portrait from the index alone. The order matters: the head covers the top of the
// shoulders, the hair covers the head, and the accessory comes last so that glasses, bow or cap
// lie over hair and eyes.
bool writeCharacter(Context& ctx, int i) {
  constexpr int S = 140;
  Canvas c(S, S);
  // Each colour steps round the hue circle by its own fraction, so neighbouring indices differ
  // clearly and the colours do not repeat together. Index 10 gives 1.61 here, which hue() treats
  // as 0.61.
  Color bg = hue(i * 0.161, 0.35, 0.95);
  c.roundRect(0, 0, S, S, 18, darker(bg, 0.35));
  c.roundRect(3, 3, S - 6, S - 6, 15, bg);
  Color skin = mix(rgb(255, 224, 189), rgb(198, 134, 66), (i % 5) / 6.0);
  // The brightness uses i % 4, the same value that picks the hair shape below, so each shape has a
  // fixed brightness: 0.25 for shape 0 up to 0.70 for shape 3. Only the hue varies within a shape.
  Color hair = hue(i * 0.37 + 0.05, 0.7, 0.25 + 0.15 * (i % 4));
  Color shirt = hue(i * 0.23 + 0.5, 0.65, 0.8);
  // The body reaches y 150 on a canvas 140 high, so the shoulders run out of the picture instead
  // of ending in a rounded lower edge.
  c.roundRect(30, 100, 80, 50, 24, shirt);  // shoulders
  c.circle(70, 66, 38, skin);
  // Hair: a cap whose shape changes with the index.
  switch (i % 4) {
    case 0:
      c.shape(
          30, 22, 110, 60,
          [](double x, double y) {
            return (x - 70) * (x - 70) + (y - 62) * (y - 62) <= 41 * 41 && y < 52;
          },
          hair);
      break;
    case 1:
      c.circle(70, 34, 22, hair);
      c.circle(46, 46, 14, hair);
      c.circle(94, 46, 14, hair);
      break;
    case 2:
      // Long hair: a disc slightly larger than the head, kept only above y 50 and in the strips
      // left of x 38 and right of x 102. The gap between them leaves the face uncovered.
      c.shape(
          26, 22, 114, 96,
          [](double x, double y) {
            double d = (x - 70) * (x - 70) + (y - 62) * (y - 62);
            return d <= 44 * 44 && (y < 50 || x < 38 || x > 102);
          },
          hair);
      break;
    default:
      c.star(70, 30, 26, 12, 7, 0.2, hair);
      break;
  }
  // Eyes: open, or closed in a smile for the second half of the cast.
  if (i < 23) {
    c.circle(56, 68, 5, kInk);
    c.circle(84, 68, 5, kInk);
    c.circle(57.5, 66.5, 1.6, kWhite);
    c.circle(85.5, 66.5, 1.6, kWhite);
  } else {
    // Each closed eye is the upper part of a ring, 4.5 to 7 px from a centre at y 71 and cut off
    // below y 70, which gives an arch. ex is captured by value for the test of its own eye.
    for (double ex : {56.0, 84.0})
      c.shape(
          ex - 7, 60, ex + 7, 72,
          [ex](double x, double y) {
            double d = std::hypot(x - ex, y - 71);
            return d >= 4.5 && d <= 7 && y < 70;
          },
          kInk);
  }
  // The lower half of an ellipse 24 px wide and 9 px deep. The y > 80 test removes the upper half
  // and leaves a smile with a straight top.
  c.shape(
      56, 80, 84, 92,
      [](double x, double y) {
        return (x - 70) * (x - 70) / (12.0 * 12) + (y - 80) * (y - 80) / (9.0 * 9) <= 1 && y > 80;
      },
      darker(rgb(220, 80, 90), 0.1));
  c.circle(48, 80, 6, rgb(255, 120, 120, 70));
  c.circle(92, 80, 6, rgb(255, 120, 120, 70));
  // An accessory, so that no two of the 46 look alike even where hair and colours repeat.
  const Color extra = hue(i * 0.29 + 0.1, 0.75, 0.85);
  // Changes every four indices while the hair changes at every index, so hair and accessory
  // together repeat after 24. Characters i and i + 24 then differ in the eyes: 5 and 29 both have
  // hair 1 and glasses, but 5 is below the limit of 23 and has open eyes. A longer cast or another
  // eye limit would upset this.
  switch ((i / 4) % 6) {
    case 1:  // round glasses
      c.ring(56, 68, 10, 2.5, kInk);
      c.ring(84, 68, 10, 2.5, kInk);
      c.rect(66, 66, 8, 2.5, kInk);
      break;
    case 2: {  // a bow on the hair
      double l[] = {96, 30, 84, 20, 84, 40}, r[] = {96, 30, 108, 20, 108, 40};
      c.polygon(l, 3, extra);
      c.polygon(r, 3, extra);
      c.circle(96, 30, 4, darker(extra, 0.3));
      break;
    }
    case 3:  // a cap with a brim
      c.shape(
          30, 18, 110, 50,
          [](double x, double y) { return std::hypot(x - 70, y - 52) <= 40 && y < 46; }, extra);
      c.roundRect(62, 42, 54, 8, 4, darker(extra, 0.3));
      break;
    case 4:  // freckles
      // The six x values are three freckles per cheek, told apart by the middle line at x 70. The
      // height grows by 0.6 px for each px from the cheek's first freckle: 46 gives y 76, 51 gives
      // y 79, and 89 and 94 give the same on the other side.
      for (double fx : {46.0, 51.0, 48.0, 89.0, 94.0, 92.0})
        c.circle(fx, fx < 70 ? 76 + (fx - 46) * 0.6 : 76 + (fx - 89) * 0.6, 1.6,
                 rgb(150, 90, 50, 160));
      break;
    case 5:  // a headband with a star
      c.rect(32, 44, 76, 7, extra);
      c.star(70, 47, 9, 4, 5, 0, kYellow);
      break;
    default:
      break;
  }
  return save(ctx, fmt("c_%d.png", i), c);
}

// Items count from 1, so seq must be from 1 to 27. The table's order matches the bands that
// writeItem() tests, and an item moved here has to be moved there too.
const char* itemName(int seq) {
  static const char* names[] = {
      "원 클로버",   "투 클로버", "쓰리 클로버", "포 클로버", "배경",         "배경",
      "배경",        "배경",      "배경",        "배경",      "레벨 +10",     "레벨 +20",
      "레벨 +30",    "레벨 +50",  "2 방어",      "A 방어",    "Joker 방어",   "All 방어",
      "독수리의 눈", "신의 눈",   "2로 교환",    "A로 교환",  "JOKER로 교환", "한장 바꾸기",
      "두장 바꾸기", "기부하기",  "카드섞기"};
  return names[seq - 1];
}

// The one source of the felt colours, used by writeSkin() for the tables and by writeItem() for
// their shop pictures, so both show the same six colours. The modulo wraps numbers from 6 up; skin
// must not be negative.
Color skinColour(int skin) {
  static const Color colours[] = {rgb(34, 110, 64), rgb(40, 80, 140),  rgb(130, 40, 50),
                                  rgb(90, 60, 120), rgb(140, 100, 40), rgb(40, 40, 50)};
  return colours[skin % 6];
}

// Four discs whose centres lie one radius from the middle, so the whole leaf is 4r wide and high
// and neighbouring lobes overlap.
void clover(Canvas& c, double cx, double cy, double r, Color col) {
  c.circle(cx, cy - r, r, col);
  c.circle(cx - r, cy, r, col);
  c.circle(cx + r, cy, r, col);
  c.circle(cx, cy + r, r, col);
}

// Six corners given as fractions of the box, listed in order round the outline: the peak at the
// top middle, shoulders at 12 % of the height, sides drawing in at 62 %, and the point at the
// bottom. The shape therefore scales to any box.
void shieldShape(Canvas& c, double x, double y, double w, double h, Color col) {
  double pts[] = {x,         y + h * 0.12, x + w / 2,    y,
                  x + w,     y + h * 0.12, x + w * 0.92, y + h * 0.62,
                  x + w / 2, y + h,        x + w * 0.08, y + h * 0.62};
  c.polygon(pts, 6, col);
}

// The white is bounded by two parabolas: the allowed height is full in the middle and falls to 0
// at the corners. For w 90 the half-width is 45 and the half-height 30; 22.5 px off the centre u
// is 0.5, which leaves 0.75 of the height, 22.5 px. The iris and pupil then go on top.
void eye(Canvas& c, double cx, double cy, double w, Color col) {
  c.shape(
      cx - w / 2, cy - w / 3, cx + w / 2, cy + w / 3,
      [=](double x, double y) {
        double u = (x - cx) / (w / 2), v = (y - cy) / (w / 3);
        return std::fabs(v) <= 1 - u * u;
      },
      kWhite);
  c.circle(cx, cy, w / 5, col);
  c.circle(cx, cy, w / 11, kInk);
}

bool writeItem(Context& ctx, int seq) {
  constexpr int W = 160, H = 150;
  Canvas c(W, H);
  // The bands here are the same ones the drawing branches below use: 1-4 clovers, 5-10 table
  // skins, 11-14 levels, 15-18 defences, and the rest with a hue that shifts by 0.07 per item.
  // Items 5 to 10 map to skins 0 to 5.
  Color body = seq <= 4    ? rgb(120, 190, 90)
               : seq <= 10 ? skinColour(seq - 5)
               : seq <= 14 ? rgb(240, 170, 50)
                           : hue(seq * 0.07 + 0.55, 0.45, 0.85);
  c.panel(2, 2, W - 4, H - 4, 20, body, darker(body, 0.5), 3);
  double cx = W / 2.0, cy = 60;
  if (seq <= 4) {
    // Starts half the row's length left of the middle, so any number of clovers is centred. Three
    // of them lie at x 44, 80 and 116; four reach from x 6 to 154 and just fit the 160 px picture.
    for (int k = 0; k < seq; ++k) clover(c, cx - (seq - 1) * 18 + 36 * k, cy, 10, rgb(30, 110, 40));
  } else if (seq <= 10) {
    // The table in small: its felt, the playing area and the two card places.
    const Color felt = skinColour(seq - 5);
    c.roundRect(28, 22, 104, 74, 10, rgb(60, 40, 25));
    c.roundRect(32, 26, 96, 66, 8, felt);
    c.shape(
        32, 26, 128, 92,
        [](double x, double y) {
          double u = (x - 80) / 40.0, v = (y - 59) / 24.0;
          return u * u + v * v <= 1;
        },
        rgb(255, 255, 255, 30));
    // Counts down so that card 0, the top of the deck, is drawn last. The cards under it are
    // shifted 1.5 px right and up per step and show only as thin edges.
    for (int k = 2; k >= 0; --k) {  // the deck: a few backs
      c.roundRect(52 + k * 1.5, 46 - k * 1.5, 17, 24, 2, rgb(235, 235, 240));
      c.roundRect(53 + k * 1.5, 47 - k * 1.5, 15, 22, 2, kBlue);
    }
    c.roundRect(88, 44, 17, 24, 2, rgb(90, 90, 100));  // the pile: a face up
    c.roundRect(89, 45, 15, 22, 2, kWhite);
    c.suit(2, 91.5, 50, 10, kRed);
  } else if (seq <= 14) {
    // Each table in these branches is indexed by seq minus the first number of its band, here 11,
    // so item 13 reads entry 2 and shows "+30". The limits in the conditions keep the index inside
    // the table.
    static const int levels[] = {10, 20, 30, 50};
    c.star(cx, cy, 40, 18, 5, 0, kYellow);
    c.text(ctx.fonts->get(22), fmt("+%d", levels[seq - 11]), cx, cy + 4, kBrown);
  } else if (seq <= 18) {
    static const char* marks[] = {"2", "A", "JK", "ALL"};
    shieldShape(c, cx - 36, 18, 72, 84, rgb(70, 110, 200));
    c.text(ctx.fonts->get(26), marks[seq - 15], cx, cy, kWhite);
  } else if (seq <= 20) {
    eye(c, cx, cy, 90, seq == 19 ? rgb(150, 100, 40) : rgb(240, 190, 40));
  } else if (seq <= 23) {
    static const char* marks[] = {"2", "A", "JK"};
    c.roundRect(cx - 34, 20, 44, 62, 6, kWhite);
    c.roundRect(cx - 8, 34, 44, 62, 6, rgb(60, 100, 180));
    c.text(ctx.fonts->get(24), marks[seq - 21], cx - 12, 48, kRed);
  } else {
    static const char* marks[] = {"1↔1", "2↔2", "→", "∞"};
    c.circle(cx, cy, 38, kCream);
    c.text(ctx.fonts->get(26), marks[seq - 24], cx, cy, kNavy);
  }
  // Drawn for every item in the strip below the picture. The motifs above end at y 102 or higher,
  // and the caption's centre is at y 122 with a size of at most 22, so the two do not meet.
  caption(ctx, c, itemName(seq), cx, H - 28, W - 20, 22, kWhite);
  return save(ctx, fmt("item_%d.png", seq), c);
}

// Meant for items 15 to 18, the defences; marks has exactly these four entries and seq is not
// checked. The smaller, lighter shield over the dark one leaves a border, and the mark and the
// word below it are fitted to the narrowing shape.
bool writeShield(Context& ctx, int seq) {
  static const char* marks[] = {"2", "A", "JOKER", "ALL"};
  Canvas c(200, 220);
  shieldShape(c, 8, 8, 184, 204, rgb(30, 60, 140));
  shieldShape(c, 18, 18, 164, 182, rgb(80, 140, 230));
  caption(ctx, c, marks[seq - 15], 100, 90, 140, 56, kWhite);
  caption(ctx, c, "방어", 100, 150, 120, 30, kYellow);
  return save(ctx, fmt("shield_%d.png", seq), c);
}

// A small integer hash, for deterministic grain.
std::uint32_t grain(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  // The products wrap at 32 bits, which is well defined for unsigned types. The two shifts fold
  // high bits down into the low ones, which matters because callers reduce the result with %,
  // where poorly mixed low bits would show as stripes. It keeps no state, so a pixel's value does
  // not depend on the drawing order.
  std::uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

// The table: woven felt darkening towards the edges, a stitched border, a lighter playing area
// round the deck and the pile, and a quiet motif that tells the six skins apart.
bool writeSkin(Context& ctx, int skin, bool wide) {
  const int w = wide ? 852 : 800, h = 480;
  // Half of the 52 px by which the wide table exceeds 800. Adding it to the x positions of the
  // playing area and card places keeps the 800 px layout centred in the wide picture.
  const double X = wide ? 26 : 0;
  const Color felt = skinColour(skin);
  Canvas c(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distance from a point slightly above the middle, scaled to the picture's size so that both
      // widths darken alike. At the centre the shade is 0; at the top left corner u is -0.81 and v
      // is -0.64, which gives about 1.06 * 0.45 = 0.48.
      double u = (x - w / 2.0) / (w * 0.62), v = (y - h * 0.48) / (h * 0.75);
      double shade = std::min(0.55, (u * u + v * v) * 0.45);
      Color base = darker(lighter(felt, 0.08), shade);
      // Fine weave: a faint cross-hatch plus per-pixel grain.
      double weave = ((x + y) % 4 == 0 ? 0.035 : 0) + ((x - y + 4096) % 4 == 0 ? 0.035 : 0);
      // The grain gives n from -0.5 up to just under 0.5. Positive values lighten the pixel by up
      // to 5 % plus the thread, and the others darken it by up to 6 % plus a third of the thread,
      // so the weave stays visible without hiding the felt colour. The skin number is the seed, so
      // each skin has its own grain.
      double n = (grain(x, y, skin) % 1000) / 1000.0 - 0.5;
      base = n > 0 ? lighter(base, n * 0.10 + weave) : darker(base, -n * 0.12 + weave * 0.3);
      c.pixel(x, y, base);
    }
  // The skin's motif, faint, under everything else.
  const Color motif = lighter(felt, 0.5);
  const Color faint = rgb(motif.r, motif.g, motif.b, 20);
  switch (skin) {
    case 1:  // argyle
      for (int y = -40; y < h + 40; y += 60)
        for (int x = (y / 60 % 2) * 45; x < w + 45; x += 90) {
          double d[] = {x + 0.0, y - 30.0, x + 45.0, y + 0.0, x + 0.0, y + 30.0, x - 45.0, y + 0.0};
          c.polygon(d, 4, faint);
        }
      break;
    case 2:  // pinstripes
      // Diagonal lines, because x + y is constant along them: one every 28 px across a row, each 3
      // px wide in that direction.
      c.shape(
          0, 0, w, h, [](double x, double y) { return std::fmod(x + y, 28.0) < 3; }, faint);
      break;
    case 3:  // a scatter of small stars
      for (int i = 0; i < 60; ++i) {
        // One hash supplies the position and the turn of a star. The row is read from higher bits
        // than the column so that the two do not move in step, and the seed is offset by 300 to
        // keep it apart from the seeds of the felt grain above.
        std::uint32_t g = grain(i, 7, 300 + skin);
        c.star(g % w, (g >> 12) % h, 9, 4, 5, (g % 360) / 57.0, faint);
      }
      break;
    case 4:  // wood grain
      c.shape(
          0, 0, w, h,
          [](double x, double y) { return std::fmod(y + 9 * std::sin(x / 70.0), 22.0) < 2.5; },
          faint);
      break;
    case 5:  // carbon checks
      c.shape(
          0, 0, w, h,
          [](double x, double y) {
            return (static_cast<int>(x / 12) + static_cast<int>(y / 12)) % 2 == 0;
          },
          rgb(255, 255, 255, 9));
      break;
    default:  // classic: the four suits, large and faint, in the corners of the felt
      for (int s = 0; s < 4; ++s)
        c.suit(s, s % 2 ? w - 130.0 : 40.0, s < 2 ? 40.0 : 340.0, 90, faint);
      break;
  }
  // The playing area round the deck (X + 228, 260) and the pile (X + 450, 260), y up.
  const double cy = h - 260.0;
  // The ellipse is centred on X + 339, midway between the deck at X + 228 and the pile at X + 450.
  // cy converts the table's upward y to the canvas's downward one: 480 - 260 = 220.
  c.shape(
      0, 0, w, h,
      [=](double x, double y) {
        double u = (x - (X + 339)) / 250.0, v = (y - cy) / 118.0;
        return u * u + v * v <= 1;
      },
      rgb(255, 255, 255, 16));
  // The same ellipse, kept only in its outermost part as a line. d grows with the square of the
  // distance, so 0.975 corresponds to 0.987 of the radius: the line is about 3 px wide at the
  // sides and 1.5 px at the top and bottom. Change both ellipses together.
  c.shape(
      0, 0, w, h,
      [=](double x, double y) {
        double u = (x - (X + 339)) / 250.0, v = (y - cy) / 118.0;
        double d = u * u + v * v;
        return d <= 1 && d >= 0.975;
      },
      rgb(255, 255, 255, 50));
  // The card places: a faint outline where the deck and the pile lie.
  for (double px : {X + 228, X + 450}) {
    // The inner box is 86 x 120, the size of a card picture, so a card laid there covers it
    // completely. The translucent box is 3 px larger on each side and remains visible as a frame.
    c.roundRect(px - 46, cy - 63, 92, 126, 10, rgb(0, 0, 0, 34));
    c.roundRect(px - 43, cy - 60, 86, 120, 8, darker(felt, 0.05));
  }
  // A stitched border just inside the edge of the table.
  const Color stitch = rgb(255, 255, 255, 60);
  // Dashes of 7 px with 7 px gaps. The far rows start at h - 14 and w - 14 and are 2 px thick,
  // which puts their outer edge 12 px from the border, the same as on the near sides.
  for (double x = 20; x < w - 20; x += 14) {
    c.rect(x, 12, 7, 2, stitch);
    c.rect(x, h - 14, 7, 2, stitch);
  }
  for (double y = 20; y < h - 20; y += 14) {
    c.rect(12, y, 2, 7, stitch);
    c.rect(w - 14, y, 2, 7, stitch);
  }
  // Both formats take the skin number, and the extension in them also decides the encoding in
  // save(): the wide table becomes a PNG, the normal one a JPEG.
  return save(ctx, fmt(wide ? "skin_%d_hd.png" : "skin_%d.jpg", skin), c);
}

// ---- screens ----------------------------------------------------------------------------

bool writeChannel(Context& ctx, int idx) {
  // Channels 1 to 10 share saturation and value and differ in hue only, from 0.58 for channel 1
  // down to 0.13 for channel 10. Channel 11 would continue that row but has a colour and a name of
  // its own.
  constexpr int W = 222, H = 254;
  Canvas c(W, H);
  // Dark enough that the list's white level text (size 18) reads at 4.5:1 or more, and flat:
  // a highlight under that text would lighten it.
  Color body = idx == 11 ? rgb(178, 72, 16) : hue(0.58 - (idx - 1) * 0.05, 0.6, 0.45);
  c.roundRect(0, 0, W, H, 22, darker(body, 0.5));
  c.roundRect(4, 4, W - 8, H - 8, 18, body);
  // The list places the level text under the title (rows 55-77 from the top) and the padlock
  // of a closed channel over rows 73-183; the channel's big name sits below both. Channel 11
  // is the beginners' band (from level 5), listed second, so it is named for its band.
  const std::string name = idx == 11 ? "초보" : fmt("%d", idx);
  c.roundRect(W / 2.0 - 70, 190, 140, 52, 26, darker(body, 0.45));
  caption(ctx, c, name, W / 2.0, 216, 120, 40, kWhite);
  caption(ctx, c, idx == 11 ? "초보 채널" : fmt("%d 채널", idx), W / 2.0, 30, W - 40, 26, kWhite);
  return save(ctx, fmt("channel_ch_%d.png", idx), c);
}

bool writeLock(Context& ctx) {
  Canvas c(100, 110);
  // The shackle is a full ring; the body drawn afterwards starts at y 44 and covers its lower
  // half. The keyhole is a disc with a bar below it and must come last.
  c.ring(50, 40, 28, 10, rgb(60, 60, 60));
  c.rect(20, 38, 60, 8, rgb(0, 0, 0, 0));
  c.roundRect(10, 44, 80, 62, 10, rgb(60, 60, 60));
  c.circle(50, 70, 9, kYellow);
  c.rect(47, 72, 6, 18, kYellow);
  return save(ctx, "channel_close.png", c);
}

bool writeRoomBackground(Context& ctx, int i) {
  // 5 px margin around the 367 x 164 slice area the room list cuts out.
  constexpr int W = 377, H = 174;
  Canvas c(W, H);
  static const Color colours[] = {rgb(255, 236, 200), rgb(220, 240, 255), rgb(225, 250, 220),
                                  rgb(250, 225, 240)};
  Color body = colours[i % 4];
  c.panel(5, 5, 367, 164, 28, body, darker(body, 0.45), 4);
  return save(ctx, fmt("room_bg_%d.png", i), c);
}

bool writeArrow(Context& ctx, const std::string& name, int w, int h, bool left, Color col) {
  Canvas c(w, h);
  // Both triangles are listed as upper back corner, tip, lower back corner, and the left flag
  // swaps the x of back and tip. The smaller triangle goes over the darker one and leaves it
  // visible as a border.
  double pts[] = {left ? w - 4.0 : 4.0, 4,      left ? 4.0 : w - 4.0, h / 2.0,
                  left ? w - 4.0 : 4.0, h - 4.0};
  c.polygon(pts, 3, darker(col, 0.4));
  double in[] = {left ? w - 8.0 : 8.0, 9,      left ? 10.0 : w - 10.0, h / 2.0,
                 left ? w - 8.0 : 8.0, h - 9.0};
  c.polygon(in, 3, col);
  return save(ctx, name, c);
}

bool writeDirectionArrow(Context& ctx) {
  // Points left, bending up; flipped vertically it bends down, which shows the direction.
  Canvas c(70, 44);
  // The shaft is a piece of a ring with radii 30 and 40 round (52, 50). Its centre lies below the
  // picture, so only the arch appears, with its top at y 10. The limit x >= 16 ends the shaft
  // behind the arrow head, which overlaps it with its base at x 22 and has its tip at x 2.
  c.shape(
      0, 0, 70, 44,
      [](double x, double y) {
        double d = std::hypot(x - 52, y - 50);
        return d >= 30 && d <= 40 && x >= 16 && y <= 40;
      },
      kYellow);
  double head[] = {2, 22, 22, 8, 22, 36};
  c.polygon(head, 3, kYellow);
  return save(ctx, "game_arrow.png", c);
}

// A gloved hand pointing down, its fingertip at the bottom middle (the anchor the table uses).
bool writeFinger(Context& ctx) {
  Canvas c(40, 56);
  const Color line = rgb(70, 45, 20), glove = rgb(255, 252, 240), cuff = kYellow;
  struct Part {
    double x, y, w, h, r;
  };
  const Part parts[] = {{6, 8, 28, 24, 8},    // the back of the hand
                        {15, 24, 10, 31, 5},  // the pointing finger
                        {5, 20, 11, 15, 5},   // curled fingers either side
                        {24, 20, 11, 14, 5}};
  // All outlines are drawn before any fill. The parts overlap, and with this order the fills cover
  // the outlines that would cross the hand, so a line remains only round the outer shape and in
  // the gaps between the fingers. The pointing finger ends at y 55 and is centred on x 20, half of
  // the width.
  for (const Part& p : parts) c.roundRect(p.x - 2, p.y - 2, p.w + 4, p.h + 4, p.r + 2, line);
  for (const Part& p : parts) c.roundRect(p.x, p.y, p.w, p.h, p.r, glove);
  c.rect(15.5, 33, 9, 1.5, rgb(200, 190, 170));  // a crease at the knuckle
  c.roundRect(3, 0, 34, 11, 4, line);
  c.roundRect(5, 1.5, 30, 8, 3, cuff);
  return save(ctx, "game_finger.png", c);
}

bool writeTurnEffect(Context& ctx) {
  Canvas c(160, 160);
  c.ring(80, 80, 78, 8, rgb(255, 230, 60, 230));
  c.ring(80, 80, 70, 4, rgb(255, 255, 255, 160));
  return save(ctx, "game_turn_effect.png", c);
}

bool writeDot(Context& ctx, const std::string& name, int s, Color col) {
  Canvas c(s, s);
  c.circle(s / 2.0, s / 2.0, s / 2.0, darker(col, 0.4));
  c.circle(s / 2.0, s / 2.0, s / 2.0 - 2, col);
  return save(ctx, name, c);
}

bool writeParticleTexture(Context& ctx) {
  Canvas c(32, 32);
  // Sixteen discs of low opacity on top of each other: the middle is covered by all of them and
  // the rim by one, which builds a soft glow. The texture is white; the colours are in the plists
  // that name it.
  for (int r = 16; r > 0; --r) c.circle(16, 16, r, rgb(255, 255, 255, 14));
  c.star(16, 16, 14, 5, 4, 0, rgb(255, 255, 255, 230));
  return save(ctx, "particle_star.png", c);
}

// Fills in a whole emitter description from the few values that differ between effects. The rest
// is derived: lifespan and speed vary by a third, the start size by a quarter, and particles
// shrink to a third of their size, so 30 varies by 7.5 and ends at 10. Colours go from 0-255 to
// 0-1. The direction is fixed at 90, with angleVar as the spread round it. The texture name must
// stay the one writeParticleTexture() saves.
std::vector<PlistValue> particle(double duration, int maxParticles, double life, double speed,
                                 double angleVar, Color start, Color finish, double gravityY,
                                 double size) {
  auto real = [](const char* k, double v) { return PlistValue{k, PlistValue::Real, v, {}}; };
  return {
      {"configName", PlistValue::Text, 0, "cardhall"},
      real("duration", duration),
      {"emitterType", PlistValue::Integer, 0, {}},
      {"maxParticles", PlistValue::Integer, static_cast<double>(maxParticles), {}},
      real("particleLifespan", life),
      real("particleLifespanVariance", life / 3),
      real("angle", 90),
      real("angleVariance", angleVar),
      real("speed", speed),
      real("speedVariance", speed / 3),
      real("gravityx", 0),
      real("gravityy", gravityY),
      real("sourcePositionx", 0),
      real("sourcePositiony", 0),
      real("sourcePositionVariancex", 20),
      real("sourcePositionVariancey", 20),
      real("startParticleSize", size),
      real("startParticleSizeVariance", size / 4),
      real("finishParticleSize", size / 3),
      real("finishParticleSizeVariance", 0),
      real("rotationStart", 0),
      real("rotationEnd", 360),
      real("startColorRed", start.r / 255.0),
      real("startColorGreen", start.g / 255.0),
      real("startColorBlue", start.b / 255.0),
      real("startColorAlpha", start.a / 255.0),
      real("finishColorRed", finish.r / 255.0),
      real("finishColorGreen", finish.g / 255.0),
      real("finishColorBlue", finish.b / 255.0),
      real("finishColorAlpha", finish.a / 255.0),
      {"blendFuncSource", PlistValue::Integer, 770, {}},
      {"blendFuncDestination", PlistValue::Integer, 1, {}},
      {"textureFileName", PlistValue::Text, 0, "particle_star.png"},
  };
}

bool writeParticle(Context& ctx, const std::string& name, const std::vector<PlistValue>& v) {
  return writeFile(ctx.out + "/" + name, flatPlist(v));
}

// The message box: the text sits in its right part (340 x 182 from 180 px in), a card mascot
// fills the left.
CanvasPtr popupBox(Context& ctx) {
  auto c = panelPicture(ctx, 560, 340, kCream, kBrown);
  c->roundRect(40, 60, 130, 180, 14, rgb(0, 0, 0, 40));
  c->roundRect(50, 56, 110, 164, 12, rgb(90, 90, 100));
  c->roundRect(52, 58, 106, 160, 11, kWhite);
  c->suit(2, 70, 70, 70, kRed);
  c->circle(88, 170, 7, kInk);
  c->circle(122, 170, 7, kInk);
  c->shape(
      88, 185, 122, 200,
      [](double x, double y) {
        return (x - 105) * (x - 105) / (16.0 * 16) + (y - 185) * (y - 185) / (12.0 * 12) <= 1 &&
               y > 185;
      },
      kRed);
  return c;
}

// The popup's pictures as one atlas with its frame list.
bool writePopupSheet(Context& ctx) {
  // Each piece owns its canvas, because the pictures are needed twice: copied into the atlas
  // first, then saved one by one.
  struct Piece {
    std::string name;
    CanvasPtr canvas;
  };
  std::vector<Piece> pieces;
  pieces.push_back({"popup_box.png", popupBox(ctx)});
  pieces.push_back({"btn_yes0.png", button(ctx, 160, 64, "예", kGreen, false)});
  pieces.push_back({"btn_yes1.png", button(ctx, 160, 64, "예", kGreen, true)});
  pieces.push_back({"btn_no0.png", button(ctx, 160, 64, "아니오", kRed, false)});
  pieces.push_back({"btn_no1.png", button(ctx, 160, 64, "아니오", kRed, true)});
  pieces.push_back({"btn_confirm0.png", button(ctx, 160, 64, "확인", kBlue, false)});
  pieces.push_back({"btn_confirm1.png", button(ctx, 160, 64, "확인", kBlue, true)});
  // The box on top, buttons in rows of two beneath it.
  constexpr int pad = 2;
  // The box with padding above and below it, then three button rows of 64 + 2, then the lower
  // margin: 340 + 4 + 198 + 2 = 544 high and 564 wide. Another button row or another button size
  // has to be added here by hand.
  int atlasW = 560 + 2 * pad, atlasH = 340 + 2 * pad + 3 * (64 + pad) + pad;
  Canvas atlas(atlasW, atlasH);
  std::vector<SheetFrame> frames;
  int x = pad, y = pad;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Canvas& p = *pieces[i].canvas;
    // Piece 0 is the box. Piece 1 starts the first button row at y 344, and each odd piece after
    // it starts a new row, so the rows lie at y 344, 410 and 476. Each row holds the normal and
    // pressed look of one button, which relies on the order in which the pieces were added. The
    // commas keep both assignments inside their branch.
    if (i == 1)
      x = pad, y = 340 + 2 * pad;
    else if (i > 1 && (i - 1) % 2 == 0)
      x = pad, y += 64 + pad;
    atlas.blit(p, x, y);
    // The frame records where the piece was just copied, without the padding, so it must be stored
    // before x moves on.
    frames.push_back({pieces[i].name, x, y, p.width(), p.height()});
    x += p.width() + pad;
  }
  // The pieces as files too, for anything that loads them by file name.
  for (auto& p : pieces)
    if (!save(ctx, p.name, *p.canvas)) return false;
  // The plist is written only once the atlas picture has been saved, and it carries the same size
  // and file name as that picture. This one asset therefore produces nine files: seven pieces, the
  // atlas and its frame list.
  return atlas.savePng(ctx.out + "/popup_box_default.png") &&
         writeFile(ctx.out + "/popup_box_default.plist",
                   sheetPlist(frames, "popup_box_default.png", atlasW, atlasH));
}

// A small card for the rules picture: rank and suit in the corner, the suit in the middle.
void miniCard(Context& ctx, Canvas& c, double x, double y, int code) {
  constexpr double W = 40, H = 56;
  c.roundRect(x + 1, y + 2, W, H, 5, rgb(0, 0, 0, 60));
  c.roundRect(x, y, W, H, 5, rgb(90, 90, 100));
  c.roundRect(x + 1, y + 1, W - 2, H - 2, 4, kWhite);
  // The jokers return early because the arithmetic below does not fit them: code 53 would give
  // rank 13, one past the last entry of rankText().
  if (code >= 53) {
    c.star(x + W / 2, y + 26, 13, 6, 5, 0, code == 53 ? kGrey : kGold);
    c.text(ctx.fonts->get(9), "JOKER", x + W / 2, y + 47, code == 53 ? kInk : kRed);
    return;
  }
  int rank = (code - 1) / 4, suit = (code - 1) % 4;
  Color col = suitColour(suit);
  c.text(ctx.fonts->get(12), rankText(rank), x + 9, y + 10, col);
  c.suit(suit, x + 16, y + 24, 20, col);
}

// The rules as the table applies them, in two columns: how to play on the left, what each
// special card does on the right, and how attacks are answered along the bottom.
bool writeHelp(Context& ctx) {
  constexpr int W = 760, H = 390;  // from y 20 up to just under the title bar
  Canvas c(W, H);
  c.panel(0, 0, W, H, 24, kCream, kBrown, 4);
  c.roundRect(16, 14, 352, 290, 14, rgb(120, 72, 40, 22));
  c.roundRect(384, 14, 360, 290, 14, rgb(120, 72, 40, 22));
  TTF_Font* head = ctx.fonts->get(20);
  TTF_Font* body = ctx.fonts->get(15);
  c.text(head, "기본 규칙", 192, 34, kBrown);
  c.text(head, "특수 카드", 564, 34, kBrown);

  static const char* basics[] = {
      "바닥의 맨 위 카드와 무늬나 숫자가",    "같은 카드를 한 장 냅니다.",
      "낼 카드가 없으면 덱을 눌러 받습니다.", "(낼 카드가 있어도 받을 수 있습니다.)",
      "차례마다 제한 시간은 5초입니다.",      "조커 위에는 어떤 카드든 낼 수 있습니다.",
      "손의 카드를 가장 먼저 모두 내면",      "판돈의 입장권을 모두 가져갑니다.",
      "카드가 20장이 되면 탈락합니다.",       "아이템 방에서는 아이템을 쓸 수 있습니다.",
  };
  int y = 56;
  for (std::size_t i = 0; i < sizeof basics / sizeof *basics; ++i) {
    // These entries are the second lines of the sentences before them, so they get no bullet. The
    // step after a continued line is 22 instead of 25. The indices refer to positions in basics
    // and must be adjusted when a line is added or moved. The ten lines start at y 56 and the last
    // one at y 272, inside the box that ends at y 304.
    bool continued = i == 1 || i == 3 || i == 7;
    if (!continued) c.circle(34, y + 9, 3, kGold);
    c.textAt(body, basics[i], 44, y, kInk);
    y += continued ? 22 : 25;
  }

  struct Special {
    int code;
    const char* text;
  };
  // The codes are examples decoded by miniCard(): 44 is the jack of clubs, 46 the queen of
  // diamonds, 51 the king of hearts. The first four entries are the attack cards, and the colour
  // choice in the loop below depends on that order.
  static const Special specials[] = {
      {1, "A: 다음 사람 3장"},  {6, "2: 다음 사람 2장"}, {53, "흑백 조커: 5장"},
      {54, "컬러 조커: 10장"},  {27, "7: 무늬를 바꿈"},  {44, "J: 한 사람 건너뜀"},
      {46, "Q: 순서를 거꾸로"}, {51, "K: 한 번 더 냄"},
  };
  // Two columns at x 398 and 572 and four rows 62 px apart. The integer division i / 2 gives the
  // row, so the last card starts at y 240 and ends at y 296, above the edge of the box at y 304.
  // The text starts 48 px from the card's left side, 8 px beyond the card.
  for (int i = 0; i < 8; ++i) {
    double x = 398 + (i % 2) * 174, top = 54 + (i / 2) * 62;
    miniCard(ctx, c, x, top, specials[i].code);
    c.textAt(ctx.fonts->get(14), specials[i].text, static_cast<int>(x + 48),
             static_cast<int>(top + 19), i < 4 ? kRed : kNavy);
  }

  c.roundRect(16, 314, 728, 62, 14, rgb(214, 48, 49, 26));
  c.text(ctx.fonts->get(16),
         "공격(A, 2, 조커)은 공격 카드로만 막고, 막을 때마다 받을 장수가 더해집니다.", W / 2.0, 332,
         kRed);
  c.text(ctx.fonts->get(14), "A는 A·조커로, 2는 2·같은 무늬 A·조커로, 조커는 조커로만 막습니다.",
         W / 2.0, 358, kInk);
  return save(ctx, "help.png", c);
}

bool writeTitle(Context& ctx, const std::string& name, int w, int h, const std::string& text,
                Color body) {
  Canvas c(w, h);
  // Half of the height as radius turns both ends into half circles. An empty text leaves a blank
  // plate, for names that are put on it at run time.
  c.panel(0, 0, w, h, h / 2.0, body, darker(body, 0.5), 3);
  if (!text.empty()) caption(ctx, c, text, w / 2.0, h / 2.0, w - 30, h * 3 / 5, kWhite);
  return save(ctx, name, c);
}

bool writeIntroFront(Context& ctx) {
  Canvas c(600, 260);
  c.roundRect(40, 40, 520, 180, 40, rgb(0, 0, 0, 80));
  // Opened from the source file in the context, not from the copy that the catalogue writes, so
  // this picture does not depend on the font asset having been produced first.
  TTF_Font* marker = ctx.fonts->get(ctx.markerFont, 96);
  c.outlinedText(marker, "Cardhall", 300, 110, kYellow, kBrown, 3);
  c.text(ctx.fonts->get(30), "카드홀", 300, 190, kWhite);
  for (int s = 0; s < 4; ++s) c.suit(s, 150 + 80 * s, 10, 28, s == 1 || s == 2 ? kRed : kInk);
  return save(ctx, "intro_front.png", c);
}

bool writeStarField(Context& ctx, const std::string& name, int s, int count, Color col) {
  Canvas c(s, s);
  // The seed comes from the size and the number of stars, so the two intro layers differ from each
  // other while each repeats exactly on every run.
  std::uint32_t seed = static_cast<std::uint32_t>(s * 7919 + count);
  for (int i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // The angle has 3600 possible steps round the full circle. The state is advanced again before
    // the radius is drawn; otherwise both would come from the same number and the stars would line
    // up along a curve.
    double a = (seed >> 8) % 3600 / 3600.0 * 2 * kPi;
    seed = seed * 1664525u + 1013904223u;
    // Leaves the middle empty and keeps the stars inside the picture. For s 420 the radius runs
    // from 63 to 200, and with the star's own 10 px the farthest point is 210, exactly half of the
    // side.
    double r = s * 0.15 + (seed >> 8) % static_cast<std::uint32_t>(s * 0.33);
    c.star(s / 2.0 + r * std::cos(a), s / 2.0 + r * std::sin(a), 10, 4, 4, a, col);
  }
  return save(ctx, name, c);
}

bool writeSound(Context& ctx, const std::string& name, const std::vector<Tone>& tones) {
  return writeFile(ctx.out + "/" + name, wav(tones));
}

}  // namespace

// Lists the assets in a fixed order and draws nothing itself. Each entry's function repeats its
// file name, because the name stored in the entry is not passed to it: rename an asset in both
// places, or the list will name a file that is not written.
std::vector<Asset> catalogue() {
  std::vector<Asset> a;
  // Holds a reference to the local list, so it can be used only inside this function. The stored
  // functions outlive it, which is why the lambdas given to it capture loop variables by value.
  auto add = [&](std::string name, std::function<bool(Context&)> f) {
    a.push_back({std::move(name), std::move(f)});
  };

  // Fonts: the Korean face, a regular one for system-font labels, and the stand-in
  // for the display face the intro uses.
  add("fonts/NanumGothicBold.ttf",
      [](Context& c) { return copyFile(c.boldFont, c.out + "/fonts/NanumGothicBold.ttf"); });
  add("fonts/NanumGothic.ttf",
      [](Context& c) { return copyFile(c.regularFont, c.out + "/fonts/NanumGothic.ttf"); });
  add("fonts/Marker Felt.ttf",
      [](Context& c) { return copyFile(c.markerFont, c.out + "/fonts/Marker Felt.ttf"); });

  // Cards.
  add("00.png", writeCardBack);
  // Together with the back as 00 and the deck button as 55 the card pictures are numbered 00 to 55
  // without a gap. The two-digit format here has to match the one in writeCardFace().
  for (int code = 1; code <= 54; ++code)
    add(fmt("%02d.png", code), [code](Context& c) { return writeCardFace(c, code); });
  add("55.png", writeDeckButton);
  for (int s = 0; s < 4; ++s)
    add(fmt("game_color_%d.png", s), [s](Context& c) { return writeSuitPicture(c, s); });

  for (int i = 0; i < 46; ++i)
    add(fmt("c_%d.png", i), [i](Context& c) { return writeCharacter(c, i); });
  // The range matches the 27 entries of itemName(), which counts from 1 and does not check its
  // index.
  for (int i = 1; i <= 27; ++i)
    add(fmt("item_%d.png", i), [i](Context& c) { return writeItem(c, i); });
  // Only the four defence items have a shield picture; writeShield() subtracts 15 from the number
  // to find its mark.
  for (int i = 15; i <= 18; ++i)
    add(fmt("shield_%d.png", i), [i](Context& c) { return writeShield(c, i); });
  // One table per colour in skinColour(), each in the normal and the wide size. A seventh skin
  // would reuse colour 0 until that table grows.
  for (int s = 0; s < 6; ++s) {
    add(fmt("skin_%d.jpg", s), [s](Context& c) { return writeSkin(c, s, false); });
    add(fmt("skin_%d_hd.png", s), [s](Context& c) { return writeSkin(c, s, true); });
  }

  // Dialogs and the loading overlay.
  add("popup_box_default.plist", writePopupSheet);
  add("loading_bg.png", [](Context& c) {
    Canvas k(852, 480);
    k.clear(rgb(0, 0, 0, 110));
    return save(c, "loading_bg.png", k);
  });
  add("loading.png", [](Context& c) {
    // The dots sit at 340..460 x 290..310 around a panel centred on (400, 240).
    auto k = panelPicture(c, 260, 160, rgb(50, 50, 70, 230), rgb(20, 20, 30));
    caption(c, *k, "잠시만 기다려 주세요", 130, 115, 220, 20, kWhite, false);
    return save(c, "loading.png", *k);
  });
  add("loading_0.png", [](Context& c) { return writeDot(c, "loading_0.png", 18, kGrey); });
  add("loading_1.png", [](Context& c) { return writeDot(c, "loading_1.png", 18, kYellow); });
  add("loading_2.png", [](Context& c) { return writeDot(c, "loading_2.png", 18, kGold); });

  // Intro.
  add("intro_bg.jpg", [](Context& c) {
    return writeBackground(c, "intro_bg.jpg", 852, 480, rgb(30, 40, 110), rgb(120, 60, 150), 1);
  });
  add("intro_star_1.png", [](Context& c) {
    return writeStarField(c, "intro_star_1.png", 420, 24, rgb(255, 255, 200, 200));
  });
  add("intro_star_2.png", [](Context& c) {
    return writeStarField(c, "intro_star_2.png", 520, 30, rgb(200, 220, 255, 160));
  });
  add("intro_front.png", writeIntroFront);
  add("all_limit0.png",
      [](Context& c) { return writeBadge(c, "all_limit0.png", 60, 60, kGreen, "전체"); });
  add("all_limit1.png",
      [](Context& c) { return writeBadge(c, "all_limit1.png", 60, 60, kBlue, "이용가"); });

  // The card table.
  add("game_card_bg.png", [](Context& c) {
    Canvas k(480, 130);
    // The box is 20 px taller than the canvas, so its lower edge falls outside. What is left of
    // the lower corners curves in by less than 2 px, and the picture looks rounded at the top
    // only.
    k.roundRect(0, 0, 480, 150, 30, rgb(0, 0, 0, 70));
    return save(c, "game_card_bg.png", k);
  });
  add("game_finger.png", writeFinger);
  add("game_panalty_count_bg.png",
      [](Context& c) { return writeBadge(c, "game_panalty_count_bg.png", 37, 22, kCream, ""); });
  add("game_count_bg.png", [](Context& c) {
    Canvas k(52, 52);
    k.circle(26, 26, 26, darker(kNavy, 0.2));
    k.circle(26, 26, 23, kCream);
    return save(c, "game_count_bg.png", k);
  });
  add("game_count_bar.png", [](Context& c) {
    Canvas k(120, 14);
    k.roundRect(0, 0, 120, 14, 7, darker(kGold, 0.3));
    k.roundRect(2, 2, 116, 10, 5, kGold);
    return save(c, "game_count_bar.png", k);
  });
  add("coin_coin_bg_e.png", [](Context& c) {
    Canvas k(200, 40);
    k.roundRect(0, 0, 200, 40, 20, rgb(0, 0, 0, 140));
    ticketCoin(k, 20, 20, 14);
    caption(c, k, "입장권", 58, 20, 60, 16, kWhite, false);
    return save(c, "coin_coin_bg_e.png", k);
  });
  add("game_turn_effect.png", writeTurnEffect);
  add("game_arrow.png", writeDirectionArrow);
  add("use_item_plus.png",
      [](Context& c) { return writeButton(c, "use_item_plus.png", 90, 56, "아이템", kGold); });
  add("game_exit_button.png",
      [](Context& c) { return writeButton(c, "game_exit_button.png", 110, 52, "나가기", kRed); });
  add("game_invite_button.png",
      [](Context& c) { return writeButton(c, "game_invite_button.png", 110, 52, "초대", kBlue); });
  add("game_cancel_button.png",
      [](Context& c) { return writeButton(c, "game_cancel_button.png", 110, 56, "취소", kGrey); });
  add("game_ready_button.png",
      [](Context& c) { return writeButton(c, "game_ready_button.png", 110, 56, "준비", kGreen); });
  add("game_start_button.png",
      [](Context& c) { return writeButton(c, "game_start_button.png", 110, 56, "시작", kGold); });
  add("game_color_bg.png", [](Context& c) {
    Canvas k(852, 480);
    k.clear(rgb(0, 0, 0, 150));
    caption(c, k, "무늬를 선택하세요", 400, 80, 400, 30, kWhite);
    return save(c, "game_color_bg.png", k);
  });
  add("game_char_name_0_bg.png", [](Context& c) {
    return writeTitle(c, "game_char_name_0_bg.png", 76, 44, "", rgb(255, 255, 255));
  });
  add("game_char_name_1_bg.png", [](Context& c) {
    return writeTitle(c, "game_char_name_1_bg.png", 120, 40, "", rgb(255, 255, 255));
  });
  add("game_char_name_2_bg.png", [](Context& c) {
    return writeTitle(c, "game_char_name_2_bg.png", 140, 40, "", rgb(255, 255, 255));
  });
  add("game_card_count_bg.png",
      [](Context& c) { return writeBadge(c, "game_card_count_bg.png", 70, 36, kCream, ""); });
  add("game_char_bg.png", [](Context& c) {
    Canvas k(200, 64);
    k.roundRect(0, 0, 200, 64, 14, rgb(0, 0, 0, 100));
    return save(c, "game_char_bg.png", k);
  });
  add("game_start.png",
      [](Context& c) { return writeBadge(c, "game_start.png", 64, 26, kGold, "방장"); });
  add("game_wait.png",
      [](Context& c) { return writeBadge(c, "game_wait.png", 64, 26, kGrey, "대기"); });
  add("game_ready.png",
      [](Context& c) { return writeBadge(c, "game_ready.png", 64, 26, kGreen, "준비"); });
  add("force_exit.png",
      [](Context& c) { return writeBadge(c, "force_exit.png", 48, 32, kRed, "강퇴"); });
  add("btn_addfriend.png",
      [](Context& c) { return writeBadge(c, "btn_addfriend.png", 48, 32, kBlue, "친구+"); });
  add("team0.png", [](Context& c) { return writeBadge(c, "team0.png", 40, 40, kRed, "A"); });
  add("team1.png", [](Context& c) { return writeBadge(c, "team1.png", 40, 40, kBlue, "B"); });
  add("game_result_bg.png", [](Context& c) {
    return writePanel(c, "game_result_bg.png", 568, 344, rgb(255, 250, 240, 240), kBrown);
  });
  add("game_result_win.png",
      [](Context& c) { return writeBadge(c, "game_result_win.png", 64, 32, kRed, "승리"); });
  // Placed 10 below a row's middle: its ribbon lies in its bottom 18, under the row's
  // mark, name and experience, and the rest is clear.
  add("game_result_levelup.png", [](Context& c) {
    Canvas k(180, 56);
    k.roundRect(0, 38, 180, 18, 9, darker(kGold, 0.4));
    k.roundRect(1, 39, 178, 16, 8, kGold);
    caption(c, k, "레벨 업!", 90, 47, 170, 13, kNavy, false);
    return save(c, "game_result_levelup.png", k);
  });
  add("item_select_0_bg.png", [](Context& c) {
    Canvas k(442, 135);
    k.roundRect(0, 0, 442, 135, 16, rgb(0, 0, 0, 60));
    return save(c, "item_select_0_bg.png", k);
  });
  add("item_select_bg.png", [](Context& c) {
    Canvas k(602, 363);
    k.panel(0, 0, 602, 363, 26, rgb(255, 246, 225), kBrown, 4);
    // 363 - 182 converts a top edge measured upward from the bottom of the panel into the canvas's
    // downward y. The row covers y 181 to 305.
    k.roundRect(120, 363 - 182, 350, 124, 16, rgb(0, 0, 0, 30));  // the chosen-item row
    return save(c, "item_select_bg.png", k);
  });
  add("item_select_ok.png",
      [](Context& c) { return writeButton(c, "item_select_ok.png", 130, 52, "확인", kBlue); });
  // Dark red: the count on it is yellow (255,222,23) and must read at 4.5:1.
  add("item_num.png",
      [](Context& c) { return writeBadge(c, "item_num.png", 36, 26, rgb(150, 20, 25), ""); });
  add("particle_star.png", writeParticleTexture);
  // The spread of 180 sends particles in all directions, and with no gravity they fly straight.
  // The finish colour has alpha 0, so each one fades out instead of vanishing at the end of its
  // life.
  add("particle_item_19.plist", [](Context& c) {
    return writeParticle(
        c, "particle_item_19.plist",
        particle(1.0, 60, 0.8, 120, 180, rgb(255, 220, 120), rgb(255, 120, 0, 0), 0, 30));
  });
  add("particle_item_20.plist", [](Context& c) {
    return writeParticle(
        c, "particle_item_20.plist",
        particle(1.5, 100, 1.0, 160, 180, rgb(180, 220, 255), rgb(120, 80, 255, 0), 0, 36));
  });
  // Unlike the item effects this one has a narrow spread of 40 round the upward direction and a
  // negative vertical gravity, so the stars shoot up and fall back while they fade.
  add("particle_win.plist", [](Context& c) {
    return writeParticle(
        c, "particle_win.plist",
        particle(2.0, 80, 1.6, 220, 40, rgb(255, 255, 255), rgb(255, 255, 255, 0), -300, 60));
  });

  // Chat and invitations.
  add("chat_all0.png",
      [](Context& c) { return writeButton(c, "chat_all0.png", 44, 40, "채팅", kNavy); });
  add("chat_all1.png",
      [](Context& c) { return writeButton(c, "chat_all1.png", 44, 40, "채팅", kNavy, true); });
  add("chat_close0.png",
      [](Context& c) { return writeButton(c, "chat_close0.png", 72, 40, "닫기", kGrey); });
  add("chat_close1.png",
      [](Context& c) { return writeButton(c, "chat_close1.png", 72, 40, "닫기", kGrey, true); });
  add("yellow_edit.png", [](Context& c) {
    Canvas k(60, 40);
    k.roundRect(0, 0, 60, 40, 10, darker(kYellow, 0.4));
    k.roundRect(2, 2, 56, 36, 8, rgb(255, 246, 190));
    return save(c, "yellow_edit.png", k);
  });
  add("btn_close.png",
      [](Context& c) { return writeBadge(c, "btn_close.png", 44, 44, kRed, "X"); });

  // Main board.
  add("mainboard_bg_0.png", [](Context& c) {
    return writeBackground(c, "mainboard_bg_0.png", 800, 480, rgb(255, 214, 150), rgb(240, 150, 90),
                           2);
  });
  add("mainboard_bg.png", [](Context& c) {
    Canvas k(800, 480);
    k.roundRect(10, 120, 780, 250, 24, rgb(255, 255, 255, 70));  // the middle band
    k.rect(0, 380, 800, 100, rgb(0, 0, 0, 40));                  // the button bar (y 0..100)
    return save(c, "mainboard_bg.png", k);
  });
  // Joins in one wide picture what the normal size keeps in two: the gradient background and the
  // translucent bands. The seed is the same as for mainboard_bg_0.png, so circles and suits keep
  // their heights and sizes; their x differs because it is reduced by 852 instead of 800. The band
  // is 52 px wider to match.
  add("mainboard_bg_hd.png", [](Context& c) {
    auto k = background(852, 480, rgb(255, 214, 150), rgb(240, 150, 90), 2);
    k->roundRect(10, 120, 832, 250, 24, rgb(255, 255, 255, 70));
    k->rect(0, 380, 852, 100, rgb(0, 0, 0, 40));
    return save(c, "mainboard_bg_hd.png", *k);
  });
  add("mainboard_rankboard.png", [](Context& c) {
    return writePanel(c, "mainboard_rankboard.png", 370, 220, rgb(255, 250, 235), kBrown, "랭킹");
  });
  add("mainboard_more.png",
      [](Context& c) { return writeButton(c, "mainboard_more.png", 90, 36, "더보기", kBrown); });
  add("mainboard_help.png",
      [](Context& c) { return writeBadge(c, "mainboard_help.png", 70, 70, kBlue, "도움말"); });
  add("mainboard_start_0.png", [](Context& c) {
    return writeButton(c, "mainboard_start_0.png", 300, 90, "게임 시작", kRed);
  });
  add("mainboard_start_1.png", [](Context& c) {
    return writeButton(c, "mainboard_start_1.png", 300, 90, "게임 시작", kRed, true);
  });
  add("mainboard_shop_0.png",
      [](Context& c) { return writeButton(c, "mainboard_shop_0.png", 260, 90, "상점", kGreen); });
  add("mainboard_shop_1.png", [](Context& c) {
    return writeButton(c, "mainboard_shop_1.png", 260, 90, "상점", kGreen, true);
  });
  add("katok.png", [](Context& c) {
    return writeBadge(c, "katok.png", 70, 70, rgb(254, 229, 0), "카톡", rgb(60, 30, 30));
  });
  add("mainboard_sound_on.png",
      [](Context& c) { return writeBadge(c, "mainboard_sound_on.png", 64, 64, kGreen, "소리"); });
  add("mainboard_sound_off.png",
      [](Context& c) { return writeBadge(c, "mainboard_sound_off.png", 64, 64, kGrey, "무음"); });
  add("mainboard_name_bg.png", [](Context& c) {
    return writeTitle(c, "mainboard_name_bg.png", 200, 44, "", rgb(255, 255, 255));
  });
  add("btn_friends.png",
      [](Context& c) { return writeButton(c, "btn_friends.png", 200, 48, "친구 목록", kBlue); });
  add("mainboard_char_dot.png",
      [](Context& c) { return writeDot(c, "mainboard_char_dot.png", 12, kGold); });

  // Level and ticket header.
  add("levelcoin_lv.png",
      [](Context& c) { return writeTitle(c, "levelcoin_lv.png", 140, 50, "", rgb(80, 60, 160)); });
  for (int i = 0; i < 10; ++i)
    add(fmt("levelcoin_level_%d.png", i), [i](Context& c) {
      Canvas k(15, 22);
      // Only the colour depends on i, moving from green at 0 to nearly red at 9. No digit is drawn
      // on the tile.
      k.roundRect(0, 0, 15, 22, 4, hue(0.3 - i * 0.03, 0.7, 0.9));
      return save(c, fmt("levelcoin_level_%d.png", i), k);
    });
  // The pills are dark enough for the header's gold ticket count (251,176,64) to read at 4.5:1
  // over any screen's background.
  add("levelcoin_level.png", [](Context& c) {
    Canvas k(260, 40);
    k.roundRect(0, 0, 260, 40, 20, rgb(20, 20, 30, 215));
    caption(c, k, "EXP", 36, 20, 50, 16, kWhite, false);
    k.circle(243, 20, 14, kGold);
    caption(c, k, "+", 243, 19, 20, 22, kWhite, false);
    return save(c, "levelcoin_level.png", k);
  });
  add("levelcoin_coin_e_n.png", [](Context& c) {
    Canvas k(220, 40);
    k.roundRect(0, 0, 220, 40, 20, rgb(20, 20, 30, 215));
    ticketCoin(k, 20, 20, 14);
    // No "+": the game sells no tickets (they come from attendance and winnings), and the
    // pill does nothing when touched.
    caption(c, k, "입장권", 70, 20, 70, 16, kWhite, false);
    return save(c, "levelcoin_coin_e_n.png", k);
  });

  // Channels, rooms and the shared screen furniture.
  // One flat blue behind the channels, the rooms and the social screens: the friend list
  // writes black on it and the ranking white, and this is the shade where both read at 4.5:1
  // (relative luminance 0.18); anything drawn lighter or darker on it would fail one of them.
  for (const auto& [name, w] :
       {std::pair{"channel_bg.jpg", 800}, std::pair{"channel_bg_hd.png", 852}})
    add(name, [name = std::string(name), w = w](Context& c) {
      // name and w are the lambda's own copies, made in its capture list. The loop's names are
      // structured bindings, which C++17 does not allow to be captured directly, and they are gone
      // by the time the function runs.
      Canvas k(w, 480);
      k.rect(0, 0, w, 480, rgb(66, 116, 202));
      return save(c, name, k);
    });
  for (int i = 1; i <= 11; ++i)
    add(fmt("channel_ch_%d.png", i), [i](Context& c) { return writeChannel(c, i); });
  add("channel_close.png", writeLock);
  add("button_home.png",
      // The level pill of the header starts at x 76; the button at x 0 ends before it.
      [](Context& c) { return writeButton(c, "button_home.png", 72, 56, "홈", kBrown); });
  add("title_bg.png",
      [](Context& c) { return writeTitle(c, "title_bg.png", 400, 56, "", rgb(90, 60, 140)); });
  // writeRoomBackground() has four colours, so each of these pictures gets its own.
  for (int i = 0; i < 4; ++i)
    add(fmt("room_bg_%d.png", i), [i](Context& c) { return writeRoomBackground(c, i); });
  add("room_new.png",
      [](Context& c) { return writeButton(c, "room_new.png", 150, 52, "방 만들기", kGreen); });
  add("room_refresh.png",
      [](Context& c) { return writeButton(c, "room_refresh.png", 130, 52, "새로고침", kBlue); });
  add("alert_base.png", [](Context& c) {
    // A dark band 43 px below the top edge carries the dialog's title, which is white.
    auto k = panelPicture(c, 560, 360, rgb(255, 250, 238), kBrown, {});
    k->roundRect(150, 20, 260, 46, 23, kBrown);
    return save(c, "alert_base.png", *k);
  });
  add("button_arrow_0.png",
      [](Context& c) { return writeArrow(c, "button_arrow_0.png", 44, 44, true, kGold); });
  add("button_arrow_1.png",
      [](Context& c) { return writeArrow(c, "button_arrow_1.png", 44, 44, false, kGold); });
  add("button_yes.png",
      [](Context& c) { return writeButton(c, "button_yes.png", 150, 56, "확인", kGreen); });
  add("button_no.png",
      [](Context& c) { return writeButton(c, "button_no.png", 150, 56, "취소", kRed); });

  // Social screens.
  add("btn_delete.png",
      [](Context& c) { return writeButton(c, "btn_delete.png", 80, 40, "삭제", kRed); });
  add("edit_char_bg.png", [](Context& c) {
    return writePanel(c, "edit_char_bg.png", 724, 170, rgb(255, 255, 255, 200), kBrown);
  });
  add("edit_bg.png", [](Context& c) {
    return writeBackground(c, "edit_bg.png", 800, 480, rgb(200, 230, 200), rgb(90, 160, 120), 4);
  });
  add("edit_bg_hd.png", [](Context& c) {
    return writeBackground(c, "edit_bg_hd.png", 852, 480, rgb(200, 230, 200), rgb(90, 160, 120), 4);
  });
  add("btn_ok.png",
      [](Context& c) { return writeButton(c, "btn_ok.png", 150, 56, "확인", kBlue); });
  add("btn_ok_selected.png", [](Context& c) {
    return writeButton(c, "btn_ok_selected.png", 150, 56, "확인", kBlue, true);
  });
  add("help.png", writeHelp);

  // Shop.
  // Rows from the top: the rows' panel holds both rows (y 14-324 of the screen, x 0-474, wider
  // by 2X on a wide screen), the detail panel its children (x 540-755 + 2X, y 25-370).
  add("shop_bg.png", [](Context& c) {
    Canvas k(800, 480);
    // The box starts 24 px left of the canvas, as much as its corner radius. The rounded corners
    // on that side fall outside and the panel meets the screen's edge with a straight side.
    k.roundRect(-24, 148, 506, 326, 24, rgb(255, 255, 255, 150));  // the two item rows
    k.roundRect(530, 102, 236, 370, 24, rgb(255, 255, 255, 190));  // the detail panel
    return save(c, "shop_bg.png", k);
  });
  add("shop_deco.png", [](Context& c) {
    return writeBackground(c, "shop_deco.png", 800, 480, rgb(250, 200, 220), rgb(200, 110, 160), 5);
  });
  add("shop_bg_hd.png", [](Context& c) {
    // The wide shop has its background and panels in one picture, with the seed of shop_deco.png.
    // The extra 52 px go to the rows, 506 to 558 wide, and push the detail panel from x 530 to 582
    // at an unchanged width.
    auto k = background(852, 480, rgb(250, 200, 220), rgb(200, 110, 160), 5);
    k->roundRect(-24, 148, 558, 326, 24, rgb(255, 255, 255, 150));
    k->roundRect(582, 102, 236, 370, 24, rgb(255, 255, 255, 190));
    return save(c, "shop_bg_hd.png", *k);
  });
  struct Tab {
    const char* name;
    const char* text;
    Color colour;
  };
  static const Tab tabs[] = {{"shop_item", "아이템", kBlue},
                             {"shop_luck", "행운", kGreen},
                             {"shop_skin", "스킨", rgb(150, 80, 170)},
                             {"shop_level", "레벨", kGold}};
  for (const Tab& t : tabs)
    for (int sel = 0; sel < 2; ++sel) {
      // Gives names such as shop_item_0.png. The entry, the name and the selection are all copied
      // into the lambda, so it does not depend on the loop variables later.
      std::string name = std::string(t.name) + fmt("_%d.png", sel);
      // _0 is the normal look, _1 the chosen tab.
      add(name, [name, t, sel](Context& c) {
        // sel serves twice: it darkens the tab's colour by 0.2 here, and as the last argument it
        // makes button() darken the result by another 0.25 and press the body in. The chosen tab
        // is thus clearly darker than an ordinary pressed button.
        return writeButton(c, name, 110, 50, t.text, sel ? darker(t.colour, 0.2) : t.colour, sel);
      });
    }
  add("shop_buy.png",
      [](Context& c) { return writeButton(c, "shop_buy.png", 150, 50, "구매", kRed); });
  add("item_plus.png",
      [](Context& c) { return writeBadge(c, "item_plus.png", 44, 44, kGreen, "+"); });
  add("item_minus.png",
      [](Context& c) { return writeBadge(c, "item_minus.png", 44, 44, kRed, "-"); });

  // Sound effects, short and distinct: chimes for gains, soft noise for cards, falling tones
  // for losses.
  add("coin.wav", [](Context& c) {  // two bright pings, the second higher
    return writeSound(c, "coin.wav",
                      {{0, 0.09, 1568, 1568, 0.6, 0, 0.8}, {0.07, 0.28, 2093, 2093, 0.6, 0, 0.8}});
  });
  add("button.wav", [](Context& c) {  // a short click with a little body
    return writeSound(c, "button.wav",
                      {{0, 0.035, 1800, 900, 0.45, 0.3, 0.2, 0.5}, {0, 0.06, 420, 300, 0.3}});
  });
  add("card_insert.wav", [](Context& c) {  // a card slapped onto the felt
    return writeSound(c, "card_insert.wav",
                      {{0, 0.05, 2500, 1200, 0.35, 0.85, 0, 0.35}, {0, 0.09, 180, 90, 0.3, 0.2}});
  });
  add("card_shuffle.wav", [](Context& c) {  // a riffle: quick soft flicks, slowing down
    std::vector<Tone> t;
    // at is the start of the next flick. The gap grows from 0.028 to 0.054 over the fourteen
    // flicks, which makes the riffle slow down, and their sum puts the final thud at 0.574.
    // Changing the number of flicks moves the thud along.
    double at = 0;
    for (int i = 0; i < 14; ++i) {
      // The level cycles through 0.35, 0.36 and 0.37, so the flicks do not all sound identical,
      // yet the file is the same on each run.
      t.push_back({at, 0.035, 1800, 900, 0.35 + 0.01 * (i % 3), 0.9, 0, 0.55});
      at += 0.028 + 0.002 * i;
    }
    t.push_back({at, 0.12, 160, 80, 0.4, 0.5, 0, 0.7});  // the halves knocked square
    return writeSound(c, "card_shuffle.wav", t);
  });
  add("go.wav", [](Context& c) {  // a rising fanfare of two notes
    return writeSound(c, "go.wav",
                      {{0, 0.12, 523, 523, 0.55, 0, 0.6}, {0.12, 0.3, 784, 784, 0.6, 0, 0.6}});
  });
  // The first number of each entry is its start. The first three notes begin 0.1 apart, and the
  // last two share the start 0.3 and sound together as the held chime.
  add("levelup.wav", [](Context& c) {  // an arpeggio up to a held chime
    return writeSound(c, "levelup.wav",
                      {{0, 0.12, 523, 523, 0.35, 0, 0.7},
                       {0.1, 0.12, 659, 659, 0.35, 0, 0.7},
                       {0.2, 0.12, 784, 784, 0.35, 0, 0.7},
                       {0.3, 0.5, 1047, 1047, 0.4, 0, 0.9},
                       {0.3, 0.5, 1319, 1319, 0.2, 0, 0.5}});
  });
  add("lose.wav", [](Context& c) {  // a sagging two-note fall
    return writeSound(c, "lose.wav",
                      {{0, 0.28, 392, 370, 0.4, 0, 0.3}, {0.26, 0.55, 330, 247, 0.42, 0, 0.3}});
  });
  add("ready.wav", [](Context& c) {  // a bright upward blip
    return writeSound(c, "ready.wav", {{0, 0.16, 660, 990, 0.55, 0, 0.6}});
  });
  add("user_in.wav", [](Context& c) {  // a door chime, rising
    return writeSound(c, "user_in.wav",
                      {{0, 0.14, 587, 587, 0.5, 0, 0.8}, {0.12, 0.25, 880, 880, 0.5, 0, 0.8}});
  });
  add("user_out.wav", [](Context& c) {  // the same chime, falling
    return writeSound(c, "user_out.wav",
                      {{0, 0.14, 880, 880, 0.5, 0, 0.8}, {0.12, 0.25, 587, 587, 0.5, 0, 0.8}});
  });
  // Three single notes start 0.09 apart. The last three entries all start at 0.27 and form the
  // chord, with its top note the loudest.
  add("win.wav", [](Context& c) {  // a quick run up to a long bright chord
    return writeSound(c, "win.wav",
                      {{0, 0.1, 784, 784, 0.35, 0, 0.7},
                       {0.09, 0.1, 988, 988, 0.35, 0, 0.7},
                       {0.18, 0.1, 1175, 1175, 0.35, 0, 0.7},
                       {0.27, 0.6, 1568, 1568, 0.35, 0, 0.9},
                       {0.27, 0.6, 1175, 1175, 0.2, 0, 0.6},
                       {0.27, 0.6, 784, 784, 0.2, 0, 0.6}});
  });
  add("my_turn.wav", [](Context& c) {  // two soft knocks of a bell: your move
    return writeSound(c, "my_turn.wav",
                      {{0, 0.14, 1046, 1046, 0.45, 0, 0.9}, {0.16, 0.2, 1318, 1318, 0.45, 0, 0.9}});
  });
  return a;
}

}  // namespace assets
