/*
 * Supplies the parts a screen calls from its init(): addTitleFrame() for the look and the home
 * button, onBackKey() for the key. Both take a callback and keep a copy of it, so whatever the
 * callback captures must live as long as the layer it was attached to.
 */
#include "client/social/social_frame.h"

#include "client/app/app_delegate.h"
#include "engine/event_dispatcher.h"
#include "engine/event_listener.h"
#include "engine/layer.h"
#include "engine/menu.h"
#include "engine/ui/label.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"

namespace client::social {

using namespace engine;

float xOffset() {
  AppDelegate* app = AppDelegate::getInstance();
  return app ? static_cast<float>(app->session().xOffset) : 0.0f;
}

void addTitleFrame(Layer* layer, const std::string& title, const std::function<void()>& home) {
  const float x = xOffset();
  // An offset of 0 takes the .jpg, any other the _hd picture; the strip and the title below move
  // right by the same offset.
  Sprite* bg = Sprite::create(x == 0 ? "channel_bg.jpg" : "channel_bg_hd.png");
  bg->setAnchorPoint(Vec2(0, 0));
  bg->setPosition(Vec2(0, 0));
  layer->addChild(bg, 0);

  Sprite* strip = Sprite::create("title_bg.png");
  strip->setPosition(Vec2(x + 400, 442));
  layer->addChild(strip, 0);

  Label* text = Label::createWithTTF(title, kFont, 34);
  text->setPosition(Vec2(x + 400, 442));
  layer->addChild(text, 1);

  MenuItemImage* homeItem =
      MenuItemImage::create("button_home.png", "button_home.png", [home](Ref*) { home(); });
  homeItem->setAnchorPoint(Vec2(0, 0.5f));
  homeItem->setPosition(Vec2(0, 442));
  Menu* menu = Menu::create(homeItem, nullptr);
  menu->setPosition(Vec2(0, 0));
  layer->addChild(menu, 1);
}

void onBackKey(Layer* layer, const std::function<void()>& back) {
  EventListenerKeyboard* keys = EventListenerKeyboard::create();
  // Acts when the key is released, not when it is pressed.
  keys->onKeyReleased = [back](EventKeyboard::KeyCode key, Event*) {
    if (key == EventKeyboard::KeyCode::KEY_BACK) back();
  };
  layer->getEventDispatcher()->addEventListenerWithSceneGraphPriority(keys, layer);
}

}  // namespace client::social
