// The room's game log: the game record (game/game_record.h describes the format) of the
// replica's game, one line per relayed message with the replica's hash once it was applied,
// and where a client's table had parted from the replica's, the hash that client reported.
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
// A line above with a client's hash of his table before it, where it was not the replica's.
std::string gameLogReported(std::string line, std::uint64_t reported);

}  // namespace server
