/*
 * Drives one complete client run in process and returns what the autopilot printed, split into
 * lines for the tests to search. The preferences path, the connection factory and the director are
 * shared by the whole process. The run therefore sets the path before it builds the application,
 * and clears the factory and resets the director once the network is gone.
 */
#include "tests/client/program/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/model/user.h"
#include "client/net/game_network.h"
#include "client/platform/desktop_activity_bridge.h"
#include "client/program/composition.h"
#include "engine/director.h"
#include "engine/headless/headless_app.h"
#include "engine/preferences.h"

namespace client_test {

using namespace client;

std::string Walk::printed() const {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::vector<std::string>::const_iterator Walk::at(const std::string& prefix) const {
  return std::find_if(lines.begin(), lines.end(),
                      [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

Walk walk(std::uint16_t port, const std::filesystem::path& profile,
          const std::function<bool(const std::string& out)>& done, const WalkSetup& setup) {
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
    // Lives in an inner block so that the pilot is destroyed before the network and the director
    // are torn down.
    Autopilot pilot(app, setup.options, out);
    addLobbySteps(pilot);
    addTableSteps(pilot);
    if (setup.steps) setup.steps(pilot);
    pilot.start();
    EXPECT_TRUE(host.launch(app));
    const auto deadline = std::chrono::steady_clock::now() + setup.limit;
    // `done` comes first so that `reached` is still updated when the pilot finishes or time runs
    // out in the same frame.
    while (!(result.reached = done(out.str())) && !pilot.exitCode() &&
           std::chrono::steady_clock::now() < deadline) {
      host.step();
      // Gives the server's thread real time to answer between frames.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.nickname = app.session().user->nickname;
    result.exitCode = pilot.exitCode();
  }
  app.destroyNetwork();
  HelloWorld::setConnectionFactory(nullptr);
  engine::Director::getInstance()->reset();
  std::istringstream in(out.str());
  // getline drops the newline, so text ending in one adds no empty last entry.
  for (std::string line; std::getline(in, line);) result.lines.push_back(line);
  return result;
}

}  // namespace client_test
