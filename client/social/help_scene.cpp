/*
 * Puts one picture over the shared frame from social_frame and gives both exits, the home button
 * and the back key, the same close(). That pops the scene, so the screen has to be pushed over the
 * one it returns to.
 */
#include "client/social/help_scene.h"

#include "client/app/screen_tags.h"
#include "client/social/social_frame.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "engine/ui/sprite.h"

namespace client {

using namespace engine;

Scene* HelpScene::createScene() { return social::sceneWith<HelpScene>(); }

HelpScene* HelpScene::create() { return createAutoreleased<HelpScene>(); }

bool HelpScene::init() {
  if (!Layer::init()) return false;
  social::addTitleFrame(this, "HELP", [this] { close(); });
  Sprite* rules = Sprite::create("help.png");
  rules->setAnchorPoint(Vec2(0.5f, 0));
  rules->setPosition(Vec2(social::xOffset() + 400, 20));
  addChild(rules, 1);
  social::onBackKey(this, [this] { close(); });
  return true;
}

void HelpScene::close() { Director::getInstance()->popScene(); }

}  // namespace client
