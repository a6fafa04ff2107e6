// The computer player: what a dummy does when its turn comes, on the one client that moves
// the dummies. It chooses from the dummy's playable cards of the last hand sort and never
// changes the table; GameTable::computerAI applies the choice.
//
// With no playable card: in an item room, under an attack of more than four with no item
// used this turn and fewer than two dummy items this game, the defence for the top card
// (a joker's only above channel 4); otherwise a draw. With playable cards, the first rule
// that yields one:
//   1. a single playable card is played, except a joker when the player after next holds
//      one card (and is not this one), a king while more cards are held, a queen when the
//      previous player holds one card and more are held: then it draws;
//   2. the next player holds two cards or fewer: an ace, else a two (a king of the same suit
//      first when exactly two playable cards have the king's suit);
//   3. on a joker: the best card of the preferred suit;
//   4. more than two players, the next one holds one card: a queen;
//   5. a change to a suit held more often than the suit in effect (not with a 7);
//   6. the best card of the suit in effect worth more than 1 whose rank is not blocked;
//   7. the same, blocked ranks allowed;
//   8. the best card, a joker kept back while the player after next holds one card;
//   9. otherwise a draw.
// A 7 names the suit held most (after the 7 leaves), skipping suits named by players left
// with one card; the preferred suit when none is held. "Best" is the highest card value, the
// first in hand order on ties.
#pragma once

#include <cstdint>

#include "game/card.h"

namespace game {

// A card's value by rank where the table does not change it: aces to sixes 2-7, the 7 1,
// eights to tens 8-10, the jack 12, the queen 11 (0 when the previous player holds one
// card), the king 0 (13 when exactly two playable cards have its suit), the jokers 0.
inline constexpr std::int8_t kCardValue[14] = {2, 3, 4, 5, 6, 7, 1, 8, 9, 10, 12, 11, 0, 0};

constexpr int cardValue(int card, bool previousHoldsOne, int kingSuitCount) {
  const int rank = getCardNumber(card);
  if (rank == 11) return previousHoldsOne ? 0 : kCardValue[11];
  if (rank == 12) return kingSuitCount == 2 ? 13 : kCardValue[12];
  return rank >= 0 && rank < 14 ? kCardValue[rank] : 0;
}

}  // namespace game
