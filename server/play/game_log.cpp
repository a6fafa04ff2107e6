#include "server/play/game_log.h"

#include "game/game_record.h"
#include "server/play/lobby.h"

namespace server {

namespace record = game::record;

std::string gameLogDeal(const Room& room, const RoomGame& g) {
  const game::TableState& s = g.table.state();
  record::Deal d;
  for (int i = 0; i < game::kDeckSize; ++i) d.cards[i] = g.deck[i];
  for (int slot = 0; slot < kSeats; ++slot) {
    if (!s.seats[slot].occupied) continue;
    d.seats[slot] = s.seats[slot].is_dummy ? record::SeatKind::Dummy : record::SeatKind::Player;
    d.userSeq[slot] = g.seatSeq[slot];
  }
  d.myPos = s.myPos;
  d.winPos = s.win_pos;
  d.ownerPos = s.owner_pos;
  d.dummyPlayPos = s.dummy_play_pos;
  d.team = s.is_team;
  d.items = s.is_item;
  d.channel = room.channel;
  d.coin = room.coin;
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

}  // namespace server
