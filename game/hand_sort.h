// The hand sort, run whenever the animation queue runs empty and after every item effect:
//   1. the raised card drops back; a player holding 20 cards is eliminated (checkCardOver);
//   2. every hand is ordered by card code, empty slots last;
//   3. topCard is the card in the last filled pile slot;
//   4. for every seated position, the first 21 cards of the hand are split into those that
//      follow topCard now (playableCards) and the others (blockedCards), in hand order, and
//      handCount becomes the number of cards (a hand of 21 or more keeps its old count);
//   5. playableCount is the number of position 0's playable cards.
// The split and the counts describe the table as of the last sort until the next one.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "game/card.h"
#include "game/table_state.h"

namespace game {

// Cards in a packed hand: the index of its first empty slot, found eight slots at a time.
inline int packedLength(const Card* hand) {
  static_assert(kHandSlots % 8 == 0);
  static_assert(std::endian::native == std::endian::little, "slot i is byte i of the word");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (int i = 0; i < kHandSlots; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, hand + i, 8);
    std::uint64_t zero = (w - kOnes) & ~w & kHigh;  // exact for the lowest zero byte
    if (zero) return i + std::countr_zero(zero) / 8;
  }
  return kHandSlots;
}

}  // namespace game
