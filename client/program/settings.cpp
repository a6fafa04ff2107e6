/*
 * Turns the command line into a ClientSettings, or into one line of text saying what is wrong with
 * it. parseSettings walks the arguments once from left to right: a switch sets a bool, and the
 * other flags take the next argument as their value, often through a small parser of its own.
 * Those parsers write straight into the settings and report through a string, where empty means
 * success. The first error ends the walk and drops the half-filled settings, so no parser has to
 * undo what it wrote.
 */
#include "client/program/settings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>

#include "game/items.h"

namespace client {

namespace {

// Succeeds only when the whole text is one number: "12" passes, while "", " 12", "+12", "12a" and
// a value too large for T fail. For "12a" the 12 is already in out when false comes back, so a
// caller must not use out after a failure.
template <class T>
bool readNumber(const std::string& text, T& out) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc() && ptr == end;
}

bool readDouble(const std::string& text, double& out) {
  // strtod reads nothing from an empty text and leaves end at its start, which is also its end, so
  // the test below would take it for a valid 0.
  if (text.empty()) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// An empty text gives no parts at all and a trailing comma adds none, but a comma in the middle
// does: "4,,team" gives "4", "" and "team".
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) parts.push_back(part);
  return parts;
}

std::string parseRoom(const std::string& text, RoomSpec& room) {
  const std::vector<std::string> parts = splitCommas(text);
  // The seats must come first, and the parts after them may stand in any order. "4,team,fee3"
  // gives four seats, team on and fee 3.
  if (parts.empty() || !readNumber(parts[0], room.seats) || room.seats < 2 || room.seats > 4) {
    return "--room: the first part is the number of seats, 2 to 4 (got '" + text + "')";
  }
  for (std::size_t i = 1; i < parts.size(); ++i) {
    if (parts[i] == "team") {
      room.team = true;
    } else if (parts[i] == "items") {
      // The next branch is empty because its condition does the work: readNumber stores the fee
      // while testing it. A bare "fee" or a negative fee falls through to the error.
      room.items = true;
    } else if (parts[i].rfind("fee", 0) == 0 && readNumber(parts[i].substr(3), room.fee) &&
               room.fee >= 0) {
    } else {
      return "--room: unknown part '" + parts[i] + "' (team, items, feeN)";
    }
  }
  // Checked after the loop, once the seats and every option are known.
  if (room.team && room.seats != 4) return "--room: a team room has four seats";
  return "";
}

// ITEM[xCOUNT],... of the play items, each count from 1.
std::string parseBuy(const std::string& text, std::vector<Purchase>& out) {
  const std::string usage = "--buy: ITEM[xCOUNT],... of the play items " +
                            std::to_string(game::kPlayItemFirst) + "-" +
                            std::to_string(game::kPlayItemLast) + " (got '";
  // Each part becomes a purchase of its own, in the order given, and a repeated item is not
  // merged. "18x2,21" gives item 18 twice and item 21 once, the latter from Purchase's default
  // count.
  for (const std::string& part : splitCommas(text)) {
    Purchase p;
    const std::size_t x = part.find('x');
    const bool ok = x == std::string::npos ? readNumber(part, p.item)
                                           : readNumber(part.substr(0, x), p.item) &&
                                                 readNumber(part.substr(x + 1), p.count);
    if (!ok || game::itemFlagOf(p.item) != 4 || p.count < 1) return usage + text + "')";
    out.push_back(p);
  }
  // An empty text never enters the loop, so it is caught here; the message then shows empty
  // quotes.
  if (out.empty()) return usage + "')";
  return "";
}

std::string parseAutopilot(const std::string& text, ClientSettings& s) {
  if (text == "idle") {
    s.autopilot = AutopilotMode::Idle;
  } else if (text == "computer") {
    // The next test matches "random:" only at the start, and 7 is its length. The seed is unsigned
    // and 32 bits wide, so a minus sign or a number above 4294967295 is refused.
    s.autopilot = AutopilotMode::Computer;
  } else if (text.rfind("random:", 0) == 0 && readNumber(text.substr(7), s.seed)) {
    s.autopilot = AutopilotMode::Random;
  } else {
    return "--autopilot: idle, computer or random:SEED (got '" + text + "')";
  }
  return "";
}

