// Pictures: a Texture2D is a picture file known by its name, path and pixel size; the cache
// opens each file once.
//
// The headless backend needs only the size, which is read from the file's header (PNG, JPEG;
// other formats through SDL2_image), so layouts use the real sizes of the real files. A window
// backend attaches its own pixel data to the texture with setBackendData.
//
// A missing or unreadable picture is logged once with its name; the cache then returns null
// for it and the widgets draw an empty node (size 0) instead.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/ref.h"
#include "engine/types.h"

namespace engine {

// What a text picture shows: lines of one font, each placed in the picture (pixels, y down
// from the top left). A window backend renders these; the headless one only needs the size.
struct TextLayout {
  struct Line {
    std::string text;
    Rect rect;
  };
  std::string fontFile;
  int fontSize = 0;
  std::vector<Line> lines;
  Color4B outlineColor;
  int outlineSize = 0;
  // With an outline the glyphs are drawn in this colour and the ring in its own, and the
  // picture is then only tinted and faded; without one the glyphs are white and take the
  // label's colour when drawn.
  Color4B fillColor = Color4B::WHITE;
};

class Texture2D : public Ref {
 public:
  Texture2D(std::string name, std::string path, int width, int height);
  ~Texture2D() override;

  // The name asked for ("05.png") and the file it was found at.
  const std::string& getName() const { return name_; }
  const std::string& getPath() const { return path_; }
  int getPixelsWide() const { return width_; }
  int getPixelsHigh() const { return height_; }
  // One pixel is one design unit.
  Size getContentSize() const {
    return Size(static_cast<float>(width_), static_cast<float>(height_));
  }

  // Backend pixel data (an SDL texture, say), freed with the deleter when the texture goes.
  void setBackendData(void* data, std::function<void(void*)> deleter);
  void* getBackendData() const { return backendData_; }

  // Set on the pictures labels make of their text; null for picture files.
  void setTextLayout(std::shared_ptr<const TextLayout> layout) { text_ = std::move(layout); }
  const TextLayout* getTextLayout() const { return text_.get(); }

 private:
  std::shared_ptr<const TextLayout> text_;
  std::string name_;
  std::string path_;
  int width_;
  int height_;
  void* backendData_ = nullptr;
  std::function<void(void*)> backendDeleter_;
};

class TextureCache {
 public:
  static TextureCache& getInstance();

  // The texture of a picture file, loaded on first use; null (logged once) when the file is
  // missing or not a picture.
  Texture2D* addImage(const std::string& name);
  // Only what is already loaded.
  Texture2D* getTextureForKey(const std::string& name) const;
  void removeTextureForKey(const std::string& name);
  // Also forgets which names were reported missing, so a later failure is logged again.
  void removeAllTextures();
  std::size_t size() const { return textures_.size(); }

 private:
  TextureCache() = default;
  std::map<std::string, RefPtr<Texture2D>> textures_;
  std::map<std::string, bool> reportedMissing_;
};

// Where a data file lives, by the engine's search path (the CARDHALL_DATA folder first); empty,
// without a log line, when it exists nowhere.
std::string resolveDataFile(const std::string& name);

// Reads the pixel size from a picture file's header (PNG, JPEG) or, failing that, by decoding
// it with SDL2_image. False when the file is not a readable picture.
bool readPictureSize(const std::string& path, int* width, int* height);

}  // namespace engine
