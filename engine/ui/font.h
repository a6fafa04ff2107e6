// Text measurement with the real TrueType files through SDL2_ttf, so label sizes headless are
// the sizes on screen. Font objects are cached by (file, size); one size unit is one design
// unit. A system font name ("Arial", "", anything without a font file extension) maps to the
// bundled default face "fonts/NanumGothic.ttf". A missing font file is logged once by name and
// measures everything as 0 × 0.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/types.h"

typedef struct _TTF_Font TTF_Font;

namespace engine {

class FontService {
 public:
  static FontService& getInstance();
  ~FontService();
  FontService(const FontService&) = delete;
  FontService& operator=(const FontService&) = delete;

  static constexpr const char* kDefaultFont = "fonts/NanumGothic.ttf";
  // The font file a label's font name stands for.
  static std::string fontFileFor(const std::string& fontName);

  // Null when the file is missing or unreadable (logged once).
  TTF_Font* font(const std::string& fontName, int size);
  bool isAvailable(const std::string& fontName, int size) {
    return font(fontName, size) != nullptr;
  }

  // Width and height of one line of text (no line breaks inside).
  Size measureLine(const std::string& fontName, int size, const std::string& utf8);
  // Distance from one baseline to the next, and the height of one line's box.
  float lineSkip(const std::string& fontName, int size);
  float lineHeight(const std::string& fontName, int size);

  // Splits at '\n', then breaks each line so that it fits maxWidth (0: no limit): at spaces
  // where possible, else between characters (Korean text often has no spaces). A character
  // wider than the box alone still gets a line of its own.
  std::vector<std::string> breakLines(const std::string& fontName, int size,
                                      const std::string& utf8, float maxWidth);
  // The size of the text as laid out by breakLines.
  Size measure(const std::string& fontName, int size, const std::string& utf8, float maxWidth);

  // Closes every font; the next use opens them again.
  void clear();

 private:
  FontService() = default;
  bool ensureInit();

  bool initialised_ = false;
  bool initFailed_ = false;
  std::map<std::pair<std::string, int>, TTF_Font*> fonts_;
  std::set<std::string> reported_;
};

// Helpers for UTF-8 text, counted in code points.
std::size_t utf8Length(const std::string& s);
// The first n code points.
std::string utf8Prefix(const std::string& s, std::size_t n);
// Byte offsets where each code point starts, plus s.size() at the end.
std::vector<std::size_t> utf8Boundaries(const std::string& s);
// Replaces invalid sequences by U+FFFD so that the text can be measured and shown.
std::string utf8Sanitize(const std::string& s);

}  // namespace engine
