/*
 * Turns a string, a font and an optional box into placed lines and a texture the renderer can
 * draw. Changes to text, font, box, alignment or outline end in relayout(), which measures through
 * the shared FontService and replaces the layout, the texture and the content size together.
 * draw() only works out a colour and passes the texture on, so recolouring text without an outline
 * needs no new layout. With empty text or no usable font there is no texture, and nothing is
 * drawn.
 */
#include "engine/ui/label.h"

#include <algorithm>
#include <cmath>

#include "engine/renderer.h"
#include "engine/ui/font.h"

namespace engine {

namespace {

// Rounds to the whole size the font service takes: 12.5 gives 13, and 0.3 rounds to 0 and is
// raised to 1. NaN and infinity are caught first because lround has no defined result for them.
int pixelSize(float size) {
  if (!std::isfinite(size)) return 1;
  return std::clamp(static_cast<int>(std::lround(size)), 1, 1000);
}

}  // namespace

Label* Label::make(const std::string& text, const std::string& font, float size,
                   const Size& dimensions, TextHAlignment h, TextVAlignment v) {
  auto* label = new Label();
  // Fields first and one layout at the end: measuring is the costly part.
  label->text_ = text;
  label->font_ = font;
  label->fontSize_ = size;
  // Zero means unconstrained on that axis, so negative, NaN and infinite values are turned into it
  // here; relayout() relies on this.
  label->dimensions_ =
      Size(std::isfinite(dimensions.width) && dimensions.width > 0 ? dimensions.width : 0,
           std::isfinite(dimensions.height) && dimensions.height > 0 ? dimensions.height : 0);
  label->hAlignment_ = h;
  label->vAlignment_ = v;
  label->init();
  label->autorelease();
  return label;
}

Label* Label::create() {
  auto* label = new Label();
  label->init();
  label->autorelease();
  return label;
}

Label* Label::createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                            const Size& dimensions, TextHAlignment h, TextVAlignment v) {
  return make(text, fontFile, fontSize, dimensions, h, v);
}

Label* Label::createWithSystemFont(const std::string& text, const std::string& font, float fontSize,
                                   const Size& dimensions, TextHAlignment h, TextVAlignment v) {
  return make(text, font, fontSize, dimensions, h, v);
}

bool Label::init() {
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setCascadeOpacityEnabled(true);
  relayout();
  return true;
}

void Label::setString(const std::string& text) {
  // Without a texture the same string is laid out again, so a label whose font was unavailable can
  // recover.
  if (text == text_ && texture_) return;
  text_ = text;
  relayout();
}

int Label::getStringLength() const { return static_cast<int>(utf8Length(text_)); }

void Label::setFontName(const std::string& font) {
  font_ = font;
  relayout();
}

void Label::setFontSize(float size) {
  fontSize_ = size;
  relayout();
}

bool Label::hasFont() const {
  return FontService::getInstance().isAvailable(font_, pixelSize(fontSize_));
}

void Label::setDimensions(float width, float height) {
  auto clean = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.f; };
  dimensions_ = Size(clean(width), clean(height));
  relayout();
}

void Label::setAlignment(TextHAlignment h, TextVAlignment v) {
  hAlignment_ = h;
  vAlignment_ = v;
  relayout();
}

void Label::setTextColor(const Color4B& color) {
  // Without an outline draw() applies the colour, so storing it is enough.
  const bool changed = color.r != textColor_.r || color.g != textColor_.g ||
                       color.b != textColor_.b || color.a != textColor_.a;
  textColor_ = color;
  // An outlined text has its colour in its picture.
  if (changed && outlineSize_ > 0) relayout();
}

void Label::enableOutline(const Color4B& color, int size) {
  outlineColor_ = color;
  // A negative size counts as no outline.
  outlineSize_ = std::max(0, size);
  relayout();
}

void Label::disableEffect() {
  outlineSize_ = 0;
  relayout();
}

