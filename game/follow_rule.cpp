#include "game/follow_rule.h"

#include "game/game_table.h"

namespace game {

namespace {

bool sameSuit(int a, int b) { return ((a - 1) & 3) == ((b - 1) & 3); }

// Bit c set for every code c of a suit, a rank or a kind: the rule as masks, so that the
// hand sort splits a hand without a branch per card.
struct CardMasks {
  std::uint64_t suit[4] = {}, rank[14] = {}, joker = 0, all = 0;
  constexpr CardMasks() {
    for (int c = 1; c <= 54; ++c) {
      std::uint64_t bit = std::uint64_t{1} << c;
      all |= bit;
      rank[getCardNumber(c)] |= bit;
      if (c > 52)
        joker |= bit;
      else
        suit[(c - 1) % 4] |= bit;
    }
  }
};
constexpr CardMasks kMasks;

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
  const CardMasks& m = kMasks;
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
