/*
 * Gives the app one factory per screen and answers the reverse question, which screen a scene was
 * made for. The two meet in the scene's name: a factory stamps the screen's name on what it makes,
 * and the lookup compares names. Scenes created some other way are recognised only if they happen
 * to carry such a name.
 */
#include "client/program/composition.h"

#include <string>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/lobby/channel_scene.h"
#include "client/lobby/level_coin.h"
#include "client/lobby/main_scene.h"
#include "client/lobby/room_scene.h"
#include "client/shop/shop_scene.h"
#include "client/social/friend_scene.h"
#include "client/social/help_scene.h"
#include "client/social/profile_scene.h"
#include "client/social/rank_scene.h"
#include "client/table/game_play_scene.h"
#include "engine/scene.h"

namespace client {

namespace {

// The lambda copies both arguments, so it can be called long after this function has returned. A
// null scene is passed on to the caller unnamed.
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
  add(app, Screen::Channels, ChannelScene::createScene);
  add(app, Screen::Rooms, RoomScene::createScene);
  add(app, Screen::Shop, ShopScene::createScene);
  add(app, Screen::Friends, FriendScene::createScene);
  add(app, Screen::Ranking, RankScene::createScene);
  add(app, Screen::Help, HelpScene::createScene);
  add(app, Screen::Table, GamePlayScene::createScene);
  // The shop shows the lobby's level and ticket strip without including the lobby.
  ShopScene::setHeader({[]() -> engine::Node* { return LevelCoin::create(); },
                        [](engine::Node* node, const User& user) {
                          // The cast is unchecked: it relies on the node being one that the
                          // callback above made.
                          static_cast<LevelCoin*>(node)->updateUI(user);
                        }});
}

// Relies on the screens being numbered from 0 without gaps up to kScreenCount.
std::optional<Screen> screenOf(const engine::Scene* scene) {
  if (!scene || scene->getName().empty()) return std::nullopt;
  for (int i = 0; i < kScreenCount; ++i) {
    const Screen s = static_cast<Screen>(i);
    if (scene->getName() == screenName(s)) return s;
  }
  return std::nullopt;
}

}  // namespace client
