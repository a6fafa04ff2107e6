// The one door every move passes, and the one place it is numbered.
//
// A move made on this table (the local player's tap, time-out or item, a dummy's move on the
// dummies' client) is checked as the authority checks it and applied; it is numbered when it
// is complete, which for a card or a draw is when the turn passes (nextTurn) and for a local
// 7 that leaves cards only once its suit is named, and then reported. A relayed move arrives
// with its number: the authority checks it in full and applies it at once; every other
// client applies it unchecked once it is due (hit_queue.cpp).
#include "game/game_table.h"

namespace game {

Entry GameTable::enter(int slot, const Move& move) {
  if (const MoveError e = check(slot, move, true); e != MoveError::Ok) return {Arrival::Dropped, e};
  // Before applyOwn: a defence item is reported from inside it.
  if (hashingMoves_) hashBeforeOwn_ = s_.hash();
  if (!applyOwn(s_.turnPos, slot, move)) return {Arrival::Dropped, MoveError::ItemNotUsable};
  return {};
}

Entry GameTable::enter(int slot, const Move& move, Door door, int seq) {
  if (door == Door::Authority) {
    if (seq != s_.hitSeq + 1) return {Arrival::Dropped, MoveError::OutOfSequence};
    if (const MoveError e = check(slot, move, false); e != MoveError::Ok)
      return {Arrival::Dropped, e};
    numberRelayed(seq);
    applyRelayed(slot, move);
    settle();
    return {};
  }
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied)
    return {Arrival::Dropped, MoveError::BadSlot};
  if (move.isCard() && !isCard(move.card)) return {Arrival::Dropped, MoveError::BadCard};
  if (!s_.is_playing) return {Arrival::Dropped, MoveError::NotPlaying};
  return arrive(HitData(seq, slot, move));
}

void GameTable::numberOwn(int slot, const Move& move) {
  ++s_.hitSeq;
  if (move.isItem()) {
    const bool dummy = slot >= 0 && slot < kSlots && s_.seats[slot].is_dummy;
    observer_->reportItemUse(s_.hitSeq, slot, move.item, move.card0, move.card1, dummy);
  } else {
    observer_->reportMove(s_.hitSeq, slot, move.wireCard(), move.wireSuit());
  }
}

bool GameTable::applyOwn(int pos, int slot, const Move& move) {
  switch (move.kind) {
    case Move::Kind::Card:
      s_.reportPlay = true;
      s_.lastCard = static_cast<Card>(move.card);
      s_.chosenSuit = carriedSuit(move.card, move.suit);
      noteLastCardSuit(pos);  // a 7 entered with its suit (the computer player's)
      panCardInsert(pos, move.card);
      drawEffectShow();
      return true;
    case Move::Kind::Draw:
      s_.reportPlay = true;
      drawAndPass(pos);
      return true;
    case Move::Kind::Item:
      return itemUse(move.item, pos, slot);
  }
  return false;
}

void GameTable::applyRelayed(int slot, const Move& move) {
  if (move.isItem())
    otherItemUse(slot, move.item, move.card0, move.card1);
  else
    otherHit(slot, move.wireCard(), move.wireSuit());
}

}  // namespace game
