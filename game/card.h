// Card codes and the small pure helpers every rule reads.
//
// A card is a signed 8-bit code: 1-52 regular cards (rank (code-1)/4, suit (code-1)%4),
// 53 the joker worth an attack of 5, 54 the joker worth 10, 0 an empty slot, 99 "no card"
// (nothing raised; in a move: the player drew). Rank 0 is the ace, 1 the two, 2-9 three to
// ten, 10 jack, 11 queen, 12 king, 13 both jokers. Suits are 0-3 with nothing special about
// any of them; 4 is a joker's suit and 5 means "no suit named".
#pragma once

#include <cstdint>

namespace game {

using Card = std::int8_t;

inline constexpr Card kEmpty = 0;
inline constexpr Card kNoCard = 99;
inline constexpr Card kJoker5 = 53;
inline constexpr Card kJoker10 = 54;
inline constexpr int kDeckSize = 54;
inline constexpr int kNoSuit = 5;

// Truncates toward zero for any code, so 0 gives 0 and both jokers give 13.
constexpr int getCardNumber(int code) { return (code - 1) / 4; }

// 4 for a joker; for the codes 1-52 the suit. Callers pass real cards.
constexpr int getCardColor(int code) { return code > 52 ? 4 : (code - 1) % 4; }

constexpr bool isCard(int code) { return code >= 1 && code <= 54; }
constexpr bool isRegular(int code) { return code >= 1 && code <= 52; }
constexpr bool isJoker(int code) { return code == 53 || code == 54; }
constexpr bool isAce(int code) { return code >= 1 && code <= 4; }
constexpr bool isTwo(int code) { return code >= 5 && code <= 8; }
constexpr bool isSeven(int code) { return code >= 25 && code <= 28; }
constexpr bool isJack(int code) { return code >= 41 && code <= 44; }
constexpr bool isQueen(int code) { return code >= 45 && code <= 48; }
constexpr bool isKing(int code) { return code >= 49 && code <= 52; }
constexpr bool isAttack(int code) { return isAce(code) || isTwo(code) || isJoker(code); }

// The suit a played card carries in a move: a 7 its named suit, any other card none.
constexpr int carriedSuit(int card, int suit) { return isSeven(card) ? suit : kNoSuit; }

// What an attack card adds to the pending draw; 0 for every other card.
constexpr int attackValue(int code) {
  if (code == 53) return 5;
  if (code == 54) return 10;
  if (isAce(code)) return 3;
  if (isTwo(code)) return 2;
  return 0;
}

// Bit c set for every code c of a suit (4: the jokers), a rank or a kind, so that rules can
// ask about a whole hand at once.
struct CardMasks {
  std::uint64_t suit[5] = {}, rank[14] = {}, joker = 0, all = 0;
  constexpr CardMasks() {
    for (int c = 1; c <= 54; ++c) {
      const std::uint64_t bit = std::uint64_t{1} << c;
      all |= bit;
      rank[getCardNumber(c)] |= bit;
      suit[getCardColor(c)] |= bit;
      if (c > 52) joker |= bit;
    }
  }
};
inline constexpr CardMasks kCardMasks;

// Points a card left in hand is worth: the penalty of an eliminated player and the
// experience of a result both use this table.
constexpr int cardPenaltyPoints(int code) {
  if (code >= 9 && code <= 40) return (code - 1) / 4 + 1;
  if (isTwo(code) || (code >= 41 && code <= 52)) return 20;
  if (isAce(code)) return 30;
  if (isJoker(code)) return 50;
  return 0;
}

}  // namespace game
