// The follow rule: which card may be played on the pile's top card.
//
//   top card            attack pending   a card may follow when
//   joker (53, 54)      yes              it is a joker
//   joker               no               always
//   ace (1-4)           yes              it is an ace or a joker
//   ace                 no               it is an ace, a joker, or of the ace's suit
//   two (5-8)           yes              it is a two, a joker, or the ace of the two's suit
//   two                 no               it is a two, a joker, or of the two's suit
//   any other card      -                it is a joker; after a 7 that named suit 0-3, it has
//                                        that suit or the top card's rank; otherwise it has
//                                        the top card's suit or rank
//
// So an attack is answered only by an attack card, a 7's named suit replaces its own, another
// 7 may always follow a 7, and a quiet joker accepts anything. Same suit means codes that are
// congruent modulo 4; same rank, equal getCardNumber.
#pragma once

#include <cstdint>

#include "game/table_state.h"

namespace game {

// The rule for one card, reading attackActive and chosenSuit.
bool follows(const TableState& s, int top, int card);
// Bit c set for every code c that follows top now: what the hand sort splits hands with.
std::uint64_t followMask(const TableState& s, int top);

}  // namespace game
