#pragma once
// The items the client knows: their kinds, number ranges, names and descriptions.
// The texts are indexed by item_seq - 1.

#include <array>
#include <cstdint>

#include "game/items.h"

namespace client {

// The values are the wire's item flags.
enum class ItemKind : int32_t { None = 0, Luck = 1, Skin = 2, Level = 3, Play = 4 };

inline constexpr int32_t kItemCount = game::kItemCount;

// Number ranges of each kind, inclusive; the skin index, the luck icon and the table's
// item stock depend on them.
inline constexpr int32_t kLuckItemFirst = game::kLuckItemFirst, kLuckItemLast = game::kLuckItemLast;
inline constexpr int32_t kSkinItemFirst = game::kSkinItemFirst, kSkinItemLast = game::kSkinItemLast;
inline constexpr int32_t kLevelItemFirst = game::kLevelItemFirst,
                         kLevelItemLast = game::kLevelItemLast;
inline constexpr int32_t kPlayItemFirst = game::kPlayItemFirst, kPlayItemLast = game::kPlayItemLast;

extern const std::array<const char*, kItemCount> itemNames;
extern const std::array<const char*, kItemCount> itemDescriptions;

constexpr bool isKnownItem(int32_t item_seq) { return item_seq >= 1 && item_seq <= kItemCount; }

constexpr ItemKind itemKindOf(int32_t item_seq) {
  return static_cast<ItemKind>(game::itemFlagOf(item_seq));
}

// Skin index 0-5 stored in the "skin" preference, or -1 for an item that is not a skin.
constexpr int32_t skinIndexOf(int32_t item_seq) {
  return itemKindOf(item_seq) == ItemKind::Skin ? item_seq - kSkinItemFirst : -1;
}

// The name and description of item_seq, or "" for a number the catalogue does not know.
const char* itemName(int32_t item_seq);
const char* itemDescription(int32_t item_seq);

}  // namespace client
