/*
 * Runs a one-line text field: taps decide the focus, typed text is cleaned and cut, and child
 * nodes show the result. Touch callbacks call openKeyboard and closeKeyboard, and the static
 * inject functions forward to focused_, the box being edited. Typing and deleting go through
 * changeText, which tells the delegate first, then stores and redraws. refresh picks the strings,
 * layoutChildren places the labels, and placeCaret runs last because it reads the text label's
 * final box.
 */
#include "engine/ui/edit_box.h"

#include <algorithm>

#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/layer.h"
#include "engine/touch.h"
#include "engine/ui/font.h"

namespace engine {

EditBox* EditBox::focused_ = nullptr;

namespace {

const char* kBullet = "\xe2\x80\xa2";
// The key under which the blink is scheduled; showCaret needs the same one to stop it.
const char* kCaretTimer = "caret";
constexpr float kCaretBlink = 0.5f;
constexpr float kCaretWidth = 2;

// Tests one whole UTF-8 character. Anything longer than one byte is outside ASCII, so the numeric
// and phone modes refuse it.
bool acceptedBy(EditBox::InputMode mode, const std::string& ch) {
  if (ch.size() != 1) {
    return mode == EditBox::InputMode::ANY || mode == EditBox::InputMode::SINGLE_LINE ||
           mode == EditBox::InputMode::EMAIL_ADDRESS || mode == EditBox::InputMode::URL;
  }
  char c = ch[0];
  // The cast matters where char is signed: a byte of 0x80 or more would compare as negative and
  // pass for a control character.
  if (static_cast<unsigned char>(c) < 0x20) return false;  // control characters never
  bool digit = c >= '0' && c <= '9';
  switch (mode) {
    case EditBox::InputMode::NUMERIC:
      return digit;
    case EditBox::InputMode::DECIMAL:
      return digit || c == '.' || c == '-';
    case EditBox::InputMode::PHONE_NUMBER:
      return digit || c == '+' || c == '-' || c == '*' || c == '#' || c == '(' || c == ')' ||
             c == ' ';
    default:
      return true;
  }
}

}  // namespace

EditBox* EditBox::create(const Size& size, Scale9Sprite* background, Scale9Sprite* /*pressed*/,
                         Scale9Sprite* /*disabled*/) {
  auto* box = new EditBox();
  box->initWithSizeAndBackground(size, background);
  box->autorelease();
  return box;
}

EditBox* EditBox::create(const Size& size, const std::string& backgroundFile) {
  return create(size, Scale9Sprite::create(backgroundFile));
}

EditBox::EditBox() = default;

// Clears the shared focus so that the inject functions can't reach a destroyed box, and gives back
// the reference taken on the listener.
EditBox::~EditBox() {
  if (focused_ == this) focused_ = nullptr;
  if (listener_) listener_->release();
}

bool EditBox::initWithSizeAndBackground(const Size& size, Scale9Sprite* background) {
  init();
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setCascadeOpacityEnabled(true);
  background_ = background ? background : Scale9Sprite::create();
  background_->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
  addChild(background_, 0);
  textLabel_ = Label::createWithSystemFont("", "Arial", 20);
  textLabel_->setAnchorPoint(Vec2::ANCHOR_MIDDLE_LEFT);
  addChild(textLabel_, 1);
  placeholderLabel_ = Label::createWithSystemFont("", "Arial", 20);
  placeholderLabel_->setAnchorPoint(Vec2::ANCHOR_MIDDLE_LEFT);
  placeholderLabel_->setTextColor(Color4B(166, 166, 166, 255));
  addChild(placeholderLabel_, 1);
  caret_ = LayerColor::create(Color4B::BLACK, kCaretWidth, 20);
  caret_->setVisible(false);
  addChild(caret_, 2);
  // Comes after the children are added, since the override lays them out and skips those that are
  // still null.
  setContentSize(size);

  if (!listener_) {
    listener_ = EventListenerTouchOneByOne::create();
    // listener_ is a raw pointer, so the box holds its own reference until the destructor.
    listener_->retain();
    listener_->setSwallowTouches(true);
    listener_->onTouchBegan = [this](Touch* touch, Event*) {
      pressedInside_ = false;
      bool shown = isVisible() && isRunning();
      // A hidden ancestor hides the box while its own visible flag stays true, so the whole parent
      // chain is checked.
      for (const Node* n = getParent(); n && shown; n = n->getParent()) shown = n->isVisible();
      const Size& s = getContentSize();
      // The touch is in world coordinates, so the box's local rectangle is mapped there before the
      // test.
      bool inside = shown && getNodeToWorldTransform()
                                 .apply(Rect(0, 0, s.width, s.height))
                                 .containsPoint(touch->getLocation());
      if (!inside || !enabled_) {
        if (editing_) closeKeyboard();  // a tap elsewhere puts the keyboard away
        return false;
      }
      pressedInside_ = true;
      return true;
    };
    // Editing starts on release, and only if the touch both began and ended inside; sliding off
    // the box cancels the tap.
    listener_->onTouchEnded = [this](Touch* touch, Event*) {
      const Size& s = getContentSize();
      bool inside = getNodeToWorldTransform()
                        .apply(Rect(0, 0, s.width, s.height))
                        .containsPoint(touch->getLocation());
      if (pressedInside_ && inside) openKeyboard();
      pressedInside_ = false;
    };
    listener_->onTouchCancelled = [this](Touch*, Event*) { pressedInside_ = false; };
    getEventDispatcher()->addEventListenerWithSceneGraphPriority(listener_, this);
  }
  refresh();
  return true;
}

void EditBox::setContentSize(const Size& size) {
  Node::setContentSize(size);
  layoutChildren();
}

void EditBox::setOpacity(uint8_t opacity) {
  Node::setOpacity(opacity);
  // The background carries the box's look; the labels follow through the cascade.
  if (background_) background_->setOpacity(opacity);
}

void EditBox::layoutChildren() {
  const Size& s = getContentSize();
  if (background_) {
    background_->setPreferredSize(s);
    background_->setPosition(0, 0);
  }
  // The anchor follows the alignment, so text grows away from its fixed side. In a box 200 wide, x
  // is 8 for left, 100 for centre and 192 for right.
  for (Label* l : {textLabel_, placeholderLabel_}) {
    if (!l) continue;
    float x = kPadding;
    if (l->getHorizontalAlignment() == TextHAlignment::CENTER) {
      l->setAnchorPoint(Vec2::ANCHOR_MIDDLE);
      x = s.width / 2;
    } else if (l->getHorizontalAlignment() == TextHAlignment::RIGHT) {
      l->setAnchorPoint(Vec2::ANCHOR_MIDDLE_RIGHT);
      x = s.width - kPadding;
    } else {
      l->setAnchorPoint(Vec2::ANCHOR_MIDDLE_LEFT);
    }
    l->setPosition(x, s.height / 2);
  }
  placeCaret();
}

// Puts the caret one unit past visible text. With no text it stands where the text would start or
// centre, as layoutChildren places it.
void EditBox::placeCaret() {
  if (!caret_ || !textLabel_) return;
  const Size& s = getContentSize();
  float h = textLabel_->getContentSize().height;
  float x = kPadding;
  if (textLabel_->isVisible()) {
    x = textLabel_->getBoundingBox().getMaxX() + 1;
  } else if (textLabel_->getHorizontalAlignment() == TextHAlignment::CENTER) {
    x = s.width / 2;
  } else if (textLabel_->getHorizontalAlignment() == TextHAlignment::RIGHT) {
    x = s.width - kPadding;
  }
  const Color4B& c = textLabel_->getTextColor();
  caret_->setColor(Color3B(c.r, c.g, c.b));
  caret_->setContentSize(Size(kCaretWidth, h));
  // Centres the caret vertically: a height of 24 in a box of 40 gives y = 8.
  caret_->setPosition(x, (s.height - h) / 2);
}

// The caret shows at once and then toggles at each interval, so the player sees it as soon as
// editing starts.
void EditBox::showCaret(bool editing) {
  if (!caret_) return;
  caret_->setVisible(editing);
  if (editing) {
    schedule([this](float) { caret_->setVisible(!caret_->isVisible()); }, kCaretBlink, kCaretTimer);
  } else {
    unschedule(kCaretTimer);
  }
}

// Rebuilds what the labels show from text_, composition_ and placeholder_. Before the labels exist
// it returns, so earlier setters just store their values. The placeholder shows only while text
// and composition are both empty.
void EditBox::refresh() {
  if (!textLabel_) return;
  std::string shown = text_;
  if (inputFlag_ == InputFlag::PASSWORD) {
    shown.clear();
    // One bullet per character, not per byte: two Korean syllables take six bytes but give two
    // bullets.
    for (std::size_t i = 0, n = utf8Length(text_); i < n; ++i) shown += kBullet;
  }
  shown += composition_;
  textLabel_->setString(shown);
  textLabel_->setVisible(!shown.empty());
  placeholderLabel_->setString(placeholder_);
  placeholderLabel_->setVisible(shown.empty());
  layoutChildren();
}

// Sanitizes first, so the later steps work on valid UTF-8, then cuts at the line break and last at
// the limit: "ab\ncd" becomes "ab", and "a" with a limit of 1. The input mode isn't applied here.
void EditBox::setText(const std::string& text) {
  std::string clean = utf8Sanitize(text);
  std::size_t nl = clean.find_first_of("\r\n");
  if (nl != std::string::npos) clean.erase(nl);
  if (maxLength_ > 0) clean = utf8Prefix(clean, static_cast<std::size_t>(maxLength_));
  text_ = clean;
  refresh();
}

void EditBox::setPlaceHolder(const std::string& text) {
  placeholder_ = utf8Sanitize(text);
  refresh();
}

void EditBox::setFont(const std::string& name, int size) {
  textLabel_->setFontName(name);
  textLabel_->setFontSize(static_cast<float>(size));
  layoutChildren();
}

void EditBox::setFontName(const std::string& name) {
  textLabel_->setFontName(name);
  layoutChildren();
}

void EditBox::setFontSize(int size) {
  textLabel_->setFontSize(static_cast<float>(size));
  layoutChildren();
}

void EditBox::setFontColor(const Color4B& color) {
  textLabel_->setTextColor(color);
  // The caret takes its colour from the text, so it must be updated too.
  placeCaret();
}

void EditBox::setPlaceholderFont(const std::string& name, int size) {
  placeholderLabel_->setFontName(name);
  placeholderLabel_->setFontSize(static_cast<float>(size));
  layoutChildren();
}

void EditBox::setPlaceholderFontName(const std::string& name) {
  placeholderLabel_->setFontName(name);
  layoutChildren();
}

void EditBox::setPlaceholderFontSize(int size) {
  placeholderLabel_->setFontSize(static_cast<float>(size));
  layoutChildren();
}

void EditBox::setPlaceholderFontColor(const Color4B& color) {
  placeholderLabel_->setTextColor(color);
}

void EditBox::setTextHorizontalAlignment(TextHAlignment alignment) {
  textLabel_->setAlignment(alignment);
  placeholderLabel_->setAlignment(alignment);
  layoutChildren();
}

// Lowering the limit cuts the stored text without telling the delegate; raising it brings nothing
// back.
void EditBox::setMaxLength(int length) {
  maxLength_ = length;
  if (maxLength_ > 0 && utf8Length(text_) > static_cast<std::size_t>(maxLength_)) {
    text_ = utf8Prefix(text_, static_cast<std::size_t>(maxLength_));
    refresh();
  }
}

void EditBox::setInputFlag(InputFlag flag) {
  inputFlag_ = flag;
  refresh();
}

void EditBox::setEnabled(bool enabled) {
  enabled_ = enabled;
  if (!enabled) closeKeyboard();
}

// Does nothing when disabled or already editing. The box that had the focus is closed first, so
// its end callback comes before this box's begin callback, and isEditing() is already true in the
// latter.
void EditBox::openKeyboard() {
  if (!enabled_ || editing_) return;
  RefPtr<EditBox> keep(this);
  if (focused_ && focused_ != this) focused_->closeKeyboard();
  editing_ = true;
  focused_ = this;
  showCaret(true);
  if (delegate_) delegate_->editBoxEditingDidBegin(this);
}

void EditBox::closeKeyboard() {
  if (editing_) endEditing(false);
}

// State is reset before the delegate runs, so a closeKeyboard from the callback does nothing. An
// unfinished composition is dropped, not added to the text.
void EditBox::endEditing(bool byReturn) {
  RefPtr<EditBox> keep(this);
  editing_ = false;
  if (focused_ == this) focused_ = nullptr;
  showCaret(false);
  if (!composition_.empty()) {
    composition_.clear();
    refresh();
  }
  if (delegate_) delegate_->editBoxEditingDidEnd(this);
  // delegate_ is tested again because the first callback may have cleared it.
  if (byReturn && delegate_) delegate_->editBoxReturn(this);
}

// keep holds the box alive in case the delegate drops the last other reference to it during the
// callback.
void EditBox::changeText(const std::string& next) {
  RefPtr<EditBox> keep(this);
  if (delegate_) delegate_->editBoxTextChanged(this, next);
  text_ = next;
  refresh();
}

// Returns the count of characters taken, not bytes. Refused characters use up no room: in NUMERIC
// mode with room for 2, "1a2" gives "12" and returns 2.
int EditBox::insertText(const std::string& utf8) {
  if (!editing_) return 0;
  if (!composition_.empty()) {
    composition_.clear();
    // Needed here because changeText, which also redraws, is skipped when no character is
    // accepted.
    refresh();
  }
  std::string clean = utf8Sanitize(utf8);
  std::size_t nl = clean.find_first_of("\r\n");
  bool returns = nl != std::string::npos;
  if (returns) clean.erase(nl);

  std::size_t have = utf8Length(text_);
  // With a limit of 10 and 8 characters present, room is 2. Without a limit the byte count serves,
  // as text never has more characters than bytes.
  std::size_t room = maxLength_ > 0 ? (have < static_cast<std::size_t>(maxLength_)
                                           ? static_cast<std::size_t>(maxLength_) - have
                                           : 0)
                                    : clean.size();
  std::string taken;
  std::size_t count = 0;
  auto b = utf8Boundaries(clean);
  for (std::size_t i = 0; i + 1 < b.size() && count < room; ++i) {
    std::string ch = clean.substr(b[i], b[i + 1] - b[i]);
    if (!acceptedBy(inputMode_, ch)) continue;
    taken += ch;
    ++count;
  }
  RefPtr<EditBox> keep(this);
  if (count) changeText(text_ + taken);
  // Runs after the text is stored, so the end callbacks see it. editing_ is checked again because
  // the delegate may have ended editing during changeText.
  if (returns && editing_) sendReturn();
  return static_cast<int>(count);
}

void EditBox::deleteBackward() {
  if (!editing_ || text_.empty()) return;
  auto b = utf8Boundaries(text_);
  // The second last boundary is where the last character starts. For "a" plus a three-byte
  // character the boundaries are 0, 1 and 4, so one byte is kept.
  changeText(text_.substr(0, b[b.size() - 2]));
}

void EditBox::sendReturn() {
  if (editing_) endEditing(true);
}

// True means a box had the focus, even if it took none of the characters.
bool EditBox::injectText(const std::string& utf8) {
  if (!focused_) return false;
  focused_->insertText(utf8);
  return true;
}

bool EditBox::injectBackspace() {
  if (!focused_) return false;
  focused_->deleteBackward();
  return true;
}

// Replaces the composition and redraws without calling the delegate; an empty string clears it. An
// unchanged composition returns early and saves the redraw.
void EditBox::setComposition(const std::string& utf8) {
  if (!editing_) return;
  std::string clean = utf8Sanitize(utf8);
  std::size_t nl = clean.find_first_of("\r\n");
  if (nl != std::string::npos) clean.erase(nl);
  if (clean == composition_) return;
  composition_ = clean;
  refresh();
}

bool EditBox::injectComposition(const std::string& utf8) {
  if (!focused_) return false;
  focused_->setComposition(utf8);
  return true;
}

bool EditBox::injectReturn() {
  if (!focused_) return false;
  focused_->sendReturn();
  return true;
}

// Editing ends before the node leaves the scene, so focused_ doesn't keep pointing at a box that
// is no longer running.
void EditBox::onExit() {
  closeKeyboard();
  Node::onExit();
}

}  // namespace engine
