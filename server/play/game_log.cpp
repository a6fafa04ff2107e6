/*
 * Turns the events of a game into text lines. The deal is first gathered from the table state into
 * a record::Deal; the other lines come straight from a record formatter and then get a hash.
 * Nothing is kept between calls, so the caller keeps the order.
 */
#include "server/play/game_log.h"

#include "game/game_record.h"

namespace server {

namespace record = game::record;

std::string gameLogDeal(const game::TableState& s, const game::Card deck[game::kDeckSize],
                        const std::int64_t seatSeq[4], int channel, int coin) {
  record::Deal d;
  // The array parameter is really a pointer: the caller must supply all kDeckSize cards, unchecked
  // by the compiler.
  for (int i = 0; i < game::kDeckSize; ++i) d.cards[i] = deck[i];
  for (int slot = 0; slot < game::kSlots; ++slot) {
    // An empty seat keeps Deal's defaults, and its seatSeq entry is ignored.
    if (!s.seats[slot].occupied) continue;
    d.seats[slot] = s.seats[slot].is_dummy ? record::SeatKind::Dummy : record::SeatKind::Player;
    d.userSeq[slot] = seatSeq[slot];
  }
  d.myPos = s.myPos;
  d.winPos = s.win_pos;
  d.ownerPos = s.owner_pos;
  d.dummyPlayPos = s.dummy_play_pos;
  d.team = s.is_team;
  d.items = s.is_item;
  d.channel = channel;
  d.coin = coin;
  return record::dealLine(d);
}

std::string gameLogMove(int seq, int slot, int card, int suit, std::uint64_t hash) {
  return record::withHash(record::hitCardLine(seq, slot, card, suit), hash);
}

std::string gameLogItem(int seq, int slot, int item, int card0, int card1, bool isDummy,
                        std::uint64_t hash) {
  return record::withHash(record::useItemLine(seq, slot, item, card0, card1, isDummy), hash);
}

std::string gameLogLeft(int slot, int dummyPlayPos, std::uint64_t hash) {
  return record::withHash(record::leftLine(slot, dummyPlayPos), hash);
}

std::string gameLogReported(std::string line, std::uint64_t reported) {
  return record::withReportedHash(std::move(line), reported);
}

}  // namespace server
