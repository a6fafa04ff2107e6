// Items in play, in a room that allows them. During his own turn, once per turn, a player
// may use an item he took into the game:
//   15, 16, 17, 18  defence: cancels a pending attack whose top card is a two, an ace, a
//                   joker, or any of the three (the draw goes back to one card);
//   19, 20          eye: no effect on the game (another player's use shows an effect);
//   21, 22, 23      exchange: with two or more cards in hand, swaps the worst blocked card
//                   (selectBadCardAI) for the first two, ace or joker of the draw pile
//                   (index 0 is never searched); with none there the item is only spent;
//   24 to 27        no effect.
// A use travels as the item and two values: the hand index given away and the draw-pile
// index taken (-1 and -1 for a defence or an exchange that found nothing). A receiving
// client applies it without checking it; the authority checks it in full.
#pragma once

#include <cstdint>

#include "game/card.h"

namespace game {

// Every item number, 1-kItemCount, and its kind's range: the client's catalogue, the store's
// first catalogue and the table's stock are all sized from these. An item's flag on the wire
// is its kind: 1 luck, 2 skin, 3 level, 4 play.
inline constexpr int kItemCount = 27;
inline constexpr int kLuckItemFirst = 1, kLuckItemLast = 4;
inline constexpr int kSkinItemFirst = 5, kSkinItemLast = 10;
inline constexpr int kLevelItemFirst = 11, kLevelItemLast = 14;
inline constexpr int kPlayItemFirst = 15, kPlayItemLast = kItemCount;
inline constexpr int kPlayItemCount = kPlayItemLast - kPlayItemFirst + 1;

// 1-4 as above, 0 for a number that is no item.
constexpr int itemFlagOf(int item) {
  if (item >= kLuckItemFirst && item <= kLuckItemLast) return 1;
  if (item >= kSkinItemFirst && item <= kSkinItemLast) return 2;
  if (item >= kLevelItemFirst && item <= kLevelItemLast) return 3;
  if (item >= kPlayItemFirst && item <= kPlayItemLast) return 4;
  return 0;
}

inline constexpr int kItemTwoDefence = 15;
inline constexpr int kItemAceDefence = 16;
inline constexpr int kItemJokerDefence = 17;
inline constexpr int kItemAllDefence = 18;
inline constexpr int kItemEye1 = 19;
inline constexpr int kItemEye2 = 20;
inline constexpr int kItemTwoExchange = 21;
inline constexpr int kItemAceExchange = 22;
inline constexpr int kItemJokerExchange = 23;

constexpr bool isDefence(int item) { return item >= kItemTwoDefence && item <= kItemAllDefence; }
constexpr bool isExchange(int item) {
  return item >= kItemTwoExchange && item <= kItemJokerExchange;
}

// Whether a defence item answers an attack whose top card is top.
constexpr bool defenceMatches(int item, int top) {
  const int rank = getCardNumber(top);
  switch (item) {
    case kItemTwoDefence:
      return rank == 1;
    case kItemAceDefence:
      return rank == 0;
    case kItemJokerDefence:
      return rank == 13;
    case kItemAllDefence:
      return rank == 0 || rank == 1 || rank == 13;
    default:
      return false;
  }
}

// The rank an exchange item takes from the draw pile; -1 for other items.
constexpr int wantedRank(int item) {
  switch (item) {
    case kItemTwoExchange:
      return 1;
    case kItemAceExchange:
      return 0;
    case kItemJokerExchange:
      return 13;
    default:
      return -1;
  }
}

// The scene's three item slots (item numbers, packed from slot 0, 0 = empty) after the local
// player spends an item: the first slot holding it is emptied and the later ones move up.
// False, nothing changed, when no slot holds it.
inline bool spendItemSlot(std::int32_t slots[3], int item) {
  int k = 0;
  while (k < 3 && slots[k] != item) ++k;
  if (k == 3 || item == 0) return false;
  slots[k] = 0;
  for (int i = 0; i < 2; ++i) {
    if (slots[i] != 0) continue;
    slots[i] = slots[i + 1];
    slots[i + 1] = 0;
  }
  return true;
}

}  // namespace game
