// The game log: what `cardhall-sim replay` reads to play a finished game again.
//
// Line 1, the deal, one JSON object:
//   {"game":ID,"deck":[54 codes in dealing order],"seats":"LDD-","is_dummy":[4 bools],
//    "users":[4 user_seq],"my_pos":N,"win_pos":N,"owner_pos":N,"dummy_play_pos":N,
//    "is_team":B,"is_item":B,"channel":N,"fee":N}
//   "seats" has 'L' for the replica's own seat, 'D' for every other occupied seat (whether a
//   dummy sits there is "is_dummy"), '-' for an empty one.
// Then one line per message as the server relayed it, the message id, a space and its "msg":
//   3003 {"hit_card":[hit_seq,slot,card,suit]}
//   3004 {"hit_seq":N,"pos":N,"item_seq":N,"card0":N,"card1":N,"is_dummy":B}
// A player who left during the game:
//   2016 {"pos":N,"dummy_play_pos":N}
// And last, the replica's result and table hash:
//   end {"winner":SLOT,"pot":N,"exp":N,"hash":"16 hex digits"}
#pragma once

#include <cstdint>
#include <string>

#include "game/table_state.h"

namespace server {

struct RoomGame;
struct Room;

// The deal line, for a game whose replica has just been dealt.
std::string gameLogDeal(const Room& room, const RoomGame& g);
std::string gameLogMove(int seq, int slot, int card, int suit);
std::string gameLogItem(int seq, int slot, int item, int card0, int card1, bool isDummy);
std::string gameLogLeft(int slot, int dummyPlayPos);
std::string gameLogEnd(int winner, std::int64_t pot, int exp, std::uint64_t hash);

}  // namespace server
