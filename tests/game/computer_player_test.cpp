// The computer player's decisions, each from a table set up directly.
#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

// Dummies are put in front of prepared tables, and what they report through the recording view is
// compared with the expected move. A table row gives the seats, hands, pile and attack state; the
// test writes them into one shared fixture table, sorts, calls computerAI for the mover and
// settles before reading the first report. The later tests use the same sequence for item
// defences, and call selectBadCardAI directly for the card to give away.
struct Decision {
  const char* name;
  const char* seats;                    // slot 0 is always this client's player at position 0
  int mover;                            // position of the dummy
  std::vector<std::vector<int>> hands;  // by position
  std::vector<int> pile;
  int expectCard;  // 99: draws
  // 5 is what a report carries when no suit is named; the rows that play a 7 expect a real suit.
  int expectSuit = 5;
  // Steers the choice away from that suit. Suits count from 0 as (card - 1) % 4, so the hand 25,
  // 10, 14, 18, 12 holds suit 1 three times, yet with 1 here the 7 must name suit 3, that of card
  // 12.
  int lastSuitAt0 = 99;  // lastCardSuit of position 0
  // Separate from the pile: {9, 53} with false is a joker whose attack is over, while {9, 5, 6}
  // with true still has 4 cards to be drawn.
  bool attack = false;
  int drawCount = 1;
};

// Values go by position, so a row that needs a late field repeats the defaults before it: the last
// one writes 5 and 99 just to reach attack and drawCount.
const Decision kDecisions[] = {
    {"a lone playable king with more cards: draw",
     "LD--",
     1,
     {{30, 31, 32}, {49, 14, 18}},
     {9},
     99},
    {"a lone king as the last card: play it", "LD--", 1, {{30, 31, 32}, {49}}, {9}, 49},
    {"a lone queen while the previous player holds one: draw",
     "LDD-",
     1,
     {{30}, {45, 14}, {31, 32, 33}},
     {9},
     99},
    {"a lone queen otherwise: play it", "LDD-", 1, {{30, 34}, {45, 14}, {31, 32, 33}}, {9}, 45},
    {"a lone joker while the one after next holds one: draw",
     "LDD-",
     1,
     {{30}, {53, 15}, {31, 32, 33}},
     {10},
     99},
    {"next holds two: the king of the ace's suit goes first",
     "LD--",
     1,
     {{30, 31}, {1, 49, 14, 18}},
     {9},
     49},
    {"next holds two: an ace when no king pairs with it",
     "LD--",
     1,
     {{30, 31}, {1, 13, 14, 18}},
     {9},
     1},
    {"on a quiet joker: the best card of the preferred suit",
     "LD--",
     1,
     {{30, 31, 32}, {9, 13, 17, 10, 14, 18, 22, 38, 12, 16}},
     {9, 53},
     38},
    {"a suit named by a one-card player is not preferred",
     "LD--",
     1,
     {{30, 31, 32}, {9, 13, 17, 10, 14, 18, 22, 38, 12, 16}},
     {9, 53},
     17,
     5,
     1},
    {"next holds one in a room of three: the queen",
     "LDD-",
     1,
     {{30, 34, 35}, {45, 13, 17}, {31}},
     {9},
     45},
    {"change to the suit held most", "LD--", 1, {{30, 31, 32}, {10, 21, 13, 17}}, {9, 22}, 21},
    {"the suit in effect, a rank not blocked first",
     "LD--",
     1,
     {{30, 31, 32}, {13, 17, 19}},
     {9},
     13},
    {"the suit in effect, blocked ranks when nothing else",
     "LD--",
     1,
     {{30, 31, 32}, {17, 19}},
     {9},
     17},
    {"a 7 names the suit held most, skipping a one-card player's suit",
     "LD--",
     1,
     {{30, 31, 32}, {25, 10, 14, 18, 12}},
     {29},
     25,
     3,
     1},
    {"a 7 with nothing counted left names the preferred suit",
     "LD--",
     1,
     {{30, 31, 32}, {25, 53}},
     {29},
     25,
     0},
    {"no answer to a small attack: draw",
     "LD--",
     1,
     {{30, 31, 32}, {10, 14}},
     {9, 5, 6},
     99,
     5,
     99,
     true,
     4},
};

class ComputerPlayer : public TableTest {};

