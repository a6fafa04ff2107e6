// What every store starts with (the first catalogue, the level table, the computer
// players' purse) and the rules every store applies the same way: the refusals of a
// purchase and the level-ups of a result. Shared so that SQLite and PostgreSQL agree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>

#include "game/items.h"
#include "server/storage.h"

namespace server {

// Prices and minimum levels of the first catalogue; operators edit them afterwards
// (`cardhall-server admin item`).
struct Seed {
  int seq, flag;
  std::int64_t price;
  int minLevel;
};
inline constexpr Seed kCatalogue[] = {
    {1, 1, 10, 1},    {2, 1, 20, 1},    {3, 1, 30, 1},    {4, 1, 40, 1},     {5, 2, 50, 1},
    {6, 2, 50, 5},    {7, 2, 80, 10},   {8, 2, 80, 20},   {9, 2, 120, 30},   {10, 2, 120, 40},
    {11, 3, 1000, 1}, {12, 3, 3000, 1}, {13, 3, 6000, 1}, {14, 3, 12000, 1}, {15, 4, 5, 1},
    {16, 4, 5, 1},    {17, 4, 5, 1},    {18, 4, 12, 1},   {19, 4, 8, 1},     {20, 4, 15, 1},
    {21, 4, 10, 1},   {22, 4, 10, 1},   {23, 4, 15, 1},   {24, 4, 10, 1},    {25, 4, 15, 1},
    {26, 4, 10, 1},   {27, 4, 10, 1},
};

// Every item number once, in order, with its kind's flag: the client's catalogue knows
// exactly these.
constexpr bool catalogueListsEveryItem() {
  if (std::size(kCatalogue) != static_cast<std::size_t>(game::kItemCount)) return false;
  for (int i = 0; i < game::kItemCount; ++i)
    if (kCatalogue[i].seq != i + 1 || kCatalogue[i].flag != game::itemFlagOf(i + 1)) return false;
  return true;
}
static_assert(catalogueListsEveryItem());
inline constexpr int kLevels = 99;
inline constexpr std::int64_t kDummyCoin = 1000000;

constexpr int levelNeed(int level) { return 100 + 50 * (level - 1); }

// Why `count` of the item cannot be bought for tickets (None: it can, if they suffice).
inline StoreError checkItemPurchase(const std::optional<Account>& acc,
                                    const std::optional<CatalogueItem>& item, int itemFlag,
                                    int count) {
  if (!acc) return StoreError::NoAccount;
  // Level items change the level, not the stock: they go through buyLevel.
  if (!item || item->item_flag != itemFlag || item->item_flag == 3) return StoreError::NoItem;
  if (acc->level_seq < item->min_level) return StoreError::LevelTooLow;
  if (item->price > std::numeric_limits<std::int64_t>::max() / count)
    return StoreError::NotEnoughTickets;
  return StoreError::None;
}

// Why the level item cannot take the account to `level` (None: it can, if tickets suffice).
inline StoreError checkLevelPurchase(const std::optional<Account>& acc,
                                     const std::optional<CatalogueItem>& item, int level,
                                     int maxLevel) {
  if (!acc) return StoreError::NoAccount;
  if (!item || item->item_flag != 3 || level < 1 || level > maxLevel) return StoreError::NoItem;
  if (acc->level_seq < item->min_level) return StoreError::LevelTooLow;
  // Selling a level at or below the current one would take progress for tickets.
  if (acc->level_seq >= level) return StoreError::BadRequest;
  return StoreError::None;
}

struct Progress {
  int level = 1;
  int exp = 0;
  bool leveled_up = false;
};

// `gained` experience on top of `level` and `exp`: each level's need (from `levels`, level ->
// max_exp) is spent while a higher level exists; the rest is capped to fit the column.
inline Progress addExperience(const std::map<int, int>& levels, int level, int exp, int gained) {
  const int top = levels.empty() ? 1 : levels.rbegin()->first;
  auto need = [&](int l) {
    auto it = levels.find(l);
    return it == levels.end() ? 0 : it->second;
  };
  Progress out{level, 0, false};
  std::int64_t left = static_cast<std::int64_t>(exp) + gained;
  while (out.level < top && need(out.level) > 0 && left >= need(out.level)) {
    left -= need(out.level);
    ++out.level;
    out.leveled_up = true;
  }
  out.exp = static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
  return out;
}

}  // namespace server
