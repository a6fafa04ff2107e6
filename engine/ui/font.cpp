#include "engine/ui/font.h"

#include <algorithm>

#include "engine/log.h"
#include "engine/ui/texture.h"
#include "protocol/utf8.h"

namespace engine {

namespace {

bool endsWith(const std::string& s, const char* suffix) {
  std::size_t n = std::char_traits<char>::length(suffix);
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) return false;
  return true;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not valid.
std::size_t sequenceLength(const std::string& s, std::size_t i) {
  return protocol::utf8::decode(s, i).length;
}

}  // namespace

std::vector<std::size_t> utf8Boundaries(const std::string& s) {
  std::vector<std::size_t> out;
  std::size_t i = 0;
  while (i < s.size()) {
    out.push_back(i);
    std::size_t n = sequenceLength(s, i);
    i += n ? n : 1;  // a stray byte counts as one character
  }
  out.push_back(s.size());
  return out;
}

std::size_t utf8Length(const std::string& s) { return utf8Boundaries(s).size() - 1; }

std::string utf8Prefix(const std::string& s, std::size_t n) {
  auto b = utf8Boundaries(s);
  return n + 1 >= b.size() ? s : s.substr(0, b[n]);
}

std::string utf8Sanitize(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = sequenceLength(s, i);
    if (n) {
      out.append(s, i, n);
      i += n;
    } else {
      out += "\xef\xbf\xbd";
      ++i;
    }
  }
  return out;
}

std::string FontService::fontFileFor(const std::string& fontName) {
  if (endsWith(fontName, ".ttf") || endsWith(fontName, ".otf") || endsWith(fontName, ".ttc"))
    return fontName;
  return kDefaultFont;
}

std::vector<std::string> FontService::breakLines(const std::string& fontName, int size,
                                                 const std::string& utf8, float maxWidth) {
  std::vector<std::string> lines;
  std::string text = utf8Sanitize(utf8);
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    std::string paragraph =
        text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!paragraph.empty() && paragraph.back() == '\r') paragraph.pop_back();
    if (maxWidth <= 0) {
      lines.push_back(paragraph);
    } else {
      // Each line takes the longest prefix that fits, found by bisection (width grows with
      // the prefix), then gives back the last word if it was cut. A glyph is at least about a
      // unit wide, so no line needs more than maxWidth + 1 characters: this bounds the work
      // for any length of text.
      auto b = utf8Boundaries(paragraph);
      const std::size_t chars = b.size() - 1;
      const std::size_t cap = static_cast<std::size_t>(std::min(maxWidth, 1e6f)) + 1;
      auto fits = [&](std::size_t from, std::size_t to) {
        return measureLine(fontName, size, paragraph.substr(b[from], b[to] - b[from])).width <=
               maxWidth;
      };
      std::size_t lineStart = 0;  // index into b
      const std::size_t before = lines.size();
      while (chars - lineStart > 0 && !fits(lineStart, chars)) {
        std::size_t lo = lineStart + 1, hi = std::min(chars, lineStart + cap);
        // Largest end in [lo, hi] that fits; a first character that is too wide alone still
        // gets its line.
        while (lo < hi) {
          std::size_t mid = lo + (hi - lo + 1) / 2;
          if (fits(lineStart, mid))
            lo = mid;
          else
            hi = mid - 1;
        }
        std::size_t end = lo;
        if (end >= chars) break;  // only the last character is left, and it is too wide
        if (paragraph[b[end]] == ' ') {
          lines.push_back(paragraph.substr(b[lineStart], b[end] - b[lineStart]));
          lineStart = end + 1;
          continue;
        }
        std::size_t space = end;
        while (space > lineStart && paragraph[b[space]] != ' ') --space;
        if (space > lineStart) {
          lines.push_back(paragraph.substr(b[lineStart], b[space] - b[lineStart]));
          lineStart = space + 1;
        } else {
          lines.push_back(paragraph.substr(b[lineStart], b[end] - b[lineStart]));
          lineStart = end;
        }
      }
      // The rest; nothing when a break at a trailing space used it all up.
      if (lineStart < chars || lines.size() == before)
        lines.push_back(paragraph.substr(b[lineStart]));
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

Size FontService::measure(const std::string& fontName, int size, const std::string& utf8,
                          float maxWidth) {
  if (!font(fontName, size)) return Size::ZERO;
  auto lines = breakLines(fontName, size, utf8, maxWidth);
  float w = 0;
  for (const auto& line : lines) w = std::max(w, measureLine(fontName, size, line).width);
  float h = lineHeight(fontName, size) + lineSkip(fontName, size) * (lines.size() - 1);
  return Size(w, h);
}

}  // namespace engine
