// A text label in a TrueType font (a font file) or a system font (any other name: the bundled
// default face). Its size is measured with the real font:
//   - no dimensions: the text's own size, one line per '\n';
//   - a width: lines break to fit it (at spaces, else between characters) and the content is
//     that wide; a height as well: the content is the whole box, and the text is placed in it
//     by the alignments. Text taller than the box overflows it (nothing is cut).
// The anchor is the centre. setTextColor sets the text's colour; setColor tints it further.
#pragma once

#include <memory>
#include <string>

#include "engine/node.h"
#include "engine/ui/texture.h"

namespace engine {

enum class TextHAlignment { LEFT, CENTER, RIGHT };
enum class TextVAlignment { TOP, CENTER, BOTTOM };

class Label : public Node {
 public:
  static Label* create();
  static Label* createWithTTF(const std::string& text, const std::string& fontFile, float fontSize,
                              const Size& dimensions = Size::ZERO,
                              TextHAlignment hAlignment = TextHAlignment::LEFT,
                              TextVAlignment vAlignment = TextVAlignment::TOP);
  static Label* createWithSystemFont(const std::string& text, const std::string& font,
                                     float fontSize, const Size& dimensions = Size::ZERO,
                                     TextHAlignment hAlignment = TextHAlignment::LEFT,
                                     TextVAlignment vAlignment = TextVAlignment::TOP);
  bool init() override;

  virtual void setString(const std::string& text);
  const std::string& getString() const { return text_; }
  // Code points, not bytes.
  int getStringLength() const;
  int getStringNumLines() const { return static_cast<int>(layout_->lines.size()); }

  // The font file or system font name, and the size in design units.
  void setFontName(const std::string& font);
  const std::string& getFontName() const { return font_; }
  void setSystemFontName(const std::string& font) { setFontName(font); }
  const std::string& getSystemFontName() const { return font_; }
  void setFontSize(float size);
  float getFontSize() const { return fontSize_; }
  void setSystemFontSize(float size) { setFontSize(size); }
  float getSystemFontSize() const { return fontSize_; }
  // False when the font file could not be opened (the label is then empty).
  bool hasFont() const;

  void setDimensions(float width, float height);
  Size getDimensions() const { return dimensions_; }
  void setWidth(float width) { setDimensions(width, dimensions_.height); }
  void setHeight(float height) { setDimensions(dimensions_.width, height); }
  float getWidth() const { return dimensions_.width; }
  float getHeight() const { return dimensions_.height; }

  void setAlignment(TextHAlignment h) { setAlignment(h, vAlignment_); }
  void setAlignment(TextHAlignment h, TextVAlignment v);
  void setHorizontalAlignment(TextHAlignment h) { setAlignment(h, vAlignment_); }
  void setVerticalAlignment(TextVAlignment v) { setAlignment(hAlignment_, v); }
  TextHAlignment getHorizontalAlignment() const { return hAlignment_; }
  TextVAlignment getVerticalAlignment() const { return vAlignment_; }

  void setTextColor(const Color4B& color);
  const Color4B& getTextColor() const { return textColor_; }
  void enableOutline(const Color4B& color, int size = 1);
  void disableEffect();

  // The laid-out lines, each placed in the content box (pixels, y down from the top left).
  const TextLayout& getLayout() const { return *layout_; }
  // The picture the renderer draws; carries the layout. Null for an empty text.
  Texture2D* getTextTexture() const { return texture_.get(); }

  void draw(Renderer& renderer, const AffineTransform& transform) override;

 private:
  static Label* make(const std::string& text, const std::string& font, float size,
                     const Size& dimensions, TextHAlignment h, TextVAlignment v);
  void relayout();

  std::string text_;
  std::string font_ = "Arial";
  float fontSize_ = 12;
  Size dimensions_;
  TextHAlignment hAlignment_ = TextHAlignment::LEFT;
  TextVAlignment vAlignment_ = TextVAlignment::TOP;
  Color4B textColor_ = Color4B::WHITE;
  Color4B outlineColor_;
  int outlineSize_ = 0;
  std::shared_ptr<TextLayout> layout_ = std::make_shared<TextLayout>();
  RefPtr<Texture2D> texture_;
};

}  // namespace engine
