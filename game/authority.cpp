// The authority's check of a move, in a fixed order: a game runs, the table rests, the slot
// is seated, the card is a card, it is that slot's turn and its player is still in, he holds
// the card, it follows the pile, and a 7 that leaves cards names a suit. An item use must be
// allowed in the room, the first of the turn, usable now (a defence that answers the attack,
// an exchange with two cards or more) and carry what a correct client sends; a dummy's must
// be the one the computer player makes.
#include "game/follow_rule.h"
#include "game/game_table.h"
#include "game/items.h"

namespace game {

MoveError GameTable::check(int slot, const Move& move, bool own) const {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return MoveError::BadSlot;
  const int pos = s_.turnPos;
  if (!move.isItem()) {
    if (move.isCard() && !isCard(move.card)) return MoveError::BadCard;
    if (slot != slotAt(pos) || !s_.isLive(slot)) return MoveError::NotYourTurn;
    if (move.isDraw()) return MoveError::Ok;
    const int card = move.card;
    if (!holds(pos, card)) return MoveError::NotHeld;
    if (!follows(s_, lastPileCard(s_), card)) return MoveError::DoesNotFollow;
    // The local player names his 7's suit after playing it.
    if (!own && isSeven(card) && s_.hands[pos][1] != 0 && (move.suit < 0 || move.suit > 3))
      return MoveError::BadSuit;
    return MoveError::Ok;
  }
  const int item = move.item;
  if (!s_.is_item) return MoveError::ItemsNotAllowed;
  if (slot != slotAt(pos) || !s_.isLive(slot)) return MoveError::NotYourTurn;
  if (s_.itemUsedThisTurn) return MoveError::ItemAlreadyUsed;
  // Made here: itemUse applies the rest of the rules, alerts and all.
  if (own) return MoveError::Ok;
  // A dummy owns no items: its client may send only the use the computer player makes.
  if (s_.seats[slot].is_dummy && item != computerItem()) return MoveError::ItemNotUsable;
  const bool none = move.card0 == -1 && move.card1 == -1;
  if (isDefence(item)) {
    if (!s_.attackActive || !defenceMatches(item, lastPileCard(s_)))
      return MoveError::ItemNotUsable;
    return none ? MoveError::Ok : MoveError::BadItemArguments;
  }
  if (isExchange(item)) {
    if (s_.handCount[pos] < 2) return MoveError::ItemNotUsable;
    if (firstWantedIndex(item) < 0) return none ? MoveError::Ok : MoveError::BadItemArguments;
    int want0, want1;
    exchangeArguments(pos, item, &want0, &want1);
    // No card worth giving away: a correct client reports nothing.
    if (want0 < 0) return MoveError::BadItemArguments;
    return move.card0 == want0 && move.card1 == want1 ? MoveError::Ok : MoveError::BadItemArguments;
  }
  return MoveError::ItemNotUsable;
}

MoveError GameTable::checkHit(int slot, int card, int suit) const {
  return check(slot, Move::fromWire(card, suit), false);
}

MoveError GameTable::applyHit(int slot, int card, int suit) {
  return enter(slot, Move::fromWire(card, suit), Door::Authority, s_.hitSeq + 1).error;
}

MoveError GameTable::applyItemUse(int slot, int item, int card0, int card1) {
  return enter(slot, Move::useItem(item, card0, card1), Door::Authority, s_.hitSeq + 1).error;
}

int GameTable::legalMoves(HitData out[kMaxLegalMoves]) const {
  if (!s_.is_playing || busy() || itemEffectPending_) return 0;
  const int slot = slotAt(s_.turnPos);
  if (!s_.isLive(slot)) return 0;
  const int seq = s_.hitSeq + 1;
  const Card* hand = s_.hands[s_.turnPos];
  const std::uint64_t mask = followMask(s_, lastPileCard(s_));
  const bool leavesCards = hand[1] != 0;
  int n = 0;
  for (int i = 0; i < kHandSlots && hand[i] != 0; ++i) {
    if (!(mask >> hand[i] & 1u)) continue;
    if (isSeven(hand[i]) && leavesCards) {
      for (int suit = 0; suit < 4; ++suit) out[n++] = HitData(seq, slot, hand[i], suit);
    } else {
      out[n++] = HitData(seq, slot, hand[i], kNoSuit);
    }
  }
  out[n++] = HitData(seq, slot, kNoCard, kNoSuit);
  return n;
}

}  // namespace game
