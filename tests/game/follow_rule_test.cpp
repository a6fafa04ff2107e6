// The follow rule on attacking and quiet aces, twos and jokers and after a 7, and the hand sort.
#include "game/follow_rule.h"

#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

TEST_F(TableTest, FollowRule) {
  struct Row {
    const char* name;
    int top;
    bool attack;
    int suit;
    int card;
    bool allowed;
  };
  // Suit s of code c is (c-1)%4: 1 is the ace of suit 0, 6 the two of suit 1, 25-28 the 7s.
  const Row rows[] = {
      {"attacking ace: another ace", 1, true, 5, 2, true},
      {"attacking ace: a joker", 1, true, 5, 53, true},
      {"attacking ace: a two of its suit is not enough", 1, true, 5, 5, false},
      {"attacking ace: same suit plain card", 1, true, 5, 9, false},
      {"quiet ace: same suit", 1, false, 5, 9, true},
      {"quiet ace: other suit", 1, false, 5, 10, false},
      {"quiet ace: any ace", 1, false, 5, 4, true},
      {"attacking two: any two", 6, true, 5, 7, true},
      {"attacking two: the ace of its suit", 6, true, 5, 2, true},
      {"attacking two: another suit's ace", 6, true, 5, 3, false},
      {"attacking two: same suit plain card", 6, true, 5, 10, false},
      {"attacking two: a joker", 6, true, 5, 54, true},
      {"quiet two: same suit", 6, false, 5, 10, true},
      {"quiet two: other suit", 6, false, 5, 9, false},
      {"attacking joker: a joker", 53, true, 5, 54, true},
      {"attacking joker: an ace", 53, true, 5, 1, false},
      {"quiet joker: anything", 53, false, 5, 30, true},
      {"plain card: same suit", 9, false, 5, 13, true},
      {"plain card: same rank", 9, false, 5, 12, true},
      {"plain card: neither", 9, false, 5, 14, false},
      {"plain card: a joker", 9, false, 5, 53, true},
      {"after a 7 naming suit 2: suit 2", 25, false, 2, 11, true},
      {"after a 7 naming suit 2: another 7", 25, false, 2, 28, true},
      {"after a 7 naming suit 2: the 7's own suit no longer counts", 25, false, 2, 9, false},
      {"after a 7 naming suit 2: a joker", 25, false, 2, 54, true},
      {"a 7 that named nothing keeps its own suit", 25, false, 5, 9, true},
  };
  seat("HH--", 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    st().attackActive = r.attack;
    st().chosenSuit = r.suit;
    EXPECT_EQ(table.userCardPut(r.top, r.card), r.allowed);
  }
}

TEST_F(TableTest, HandSortOrdersCountsAndSplits) {
  seat("HHH-", 0);
  hand(0, {50, 3, 17});
  hand(1, {});
  hand(2, {30, 22, 13, 29});
  pile({9, 13, 21});
  sort();
  EXPECT_EQ(handOf(0), (std::vector<int>{3, 17, 50}));
  EXPECT_EQ(st().handCount[0], 3);
  EXPECT_EQ(st().handCount[1], 0);
  EXPECT_EQ(st().handCount[2], 4);
  EXPECT_EQ(st().topCard, 21);  // the third pile slot
  EXPECT_EQ(playableOf(0), (std::vector<int>{17}));
  EXPECT_EQ(st().playableCount(), 1);
  EXPECT_EQ(playableOf(1), std::vector<int>{});
  EXPECT_EQ(playableOf(2), (std::vector<int>{13, 22, 29}));  // suit 0 or rank 5
  EXPECT_EQ(st().selectedCard, kNoCard);
}

}  // namespace
}  // namespace game::testing

namespace game::testing {
namespace {

// The hand sort splits with a mask built once per sort; it must say what the rule says.
TEST_F(TableTest, TheSortsMaskAgreesWithTheFollowRuleEverywhere) {
  seat("HH--", 0);
  for (int top = 1; top <= kDeckSize; ++top)
    for (int attack = 0; attack < 2; ++attack)
      for (int suit : {0, 1, 2, 3, 5}) {
        st().attackActive = attack != 0;
        st().chosenSuit = suit;
        std::uint64_t mask = followMask(table.state(), top);
        for (int c = 1; c <= kDeckSize; ++c)
          ASSERT_EQ(((mask >> c) & 1u) != 0, table.userCardPut(top, c))
              << "top " << top << " attack " << attack << " suit " << suit << " card " << c;
      }
}

}  // namespace
}  // namespace game::testing
