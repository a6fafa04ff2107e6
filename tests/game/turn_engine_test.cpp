// Dealing, the pile, attacks, special cards, drawing, elimination and the local time-out.
#include <algorithm>

#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

TEST(Cards, CodesGiveRankAndSuit) {
  struct Row {
    int code, rank, suit;
  };
  // For codes 1 to 52 the rank is (code - 1) / 4 and the suit is (code - 1) % 4: 25 gives 24 / 4 =
  // 6, a seven, and suit 0. The jokers 53 and 54 share rank 13 and are given suit 4, which the
  // remainder would not yield: 53 % 4 is 1 for code 54.
  const Row rows[] = {{1, 0, 0},   {4, 0, 3},   {5, 1, 0},  {25, 6, 0},
                      {52, 12, 3}, {53, 13, 4}, {54, 13, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(getCardNumber(r.code), r.rank);
    EXPECT_EQ(getCardColor(r.code), r.suit);
  }
}

TEST_F(TableTest, PositionsFollowTheRoomKind) {
  // Three players in slots 0, 2 and 3, seen from slot 2.
  seat("H-LH", 2);
  // Positions count the occupied slots upward from the viewer and wrap round: slot 2 is 0, slot 3
  // is 1, slot 0 is 2. The empty slot 1 has no position, and position 3 has no slot, so both
  // lookups give kNoPos.
  EXPECT_EQ(table.getTurnPos(2), 0);
  EXPECT_EQ(table.getTurnPos(3), 1);
  EXPECT_EQ(table.getTurnPos(0), 2);
  EXPECT_EQ(table.getTurnPos(1), kNoPos);
  EXPECT_EQ(table.getRealTurnPos(3), kNoPos);
  EXPECT_EQ(st().user_count, 3);
  // A team room keeps partners opposite, empty seats included.
  seat("HHLH", 2, /*team=*/true);
  EXPECT_EQ(table.getTurnPos(3), 1);
  EXPECT_EQ(table.getTurnPos(0), 2);
  EXPECT_EQ(table.getTurnPos(1), 3);
}

// A permutation that is easy to read back: deck[i] = 7i mod 54 + 1.
void spreadDeck(Card deck[kDeckSize]) {
  // 7 and 54 share no factor, so the 54 products have different remainders and no card repeats.
  // For example deck[1] is 8 and deck[8] is 56 mod 54 + 1 = 3.
  for (int i = 0; i < kDeckSize; ++i) deck[i] = static_cast<Card>((i * 7) % kDeckSize + 1);
}

// Both bounds are inclusive. The result is sorted because the hands it is compared with are in
// ascending order once the table has settled.
std::vector<int> sortedCodes(const Card* deck, int from, int to) {
  std::vector<int> v;
  for (int i = from; i <= to; ++i) v.push_back(deck[i]);
  std::sort(v.begin(), v.end());
  return v;
}

// Cards leave the deck from its end in blocks of seven. The position after the starter gets 47 to
// 53 and the starter, position 2, gets the last block, 26 to 32. Card 25 opens the pile and 0 to
// 24 stay as the draw pile: 28 + 1 + 25 = 54. The pot is four stakes of the fixture's 10 coins.
TEST_F(TableTest, FourPlayerDealStartsAfterTheLastWinner) {
  seat("HHHH", 0);
  st().win_pos = 2;  // position 2 from slot 0
  Card deck[kDeckSize];
  spreadDeck(deck);
  table.gameStart();
  ASSERT_TRUE(table.getCards(deck));
  table.settle();
  EXPECT_EQ(st().turnPos, 2);
  EXPECT_EQ(handOf(3), sortedCodes(deck, 47, 53));
  EXPECT_EQ(handOf(0), sortedCodes(deck, 40, 46));
  EXPECT_EQ(handOf(1), sortedCodes(deck, 33, 39));
  EXPECT_EQ(handOf(2), sortedCodes(deck, 26, 32));
  EXPECT_EQ(st().pile[0], deck[25]);
  EXPECT_EQ(st().pile[1], 0);
  ASSERT_EQ(st().drawPileCount, 25);
  for (int i = 0; i <= 24; ++i) EXPECT_EQ(st().drawPile[i], deck[i]) << i;
  EXPECT_EQ(st().pot, 40);
  EXPECT_EQ(st().check_invariants(), "");
}

TEST_F(TableTest, AMissingLastWinnerLetsTheOwnerStart) {
  seat("H-HH", 0);
  st().win_pos = 1;  // that seat is empty now
  // The owner is given as a slot, while turnPos is a position. With slot 1 empty, slot 3 sits at
  // position 2, so the expected value goes through getTurnPos.
  st().owner_pos = 3;
  Card deck[kDeckSize];
  spreadDeck(deck);
  table.gameStart();
  ASSERT_TRUE(table.getCards(deck));
  table.settle();
  EXPECT_EQ(st().turnPos, table.getTurnPos(3));
  EXPECT_EQ(st().check_invariants(), "");
}

TEST_F(TableTest, ABadDeckIsRefused) {
  seat("HH--", 0);
  Card deck[kDeckSize];
  spreadDeck(deck);
  // Card 24 now appears twice and card 17 is gone. The deck still has 54 valid codes, so a range
  // check alone would accept it.
  deck[10] = deck[11];
  table.gameStart();
  EXPECT_FALSE(table.getCards(deck));
  EXPECT_EQ(st().pile[0], 0);
}

// Covers an ace, a two, both jokers, a jack, a queen, a king and a seven as the opening card. The
// turn must stay with the last winner at position 1, with no attack, skip, reversal or suit
// choice.
TEST_F(TableTest, ASpecialFirstCardHasNoEffect) {
  for (int first : {1, 5, 53, 54, 41, 45, 49, 25}) {
    SCOPED_TRACE(first);
    seat("HHHH", 0);
    st().win_pos = 1;
    Card deck[kDeckSize];
    spreadDeck(deck);
    // Index 25 is the card that a four-player deal turns up. Swapping, rather than overwriting,
    // keeps the deck a permutation, which getCards requires.
    std::swap(*std::find(deck, deck + kDeckSize, first), deck[25]);
    table.gameStart();
    ASSERT_TRUE(table.getCards(deck));
    table.settle();
    EXPECT_EQ(st().pile[0], first);
    EXPECT_EQ(st().turnPos, 1);
    EXPECT_FALSE(st().attackActive);
    EXPECT_EQ(st().drawCount, 1);
    EXPECT_TRUE(st().playForward);
    EXPECT_FALSE(st().skipNext);
    EXPECT_FALSE(st().playAgain);
    EXPECT_EQ(st().timerMode, kTimerIdle);
    EXPECT_EQ(view.suitChoosers, 0);
  }
}

TEST_F(TableTest, AttacksAddUp) {
  struct Row {
    const char* name;
    std::vector<int> plays;
    std::vector<int> drawCounts;
  };
  // A two adds 2, an ace 3, joker 53 adds 5 and joker 54 adds 10. The first attack replaces the
  // resting count of 1 instead of adding to it, so a lone ace gives 3, not 4. The last row runs 2,
  // 2 + 3 = 5, 5 + 10 = 15.
  const Row rows[] = {
      {"an ace alone", {1}, {3}},
      {"an ace then joker 53", {1, 53}, {3, 8}},
      {"two, same-suit ace, joker 54", {5, 1, 54}, {2, 5, 15}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    seat("HHHH", 0);
    pile({9});
    for (int p = 0; p < 4; ++p) hand(p, {10, 11});
    // Position i plays the i-th attack. The spare 10 keeps its hand from running empty, which
    // would win the game and end the chain early.
    for (size_t i = 0; i < r.plays.size(); ++i) hand(static_cast<int>(i), {r.plays[i], 10});
    drawPile({12, 13});
    sort();
    for (size_t i = 0; i < r.plays.size(); ++i) {
      ASSERT_EQ(table.applyHit(static_cast<int>(i), r.plays[i], 5), MoveError::Ok);
      EXPECT_TRUE(st().attackActive);
      EXPECT_EQ(st().drawCount, r.drawCounts[i]);
    }
  }
}

TEST_F(TableTest, FifteenCardsDrawnReachTwentyAndEliminate) {
  seat("HHHH", 0);
  pile({9, 5, 1, 54});
  hand(0, {10, 11, 14});
  hand(1, {15, 16, 17});
  hand(2, {18, 19, 20});
  hand(3, {21, 22, 23, 24, 29});
  std::vector<int> rest;
  // The 23 cards 30 to 52 are more than the 15 to be drawn, so the draw is not cut short. The
  // mover goes from 5 cards to exactly 20, the number that eliminates.
  for (int c = 30; c <= 52; ++c) rest.push_back(c);
  for (int i = 0; i < kDeckSize; ++i) st().drawPile[i] = 0;
  for (size_t i = 0; i < rest.size(); ++i) st().drawPile[i] = static_cast<Card>(rest[i]);
  st().drawPileCount = static_cast<std::int8_t>(rest.size());
  st().attackActive = true;
  st().drawCount = 15;
  st().turnPos = 3;
  sort();
  ASSERT_EQ(table.applyHit(3, kNoCard, 5), MoveError::Ok);
  EXPECT_TRUE(st().seats[3].lost);
  EXPECT_EQ(handOf(3), std::vector<int>{});
  // The attack ends with the player it eliminated: the next one faces the resting count of 1, not
  // the 15.
  EXPECT_EQ(st().drawCount, 1);
  EXPECT_FALSE(st().attackActive);
}

TEST_F(TableTest, SpecialCardsPassTheTurn) {
  struct Row {
    const char* name;
    const char* seats;
    int mover;
    int card;
    int nextPos;
    bool forward;
  };
  // Positions wrap at the number of players. A jack moves two on, so with two players 0 + 2 comes
  // back to 0. A queen flips the direction before the step: position 1 passes to 0 at a table of
  // four, and with two players the step back from 0 lands on 1.
  const Row rows[] = {
      {"a plain card steps once", "HHHH", 0, 10, 1, true},
      {"a king keeps the turn", "HHHH", 1, 49, 1, true},
      {"a jack skips one", "HHHH", 0, 41, 2, true},
      {"a jack with two players returns the turn", "HH--", 0, 41, 0, true},
      {"a queen reverses at once", "HHHH", 1, 45, 0, false},
      {"a queen with two players still passes", "HH--", 0, 45, 1, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    seat(r.seats, 0);
    pile({53});
    for (int p = 0; p < st().user_count; ++p) hand(p, {11, 12});
    // The second card keeps the mover in the game after the play, so that the turn really passes.
    hand(r.mover, {r.card, 12});
    st().turnPos = static_cast<std::int8_t>(r.mover);
    drawPile({30, 31});
    sort();
    ASSERT_EQ(table.applyHit(r.mover, r.card, 5), MoveError::Ok);
    EXPECT_EQ(st().turnPos, r.nextPos);
    EXPECT_EQ(st().playForward, r.forward);
  }
}

TEST_F(TableTest, TheFullPileRecyclesIntoTheDrawPile) {
  seat("HH--", 0);
  pile({9, 13, 17, 21, 29});
  drawPile({30, 31});
  hand(0, {33, 40});
  sort();
  ASSERT_EQ(table.applyHit(0, 33, 5), MoveError::Ok);
  // The pile has five slots and all are in use. The cards shift down one, 9 leaves the bottom and
  // the played 33 takes the top slot.
  EXPECT_EQ(std::vector<int>(st().pile, st().pile + 5), (std::vector<int>{13, 17, 21, 29, 33}));
  EXPECT_EQ(st().drawPileCount, 3);
  EXPECT_EQ(st().drawPile[0], 13);
  EXPECT_EQ(st().drawPile[1], 30);
  EXPECT_EQ(st().drawPile[2], 31);
  EXPECT_TRUE(st().pileRecycled);
}

TEST_F(TableTest, AnAttackTakesWhatIsLeftOfTheDrawPile) {
  seat("HH--", 0);
  pile({9, 53});
  drawPile({30, 31});
  hand(0, {10, 11});
  hand(1, {12});
  st().attackActive = true;
  st().drawCount = 5;
  sort();
  ASSERT_EQ(table.applyHit(0, kNoCard, 5), MoveError::Ok);
  // Five cards are owed but two are left. The short draw still settles the whole attack: nothing
  // is carried over to the next player, and drawCount returns to 1.
  EXPECT_EQ(handOf(0), (std::vector<int>{10, 11, 30, 31}));
  EXPECT_EQ(st().drawPileCount, 0);
  EXPECT_EQ(st().drawCount, 1);
  EXPECT_FALSE(st().attackActive);
}

TEST_F(TableTest, ASevenAsTheLastCardPassesWithoutASuitAndWins) {
  seat("LH--", 0);
  pile({29});
  hand(0, {25});
  hand(1, {10, 11});
  table.drawEffectShow();  // the turn starts: sort, local timer
  ASSERT_EQ(st().timerMode, kTimerMove);
  // Starts as true so that the check after the first tap proves tapCard wrote false into it.
  bool played = true;
  ASSERT_EQ(table.tapCard(25, &played), MoveError::Ok);
  EXPECT_FALSE(played);  // the first tap only raises
  ASSERT_EQ(table.tapCard(25, &played), MoveError::Ok);
  EXPECT_TRUE(played);
  table.settle();
  EXPECT_EQ(view.suitChoosers, 0);
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport().card, 25);
  // 5 is the value a move carries when no suit was named, since the named suits are 0 to 3. An
  // ordinary seven would wait for the chooser first; with the hand empty the move is reported at
  // once.
  EXPECT_EQ(lastReport().suit, 5);
  EXPECT_EQ(view.winner, 0);
  EXPECT_FALSE(st().is_playing);
}

TEST_F(TableTest, TwentyCardsEliminateWithPenaltyAndTheLastOneWins) {
  seat("LH--", 0);
  pile({29});
  hand(0, {10, 11});
  // 19 cards: 3-10 and picture cards; the draw adds one more.
  hand(1, {9, 13, 17, 21, 26, 30, 34, 38, 41, 45, 49, 5, 1, 2, 3, 6, 7, 8, 54});
  drawPile({53, 40});
  st().turnPos = 1;
  sort();
  // The terms follow the hand: 3 to 10 at face value, then jack, queen, king and a two at 20,
  // three aces at 30, three more twos at 20, the joker at 50 and the drawn 40, a ten, at 10. The
  // total is 342.
  const int expected =
      3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 20 + 20 + 20 + 20 + 30 + 30 + 30 + 20 + 20 + 20 + 50 + 10;
  // Drawing is accepted even though 9 would follow 29 by suit. The top card 40 makes the hand 20,
  // and 53 stays behind under the returned cards: 1 + 20 = 21.
  ASSERT_EQ(table.applyHit(1, kNoCard, 5), MoveError::Ok);
  EXPECT_TRUE(st().seats[1].lost);
  EXPECT_EQ(st().seats[1].penalty, expected);
  ASSERT_EQ(st().drawPileCount, 21);
  EXPECT_EQ(st().drawPile[0], 53);
  // The returned hand goes on top in hand order (sorted, then the drawn card), the last one
  // topmost.
  EXPECT_EQ(st().drawPile[1], 1);
  EXPECT_EQ(st().drawPile[19], 54);
  EXPECT_EQ(st().drawPile[20], 40);
  EXPECT_EQ(view.winner, 0);
  // Outside team rooms every hand counts, the winner's own (10 and 11: 3 + 3) included.
  EXPECT_EQ(view.experience, expected + 6);
}

TEST_F(TableTest, TwentyCardsAtAPositionNobodyHoldsEliminateNobody) {
  seat("LH--", 0);
  pile({29});
  hand(0, {10, 11});
  hand(1, {12});
  std::vector<int> cards;
  for (int c = 13; c < 33; ++c) cards.push_back(c);
  // With two players, position 2 belongs to no slot. Its 20 cards reach the limit, but there is no
  // seat to mark as lost, and sorting must leave both the seats and these cards alone.
  for (size_t i = 0; i < cards.size(); ++i) st().hands[2][i] = static_cast<Card>(cards[i]);
  sort();
  EXPECT_FALSE(st().seats[0].lost);
  EXPECT_FALSE(st().seats[1].lost);
  EXPECT_EQ(handOf(2).size(), 20u);
}

TEST_F(TableTest, TheTimeOutPlaysTheFirstPlayableCardOrDraws) {
  seat("LH--", 0);
  pile({29});
  hand(0, {10, 33, 37});  // 33 and 37 follow 29 by suit
  hand(1, {11, 12});
  drawPile({40, 44, 48});
  table.drawEffectShow();
  table.turnTimeUp();
  table.settle();
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport().card, 33);
  EXPECT_EQ(st().turnPos, 1);

  seat("LH--", 0);
  // seat() resets the table but not the view, so the report of the first half has to be cleared
  // before counting again.
  view.reports.clear();
  pile({29, 1});
  hand(0, {10, 11});
  hand(1, {12});
  drawPile({40, 44, 48, 52});
  st().attackActive = true;
  st().drawCount = 3;
  table.drawEffectShow();
  table.turnTimeUp();
  table.settle();
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport().card, kNoCard);
  // Neither 10 nor 11 answers the ace, so the time-out draws. The three cards come off the top,
  // 52, 48 and 44, and 40 stays in the draw pile.
  EXPECT_EQ(handOf(0), (std::vector<int>{10, 11, 44, 48, 52}));
}

