// Text measurement in the browser: widths from the web font the label is drawn with, laid out
// as hinted glyphs are on the desktop (see CH.measure), the line height and line skip from the
// font file's own tables rounded up as FreeType rounds them. Labels so keep the sizes the
// layout was written for.
#include <algorithm>
#include <string>

#include "engine/log.h"
#include "engine/ui/font.h"
#include "engine/web/web_api.h"
#include "engine/web/web_font.h"

struct _TTF_Font {
  std::string family;
  float ascent = 0;
  float height = 0;
  float skip = 0;
};

namespace engine {

std::string webFontFamily(const std::string& fontFile) {
  std::string name = fontFile.substr(fontFile.rfind('/') + 1);
  return name.substr(0, name.rfind('.'));
}

FontService& FontService::getInstance() {
  static FontService service;
  return service;
}

FontService::~FontService() { clear(); }

void FontService::clear() {
  for (auto& [key, f] : fonts_) delete f;
  fonts_.clear();
  reported_.clear();
}

bool FontService::ensureInit() { return true; }

TTF_Font* FontService::font(const std::string& fontName, int size) {
  std::string file = fontFileFor(fontName);
  size = std::clamp(size, 1, 1000);
  auto key = std::make_pair(file, size);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  std::string family = webFontFamily(file);
  TTF_Font* f = nullptr;
  if (chw_font_known(family.c_str())) {
    f = new TTF_Font;
    f->family = family;
    chw_font_metrics(family.c_str(), size, &f->ascent, &f->height, &f->skip);
  } else if (reported_.insert(file).second) {
    log("FontService: font '%s' is not one of the page's fonts", file.c_str());
  }
  fonts_[key] = f;
  return f;
}

Size FontService::measureLine(const std::string& fontName, int size, const std::string& utf8) {
  TTF_Font* f = font(fontName, size);
  if (!f) return Size::ZERO;
  if (utf8.empty()) return Size(0, f->height);
  std::string clean = utf8Sanitize(utf8);
  double w = chw_measure(f->family.c_str(), std::clamp(size, 1, 1000), clean.c_str());
  return Size(static_cast<float>(w), f->height);
}

float FontService::lineSkip(const std::string& fontName, int size) {
  TTF_Font* f = font(fontName, size);
  return f ? f->skip : 0;
}

float FontService::lineHeight(const std::string& fontName, int size) {
  TTF_Font* f = font(fontName, size);
  return f ? f->height : 0;
}

}  // namespace engine
