#include "server/play/game_log.h"

#include <cinttypes>
#include <cstdio>

namespace server {

namespace {

const char* b(bool v) { return v ? "true" : "false"; }

}  // namespace

std::string gameLogDeal(const game::TableState& s, const game::Card deck[game::kDeckSize],
                        const std::int64_t seatSeq[4], int channel, int coin) {
  std::string out = "{\"cards\":[";
  for (int i = 0; i < game::kDeckSize; ++i) {
    if (i) out += ',';
    out += std::to_string(deck[i]);
  }
  out += "],\"users\":[";
  for (int slot = 0; slot < game::kSlots; ++slot) {
    if (slot) out += ',';
    if (!s.seats[slot].occupied) {
      out += "null";
      continue;
    }
    out += "{\"is_dummy\":";
    out += b(s.seats[slot].is_dummy);
    out += ",\"user_seq\":" + std::to_string(seatSeq[slot]) + "}";
  }
  char tail[256];
  std::snprintf(
      tail, sizeof tail,
      "],\"myPos\":%d,\"win_pos\":%d,\"owner_pos\":%d,\"dummy_play_pos\":%d,\"is_team\":%s,"
      "\"is_item\":%s,\"channel\":%d,\"coin\":%d}",
      s.myPos, s.win_pos, s.owner_pos, s.dummy_play_pos, b(s.is_team), b(s.is_item), channel, coin);
  out += tail;
  return out;
}

std::string gameLogMove(int seq, int slot, int card, int suit, std::uint64_t hash) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "{\"hit_card\":[%d,%d,%d,%d],\"hash\":\"%016" PRIx64 "\"}", seq,
                slot, card, suit, hash);
  return buf;
}

std::string gameLogItem(int seq, int slot, int item, int card0, int card1, bool isDummy,
                        std::uint64_t hash) {
  char buf[192];
  std::snprintf(
      buf, sizeof buf,
      "{\"is_dummy\":%s,\"pos\":%d,\"item_seq\":%d,\"card0\":%d,\"card1\":%d,\"hit_seq\":%d,"
      "\"hash\":\"%016" PRIx64 "\"}",
      b(isDummy), slot, item, card0, card1, seq, hash);
  return buf;
}

std::string gameLogLeft(int slot, int dummyPlayPos, std::uint64_t hash) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"left\":%d,\"dummy_play_pos\":%d,\"hash\":\"%016" PRIx64 "\"}",
                slot, dummyPlayPos, hash);
  return buf;
}

}  // namespace server
