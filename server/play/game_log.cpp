#include "server/play/game_log.h"

#include <cinttypes>
#include <cstdio>

#include "server/play/lobby.h"

namespace server {

namespace {

const char* b(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string gameLogDeal(const Room& room, const RoomGame& g) {
    const game::TableState& s = g.table.state();
    std::string out = "{\"game\":" + std::to_string(g.id) + ",\"deck\":[";
    for (int i = 0; i < game::kDeckSize; ++i) {
        if (i) out += ',';
        out += std::to_string(g.deck[i]);
    }
    out += "],\"seats\":\"";
    for (int slot = 0; slot < kSeats; ++slot)
        out += !s.seats[slot].occupied ? '-' : slot == s.myPos ? 'L' : 'D';
    out += "\",\"is_dummy\":[";
    for (int slot = 0; slot < kSeats; ++slot) {
        if (slot) out += ',';
        out += b(s.seats[slot].is_dummy);
    }
    out += "],\"users\":[";
    for (int slot = 0; slot < kSeats; ++slot) {
        if (slot) out += ',';
        out += std::to_string(g.seatSeq[slot]);
    }
    char tail[256];
    std::snprintf(tail, sizeof tail,
                  "],\"my_pos\":%d,\"win_pos\":%d,\"owner_pos\":%d,\"dummy_play_pos\":%d,\"is_team\":%s,"
                  "\"is_item\":%s,\"channel\":%d,\"fee\":%d}",
                  s.myPos, s.win_pos, s.owner_pos, s.dummy_play_pos, b(s.is_team), b(s.is_item), room.channel,
                  room.coin);
    out += tail;
    return out;
}

std::string gameLogMove(int seq, int slot, int card, int suit) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "3003 {\"hit_card\":[%d,%d,%d,%d]}", seq, slot, card, suit);
    return buf;
}

std::string gameLogItem(int seq, int slot, int item, int card0, int card1, bool isDummy) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "3004 {\"hit_seq\":%d,\"pos\":%d,\"item_seq\":%d,\"card0\":%d,\"card1\":%d,\"is_dummy\":%s}", seq,
                  slot, item, card0, card1, b(isDummy));
    return buf;
}

std::string gameLogLeft(int slot, int dummyPlayPos) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "2016 {\"pos\":%d,\"dummy_play_pos\":%d}", slot, dummyPlayPos);
    return buf;
}

std::string gameLogEnd(int winner, std::int64_t pot, int exp, std::uint64_t hash) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "end {\"winner\":%d,\"pot\":%" PRId64 ",\"exp\":%d,\"hash\":\"%016" PRIx64 "\"}",
                  winner, pot, exp, hash);
    return buf;
}

}  // namespace server
