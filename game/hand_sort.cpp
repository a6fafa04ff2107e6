#include "game/hand_sort.h"

#include "game/follow_rule.h"
#include "game/game_table.h"

namespace game {

TableState::Split TableState::split(int p) const {
  Split out;
  if (p < 0 || p >= kSlots || p >= user_count) return out;
  const Card* hand = hands[p];
  int np = 0, nb = 0;
  for (int k = 0; k < kSplitSlots && hand[k] != 0; ++k) {
    const Card c = hand[k];
    // Branch-free: write to both lists, advance one.
    const int ok = static_cast<int>((followsAtSort >> c) & 1u);
    out.playable[np] = c;
    out.blocked[nb] = c;
    np += ok;
    nb += 1 - ok;
  }
  // The list that did not take the last card holds a copy past its end.
  if (np < kSplitSlots) out.playable[np] = 0;
  if (nb < kSplitSlots) out.blocked[nb] = 0;
  out.playableN = static_cast<std::int8_t>(np);
  out.blockedN = static_cast<std::int8_t>(nb);
  return out;
}

void GameTable::userCardSort() {
  s_.selectedCard = kNoCard;
  checkCardOver();
  // Ascending by code with the empty slots last. Hands are packed and nearly sorted (only
  // the cards drawn or swapped in since the last sort are out of place), so an insertion
  // sort over the occupied prefix gives the same order for a fraction of the work.
  int length[kSlots];
  for (int p = 0; p < kSlots; ++p) {
    Card* hand = s_.hands[p];
    const int n = handLength(p);
    length[p] = n;
    if (!(unsorted_ & (1u << p))) continue;  // removals keep a sorted hand sorted
    for (int i = 1; i < n; ++i) {
      Card v = hand[i];
      if (hand[i - 1] <= v) continue;
      int j = i - 1;
      while (j >= 0 && hand[j] > v) {
        hand[j + 1] = hand[j];
        --j;
      }
      hand[j + 1] = v;
    }
  }
  unsorted_ = 0;
  s_.topCard = static_cast<Card>(lastPileCard(s_));
  const int seated = s_.user_count < kSlots ? s_.user_count : kSlots;
  for (int p = 0; p < seated; ++p)
    if (length[p] < kSplitSlots) s_.handCount[p] = static_cast<std::int8_t>(length[p]);
  s_.followsAtSort = followMask(s_, s_.topCard);
  observer_->handsSorted();
}

}  // namespace game
