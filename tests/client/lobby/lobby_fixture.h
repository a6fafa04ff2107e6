#pragma once
// The lobby screens on a launched headless app, logged in against the scripted server. The
// screens they lead to but do not own (main board, shop, card table) are empty scenes named
// after them, so the scene stack reads as names.

#include <string>
#include <vector>

#include "client/app/screens.h"
#include "client/lobby/channel_scene.h"
#include "client/lobby/room_scene.h"
#include "engine/menu.h"
#include "engine/ui/label.h"
#include "scripted_server.h"
#include "tests/client/net/fixture.h"

using testnet::ScriptedServer;

class LobbyTest : public NetFixture {
 protected:
  void SetUp() override {
    NetFixture::SetUp();
    app_->setScreenFactory(Screen::Channels, [] { return ChannelScene::createScene(); });
    app_->setScreenFactory(Screen::Rooms, [] { return RoomScene::createScene(); });
    for (Screen s : {Screen::Main, Screen::Shop, Screen::Table}) {
      app_->setScreenFactory(s, [s] { return stub(s); });
    }
  }

  static engine::Scene* stub(Screen s) {
    engine::Scene* scene = createPlaceholderIntroScene();
    scene->setName(screenName(s));
    return scene;
  }

  // Connects to the server and logs in; the player's level is then `level`.
  GameNetwork* loggedIn(ScriptedServer& server, int level = 1) {
    server.reply("1000", "1010", R"({"err":0,"msg":{"notice":"","and_version":"1.0.0"}})");
    server.reply("1001", "1011",
                 R"({"err":0,"msg":{"user":{"user_seq":42,"nickname":"길동","coin":500},)"
                 R"("myitems":[],"token":"t"}})");
    GameNetwork* net = makeNetwork(server.url());
    net->connect();
    EXPECT_TRUE(pump([&] { return net->isLoggedIn(); }));
    app_->session().user->level_seq = level;
    return net;
  }

  // The main board as the root, then `screen` pushed over it, as its start button does.
  void open(Screen screen) {
    engine::Director* director = engine::Director::getInstance();
    director->popToRootScene();
    host_.step();
    director->replaceScene(stub(Screen::Main));
    host_.step();
    director->pushScene(app_->createScreen(screen));
    host_.step();
  }

  // The scene stack from the root up, each scene by its screen's name.
  std::vector<std::string> stack() const {
    std::vector<std::string> out;
    engine::Director* director = engine::Director::getInstance();
    for (std::size_t i = 0; i < director->getSceneStackSize(); ++i) {
      engine::Scene* scene = director->getSceneAt(i);
      engine::Node* layer = scene->getChildByTag(screen::kMainLayerTag);
      if (dynamic_cast<ChannelScene*>(layer)) {
        out.push_back(screenName(Screen::Channels));
      } else if (dynamic_cast<RoomScene*>(layer)) {
        out.push_back(screenName(Screen::Rooms));
      } else {
        out.push_back(scene->getName());
      }
    }
    return out;
  }

  template <class Layer>
  Layer* screenLayer() const {
    engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
    return scene ? scene->getChildByTag<Layer>(screen::kMainLayerTag) : nullptr;
  }

  // The server's game messages with their arguments, without the login and the heartbeat.
  static std::vector<std::string> sent(const ScriptedServer& server) {
    std::vector<std::string> out;
    for (const auto& e : server.events()) {
      if (e.event != "1000" && e.event != "1001" && e.event != "9000") {
        out.push_back(e.event + " " + e.arg);
      }
    }
    return out;
  }

  int platformCount(const std::string& call) const {
    int n = 0;
    for (const auto& c : host_.platformCalls()) n += c == call;
    return n;
  }

  // Taps the middle of a table cell of the given size. No frame runs after it, so what the
  // tap shows can be seen before a reply could arrive.
  void tapCell(const engine::Node* cell, const engine::Size& size) {
    host_.tap(cell->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2)));
  }

  static std::string labelText(const engine::Node* parent, int tag) {
    auto* label = parent ? parent->getChildByTag<engine::Label>(tag) : nullptr;
    return label ? label->getString() : "(none)";
  }
};
