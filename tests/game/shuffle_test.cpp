// The seeded shuffle: the same deck for a seed under any standard library, and a fair one.
#include "game/shuffle.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace game {
namespace {

TEST(Shuffle, ASeedNamesOneDeck) {
  // Pinned: a change here re-deals every seeded game, test and benchmark.
  const Deck expected = {53, 42, 36, 1,  44, 48, 32, 19, 34, 40, 33, 46, 26, 20, 29, 9,  2,  27,
                         7,  16, 35, 54, 39, 25, 31, 8,  21, 38, 24, 4,  37, 14, 28, 49, 43, 3,
                         41, 10, 50, 17, 5,  52, 23, 47, 11, 13, 51, 22, 45, 12, 30, 15, 18, 6};
  EXPECT_EQ(shuffledDeck(1), expected);
  EXPECT_EQ(shuffledDeck(1), shuffledDeck(1));
  EXPECT_NE(shuffledDeck(1), shuffledDeck(2));
}

TEST(Shuffle, EveryDeckIsAPermutationAndEveryCardReachesEveryEnd) {
  constexpr int kDecks = 5400;
  int first[kDeckSize + 1] = {}, last[kDeckSize + 1] = {};
  for (int seed = 0; seed < kDecks; ++seed) {
    Deck d = shuffledDeck(static_cast<std::uint64_t>(seed));
    ++first[d.front()];
    ++last[d.back()];
    std::sort(d.begin(), d.end());
    for (int i = 0; i < kDeckSize; ++i) ASSERT_EQ(d[i], i + 1) << "seed " << seed;
  }
  // About 100 each; a shuffle that never leaves a card in place (or always does) is far off.
  for (int c = 1; c <= kDeckSize; ++c) {
    SCOPED_TRACE(c);
    EXPECT_GT(first[c], 50);
    EXPECT_LT(first[c], 150);
    EXPECT_GT(last[c], 50);
    EXPECT_LT(last[c], 150);
  }
}

}  // namespace
}  // namespace game