TEST_F(TableTest, TheSuitChooserOpensAfterTheTimedOutSevenAndTimesOutToSuitZero) {
  seat("LH--", 0);
  pile({31});
  hand(0, {27, 40});  // 27 is the 7 of suit 2; it follows 31 by suit
  hand(1, {12, 13});
  table.drawEffectShow();
  table.turnTimeUp();
  table.settle();
  // The chooser opened after the time-out had returned, and it stays open.
  EXPECT_EQ(view.suitChoosers, 1);
  EXPECT_EQ(st().timerMode, kTimerSuit);
  // The seven is held back until a suit is known. The second time-out supplies suit 0, and card
  // and suit then go out together as one report.
  EXPECT_TRUE(view.reports.empty());
  table.turnTimeUp();
  table.settle();
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport().card, 27);
  EXPECT_EQ(lastReport().suit, 0);
  EXPECT_EQ(st().chosenSuit, 0);
  EXPECT_EQ(st().turnPos, 1);
}

TEST_F(TableTest, ANamedSuitIsReportedAndRemembered) {
  seat("LH--", 0);
  pile({31});
  hand(0, {27, 40});  // two cards before the move: the named suit is remembered
  hand(1, {12, 13});
  table.drawEffectShow();
  ASSERT_EQ(table.tapCard(27), MoveError::Ok);
  ASSERT_EQ(table.tapCard(27), MoveError::Ok);
  table.settle();
  ASSERT_EQ(st().timerMode, kTimerSuit);
  // A refused suit leaves the chooser open, so the valid choice that follows is still accepted.
  EXPECT_EQ(table.colorCallback(7), MoveError::BadSuit);
  ASSERT_EQ(table.colorCallback(3), MoveError::Ok);
  table.settle();
  EXPECT_EQ(lastReport().suit, 3);
  EXPECT_EQ(st().lastCardSuit[0], 3);
  EXPECT_EQ(st().chosenSuit, 3);
}

}  // namespace
}  // namespace game::testing
