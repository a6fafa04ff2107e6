#pragma once
// The client program's command line. Every setting has a default, so a bare run connects to
// the local server with the user's own profile.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace client {

// The room the autopilot creates: 2-4 seats, team (four seats only), items, and the entry
// fee (one of the channel's three; -1 the lowest).
struct RoomSpec {
  int seats = 4;
  bool team = false;
  bool items = false;
  int fee = -1;
};

enum class AutopilotMode { Off, Idle, Computer, Random };

// Play items the autopilot buys in the shop before its first game: item number and count.
struct Purchase {
  int item = 0;
  int count = 1;
  bool operator==(const Purchase&) const = default;
};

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
  bool join = false;  ///< join a listed room instead of creating one
  // Quits the app at this move of this game (both from 1); game 0: never.
  int leaveGame = 0;
  int leaveMove = 0;
  bool addFriends = false;     ///< adds the other people at its table as friends
  bool invite = false;         ///< invites online friends until its room is full
  bool acceptInvites = false;  ///< waits on the room list for an invitation and accepts it
  bool chat = false;           ///< says a line to everybody (and one to the partner) in each game
  // Sends the app to the background at this move of this game, and back a little later;
  // game 0 is the room list, before the first game.
  int backgroundGame = -1;
  int backgroundMove = 0;
  int games = 0;              ///< 0: play on without end
  std::vector<Purchase> buy;  ///< bought in the shop on the way to the first game
  std::string replayFile;     ///< a server game log to watch instead of connecting
  int seat = -1;              ///< the replay's seat at the bottom; -1: the log's own
  std::string frameLog;       ///< each frame's CPU time, with a summary at exit
  bool codes = false;         ///< the autopilot prints card codes, not "♠7"
  bool help = false;
};

struct SettingsResult {
  std::optional<ClientSettings> settings;
  std::string error;  ///< the usage error when settings is empty
};

SettingsResult parseSettings(const std::vector<std::string>& args);
const char* usageText();

}  // namespace client
