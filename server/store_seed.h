// What every store starts with: the first catalogue, the level table and the computer
// players' purse. Shared so that SQLite and PostgreSQL databases begin alike.
#pragma once

#include <cstdint>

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
inline constexpr int kLevels = 99;
inline constexpr std::int64_t kDummyCoin = 1000000;

constexpr int levelNeed(int level) { return 100 + 50 * (level - 1); }

}  // namespace server