TEST_F(ComputerPlayer, Decisions) {
  for (const Decision& d : kDecisions) {
    SCOPED_TRACE(d.name);
    seat(d.seats, 0);
    for (size_t p = 0; p < d.hands.size(); ++p) {
      Card* h = st().hands[p];
      // Clears every place first, since the table is shared by the rows: a three-card hand can
      // follow one of ten.
      for (int i = 0; i < kHandSlots; ++i) h[i] = 0;
      for (size_t i = 0; i < d.hands[p].size(); ++i) h[i] = static_cast<Card>(d.hands[p][i]);
    }
    for (Card& c : st().pile) c = 0;
    for (size_t i = 0; i < d.pile.size(); ++i) st().pile[i] = static_cast<Card>(d.pile[i]);
    drawPile({40, 44, 48, 52, 39});
    st().attackActive = d.attack;
    st().drawCount = d.drawCount;
    st().lastCardSuit[0] = static_cast<std::int8_t>(d.lastSuitAt0);
    st().turnPos = static_cast<std::int8_t>(d.mover);
    // The view outlives a row, and front() below would otherwise return the first row's report
    // each time.
    view.reports.clear();
    // Comes after the hands, pile and turn are set, because which cards are playable depends on
    // them.
    sort();
    table.computerAI(d.mover);
    table.settle();
    ASSERT_FALSE(view.reports.empty());
    const Report& r = view.reports.front();
    EXPECT_FALSE(r.isItem);
    EXPECT_EQ(r.slot, table.getRealTurnPos(d.mover));
    EXPECT_EQ(r.card, d.expectCard);
    EXPECT_EQ(r.suit, d.expectSuit);
  }
}

TEST_F(ComputerPlayer, DefendsAgainstBigAttacksTwicePerGameAtMost) {
  struct Row {
    const char* name;
    int top;
    int channel;
    int usesSoFar;
    int expectItem;
  };
  // The rows sit on both sides of each limit: channel 4 draws against a joker where 5 defends, and
  // one earlier use still allows a defence where two do not. An expectItem of 0 stands for a draw.
  const Row rows[] = {
      {"joker in a high channel", 53, 5, 0, 17},
      {"joker in channels 1-4: draw", 53, 4, 0, 0},
      {"ace", 1, 1, 1, 16},
      {"two", 5, 1, 0, 15},
      {"after two uses: draw", 1, 1, 2, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    attackScene(1, r.top, 6, r.channel, r.usesSoFar);
    // Neither card is a joker or shares a suit or rank with 1 or 5, which leaves an item or a
    // draw.
    hand(1, {14, 18});
    view.reports.clear();
    view.computerDelays.clear();
    sort();
    table.computerAI(1);
    table.settle();
    ASSERT_FALSE(view.reports.empty());
    const Report& r0 = view.reports.front();
    if (r.expectItem == 0) {
      EXPECT_FALSE(r0.isItem);
      EXPECT_EQ(r0.card, kNoCard);
      continue;
    }
    EXPECT_TRUE(r0.isItem);
    EXPECT_EQ(r0.item, r.expectItem);
    EXPECT_EQ(r0.card0, -1);
    EXPECT_EQ(r0.card1, -1);
    EXPECT_TRUE(r0.isDummy);
    // The defence cancels the attack and puts the draw count back to 1 but does not pass the turn,
    // so a new computer delay must be requested for the dummy's card move.
    EXPECT_FALSE(st().attackActive);
    EXPECT_EQ(st().drawCount, 1);
    EXPECT_EQ(st().dummyItemUses, r.usesSoFar + 1);
    EXPECT_EQ(st().turnPos, 1);  // still the dummy's turn
    ASSERT_FALSE(view.computerDelays.empty());
    EXPECT_FLOAT_EQ(view.computerDelays.back(), 1.0f);
    EXPECT_TRUE(view.spent.empty());  // a dummy owns no items to spend
  }
}

TEST_F(ComputerPlayer, GivesAwayItsBestBlockedCardAboveThree) {
  seat("LD--", 0);
  hand(1, {10, 13, 34, 42});  // on 9: 13 follows; 10 (value 4), 34 (value 10), 42 (12) do not
  pile({9});
  sort();
  // The return value tells whether a card was found; the choice itself is left in exchangeIndex as
  // a place in the hand, not a card number. Here 42, worth 12, beats 34, worth 10.
  EXPECT_EQ(table.selectBadCardAI(1, 1), 1);
  EXPECT_EQ(st().exchangeIndex[0], 3);  // 42 sits at hand index 3
  hand(1, {13, 26});                    // 26 is a 7 worth 1: nothing to give
  sort();
  EXPECT_EQ(table.selectBadCardAI(1, 1), 0);
}

}  // namespace
}  // namespace game::testing
