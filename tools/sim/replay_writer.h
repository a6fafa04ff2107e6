// Writes game logs in the format `cardhall-sim replay` reads (replay_format.h describes it).
// Header-only and standard-library-only on purpose: the server writes its room logs in this
// format without linking anything under tools/, and may simply copy this file.
#pragma once

#include <cstdio>
#include <string>

namespace replaylog {

// Per slot: what the deal line says about its user.
enum class SeatKind { Empty, Player, Dummy };

struct Deal {
  int cards[54] = {};  // the get_cards array, dealing order
  SeatKind seats[4] = {SeatKind::Empty, SeatKind::Empty, SeatKind::Empty, SeatKind::Empty};
  int myPos = 0;
  int winPos = 0;
  int ownerPos = 0;
  int dummyPlayPos = 0;
  bool team = false;
  bool items = false;
  int channel = 1;
  int coin = 10;
};

namespace detail {
inline void append(std::string& out, const char* fmt, int a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, a);
  out += buf;
}
}  // namespace detail

// The first line of a log, without its newline.
inline std::string dealLine(const Deal& d) {
  std::string out = "{\"cards\":[";
  for (int i = 0; i < 54; ++i) detail::append(out, i ? ",%d" : "%d", d.cards[i]);
  out += "],\"users\":[";
  for (int s = 0; s < 4; ++s) {
    if (s) out += ',';
    if (d.seats[s] == SeatKind::Empty)
      out += "null";
    else
      out += d.seats[s] == SeatKind::Dummy ? "{\"is_dummy\":true}" : "{\"is_dummy\":false}";
  }
  detail::append(out, "],\"myPos\":%d", d.myPos);
  detail::append(out, ",\"win_pos\":%d", d.winPos);
  detail::append(out, ",\"owner_pos\":%d", d.ownerPos);
  detail::append(out, ",\"dummy_play_pos\":%d", d.dummyPlayPos);
  out += d.team ? ",\"is_team\":true" : ",\"is_team\":false";
  out += d.items ? ",\"is_item\":true" : ",\"is_item\":false";
  detail::append(out, ",\"channel\":%d", d.channel);
  detail::append(out, ",\"coin\":%d}", d.coin);
  return out;
}

// A relayed 3003, as its object travels: {"hit_card":[hit_seq,slot,card,suit]}.
inline std::string hitCardLine(int seq, int slot, int card, int suit) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"hit_card\":[%d,%d,%d,%d]}", seq, slot, card, suit);
  return buf;
}

// A relayed 3004 (user_seq is left out: the replay does not need it).
inline std::string useItemLine(int seq, int slot, int item, int card0, int card1, bool isDummy) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "{\"is_dummy\":%s,\"pos\":%d,\"item_seq\":%d,\"card0\":%d,\"card1\":%d,"
                "\"hit_seq\":%d}",
                isDummy ? "true" : "false", slot, item, card0, card1, seq);
  return buf;
}

// A seat removed while the game runs (the server's 2016 to the others), with the slot that
// moves the dummies from then on: {"left":slot,"dummy_play_pos":n}.
inline std::string leftLine(int slot, int dummyPlayPos) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{\"left\":%d,\"dummy_play_pos\":%d}", slot, dummyPlayPos);
  return buf;
}

// A move or departure line with the writer's table hash once the move was applied (TableState::hash
// of a settled table, as game::Replica leaves it after apply), so that a replay can tell where a
// table first went another way.
inline std::string withHash(std::string moveLine, unsigned long long hash) {
  char buf[32];
  std::snprintf(buf, sizeof buf, ",\"hash\":\"%016llx\"}", hash);
  if (!moveLine.empty() && moveLine.back() == '}') moveLine.pop_back();
  return moveLine + buf;
}

}  // namespace replaylog
