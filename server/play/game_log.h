// The game log, in the JSON Lines format `cardhall-sim replay` reads.
//
// Line 1, the deal:
//   {"cards":[54 codes in dealing order],"users":[per slot null or {"is_dummy":B,"user_seq":N}],
//    "myPos":N,"win_pos":N,"owner_pos":N,"dummy_play_pos":N,"is_team":B,"is_item":B,
//    "channel":N,"coin":N}
// Then one line per relayed message, in hit_seq order, with the replica's table hash once it
// was applied, so that a replay shows where a client's table first went another way:
//   {"hit_card":[hit_seq,slot,card,suit],"hash":"16 hex digits"}
//   {"is_dummy":B,"pos":N,"item_seq":N,"card0":N,"card1":N,"hit_seq":N,"hash":"..."}
// A seat removed while the game runs (left, expelled, disconnected, removed as a cheat), in
// its place among the moves, with the slot that moves the dummies from then on:
//   {"left":slot,"dummy_play_pos":N,"hash":"..."}
#pragma once

#include <cstdint>
#include <string>

#include "game/table_state.h"

namespace server {

// The deal line, for a replica `s` that has just been dealt `deck`; seatSeq is who sits where.
std::string gameLogDeal(const game::TableState& s, const game::Card deck[game::kDeckSize],
                        const std::int64_t seatSeq[4], int channel, int coin);
std::string gameLogMove(int seq, int slot, int card, int suit, std::uint64_t hash);
std::string gameLogItem(int seq, int slot, int item, int card0, int card1, bool isDummy,
                        std::uint64_t hash);
std::string gameLogLeft(int slot, int dummyPlayPos, std::uint64_t hash);

}  // namespace server
