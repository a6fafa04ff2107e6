/*
 * Shows one of up to three child nodes according to whether the item is enabled and pressed.
 * Changes of picture go through replace(), which keeps the slot pointers in step with the
 * children. Both these and changes of state end in updateImagesVisibility(), which picks the
 * visible node afresh from the current state. The image variant only builds sprites from names and
 * hands them to the same setters.
 */
#include "engine/ui/menu_item_sprite.h"

#include "engine/ui/sprite.h"

namespace engine {

namespace {

// Children tags that mark which picture a child is; screens use their own tags on the item.
constexpr int kNormalTag = 0x4e4f524d;
constexpr int kSelectedTag = 0x53454c45;
constexpr int kDisabledTag = 0x44495341;

}  // namespace

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, const Callback& callback) {
  return create(normal, selected, nullptr, callback);
}

MenuItemSprite* MenuItemSprite::create(Node* normal, Node* selected, Node* disabled,
                                       const Callback& callback) {
  auto* item = new MenuItemSprite();
  item->initWithNormalSprite(normal, selected, disabled, callback);
  item->autorelease();
  return item;
}

// Any picture may be null. Each setter refreshes the visibility, so the choice settles once the
// last one has run.
bool MenuItemSprite::initWithNormalSprite(Node* normal, Node* selected, Node* disabled,
                                          const Callback& callback) {
  initWithCallback(callback);
  setAnchorPoint(Vec2::ANCHOR_MIDDLE);
  setNormalImage(normal);
  setSelectedImage(selected);
  setDisabledImage(disabled);
  return true;
}

// The slot is a reference to the member itself, so it is updated together with the child list. A
// null image just empties the slot.
void MenuItemSprite::replace(Node*& slot, Node* image, int tag) {
  // Without this, setting the current picture again would remove it from the item before adding it
  // back.
  if (image == slot) return;
  if (image && image->getParent()) image->removeFromParent();
  if (slot) removeChild(slot, true);
  slot = image;
  if (image) {
    addChild(image, 0, tag);
    // Overrides the image's own anchor, so pictures of different sizes share one corner: a pressed
    // picture of 120 x 50 over a normal one of 100 x 40 grows to the right and upwards.
    image->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
    image->setPosition(0, 0);
  }
}

void MenuItemSprite::setNormalImage(Node* image) {
  replace(normal_, image, kNormalTag);
  // Read again even when the node is unchanged, so passing the same picture once more picks up a
  // new size. The other two pictures never affect the item's size.
  setContentSize(normal_ ? normal_->getContentSize() : Size::ZERO);
  updateImagesVisibility();
}

void MenuItemSprite::setSelectedImage(Node* image) {
  replace(selected_, image, kSelectedTag);
  updateImagesVisibility();
}

void MenuItemSprite::setDisabledImage(Node* image) {
  replace(disabled_, image, kDisabledTag);
  updateImagesVisibility();
}

// The base class must record the state first, because updateImagesVisibility() reads it back
// through isSelected(). The same order matters in unselected() and setEnabled().
void MenuItemSprite::selected() {
  MenuItem::selected();
  updateImagesVisibility();
}

void MenuItemSprite::unselected() {
  MenuItem::unselected();
  updateImagesVisibility();
}

void MenuItemSprite::setEnabled(bool enabled) {
  MenuItem::setEnabled(enabled);
  updateImagesVisibility();
}

// Disabled takes precedence over pressed: an item that is both shows the disabled picture, or the
// normal one if there is none, but not the selected one.
void MenuItemSprite::updateImagesVisibility() {
  Node* shown = normal_;
  if (!isEnabled() && disabled_)
    shown = disabled_;
  else if (isEnabled() && isSelected() && selected_)
    shown = selected_;
  for (Node* n : {normal_, selected_, disabled_})
    if (n) n->setVisible(n == shown);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const Callback& callback) {
  return create(normal, selected, std::string(), callback);
}

MenuItemImage* MenuItemImage::create(const std::string& normal, const std::string& selected,
                                     const std::string& disabled, const Callback& callback) {
  auto* item = new MenuItemImage();
  item->initWithNormalImage(normal, selected, disabled, callback);
  item->autorelease();
  return item;
}

bool MenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                        const std::string& disabled, const Callback& callback) {
  // The pressed look gets a sprite of its own even when both names match, so shading it leaves the
  // normal picture unshaded. An empty name leaves the slot null.
  Sprite* pressed = selected.empty() ? nullptr : Sprite::create(selected);
  // Screens often give one picture for both looks; pressed, it is then shaded, so a touch on it
  // still shows.
  if (pressed && selected == normal) pressed->setColor(kPressedShade);
  return initWithNormalSprite(normal.empty() ? nullptr : Sprite::create(normal), pressed,
                              disabled.empty() ? nullptr : Sprite::create(disabled), callback);
}

void MenuItemImage::setNormalSpriteFrameName(const std::string& name) {
  setNormalImage(Sprite::createWithSpriteFrameName(name));
}

// Unlike initWithNormalImage(), this applies no pressed shade, even if the frame is the one used
// for the normal look.
void MenuItemImage::setSelectedSpriteFrameName(const std::string& name) {
  setSelectedImage(Sprite::createWithSpriteFrameName(name));
}

void MenuItemImage::setDisabledSpriteFrameName(const std::string& name) {
  setDisabledImage(Sprite::createWithSpriteFrameName(name));
}

}  // namespace engine
