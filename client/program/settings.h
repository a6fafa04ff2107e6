#pragma once
// The client program's command line. Every setting has a default, so a bare run connects to
// the local server with the user's own profile.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client {

// The room the autopilot creates: 2-4 seats, team (four seats only) and items.
struct RoomSpec {
  int seats = 4;
  bool team = false;
  bool items = false;
};

enum class AutopilotMode { Off, Idle, Computer, Random };

struct ClientSettings {
  std::string server = "ws://127.0.0.1:3003";
  std::string profileDir;  ///< empty: the user's config folder
  bool headless = false;   ///< without it a window opens when a display is there
  int width = 800;
  int height = 480;
  std::string logFile;  ///< empty: the log goes to stderr
  double speed = 1;     ///< the game clock's rate; at least 1
  AutopilotMode autopilot = AutopilotMode::Off;
  uint32_t seed = 0;  ///< for random:SEED
  RoomSpec room;
  int games = 0;           ///< 0: play on without end
  std::string replayFile;  ///< a server game log to watch instead of connecting
  int seat = -1;           ///< the replay's seat at the bottom; -1: the log's own
  std::string frameLog;    ///< each frame's CPU time, with a summary at exit
  bool help = false;
};

struct SettingsResult {
  std::optional<ClientSettings> settings;
  std::string error;  ///< the usage error when settings is empty
};

SettingsResult parseSettings(const std::vector<std::string>& args);
const char* usageText();

}  // namespace client
