// Sprite frames: named rectangles of a texture, loaded from .plist sprite sheets.
//
// A sheet's frame entry gives the rectangle in the atlas, whether it is stored rotated, the
// offset of the trimmed picture from the centre of the untrimmed one and the untrimmed size.
// Formats 0 to 3 of the sheet writers are read (the keys differ, the meaning does not).
#pragma once

#include <map>
#include <set>
#include <string>

#include "engine/ref.h"
#include "engine/types.h"
#include "engine/ui/texture.h"

namespace engine {

class SpriteFrame : public Ref {
 public:
  // A frame covering the whole texture.
  static SpriteFrame* create(const std::string& textureName);
  static SpriteFrame* create(const std::string& textureName, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect);
  static SpriteFrame* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated,
                                        const Vec2& offset, const Size& originalSize);

  Texture2D* getTexture() const { return texture_.get(); }
  // In texture pixels; for a rotated frame the stored rectangle is this one turned 90°.
  const Rect& getRect() const { return rect_; }
  bool isRotated() const { return rotated_; }
  const Vec2& getOffset() const { return offset_; }
  // The untrimmed size: what a sprite showing this frame measures.
  const Size& getOriginalSize() const { return originalSize_; }

 private:
  SpriteFrame() = default;
  RefPtr<Texture2D> texture_;
  Rect rect_;
  bool rotated_ = false;
  Vec2 offset_;
  Size originalSize_;
};

class SpriteFrameCache {
 public:
  static SpriteFrameCache& getInstance();

  // Loads every frame of a sheet; its texture is the sheet's textureFileName (next to the
  // sheet) or, failing that, the .png of the same name. Loading a sheet twice does nothing.
  // A missing or malformed sheet is logged once.
  void addSpriteFramesWithFile(const std::string& plist);
  bool isSpriteFramesWithFileLoaded(const std::string& plist) const;
  // Forgets the frames the sheet defined (a frame redefined by a later sheet stays).
  void removeSpriteFramesFromFile(const std::string& plist);
  void addSpriteFrame(SpriteFrame* frame, const std::string& name);
  void removeSpriteFrameByName(const std::string& name);
  void removeSpriteFrames();

  // Null, logged once per name, when no loaded sheet defines it.
  SpriteFrame* getSpriteFrameByName(const std::string& name);
  std::size_t size() const { return frames_.size(); }

 private:
  SpriteFrameCache() = default;
  struct Entry {
    RefPtr<SpriteFrame> frame;
    std::string sheet;  // which sheet defined it; empty for frames added by hand
  };
  std::map<std::string, Entry> frames_;
  std::map<std::string, std::set<std::string>> sheets_;  // sheet -> frame names
  std::set<std::string> reported_;
};

}  // namespace engine
