// cardhall-client: the game on the desktop or headless, optionally played by the autopilot.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/app/hello_world.h"
#include "client/app/popup_presenter.h"
#include "client/net/game_network.h"
#include "client/platform/desktop_activity_bridge.h"
#include "client/platform/device_id.h"
#include "client/program/autopilot.h"
#include "client/program/composition.h"
#include "client/program/settings.h"
#include "client/replay/replay_log.h"
#include "client/replay/replay_player.h"
#include "engine/director.h"
#include "engine/headless/headless_app.h"
#include "engine/host_loop.h"
#include "engine/log.h"
#include "engine/preferences.h"
#include "engine/sdl/frame_log.h"
#include "engine/sdl/sdl_app.h"

namespace {

using namespace client;

bool displayPresent() {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The game clock runs `speed` times as fast as the machine's: the director's time step, and
// with it every timer and action, scales; the sockets keep their own real-time timeouts.
engine::HostClock scaledClock(double speed) {
  engine::HostClock real = engine::HostClock::system();
  engine::HostClock clock;
  clock.now = [real, speed] { return real.now() * speed; };
  clock.sleep = [real, speed](double seconds) { real.sleep(seconds / speed); };
  return clock;
}

// Interrupt and terminate end the run as closing the window does, so that what is written at
// the end (the frame log's summary, the preferences) is written.
std::atomic<bool> g_stopAsked{false};

void askToStop(int) { g_stopAsked = true; }

}  // namespace

int main(int argc, char** argv) {
  SettingsResult parsed = parseSettings(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.settings) {
    std::fprintf(stderr, "cardhall-client: %s\n%s", parsed.error.c_str(), usageText());
    return 2;
  }
  const ClientSettings& settings = *parsed.settings;
  if (settings.help) {
    std::fputs(usageText(), stdout);
    return 0;
  }

  // A log to watch is read before anything opens: a bad one is a usage error.
  std::optional<ReplayLog> replayLog;
  if (!settings.replayFile.empty()) {
    ReplayLogResult read = readReplayLog(settings.replayFile);
    std::string error = read.error;
    if (read.log && error.empty()) error = ReplayPlayer::checkSeat(*read.log, settings.seat);
    if (!error.empty()) {
      std::fprintf(stderr, "cardhall-client: --replay %s\n", error.c_str());
      return 2;
    }
    replayLog = std::move(read.log);
  }

  std::ofstream logFile;
  if (!settings.logFile.empty()) {
    logFile.open(settings.logFile, std::ios::app);
    if (!logFile) {
      std::fprintf(stderr, "cardhall-client: cannot write the log file %s\n",
                   settings.logFile.c_str());
      return 2;
    }
    engine::setLogSink([&logFile](const std::string& line) {
      logFile << line << '\n' << std::flush;
    });
  }
  // Declared after the file and before the app: the app's last words (its connection closing)
  // still reach the file, and nothing writes to it once it is gone.
  struct SinkReset {
    ~SinkReset() { engine::setLogSink({}); }
  } sinkReset;

  // A profile is one player: his preferences and his device identity live together.
  DesktopSettings desktop = DesktopSettings::fromEnvironment();
  if (!settings.profileDir.empty()) desktop.configDir = settings.profileDir;
  PopupPresenter dialogs;
  desktop.tell = [&dialogs](const std::string& text) { dialogs.showMessage(text); };
  std::error_code ec;
  std::filesystem::create_directories(desktop.configDir, ec);
  engine::Preferences::getInstance()->setFilePath(
      (desktop.configDir / "preferences.json").string());

  AppDelegate app(std::make_unique<DesktopActivityBridge>(desktop));
  registerScreens(app);
  const std::string server = settings.server;
  HelloWorld::setConnectionFactory(
      [server](AppDelegate& delegate) -> NetworkLink* { return delegate.createNetwork(server); });

  // The backend comes first: making one resets the director, and with it the autopilot's hook.
  const bool windowed = !settings.headless && displayPresent();
  std::unique_ptr<engine::SdlApp> window;
  std::unique_ptr<engine::headless::HeadlessApp> host;
  if (windowed) {
    engine::SdlOptions options;
    options.width = settings.width;
    options.height = settings.height;
    window = std::make_unique<engine::SdlApp>(options);
  } else {
    host = std::make_unique<engine::headless::HeadlessApp>(
        engine::Size(static_cast<float>(settings.width), static_cast<float>(settings.height)));
  }

  // Two windows on one desk are two players: each title names its player once he is known.
  if (window && window->window()) {
    engine::Director::getInstance()->addFramePoller(
        "main: title", [&app, sdl = window->window(), shown = std::string()]() mutable {
          const std::string& nickname = app.session().user->nickname;
          if (nickname == shown) return;
          shown = nickname;
          SDL_SetWindowTitle(sdl,
                             (nickname.empty() ? "Cardhall" : "Cardhall - " + nickname).c_str());
        });
  }

  std::signal(SIGINT, askToStop);
  std::signal(SIGTERM, askToStop);
  engine::Director::getInstance()->addFramePoller("main: signals", [] {
    if (g_stopAsked) engine::Director::getInstance()->end();
  });

  std::unique_ptr<ReplayPlayer> replay;
  if (replayLog) {
    replay = std::make_unique<ReplayPlayer>(
        app, std::move(*replayLog),
        ReplayPlayer::Options{settings.seat, /*endWhenFinished=*/!windowed, &std::cout});
    replay->install();
  }

  engine::FrameLog frameLog;
  if (!settings.frameLog.empty() && !frameLog.start(settings.frameLog)) {
    std::fprintf(stderr, "cardhall-client: cannot write the frame log %s\n",
                 settings.frameLog.c_str());
    return 2;
  }

  std::unique_ptr<Autopilot> pilot;
  if (settings.autopilot != AutopilotMode::Off && !replay) {
    pilot = std::make_unique<Autopilot>(
        app,
        Autopilot::Options{settings.autopilot, settings.seed, settings.room, settings.games,
                           settings.join, settings.leaveGame, settings.leaveMove, settings.chat,
                           settings.backgroundGame, settings.backgroundMove, settings.buy,
                           settings.addFriends, settings.invite, settings.acceptInvites,
                           settings.codes},
        std::cout);
    addLobbySteps(*pilot);
    addTableSteps(*pilot);
    pilot->start();
  }

  // The autopilot's trip to the background: the host loop runs on while the director rests,
  // and its waits bring the app back once the time is up.
  engine::HostClock clock = scaledClock(settings.speed);
  double foregroundAt = -1;
  if (pilot && host) {
    pilot->setBackgroundHook([&] {
      host->enterBackground(app);
      foregroundAt = clock.now() + Autopilot::kBackgroundTime;
    });
    clock.sleep = [&, sleep = clock.sleep](double seconds) {
      sleep(seconds);
      if (foregroundAt >= 0 && clock.now() >= foregroundAt) {
        foregroundAt = -1;
        std::cout << "autopilot: foreground" << std::endl;
        host->enterForeground(app);
      }
    };
  }
  int result = windowed ? window->run(app) : engine::runHostLoop(*host, app, clock);
  if (pilot && pilot->exitCode()) result = *pilot->exitCode();
  if (replay && result == 0) result = replay->exitCode();
  if (!settings.frameLog.empty())
    std::fprintf(stderr, "cardhall-client: %s\n",
                 engine::FrameLog::describe(frameLog.finish()).c_str());
  pilot.reset();
  replay.reset();
  return result;
}
