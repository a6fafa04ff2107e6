// The autopilot walks the real lobby screens against a real server on loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/net/game_network.h"
#include "client/platform/desktop_activity_bridge.h"
#include "client/program/autopilot.h"
#include "client/program/composition.h"
#include "engine/director.h"
#include "engine/headless/headless_app.h"
#include "engine/preferences.h"
#include "engine/scene.h"
#include "tests/server/harness.h"

using namespace client;

namespace {

struct Walk {
  std::vector<std::string> lines;
  std::string nickname;
  bool reached = false;
};

// One run of the client with the profile in `profile` until `done` holds (10 s at most of
// real time: the server answers on its own thread).
Walk walk(std::uint16_t port, const std::filesystem::path& profile,
          const std::function<bool(const std::string& out)>& done) {
  engine::Preferences::getInstance()->setFilePath((profile / "preferences.json").string());
  engine::headless::HeadlessApp host;
  DesktopSettings desktop;
  desktop.configDir = profile;
  AppDelegate app(std::make_unique<DesktopActivityBridge>(desktop));
  registerScreens(app);
  const std::string url = "ws://127.0.0.1:" + std::to_string(port);
  HelloWorld::setConnectionFactory(
      [url](AppDelegate& a) -> NetworkLink* { return a.createNetwork(url); });
  std::ostringstream out;
  Walk result;
  {
    Autopilot pilot(app, {}, out);
    addLobbySteps(pilot);
    pilot.start();
    EXPECT_TRUE(host.launch(app));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(result.reached = done(out.str())) && !pilot.exitCode() &&
           std::chrono::steady_clock::now() < deadline) {
      host.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.nickname = app.session().user->nickname;
  }
  app.destroyNetwork();
  HelloWorld::setConnectionFactory(nullptr);
  engine::Director::getInstance()->reset();
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) result.lines.push_back(line);
  return result;
}

bool onChannels(const std::string&) {
  engine::Scene* s = engine::Director::getInstance()->getRunningScene();
  // The channels are not registered here: the main board pushed their placeholder.
  return s && engine::Director::getInstance()->getSceneAt(1) == s &&
         screenOf(engine::Director::getInstance()->getSceneAt(0)) == Screen::Main;
}

TEST(LobbyWalk, NewPlayerRegistersThenComesBackStraightToTheBoard) {
  server_test::TestServer server;
  const std::filesystem::path profile = server.dir().file("player");

  Walk first = walk(server.port(), profile, onChannels);
  ASSERT_TRUE(first.reached);
  ASSERT_GE(first.lines.size(), 5u);
  EXPECT_EQ(first.lines[0], "screen: intro");
  EXPECT_EQ(first.lines[1], "screen: profile");
  EXPECT_EQ(first.lines[2], "nickname: " + first.nickname);
  EXPECT_EQ(first.nickname.size(), 10u);
  EXPECT_EQ(first.lines[3], "screen: main");
  EXPECT_EQ(first.lines[4], "dialog: < 출석 이벤트 > 입장권 50개를 받았습니다.");

  // The same device again: logged in by its identity, with its nickname, and no second
  // attendance reward on the same day.
  Walk second = walk(server.port(), profile, onChannels);
  ASSERT_TRUE(second.reached);
  EXPECT_EQ(second.lines, (std::vector<std::string>{"screen: intro", "screen: main"}));
  EXPECT_EQ(second.nickname, first.nickname);
}

}  // namespace
