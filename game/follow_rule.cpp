/*
 * Decides which cards may go on the pile's top card, in two forms that must agree: follows() tests
 * one card, and followMask() answers for all codes at once by combining bit sets. Both take the
 * same branches in the same order, so a change to one needs the matching change in the other.
 */
#include "game/follow_rule.h"

#include "game/game_table.h"

namespace game {

namespace {

// Codes 5 and 9 match, as 4 & 3 and 8 & 3 are both 0. Jokers would match a suit too (53 gives 0),
// so callers must deal with them first.
bool sameSuit(int a, int b) { return ((a - 1) & 3) == ((b - 1) & 3); }

}  // namespace

bool follows(const TableState& s, int top, int card) {
  if (isJoker(top)) return !s.attackActive || isJoker(card);
  if (isAce(top)) {
    if (isAce(card) || isJoker(card)) return true;
    return !s.attackActive && sameSuit(card, top);
  }
  if (isTwo(top)) {
    if (isTwo(card) || isJoker(card)) return true;
    if (s.attackActive) return isAce(card) && sameSuit(card, top);
    return sameSuit(card, top);
  }
  if (isJoker(card)) return true;
  if (s.chosenSuit >= 0 && s.chosenSuit <= 3)
    return getCardColor(card) == s.chosenSuit || getCardNumber(card) == getCardNumber(top);
  return sameSuit(card, top) || getCardNumber(card) == getCardNumber(top);
}

std::uint64_t followMask(const TableState& s, int top) {
  const CardMasks& m = kCardMasks;
  if (isJoker(top)) return s.attackActive ? m.joker : m.all;
  const int topSuit = (top - 1) & 3;  // only used for real cards below
  if (isAce(top)) {
    std::uint64_t attack = m.rank[0] | m.joker;
    return s.attackActive ? attack : attack | m.suit[topSuit];
  }
  if (isTwo(top)) {
    std::uint64_t base = m.rank[1] | m.joker;
    return s.attackActive ? base | (m.rank[0] & m.suit[topSuit]) : base | m.suit[topSuit];
  }
  std::uint64_t bySuit =
      (s.chosenSuit >= 0 && s.chosenSuit <= 3) ? m.suit[s.chosenSuit] : m.suit[topSuit];
  int rank = getCardNumber(top);
  return m.joker | bySuit | ((rank >= 0 && rank <= 13) ? m.rank[rank] : 0);
}

bool GameTable::userCardPut(int top, int card) const { return follows(s_, top, card); }

}  // namespace game
