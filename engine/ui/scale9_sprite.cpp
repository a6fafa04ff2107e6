/*
 * Draws one texture region as up to nine stretched pieces. The factories go through make, which
 * falls back to an empty sprite. The cap insets are stored as given, and caps turns them into four
 * usable sizes whenever pieces or an inset setter asks; pieces then pairs source and destination
 * rectangles for the current content size, and draw sends them to the renderer. No derived sizes
 * are stored, so changes show at the next draw.
 */
#include "engine/ui/scale9_sprite.h"

#include <algorithm>

#include "engine/renderer.h"

namespace engine {

namespace {

Scale9Sprite* make(SpriteFrame* frame, const Rect& capInsets) {
  auto* s = new Scale9Sprite();
  if (!s->initWithFrame(frame, capInsets)) s->init();  // empty when the picture is missing
  s->autorelease();
  return s;
}

}  // namespace

Scale9Sprite* Scale9Sprite::create() { return make(nullptr, Rect::ZERO); }

Scale9Sprite* Scale9Sprite::create(const std::string& file) {
  return make(SpriteFrame::create(file), Rect::ZERO);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect) {
  return make(SpriteFrame::create(file, rect), Rect::ZERO);
}

Scale9Sprite* Scale9Sprite::create(const std::string& file, const Rect& rect,
                                   const Rect& capInsets) {
  return make(SpriteFrame::create(file, rect), capInsets);
}

Scale9Sprite* Scale9Sprite::create(const Rect& capInsets, const std::string& file) {
  return make(SpriteFrame::create(file), capInsets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
  return make(frame, capInsets);
}

Scale9Sprite* Scale9Sprite::createWithSpriteFrameName(const std::string& name,
                                                      const Rect& capInsets) {
  return make(SpriteFrameCache::getInstance().getSpriteFrameByName(name), capInsets);
}

bool Scale9Sprite::init() {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  texture_.reset();
  frameRect_ = Rect::ZERO;
  capInsets_ = Rect::ZERO;
  setContentSize(Size::ZERO);
  return true;
}

// The check comes before init, so a failed call leaves the sprite as it was.
bool Scale9Sprite::initWithFrame(SpriteFrame* frame, const Rect& capInsets) {
  if (!frame || !frame->getTexture()) return false;
  init();
  setSpriteFrame(frame, capInsets);
  return true;
}

// Resets the content size to the frame's, so a preferred size has to be set afterwards; a null
// frame changes nothing.
void Scale9Sprite::setSpriteFrame(SpriteFrame* frame, const Rect& capInsets) {
  if (!frame) return;
  texture_ = frame->getTexture();
  frameRect_ = frame->getRect();
  capInsets_ = capInsets;
  setContentSize(frameRect_.size);
}

void Scale9Sprite::caps(float& l, float& t, float& r, float& b) const {
  const Size& s = frameRect_.size;
  Rect c = capInsets_;
  // Insets without a width or height count as unset on both axes. A 30 by 30 source then gets 10
  // on every side, the right one from 30 - 10 - 10.
  if (c.size.width <= 0 || c.size.height <= 0 || c == Rect::ZERO) {
    c = Rect(s.width / 3, s.height / 3, s.width / 3, s.height / 3);
  }
  l = std::clamp(c.origin.x, 0.f, s.width);
  t = std::clamp(c.origin.y, 0.f, s.height);
  // Limited to what the left cap leaves, so l + r cannot exceed the source width.
  r = std::clamp(s.width - c.origin.x - c.size.width, 0.f, s.width - l);
  b = std::clamp(s.height - c.origin.y - c.size.height, 0.f, s.height - t);
}

// Starts from the effective caps, so the other three sides hold still even when they came from the
// default thirds. With a 30 by 30 source and no insets, 5 gives Rect(5, 10, 15, 10): the centre
// widens and the right cap stays 10.
void Scale9Sprite::setInsetLeft(float v) {
  float l, t, r, b;
  caps(l, t, r, b);
  capInsets_ = Rect(v, t, frameRect_.size.width - v - r, frameRect_.size.height - t - b);
}

void Scale9Sprite::setInsetTop(float v) {
  float l, t, r, b;
  caps(l, t, r, b);
  capInsets_ = Rect(l, v, frameRect_.size.width - l - r, frameRect_.size.height - v - b);
}

void Scale9Sprite::setInsetRight(float v) {
  float l, t, r, b;
  caps(l, t, r, b);
  capInsets_ = Rect(l, t, frameRect_.size.width - l - v, frameRect_.size.height - t - b);
}

void Scale9Sprite::setInsetBottom(float v) {
  float l, t, r, b;
  caps(l, t, r, b);
  capInsets_ = Rect(l, t, frameRect_.size.width - l - r, frameRect_.size.height - t - v);
}

std::vector<Scale9Sprite::Piece> Scale9Sprite::pieces() const {
  std::vector<Piece> out;
  if (!texture_) return out;
  float l, t, r, b;
  caps(l, t, r, b);
  const Size& box = getContentSize();
  const Size& src = frameRect_.size;
  // Caps shrink together when the box is narrower or lower than they are.
  float sx = l + r > box.width && l + r > 0 ? box.width / (l + r) : 1;
  float sy = t + b > box.height && t + b > 0 ? box.height / (t + b) : 1;
  float srcX[4] = {0, l, src.width - r, src.width};
  float srcY[4] = {0, t, src.height - b, src.height};  // from the top
  // With both side caps 10 and a box 10 wide, sx is 0.5 and the cuts fall at 0, 5, 5, 10: the
  // centre column has no width and is skipped below.
  float dstX[4] = {0, l * sx, box.width - r * sx, box.width};
  float dstY[4] = {box.height, box.height - t * sy, b * sy, 0};  // from the top, y up
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) {
      Rect s(frameRect_.origin.x + srcX[col], frameRect_.origin.y + srcY[row],
             srcX[col + 1] - srcX[col], srcY[row + 1] - srcY[row]);
      // dstY runs down from the top, so a row's lower edge, its origin with y up, is entry row +
      // 1. In a box 60 high with caps of 10, the top row starts at 50.
      Rect d(dstX[col], dstY[row + 1], dstX[col + 1] - dstX[col], dstY[row] - dstY[row + 1]);
      if (s.size.width <= 0 || s.size.height <= 0 || d.size.width <= 0 || d.size.height <= 0)
        continue;
      out.push_back({s, d});
    }
  }
  return out;
}

void Scale9Sprite::draw(Renderer& renderer, const AffineTransform& transform) {
  Color4B colour(getDisplayedColor(), getDisplayedOpacity());
  for (const Piece& p : pieces()) {
    renderer.drawTexture(*texture_, p.source,
                         transform * AffineTransform::translation(p.dest.origin.x, p.dest.origin.y),
                         p.dest.size, colour, isFlippedX(), isFlippedY());
  }
}

}  // namespace engine
