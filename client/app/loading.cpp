/*
 * Builds the overlay once in init(), as a touch blocker, a panel, five dim dots and five lit dots
 * lying exactly over them, then animates it by showing and hiding the lit ones. The scheduled step
 * and init() share count and the lit dots' tags. Hiding the overlay leaves it in its layer.
 */
#include "client/app/loading.h"

#include "client/app/app_delegate.h"
#include "client/app/screen_tags.h"
#include "engine/director.h"
#include "engine/menu.h"
#include "engine/scene.h"
#include "engine/ui/menu_item_sprite.h"
#include "engine/ui/sprite.h"

namespace client {

using namespace engine;

Loading* Loading::create() { return createAutoreleased<Loading>(); }

bool Loading::init() {
  if (!Layer::init()) return false;
  AppDelegate* app = AppDelegate::getInstance();
  const float x = app ? static_cast<float>(app->session().xOffset) : 0.0f;

  MenuItemSprite* blocker =
      MenuItemSprite::create(Sprite::create("loading_bg.png"), Sprite::create("loading_bg.png"));
  blocker->setAnchorPoint(Vec2(0.5f, 0.5f));
  blocker->setPosition(Vec2(x + 400, 240));
  Menu* menu = Menu::create(blocker, nullptr);
  menu->setPosition(Vec2(0, 0));
  addChild(menu, 0);

  Sprite* panel = Sprite::create("loading.png");
  panel->setPosition(Vec2(x + 400, 240));
  addChild(panel, 1);

  const Vec2 dots[kDots] = {
      {x + 340, 290}, {x + 370, 310}, {x + 400, 290}, {x + 430, 310}, {x + 460, 290}};
  for (const Vec2& at : dots) {
    Sprite* dim = Sprite::create("loading_0.png");
    dim->setPosition(at);
    addChild(dim, 1);
  }
  // Tag i is how loading() finds a lit dot again. All five are visible until the first step runs.
  for (int i = 0; i < kDots; ++i) {
    Sprite* lit = Sprite::create(i < 3 ? "loading_1.png" : "loading_2.png");
    lit->setPosition(dots[i]);
    addChild(lit, 1, i);
  }

  count = 0;
  schedule(&Loading::loading, kStep, REPEAT_FOREVER, kStep);
  return true;
}

void Loading::loading(float) {
  // The count runs 1, 2, 3, 4, 5, 0 and repeats: six steps of 0.2 s, so 1.2 s a round with one
  // step fully dim.
  if (++count > kDots) count = 0;
  for (int i = 0; i < kDots; ++i) {
    if (Node* lit = getChildByTag(i)) lit->setVisible(i < count);
  }
}

void Loading::hideInRunningScene() {
  Scene* scene = Director::getInstance()->getRunningScene();
  Node* layer = scene ? scene->getChildByTag(screen::kMainLayerTag) : nullptr;
  if (Node* overlay = layer ? layer->getChildByTag(screen::kLoadingTag) : nullptr) {
    overlay->setVisible(false);
  }
}

}  // namespace client
