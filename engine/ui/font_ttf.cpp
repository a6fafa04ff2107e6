// The desktop's text measurement: the TrueType files through SDL2_ttf.
#include <SDL_ttf.h>

#include <algorithm>

#include "engine/log.h"
#include "engine/ui/font.h"
#include "engine/ui/texture.h"

namespace engine {

// Built on the first call; its destructor runs at program exit.
FontService& FontService::getInstance() {
  static FontService service;
  return service;
}

// Fonts are closed before TTF_Quit, since SDL2_ttf must still be running when a font is closed.
FontService::~FontService() {
  clear();
  if (initialised_) TTF_Quit();
}

// Invalidates every pointer font() has handed out. Remembered failures go too, so a missing file
// is looked up and logged again at its next use.
void FontService::clear() {
  for (auto& [key, f] : fonts_)
    if (f) TTF_CloseFont(f);
  fonts_.clear();
  reported_.clear();
}

// A failed start is remembered for the life of the service; clear() does not reset it.
bool FontService::ensureInit() {
  if (initialised_) return true;
  if (initFailed_) return false;
  if (TTF_Init() != 0) {
    initFailed_ = true;
    log("FontService: TTF_Init failed: %s", TTF_GetError());
    return false;
  }
  initialised_ = true;
  return true;
}

TTF_Font* FontService::font(const std::string& fontName, int size) {
  std::string file = fontFileFor(fontName);
  // Clamped before the key is made, so sizes 0 and 1 share one entry. The key holds the resolved
  // file, so "Arial" and "" share one too.
  size = std::clamp(size, 1, 1000);
  auto key = std::make_pair(file, size);
  auto it = fonts_.find(key);
  if (it != fonts_.end()) return it->second;
  if (!ensureInit()) return nullptr;
  std::string path = resolveDataFile(file);
  TTF_Font* f = nullptr;
  if (path.empty()) {
    // Keyed by file alone: a file missing at three sizes is logged once.
    if (reported_.insert(file).second)
      log("FontService: font '%s' not found in the data folder (CARDHALL_DATA)", file.c_str());
  } else {
    f = TTF_OpenFont(path.c_str(), size);
    if (!f && reported_.insert(file).second)
      log("FontService: cannot open font '%s': %s", path.c_str(), TTF_GetError());
  }
  fonts_[key] = f;  // a failure is remembered too, so it is tried and reported once
  return f;
}

Size FontService::measureLine(const std::string& fontName, int size, const std::string& utf8) {
  TTF_Font* f = font(fontName, size);
  if (!f) return Size::ZERO;
  // An empty line has no width but keeps its height.
  if (utf8.empty()) return Size(0, static_cast<float>(TTF_FontHeight(f)));
  int w = 0, h = 0;
  std::string clean = utf8Sanitize(utf8);
  if (TTF_SizeUTF8(f, clean.c_str(), &w, &h) != 0) return Size::ZERO;
  return Size(static_cast<float>(w), static_cast<float>(h));
}

float FontService::lineSkip(const std::string& fontName, int size) {
  TTF_Font* f = font(fontName, size);
  return f ? static_cast<float>(TTF_FontLineSkip(f)) : 0;
}

float FontService::lineHeight(const std::string& fontName, int size) {
  TTF_Font* f = font(fontName, size);
  return f ? static_cast<float>(TTF_FontHeight(f)) : 0;
}

}  // namespace engine