std::string parseScreen(const std::string& text, ClientSettings& s) {
  // Splits at the first 'x', so in "852x480x2" the height would be "480x2", which readNumber
  // refuses.
  const std::size_t x = text.find('x');
  if (x == std::string::npos || !readNumber(text.substr(0, x), s.width) ||
      !readNumber(text.substr(x + 1), s.height) || s.width <= 0 || s.height <= 0) {
    return "--screen: WIDTHxHEIGHT, e.g. 852x480 (got '" + text + "')";
  }
  return "";
}

// [GAME:]MOVE, both from 1; the game is 1 when left out.
std::string parseGameMove(const std::string& flag, const std::string& text, int& game, int& move) {
  const std::size_t colon = text.find(':');
  // Stays 1 when the text has no colon: "5" is move 5 of game 1, and "2:5" is move 5 of game 2.
  // With a colon both sides must be numbers, so ":5" fails.
  game = 1;
  const bool ok = colon == std::string::npos ? readNumber(text, move)
                                             : readNumber(text.substr(0, colon), game) &&
                                                   readNumber(text.substr(colon + 1), move);
  if (ok && game >= 1 && move >= 1) return "";
  game = 0;
  return flag + ": [GAME:]MOVE, both from 1 (got '" + text + "')";
}

}  // namespace

// Written by hand, apart from the parser: a flag added to parseSettings has to be added here too.
// The text is a string literal, so the caller must not free it.
const char* usageText() {
  return "usage: cardhall-client [--server URL] [--profile DIR] [--headless] [--screen WxH]\n"
         "                       [--log FILE] [--speed X] [--games N]\n"
         "                       [--autopilot idle|computer|random:SEED]\n"
         "                       [--room SEATS[,team][,items][,feeN] | --join]\n"
         "                       [--leave-after [GAME:]MOVE] [--chat]\n"
         "                       [--background-at lobby|[GAME:]MOVE] [--buy ITEM[xN],...]\n"
         "                       [--add-friends] [--invite] [--accept-invites]\n"
         "                       [--replay FILE [--seat N]] [--frame-log FILE] [--codes]\n"
         "  --room  seats 2-4, then 'team' (four seats), 'items' and the fee: e.g. "
         "4,team,items,fee3\n"
         "  --join  join a listed room that has a free or computer player's seat\n"
         "  --leave-after  quit the app during a game, on its first turn from that move\n"
         "                 (of game 1 by default)\n"
         "  --chat  say a line to everybody in each game, and one to the partner in a team room\n"
         "  --background-at  send the app to the background on the room list or at\n"
         "                   its first turn from that move, and back soon after\n"
         "  --add-friends  add the other people at its table as friends, between games\n"
         "  --invite  invite the friends online from its table until the room is full\n"
         "  --accept-invites  instead of making or joining a room, wait on the room list\n"
         "                    for an invitation and accept it\n"
         "  --buy  play items to buy in the shop before the first game, e.g. 18x2,21\n"
         "  --replay  watch a server game log on the table, seen from slot --seat (0-3);\n"
         "            space pauses, the right arrow steps on, the left arrow steps back\n"
         "  --frame-log  one line per frame with its CPU time; median, p99 and max at exit\n"
         "  --codes  the autopilot's lines give cards as their codes (1-54), not as \"♠7\"\n";
}

