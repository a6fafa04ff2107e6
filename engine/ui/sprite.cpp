/*
 * Reduces each kind of picture source to a texture, a rectangle in it, a trim offset and a content
 * size, from which draw() makes a single drawTexture call. The static creators share makeSprite,
 * and the init methods that take a picture end in the three-argument setTextureRect, directly or
 * through setSpriteFrame. That method keeps the size, the rotation and the whole-texture flag in
 * step with the rectangle. The flag later decides whether a replacement texture is shown whole or
 * through the old rectangle.
 */
#include "engine/ui/sprite.h"

#include "engine/renderer.h"

namespace engine {

namespace {

// The initialiser reports failure by returning false, for instance for a null texture or an
// unknown frame name.
template <class F>
Sprite* makeSprite(F&& initialise) {
  auto* s = new Sprite();
  // A failed picture still yields an empty sprite: screens keep working, the log names it.
  if (!initialise(s)) s->init();
  s->autorelease();
  return s;
}

}  // namespace

Sprite* Sprite::create() {
  return makeSprite([](Sprite* s) { return s->init(); });
}

Sprite* Sprite::create(const std::string& file) {
  return makeSprite([&](Sprite* s) { return s->initWithFile(file); });
}

Sprite* Sprite::create(const std::string& file, const Rect& rect) {
  return makeSprite([&](Sprite* s) { return s->initWithFile(file, rect); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture) {
  return makeSprite([&](Sprite* s) { return s->initWithTexture(texture); });
}

Sprite* Sprite::createWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  return makeSprite([&](Sprite* s) { return s->initWithTexture(texture, rect, rotated); });
}

Sprite* Sprite::createWithSpriteFrame(SpriteFrame* frame) {
  return makeSprite([&](Sprite* s) { return s->initWithSpriteFrame(frame); });
}

Sprite* Sprite::createWithSpriteFrameName(const std::string& name) {
  return makeSprite([&](Sprite* s) {
    return s->initWithSpriteFrame(SpriteFrameCache::getInstance().getSpriteFrameByName(name));
  });
}

bool Sprite::init() {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  texture_.reset();
  rect_ = Rect::ZERO;
  rectRotated_ = false;
  wholeTexture_ = true;
  setContentSize(Size::ZERO);
  return true;
}

bool Sprite::initWithFile(const std::string& file) {
  return initWithTexture(TextureCache::getInstance().addImage(file));
}

bool Sprite::initWithFile(const std::string& file, const Rect& rect) {
  Texture2D* t = TextureCache::getInstance().addImage(file);
  return t && initWithTexture(t, rect, false);
}

bool Sprite::initWithTexture(Texture2D* texture) {
  if (!texture) return false;
  Size s = texture->getContentSize();
  return initWithTexture(texture, Rect(0, 0, s.width, s.height), false);
}

bool Sprite::initWithTexture(Texture2D* texture, const Rect& rect, bool rotated) {
  if (!texture) return false;
  // init() has to come first: it drops the old texture and zeroes the size, so calling it later
  // would wipe the new picture.
  init();
  texture_ = texture;
  Size s = texture->getContentSize();
  wholeTexture_ = rect == Rect(0, 0, s.width, s.height) && !rotated;
  setTextureRect(rect, rotated, rect.size);
  return true;
}

bool Sprite::initWithSpriteFrame(SpriteFrame* frame) {
  if (!frame || !frame->getTexture()) return false;
  init();
  setSpriteFrame(frame);
  return true;
}

void Sprite::setTexture(Texture2D* texture) {
  if (texture == texture_.get()) return;
  texture_ = texture;
  if (!texture) {
    // texture_ is already null here, so setTextureRect leaves the flag alone and it is set by
    // hand; the next texture then shows whole.
    setTextureRect(Rect::ZERO);
    wholeTexture_ = true;
    return;
  }
  // A sprite showing all of a 64 by 64 picture grows to 128 by 128 when given a texture of that
  // size; one showing a sub-rectangle keeps its rectangle, offset and content size.
  if (wholeTexture_) {
    Size s = texture->getContentSize();
    setTextureRect(Rect(0, 0, s.width, s.height));
  }
}

void Sprite::setTexture(const std::string& file) {
  setTexture(TextureCache::getInstance().addImage(file));
}

void Sprite::setTextureRect(const Rect& rect) { setTextureRect(rect, false, rect.size); }

void Sprite::setTextureRect(const Rect& rect, bool rotated, const Size& untrimmedSize) {
  rect_ = rect;
  frameOffset_ = Vec2::ZERO;
  rectRotated_ = rotated;
  if (texture_) {
    Size s = texture_->getContentSize();
    wholeTexture_ = rect == Rect(0, 0, s.width, s.height) && !rotated;
  }
  setContentSize(untrimmedSize);
}

// A null frame, such as an unknown name gives, leaves the current picture in place, whereas
// setTexture(nullptr) clears it.
void Sprite::setSpriteFrame(SpriteFrame* frame) {
  if (!frame) return;
  texture_ = frame->getTexture();
  setTextureRect(frame->getRect(), frame->isRotated(), frame->getOriginalSize());
  // Must follow setTextureRect, which zeroes the offset.
  frameOffset_ = frame->getOffset();
}

void Sprite::setSpriteFrame(const std::string& name) {
  setSpriteFrame(SpriteFrameCache::getInstance().getSpriteFrameByName(name));
}

// Returns null for a sprite without a texture, since a frame cannot be made without one.
SpriteFrame* Sprite::getSpriteFrame() const {
  return SpriteFrame::createWithTexture(texture_.get(), rect_, rectRotated_, frameOffset_,
                                        getContentSize());
}

// Compares the texture by pointer and the rectangle by value, so a different frame object for the
// same region also counts as displayed.
bool Sprite::isFrameDisplayed(SpriteFrame* frame) const {
  return frame && frame->getTexture() == texture_.get() && frame->getRect() == rect_;
}

void Sprite::draw(Renderer& renderer, const AffineTransform& transform) {
  if (!texture_ || getContentSize().width <= 0 || getContentSize().height <= 0) return;
  const Size& box = getContentSize();
  Color4B colour(getDisplayedColor(), getDisplayedOpacity());
  if (rect_.size == box) {
    renderer.drawTexture(*texture_, rect_, transform, box, colour, isFlippedX(), isFlippedY());
    return;
  }
  // A trimmed frame: its pixels sit inside the untrimmed box, moved by the frame's offset.
  Vec2 at((box.width - rect_.size.width) / 2 + frameOffset_.x,
          (box.height - rect_.size.height) / 2 + frameOffset_.y);
  // For a 100 by 80 box, a 60 by 40 rectangle and an offset of (5, -10), the corner is at (25,
  // 10). A flip mirrors the place in the box as well as the pixels: x becomes 100 - 25 - 60 = 15,
  // so the margins of 25 and 15 change sides.
  if (isFlippedX()) at.x = box.width - at.x - rect_.size.width;
  if (isFlippedY()) at.y = box.height - at.y - rect_.size.height;
  renderer.drawTexture(*texture_, rect_, transform * AffineTransform::translation(at.x, at.y),
                       rect_.size, colour, isFlippedX(), isFlippedY());
}

}  // namespace engine
