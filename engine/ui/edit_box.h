// A single-line text field over a nine-slice background.
//
// A tap on the box starts editing and makes it the focused box; a tap elsewhere, or the return
// key, ends it. The platform's keyboard (SDL text input, or a test through the headless host)
// feeds the focused box with insertText / deleteBackward / sendReturn, or the static
// injectText / injectBackspace / injectReturn that find the focused box themselves.
//
// The maximum length counts characters (code points) of UTF-8 text: input that would pass it is
// cut to what fits, so with a limit of 10 the 11th Korean character is refused. Line breaks end
// the line: the text after them is dropped and the box returns.
//
// While the input method composes a character (Korean syllables are built key by key), the
// composition shows after the text without being part of it, and without counting against the
// maximum length. A caret blinks at the end of the text while the box is editing.
//
// Delegate calls, in order: editBoxEditingDidBegin; editBoxTextChanged(box, newText) before
// the new text is taken (so getText() still gives the previous text during the call); on the
// end, editBoxEditingDidEnd and then, when the return key ended it, editBoxReturn.
#pragma once

#include <string>

#include "engine/node.h"
#include "engine/ui/label.h"
#include "engine/ui/scale9_sprite.h"

namespace engine {

class EditBox;
class EventListenerTouchOneByOne;

class EditBoxDelegate {
 public:
  virtual ~EditBoxDelegate() = default;
  virtual void editBoxEditingDidBegin(EditBox* /*box*/) {}
  virtual void editBoxEditingDidEnd(EditBox* /*box*/) {}
  virtual void editBoxTextChanged(EditBox* /*box*/, const std::string& /*text*/) {}
  virtual void editBoxReturn(EditBox* /*box*/) {}
};

class EditBox : public Node {
 public:
  enum class InputMode { ANY, EMAIL_ADDRESS, NUMERIC, PHONE_NUMBER, URL, DECIMAL, SINGLE_LINE };
  enum class InputFlag {
    PASSWORD,
    SENSITIVE,
    INITIAL_CAPS_WORD,
    INITIAL_CAPS_SENTENCE,
    INITIAL_CAPS_ALL_CHARACTERS,
    LOWERCASE_ALL_CHARACTERS
  };
  enum class KeyboardReturnType { DEFAULT, DONE, SEND, SEARCH, GO, NEXT };

  // Text sits this far in from the box's left edge.
  static constexpr float kPadding = 8;

  static EditBox* create(const Size& size, Scale9Sprite* background,
                         Scale9Sprite* pressed = nullptr, Scale9Sprite* disabled = nullptr);
  static EditBox* create(const Size& size, const std::string& backgroundFile);
  EditBox();
  ~EditBox() override;
  bool initWithSizeAndBackground(const Size& size, Scale9Sprite* background);

  // Cut to the maximum length; tells no delegate (it is the program, not the player, typing).
  void setText(const std::string& text);
  const std::string& getText() const { return text_; }
  void setPlaceHolder(const std::string& text);
  const std::string& getPlaceHolder() const { return placeholder_; }

  void setFont(const std::string& name, int size);
  void setFontName(const std::string& name);
  void setFontSize(int size);
  void setFontColor(const Color3B& color) { setFontColor(Color4B(color, 255)); }
  void setFontColor(const Color4B& color);
  void setPlaceholderFont(const std::string& name, int size);
  void setPlaceholderFontName(const std::string& name);
  void setPlaceholderFontSize(int size);
  void setPlaceholderFontColor(const Color3B& color) {
    setPlaceholderFontColor(Color4B(color, 255));
  }
  void setPlaceholderFontColor(const Color4B& color);
  void setTextHorizontalAlignment(TextHAlignment alignment);

  // 0 or less: no limit.
  void setMaxLength(int length);
  int getMaxLength() const { return maxLength_; }
  void setInputMode(InputMode mode) { inputMode_ = mode; }
  InputMode getInputMode() const { return inputMode_; }
  void setInputFlag(InputFlag flag);
  InputFlag getInputFlag() const { return inputFlag_; }
  void setReturnType(KeyboardReturnType type) { returnType_ = type; }
  KeyboardReturnType getReturnType() const { return returnType_; }

  void setDelegate(EditBoxDelegate* delegate) { delegate_ = delegate; }
  EditBoxDelegate* getDelegate() const { return delegate_; }
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }

  void setContentSize(const Size& size) override;
  void setOpacity(uint8_t opacity) override;

  // ---- Editing -------------------------------------------------------------------------------
  void openKeyboard();   // starts editing and takes the focus
  void closeKeyboard();  // ends editing (no return)
  bool isEditing() const { return editing_; }
  // Returns how many characters were taken. Ignored unless editing.
  int insertText(const std::string& utf8);
  void deleteBackward();
  void sendReturn();
  static EditBox* getFocused() { return focused_; }
  // For the platform or a test: act on the focused box; false when no box is focused.
  static bool injectText(const std::string& utf8);
  static bool injectBackspace();
  static bool injectReturn();
  // What the input method is composing, shown but not yet typed; replaced by the next call and
  // cleared when text is typed or editing ends. Ignored unless editing.
  void setComposition(const std::string& utf8);
  const std::string& getComposition() const { return composition_; }
  static bool injectComposition(const std::string& utf8);
  // The blinking bar at the end of the text; hidden unless editing.
  Node* getCaret() const { return caret_; }

  // The labels showing the text and the placeholder (one is hidden).
  Label* getTextLabel() const { return textLabel_; }
  Label* getPlaceholderLabel() const { return placeholderLabel_; }
  Scale9Sprite* getBackground() const { return background_; }

  void onExit() override;

 private:
  void changeText(const std::string& next);
  void endEditing(bool byReturn);
  void refresh();
  void layoutChildren();
  void placeCaret();
  void showCaret(bool editing);

  static EditBox* focused_;

  std::string text_;
  std::string placeholder_;
  int maxLength_ = 0;
  InputMode inputMode_ = InputMode::SINGLE_LINE;
  InputFlag inputFlag_ = InputFlag::INITIAL_CAPS_ALL_CHARACTERS;
  KeyboardReturnType returnType_ = KeyboardReturnType::DEFAULT;
  EditBoxDelegate* delegate_ = nullptr;
  bool enabled_ = true;
  bool editing_ = false;
  Scale9Sprite* background_ = nullptr;  // children
  Label* textLabel_ = nullptr;
  Label* placeholderLabel_ = nullptr;
  Node* caret_ = nullptr;  // a child
  std::string composition_;
  EventListenerTouchOneByOne* listener_ = nullptr;  // retained
  bool pressedInside_ = false;
};

}  // namespace engine
