// A small software canvas for the asset generator: anti-aliased shapes and TrueType text
// on an SDL surface. Everything is computed from integers and doubles only, so the same
// inputs give the same pixels on every machine.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>

namespace assets {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

constexpr Color rgb(int r, int g, int b, int a = 255) {
  return Color{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
               static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)};
}

Color mix(Color a, Color b, double t);
Color darker(Color c, double f);
Color lighter(Color c, double f);

// Fonts opened once per (file, size); closed with the registry.
class Fonts {
 public:
  explicit Fonts(std::string defaultFile) : default_(std::move(defaultFile)) {}
  ~Fonts();
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  TTF_Font* get(int size) { return get(default_, size); }
  TTF_Font* get(const std::string& file, int size);

 private:
  std::string default_;
  std::map<std::pair<std::string, int>, TTF_Font*> open_;
};

class Canvas {
 public:
  Canvas(int w, int h);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  int width() const { return w_; }
  int height() const { return h_; }
  SDL_Surface* surface() { return s_; }

  void clear(Color c);
  // Fills the pixels whose sample points lie inside; 4x4 samples per pixel within the box.
  void shape(double x0, double y0, double x1, double y1,
             const std::function<bool(double, double)>& inside, Color c);
  void rect(double x, double y, double w, double h, Color c);
  void roundRect(double x, double y, double w, double h, double r, Color c);
  void circle(double cx, double cy, double r, Color c);
  void ring(double cx, double cy, double r, double width, Color c);
  void polygon(const double* xy, int points, Color c);
  void verticalGradient(Color top, Color bottom);
  // A raised panel: rounded body, a lighter upper half, a dark border.
  void panel(double x, double y, double w, double h, double r, Color body, Color border,
             double borderWidth);
  void star(double cx, double cy, double outer, double inner, int points, double turn, Color c);
  // Suit 0 spade, 1 diamond, 2 heart, 3 club, drawn to fit a square of side s at (x, y).
  void suit(int suit, double x, double y, double s, Color c);

  // Text centred on (cx, cy); returns false if the font cannot render it.
  bool text(TTF_Font* font, const std::string& utf8, double cx, double cy, Color c);
  // Same, with a one-pixel-wide ring of outline colour drawn first.
  bool outlinedText(TTF_Font* font, const std::string& utf8, double cx, double cy, Color c,
                    Color outline, int outlineWidth);
  // Text whose top-left corner is at (x, y).
  bool textAt(TTF_Font* font, const std::string& utf8, int x, int y, Color c);

  // One pixel blended over what is there; for textures computed pixel by pixel.
  void pixel(int x, int y, Color c, double coverage = 1) { blend(x, y, c, coverage); }

  void blit(Canvas& src, int x, int y);

  bool savePng(const std::string& path);
  bool saveJpg(const std::string& path);

 private:
  void blend(int x, int y, Color c, double coverage);

  int w_, h_;
  SDL_Surface* s_;
};

// The largest font size up to maxSize at which the text fits maxWidth (at least 8).
int fitFontSize(Fonts& fonts, const std::string& utf8, int maxSize, int maxWidth);

}  // namespace assets
