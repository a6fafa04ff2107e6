// The game record: how a game is written down and read back (`cardhall-sim replay` reads it,
// the server and `cardhall-sim play --log` write it). Standard library only.
//
// A record is JSON Lines: one compact JSON object per line; blank lines are skipped.
//
// Line 1, the deal:
//   {"cards":[c0,...,c53],"users":[u0,u1,u2,u3],"myPos":p,"win_pos":w,"owner_pos":o,
//    "dummy_play_pos":d,"is_team":false,"is_item":false,"channel":1,"coin":10}
//   cards           the get_cards array: 54 codes, a permutation of 1-54, dealt from its end
//   users           per slot: null for an empty seat, else an object whose "is_dummy" (bool,
//                   default false) says whether a computer player sits there; other keys
//                   (user_seq, nickname, ...) are ignored
//   myPos           the slot whose table is replayed: it renumbers positions and changes no
//                   move; must be a seated slot
//   win_pos         0-3, the slot of the last game's winner, who moves first
//   owner_pos       the room owner's slot, who moves first when nobody sits in win_pos
//   dummy_play_pos  the slot of the client that moves the dummies
//                   (both optional seated slots, default myPos; a writer should write both)
//   is_team, is_item            optional, default false (a team room seats four)
//   channel         optional 1-11, default 1 (joker defence above 4)
//   coin            optional entry fee >= 0, default 10
// Then one line per message, in the order the server relayed them (hit_seq 1, 2, ...):
//   3003  {"hit_card":[hit_seq,slot,card,suit]}     card 99 = drew; suit 0-3 names the
//                                                    suit of a 7 that leaves cards, else 5
//   3004  {"hit_seq":n,"pos":slot,"item_seq":i,"card0":a,"card1":b}   any key order;
//                                                    is_dummy and user_seq may be present
//   2016  {"left":slot,"dummy_play_pos":d}          a seat removed while the game runs
//                                                    (left, expelled, removed as a cheat),
//                                                    at the place among the moves where the
//                                                    server applied it; d is the slot that
//                                                    moves the dummies from then on: seated,
//                                                    still in the room, not the leaver
//   Any of them may also stand inside the reply envelope {"err":0,"msg":{...}}.
//   Optional in any: "hash":"16 hex digits", the writer's table hash once the line was
//   applied (TableState::hash of a settled table, the same on every client); a replay stops
//   at the first line after which its table differs, which is where a desync began.
//   Optional in any: "reported_hash":"16 hex digits", the hash a client reported of its own
//   table as it stood before this line, where it differed from the writer's: that client's
//   table had parted from the writer's by then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/driver.h"

namespace game::record {

// --- writing ---

// Per slot: what the deal line says about its user.
enum class SeatKind { Empty, Player, Dummy };

struct Deal {
  int cards[kDeckSize] = {};  // the get_cards array, dealing order
  SeatKind seats[kSlots] = {SeatKind::Empty, SeatKind::Empty, SeatKind::Empty, SeatKind::Empty};
  std::int64_t userSeq[kSlots] = {0, 0, 0, 0};  // written as "user_seq" when not 0
  int myPos = 0;
  int winPos = 0;
  int ownerPos = 0;
  int dummyPlayPos = 0;
  bool team = false;
  bool items = false;
  int channel = 1;
  int coin = 10;
};

// Each line without its newline.
std::string dealLine(const Deal& d);
// A relayed 3003, as its object travels: {"hit_card":[hit_seq,slot,card,suit]}.
std::string hitCardLine(int seq, int slot, int card, int suit);
// A relayed 3004 (user_seq is left out: a replay does not need it).
std::string useItemLine(int seq, int slot, int item, int card0, int card1, bool isDummy);
// A seat removed while the game runs: {"left":slot,"dummy_play_pos":n}.
std::string leftLine(int slot, int dummyPlayPos);
// A move or departure line with the writer's table hash once it was applied.
std::string withHash(std::string line, std::uint64_t hash);
// The same line with a client's differing hash of its table before it ("reported_hash").
std::string withReportedHash(std::string line, std::uint64_t reported);
// A table hash as a record (and the wire) writes it: 16 lower-case hex digits.
std::string hashText(std::uint64_t hash);
// The hash that text writes, or nothing unless it is exactly 16 lower-case hex digits.
std::optional<std::uint64_t> parseHash(std::string_view text);

// --- reading ---

struct ReplayDeal {
  RoomSetup room;  // 'L' at myPos, then 'D' for dummies and 'H' for people
  Card deck[kDeckSize] = {};
  bool isDummy[kSlots] = {};  // what the record says, myPos's seat included
};

struct Departure {
  int slot = -1;
  int dummyPlayPos = -1;
  bool operator==(const Departure&) const = default;
};

// A line after the deal: a move, or a departure when `left` is set.
struct LogLine {
  Report move;
  std::optional<Departure> left;
  std::optional<std::uint64_t> reportedHash;  // "reported_hash"
};

// Each returns false with *error naming the key and the fault; *out is then unspecified.
bool parseDealLine(const std::string& line, ReplayDeal* out, std::string* error);
// *tableHash (when given) is set to the line's "hash", or reset when it has none.
bool parseLogLine(const std::string& line, LogLine* out, std::string* error,
                  std::optional<std::uint64_t>* tableHash = nullptr);
// As parseLogLine, refusing a departure line.
bool parseMoveLine(const std::string& line, Report* out, std::string* error,
                   std::optional<std::uint64_t>* tableHash = nullptr);

// Seats and deals the deal's room on the replica.
bool startReplica(const ReplayDeal& deal, Replica* replica, std::string* error);
// Removes the seat as the server's replica does (then settles the table); false, with
// nothing changed, for a slot that is empty or already gone, a game that is over, or a
// dummies' client that is not a seat still in the room.
bool applyDeparture(const Departure& d, Replica* replica, std::string* error);

}  // namespace game::record
