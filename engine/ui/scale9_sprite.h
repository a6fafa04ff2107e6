// A nine-slice picture: the corners keep their size, the edges stretch along one axis and the
// centre along both, so a small picture frames a box of any size.
//
// Cap insets are a rectangle inside the source rectangle (pixels, y down, relative to its top
// left) that marks the stretching centre: x is the left cap's width, y the top cap's height.
// A zero rectangle means the middle third on each axis. If the box is smaller than the two caps
// together, the caps shrink in proportion.
#pragma once

#include <string>

#include "engine/node.h"
#include "engine/ui/sprite_frame.h"

namespace engine {

class Scale9Sprite : public Node {
 public:
  static Scale9Sprite* create();
  static Scale9Sprite* create(const std::string& file);
  static Scale9Sprite* create(const std::string& file, const Rect& rect);
  static Scale9Sprite* create(const std::string& file, const Rect& rect, const Rect& capInsets);
  static Scale9Sprite* create(const Rect& capInsets, const std::string& file);
  static Scale9Sprite* createWithSpriteFrame(SpriteFrame* frame,
                                             const Rect& capInsets = Rect::ZERO);
  static Scale9Sprite* createWithSpriteFrameName(const std::string& name,
                                                 const Rect& capInsets = Rect::ZERO);

  bool init() override;
  bool initWithFrame(SpriteFrame* frame, const Rect& capInsets);

  // The box size; the same as the content size.
  void setPreferredSize(const Size& size) { setContentSize(size); }
  Size getPreferredSize() const { return getContentSize(); }
  // The source rectangle's size.
  Size getOriginalSize() const { return frameRect_.size; }

  void setCapInsets(const Rect& insets) { capInsets_ = insets; }
  const Rect& getCapInsets() const { return capInsets_; }
  void setInsetLeft(float v);
  void setInsetTop(float v);
  void setInsetRight(float v);
  void setInsetBottom(float v);

  void setSpriteFrame(SpriteFrame* frame, const Rect& capInsets = Rect::ZERO);
  Texture2D* getTexture() const { return texture_.get(); }

  // The nine pieces for the current size: source rectangles (texture pixels) and where each
  // lands in the node (y up). Pieces of zero area are left out.
  struct Piece {
    Rect source;
    Rect dest;
  };
  std::vector<Piece> pieces() const;

  void draw(Renderer& renderer, const AffineTransform& transform) override;

 private:
  // Left, top, right, bottom cap sizes within the source rectangle.
  void caps(float& l, float& t, float& r, float& b) const;

  RefPtr<Texture2D> texture_;
  Rect frameRect_;
  Rect capInsets_;
};

}  // namespace engine
