/*
 * Each show method calls build for the parts common to all dialogs, then adds its own menu of one
 * or two buttons. Menus sit at the origin, so positions are window coordinates, worked out from
 * the window's centre. The pictures come from a shared sheet that build loads and onExit releases.
 * Show calls only add children, so a box takes one of them: a second would stack another set of
 * parts over the first.
 */
#include "client/app/popup_box.h"

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/menu.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"
#include "engine/ui/sprite_frame.h"

namespace client {

using namespace engine;

PopupBox* PopupBox::create() { return createAutoreleased<PopupBox>(); }

bool PopupBox::init() { return Layer::init(); }

// The sheet is loaded first because the box and the buttons find their pictures by frame name, and
// on each build because an earlier dialog's onExit took the frames out of the cache.
void PopupBox::build(const std::string& text) {
  SpriteFrameCache::getInstance().addSpriteFramesWithFile(kSheet);
  const Size win = Director::getInstance()->getWinSize();
  const Vec2 c(win.width / 2, win.height / 2);

  // The blocker: one item as large as the window, so every touch that misses the buttons is
  // claimed (and swallowed) here instead of reaching what lies behind the dialog.
  Label* blockerText =
      Label::createWithTTF("1", kFont, 10, win, TextHAlignment::CENTER, TextVAlignment::CENTER);
  blockerText->setOpacity(0);  // it only sizes the touch area; a stray "1" is not for reading
  MenuItemLabel* blocker = MenuItemLabel::create(blockerText, [this](Ref* s) { noSelect(s); });
  blocker->setAnchorPoint(Vec2(0.5f, 0.5f));
  blocker->setPosition(c);
  blocker->setTag(screen::kTouchBlockerTag);
  Menu* blockerMenu = Menu::create(blocker, nullptr);
  blockerMenu->setPosition(Vec2(0, 0));
  addChild(blockerMenu, 0);

  Sprite* box = Sprite::createWithSpriteFrameName("popup_box.png");
  box->setPosition(c);
  addChild(box, 1);

  Label* message = Label::createWithTTF(text, kFont, 34, Size(340, 182), TextHAlignment::CENTER,
                                        TextVAlignment::CENTER);
  message->setTextColor(Color4B::BLACK);
  // Anchored at its top left corner, the text area in an 800 x 480 window runs from x 300 to 640
  // and from y 390 down to 208, clear of the buttons centred at y 120.
  message->setAnchorPoint(Vec2(0, 1));
  message->setPosition(Vec2(c.x - 100, c.y + 150));
  addChild(message, 1);
}

MenuItem* PopupBox::button(const char* normal, const char* selected, const Action& action, float x,
                           float y) {
  MenuItemSprite* item =
      MenuItemSprite::create(Sprite::createWithSpriteFrameName(normal),
                             Sprite::createWithSpriteFrameName(selected), action);
  item->setAnchorPoint(Vec2(0.5f, 0.5f));
  item->setPosition(Vec2(x, y));
  return item;
}

void PopupBox::showMessage(const std::string& text, const Action& confirm) {
  build(text);
  const Size win = Director::getInstance()->getWinSize();
  const Vec2 c(win.width / 2, win.height / 2);
  MenuItem* yes = button("btn_yes0.png", "btn_yes1.png", confirm, c.x - 120, c.y - 120);
  MenuItem* no = button(
      "btn_no0.png", "btn_no1.png", [this](Ref* s) { close(s); }, c.x + 120, c.y - 120);
  // Drawn at 2, above the blocker's 0, so that a press on a button is taken before the blocker
  // claims it.
  Menu* menu = Menu::create(yes, no, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 2);
}

void PopupBox::showMessageOk(const std::string& text, const Action& confirm) {
  build(text);
  const Size win = Director::getInstance()->getWinSize();
  const Vec2 c(win.width / 2, win.height / 2);
  Menu* menu = Menu::create(button("btn_confirm0.png", "btn_confirm1.png", confirm, c.x, c.y - 120),
                            nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 2);
}

void PopupBox::showMessage(const std::string& text) {
  showMessageOk(text, [this](Ref* s) { close(s); });
}

void PopupBox::showMessageAndEnd(const std::string& text) {
  showMessageOk(text, [this](Ref* s) { endGame(s); });
}

// Empty on purpose: claiming the touch is all the blocker has to do.
void PopupBox::noSelect(Ref*) {}

// The parent may hold the last reference, so nothing may use the dialog after this call.
void PopupBox::close(Ref*) { removeFromParentAndCleanup(true); }

void PopupBox::endGame(Ref*) {
  if (AppDelegate* app = AppDelegate::getInstance()) app->destroyNetwork();
  Director::getInstance()->end();
}

void PopupBox::onExit() {
  SpriteFrameCache::getInstance().removeSpriteFramesFromFile(kSheet);
  Layer::onExit();
}

}  // namespace client
