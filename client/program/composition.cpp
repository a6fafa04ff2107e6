#include "client/program/composition.h"

#include <string>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/lobby/main_scene.h"
#include "client/social/profile_scene.h"
#include "engine/scene.h"

namespace client {

namespace {

void add(AppDelegate& app, Screen screen, engine::Scene* (*createScene)()) {
  app.setScreenFactory(screen, [screen, createScene]() -> engine::Scene* {
    engine::Scene* scene = createScene();
    if (scene) scene->setName(screenName(screen));
    return scene;
  });
}

}  // namespace

void registerScreens(AppDelegate& app) {
  add(app, Screen::Intro, HelloWorld::createScene);
  add(app, Screen::Profile, ProfileScene::createScene);
  add(app, Screen::Main, MainScene::createScene);
}

std::optional<Screen> screenOf(const engine::Scene* scene) {
  if (!scene || scene->getName().empty()) return std::nullopt;
  for (int i = 0; i < kScreenCount; ++i) {
    const Screen s = static_cast<Screen>(i);
    if (scene->getName() == screenName(s)) return s;
  }
  return std::nullopt;
}

}  // namespace client
