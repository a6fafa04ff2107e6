// The room's game log: the game record (game/game_record.h describes the format) of the
// replica's game, one line per relayed message with the replica's hash once it was applied.
#pragma once

#include <cstdint>
#include <string>

namespace server {

struct RoomGame;
struct Room;

// The deal line, for a game whose replica has just been dealt.
std::string gameLogDeal(const Room& room, const RoomGame& g);
std::string gameLogMove(int seq, int slot, int card, int suit, std::uint64_t hash);
std::string gameLogItem(int seq, int slot, int item, int card0, int card1, bool isDummy,
                        std::uint64_t hash);
std::string gameLogLeft(int slot, int dummyPlayPos, std::uint64_t hash);

}  // namespace server
