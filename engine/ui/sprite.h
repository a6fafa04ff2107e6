// A node that shows a picture: a whole file, a rectangle of it, or a sprite frame of a sheet.
//
// A sprite whose picture is missing is still a valid, empty sprite (size 0, draws nothing); the
// texture cache has logged the name. Its content size is the frame's untrimmed size, and the
// anchor is the centre.
#pragma once

#include <string>

#include "engine/node.h"
#include "engine/ui/sprite_frame.h"
#include "engine/ui/texture.h"

namespace engine {

class Sprite : public Node {
 public:
  static Sprite* create();
  static Sprite* create(const std::string& file);
  static Sprite* create(const std::string& file, const Rect& rect);
  static Sprite* createWithTexture(Texture2D* texture);
  static Sprite* createWithTexture(Texture2D* texture, const Rect& rect, bool rotated = false);
  static Sprite* createWithSpriteFrame(SpriteFrame* frame);
  static Sprite* createWithSpriteFrameName(const std::string& name);

  bool init() override;
  bool initWithFile(const std::string& file);
  bool initWithFile(const std::string& file, const Rect& rect);
  bool initWithTexture(Texture2D* texture);
  bool initWithTexture(Texture2D* texture, const Rect& rect, bool rotated);
  bool initWithSpriteFrame(SpriteFrame* frame);

  // A new texture shows whole, unless the sprite already shows a rectangle of its old one (then
  // the rectangle is kept, as a card-back sprite sharing a sheet expects). Null clears it.
  virtual void setTexture(Texture2D* texture);
  void setTexture(const std::string& file);
  Texture2D* getTexture() const { return texture_.get(); }

  // Shows that rectangle of the texture (pixels, y down from the top) and takes its size.
  virtual void setTextureRect(const Rect& rect);
  void setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize);
  const Rect& getTextureRect() const { return rect_; }
  bool isTextureRectRotated() const { return rectRotated_; }

  virtual void setSpriteFrame(SpriteFrame* frame);
  void setSpriteFrame(const std::string& name);
  // A new frame describing what is shown now.
  SpriteFrame* getSpriteFrame() const;
  bool isFrameDisplayed(SpriteFrame* frame) const;

  void draw(Renderer& renderer, const AffineTransform& transform) override;

 private:
  RefPtr<Texture2D> texture_;
  Rect rect_;
  Vec2 frameOffset_;  // of a trimmed frame: its centre from the untrimmed centre
  bool rectRotated_ = false;
  bool wholeTexture_ = true;  // shows the whole texture (not a sub-rectangle)
};

}  // namespace engine
