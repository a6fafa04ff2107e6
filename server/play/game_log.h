// The room's game log: the game record (game/game_record.h describes the format) of the
// replica's game, one line per relayed message with the replica's hash once it was applied.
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
