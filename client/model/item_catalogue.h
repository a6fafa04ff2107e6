#pragma once
// The 27 items the client knows: their kinds, number ranges, names and descriptions.
// The texts are indexed by item_seq - 1.

#include <array>
#include <cstdint>

namespace client {

enum class ItemKind : int32_t { None = 0, Luck = 1, Skin = 2, Level = 3, Play = 4 };

inline constexpr int32_t kItemCount = 27;

// Number ranges of each kind, inclusive; the skin index, the luck icon and the table's
// item stock depend on them.
inline constexpr int32_t kLuckItemFirst = 1, kLuckItemLast = 4;
inline constexpr int32_t kSkinItemFirst = 5, kSkinItemLast = 10;
inline constexpr int32_t kLevelItemFirst = 11, kLevelItemLast = 14;
inline constexpr int32_t kPlayItemFirst = 15, kPlayItemLast = 27;

extern const std::array<const char*, kItemCount> itemNames;
extern const std::array<const char*, kItemCount> itemDescriptions;

constexpr bool isKnownItem(int32_t item_seq) { return item_seq >= 1 && item_seq <= kItemCount; }

constexpr ItemKind itemKindOf(int32_t item_seq) {
  if (item_seq >= kLuckItemFirst && item_seq <= kLuckItemLast) return ItemKind::Luck;
  if (item_seq >= kSkinItemFirst && item_seq <= kSkinItemLast) return ItemKind::Skin;
  if (item_seq >= kLevelItemFirst && item_seq <= kLevelItemLast) return ItemKind::Level;
  if (item_seq >= kPlayItemFirst && item_seq <= kPlayItemLast) return ItemKind::Play;
  return ItemKind::None;
}

// Skin index 0-5 stored in the "skin" preference, or -1 for an item that is not a skin.
constexpr int32_t skinIndexOf(int32_t item_seq) {
  return itemKindOf(item_seq) == ItemKind::Skin ? item_seq - kSkinItemFirst : -1;
}

// The name and description of item_seq, or "" for a number the catalogue does not know.
const char* itemName(int32_t item_seq);
const char* itemDescription(int32_t item_seq);

}  // namespace client