// Builds a new layout instead of editing the old one, which the previous texture was given. A
// reference from getLayout() must not be kept across this call.
void Label::relayout() {
  FontService& fonts = FontService::getInstance();
  const int size = pixelSize(fontSize_);
  auto layout = std::make_shared<TextLayout>();
  layout->fontFile = FontService::fontFileFor(font_);
  layout->fontSize = size;
  layout->outlineColor = outlineColor_;
  layout->outlineSize = outlineSize_;
  // Opaque on purpose: draw() applies the text colour's alpha, which would otherwise count twice.
  layout->fillColor = Color4B(textColor_.r, textColor_.g, textColor_.b, 255);

  if (!fonts.font(font_, size)) {
    // Reported once by the font service; the label stays an empty node.
    layout_ = layout;
    texture_.reset();
    setContentSize(Size::ZERO);
    return;
  }
  auto lines = fonts.breakLines(font_, size, text_, dimensions_.width);
  const float lineHeight = fonts.lineHeight(font_, size);
  const float skip = fonts.lineSkip(font_, size);
  float textWidth = 0;
  std::vector<float> widths;
  for (const auto& line : lines) {
    widths.push_back(fonts.measureLine(font_, size, line).width);
    textWidth = std::max(textWidth, widths.back());
  }
  // breakLines() returns at least one line even for empty text, so the subtraction cannot wrap.
  // With a line height of 14 and a skip of 16, three lines take 14 + 2 * 16 = 46.
  const float textHeight = lineHeight + skip * static_cast<float>(lines.size() - 1);
  Size box(dimensions_.width > 0 ? dimensions_.width : textWidth,
           dimensions_.height > 0 ? dimensions_.height : textHeight);

  // Offsets run down from the box's top. Text taller than the box gets a negative one: 46 in a box
  // of 40 starts at -3 when centred and at -6 at the bottom.
  float top = 0;
  if (dimensions_.height > 0) {
    if (vAlignment_ == TextVAlignment::CENTER)
      top = (box.height - textHeight) / 2;
    else if (vAlignment_ == TextVAlignment::BOTTOM)
      top = box.height - textHeight;
  }
  // Each line is aligned on its own. In a box 100 wide, a line of 60 starts at 20 when centred and
  // at 40 on the right. With no width set the box is as wide as the longest line, so shorter ones
  // align against that.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float x = 0;
    if (hAlignment_ == TextHAlignment::CENTER)
      x = (box.width - widths[i]) / 2;
    else if (hAlignment_ == TextHAlignment::RIGHT)
      x = box.width - widths[i];
    layout->lines.push_back(
        {lines[i], Rect(x, top + skip * static_cast<float>(i), widths[i], lineHeight)});
  }
  layout_ = layout;
  // Empty text drops the texture, but the content size set below still has one line's height.
  if (text_.empty()) {
    texture_.reset();
  } else {
    // Rounded up so that a fractional box is not cut: 100.5 becomes 101.
    int w = static_cast<int>(std::ceil(box.width)), h = static_cast<int>(std::ceil(box.height));
    // A new object each time, because a renderer may keep its uploaded picture on the texture and
    // would go on showing the old text.
    texture_ = RefPtr<Texture2D>(new Texture2D("<label>", "", w, h));
    texture_->release();  // the RefPtr holds the only reference
    texture_->setTextLayout(layout_);
  }
  setContentSize(box);
}

void Label::draw(Renderer& renderer, const AffineTransform& transform) {
  if (!texture_) return;
  Color3B tint = getDisplayedColor();
  // An outlined text carries its colours in its picture: tinting it by the text's colour
  // would darken the ring as well.
  const Color3B fill =
      outlineSize_ > 0 ? Color3B(255, 255, 255) : Color3B(textColor_.r, textColor_.g, textColor_.b);
  // Multiplied before dividing, as integers: 200 under a tint of 128 gives 25600 / 255 = 100, and
  // a tint of 255 leaves the channel unchanged.
  Color4B c(static_cast<uint8_t>(fill.r * tint.r / 255),
            static_cast<uint8_t>(fill.g * tint.g / 255),
            static_cast<uint8_t>(fill.b * tint.b / 255),
            static_cast<uint8_t>(textColor_.a * getDisplayedOpacity() / 255));
  if (c.a == 0) return;  // nothing to see (a touch area's caption)
  const Size& s = getContentSize();
  renderer.drawTexture(*texture_, Rect(0, 0, s.width, s.height), transform, s, c, false, false);
}

}  // namespace engine