// Expects the arguments without the program's name, which would be refused as an unknown setting.
// On success error is empty; on failure settings is. A flag given twice overwrites its earlier
// value, except that --buy adds to the list.
SettingsResult parseSettings(const std::vector<std::string>& args) {
  ClientSettings s;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") {
      // Help does not end the walk, so a bad argument after it is still reported as an error.
      s.help = true;
      continue;
    }
    if (flag == "--headless") {
      s.headless = true;
      continue;
    }
    if (flag == "--join") {
      s.join = true;
      continue;
    }
    if (flag == "--chat") {
      s.chat = true;
      continue;
    }
    if (flag == "--codes") {
      s.codes = true;
      continue;
    }
    // The conditional below yields the chosen field itself, not a copy, so the one assignment sets
    // it.
    if (flag == "--add-friends" || flag == "--invite" || flag == "--accept-invites") {
      (flag == "--add-friends" ? s.addFriends
       : flag == "--invite"    ? s.invite
                               : s.acceptInvites) = true;
      continue;
    }
    // This list and the chain of branches below must name the same flags. One missing here is
    // refused as unknown before its branch is reached; one missing below would have its value
    // taken and ignored.
    static const char* const kWithValue[] = {
        "--server",    "--profile", "--screen",    "--log",         "--speed",
        "--autopilot", "--room",    "--games",     "--leave-after", "--background-at",
        "--replay",    "--seat",    "--frame-log", "--buy"};
    if (std::find(std::begin(kWithValue), std::end(kWithValue), flag) == std::end(kWithValue)) {
      return {std::nullopt, "unknown setting '" + flag + "'"};
    }
    if (i + 1 >= args.size()) return {std::nullopt, flag + ": a value is missing"};
    // The next argument is the value whatever it looks like, even another flag: in "--log --chat"
    // the log file is named "--chat". The ++i keeps the loop from reading it again as a flag.
    const std::string& value = args[++i];
    std::string error;
    if (flag == "--server") {
      if (value.rfind("ws://", 0) != 0 && value.rfind("wss://", 0) != 0) {
        error = "--server: a ws:// or wss:// URL (got '" + value + "')";
      }
      s.server = value;
    } else if (flag == "--profile") {
      s.profileDir = value;
    } else if (flag == "--screen") {
      error = parseScreen(value, s);
    } else if (flag == "--log") {
      s.logFile = value;
    } else if (flag == "--speed") {
      // Written as !(speed >= 1) so that "nan", which strtod accepts, is refused too: every
      // comparison with NaN is false. The upper bound stops "inf".
      if (!readDouble(value, s.speed) || !(s.speed >= 1) || s.speed > 1000) {
        error = "--speed: a number from 1 to 1000 (got '" + value + "')";
      }
    } else if (flag == "--autopilot") {
      error = parseAutopilot(value, s);
    } else if (flag == "--room") {
      error = parseRoom(value, s.room);
    } else if (flag == "--leave-after") {
      error = parseGameMove(flag, value, s.leaveGame, s.leaveMove);
    } else if (flag == "--background-at") {
      if (value == "lobby") {
        // Game 0 stands for the room list and differs from the default -1, which is what remains
        // when the flag is not given.
        s.backgroundGame = 0;
      } else {
        error = parseGameMove(flag, value, s.backgroundGame, s.backgroundMove);
      }
    } else if (flag == "--buy") {
      error = parseBuy(value, s.buy);
    } else if (flag == "--replay") {
      s.replayFile = value;
    } else if (flag == "--seat") {
      if (!readNumber(value, s.seat) || s.seat < 0 || s.seat > 3)
        error = "--seat: a slot 0-3 (got '" + value + "')";
    } else if (flag == "--frame-log") {
      s.frameLog = value;
    } else if (flag == "--games") {
      if (!readNumber(value, s.games) || s.games < 1) {
        error = "--games: a count of at least 1 (got '" + value + "')";
      }
    }
    if (!error.empty()) return {std::nullopt, error};
  }
  // seat is -1 unless --seat was given. The test waits until here so that --seat may come before
  // --replay.
  if (s.seat >= 0 && s.replayFile.empty()) return {std::nullopt, "--seat: only with --replay"};
  return {s, ""};
}

}  // namespace client
