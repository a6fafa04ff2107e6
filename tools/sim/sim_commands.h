// The three commands of cardhall-sim, callable from tests: play one game as the client
// that moves the dummies, replay a recorded game move by move, and time random games.
// Each command returns the process's exit status: 0 done, 1 the game could not be played
// or replayed as recorded, 2 bad arguments or unreadable input, 3 (replay) replayed to the
// end, but the log records a client whose table had parted from the writer's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "game/driver.h"

namespace sim {

using Args = std::vector<std::string>;

// argv without the program name: a command and its options.
int runSim(const Args& args, std::ostream& out, std::ostream& err);

// --leave SLOT:N: the seat at SLOT leaves once N messages (3003 and 3004) are reported.
struct PlannedLeave {
  int slot = -1;
  int afterMoves = 0;
};

struct PlayOptions {
  // Channel 1 with its highest fee: a room the server accepts.
  game::RoomSetup room = [] {
    game::RoomSetup r;
    r.channel = 1;
    r.fee = 3;
    return r;
  }();
  game::Card deck[game::kDeckSize] = {};
  int maxMoves = 2000;
  bool trace = false;
  bool names = false;                // --names: rank and suit beside each traced card
  std::string logPath;               // --log: also write the game in the replay format
  std::vector<PlannedLeave> leaves;  // in the order given; each slot once
};

// Strict: every value checked, nothing unknown accepted. False with *error set.
bool parsePlayOptions(const Args& args, PlayOptions* out, std::string* error);
// "7 of suit 2", "king of suit 0", "joker 10" (what --names writes).
std::string cardName(int code);

struct PlayResult {
  game::ClientDriver::Outcome outcome = game::ClientDriver::Outcome::Running;
  std::uint64_t finalHash = 0;
  std::vector<game::Report> reports;
  // A departure as applied: after the first afterReports reports.
  struct Left {
    std::size_t afterReports = 0;
    int slot = -1;
    int dummyPlayPos = -1;
  };
  std::vector<Left> departures;
};

// Plays the game: trace lines (when asked) and the final line to out, the replay log to log.
int play(const PlayOptions& options, std::ostream& out, std::ostream& err, std::ostream* log,
         PlayResult* result);

// Replays a log read from in; name labels error messages. *finalHash is the table's hash
// after the last line applied. Moves are checked as an authority checks them, or with
// asClient applied unchecked as every client of the room applies them.
int replay(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err,
           std::uint64_t* finalHash = nullptr, bool asClient = false);

// The line the result board opens with, or the cap's line.
std::string resultLine(const game::GameResult& r);
// The table after a move, as replay prints it.
std::string stateLine(const game::TableState& s);

}  // namespace sim
