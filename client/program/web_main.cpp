// cardhall-client in the browser: the same application, screens, autopilot and replay player
// as the desktop program, on the browser backend. The settings come from the page's address
// (the page turns "?games=2&join" into "--games 2 --join"); the profile (preferences and
// device identity) lives in the page's storage under /profile. The browser owns the loop, so
// everything the run needs lives past main(), and the end is reported to the page.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/net/game_network.h"
#include "client/platform/desktop_activity_bridge.h"
#include "client/program/autopilot.h"
#include "client/program/composition.h"
#include "client/program/settings.h"
#include "client/replay/replay_log.h"
#include "client/replay/replay_player.h"
#include "engine/preferences.h"
#include "engine/web/web_api.h"
#include "engine/web/web_app.h"

namespace {

using namespace client;

struct Program {
  ClientSettings settings;
  std::unique_ptr<AppDelegate> app;
  std::unique_ptr<engine::WebApp> host;
  std::unique_ptr<ReplayPlayer> replay;
  std::unique_ptr<Autopilot> pilot;
};

Program* g_program = nullptr;

void finished() {
  Program& p = *g_program;
  int result = 0;
  if (p.pilot && p.pilot->exitCode()) result = *p.pilot->exitCode();
  if (p.replay && result == 0) result = p.replay->exitCode();
  std::cout << std::flush;
  chw_exit(result);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("CARDHALL_DATA", "/data", 1);
  SettingsResult parsed = parseSettings(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.settings) {
    std::fprintf(stderr, "cardhall-client: %s\n", parsed.error.c_str());
    chw_exit(2);
    return 2;
  }
  g_program = new Program;
  Program& p = *g_program;
  p.settings = *parsed.settings;
  const ClientSettings& settings = p.settings;

  std::optional<ReplayLog> replayLog;
  if (!settings.replayFile.empty()) {
    ReplayLogResult read = readReplayLog(settings.replayFile);
    std::string error = read.error;
    if (read.log && error.empty()) error = ReplayPlayer::checkSeat(*read.log, settings.seat);
    if (!error.empty()) {
      std::fprintf(stderr, "cardhall-client: replay: %s\n", error.c_str());
      chw_exit(2);
      return 2;
    }
    replayLog = std::move(read.log);
  }

  DesktopSettings desktop = DesktopSettings::fromEnvironment();
  desktop.configDir = "/profile";
  engine::Preferences::getInstance()->setFilePath("/profile/preferences.json");

  p.app = std::make_unique<AppDelegate>(std::make_unique<DesktopActivityBridge>(desktop));
  registerScreens(*p.app);
  const std::string server = settings.server;
  HelloWorld::setConnectionFactory(
      [server](AppDelegate& delegate) -> NetworkLink* { return delegate.createNetwork(server); });

  // The backend comes first: making one resets the director, and with it the autopilot's hook.
  p.host = std::make_unique<engine::WebApp>();

  if (replayLog) {
    p.replay = std::make_unique<ReplayPlayer>(
        *p.app, std::move(*replayLog),
        ReplayPlayer::Options{settings.seat, /*endWhenFinished=*/false, &std::cout});
    p.replay->install();
  }
  if (settings.autopilot != AutopilotMode::Off && !p.replay) {
    p.pilot = std::make_unique<Autopilot>(
        *p.app,
        Autopilot::Options{settings.autopilot, settings.seed, settings.room, settings.games,
                           settings.join, settings.leaveGame, settings.leaveMove, settings.chat,
                           settings.backgroundGame, settings.backgroundMove, settings.buy,
                           settings.addFriends, settings.invite, settings.acceptInvites},
        std::cout);
    addLobbySteps(*p.pilot);
    addTableSteps(*p.pilot);
    p.pilot->start();
  }
  if (!p.host->run(*p.app, settings.speed, finished)) {
    chw_exit(1);
    return 1;
  }
  return 0;
}
