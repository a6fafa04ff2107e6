// Moves from the wire: sequencing, the hit queue, departures, the authority's checks and the
// experience of a result.
#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

class Network : public TableTest {
 protected:
  // Slot 0 is this client; slots 1 and 2 are other players; slot 1 is to move after move 4.
  void threePlayers() {
    seat("LHH-", 0);
    pile({9});
    hand(0, {30, 31, 32});
    hand(1, {13, 34, 35});
    hand(2, {17, 36, 37});
    drawPile({40, 44, 48, 52});
    st().hitSeq = 4;
    st().turnPos = 1;
    table.drawEffectShow();
  }
};

TEST_F(Network, MovesAreAppliedInSequenceOrder) {
  threePlayers();
  EXPECT_EQ(table.enter(2, Move::fromWire(17, 5), Door::Arrival, 6).arrival, Arrival::Queued);
  EXPECT_EQ(table.enter(1, Move::fromWire(13, 5), Door::Arrival, 5).arrival, Arrival::Applied);
  EXPECT_EQ(st().hitSeq, 5);
  EXPECT_EQ(table.hitQueueSize(), 1);
  table.settle();  // 5's animation ends; the pump then takes 6 from the queue
  EXPECT_EQ(st().hitSeq, 6);
  EXPECT_EQ(table.hitQueueSize(), 0);
  EXPECT_EQ(st().pile[2], 17);
  EXPECT_EQ(st().turnPos, 0);
}

// A relay that repeats itself: a copy arriving while the move waits, or after it was applied,
// changes nothing.
TEST_F(Network, AMoveDeliveredTwiceIsAppliedOnce) {
  threePlayers();
  EXPECT_EQ(table.enter(2, Move::fromWire(17, 5), Door::Arrival, 6).arrival, Arrival::Queued);
  EXPECT_EQ(table.enter(2, Move::fromWire(17, 5), Door::Arrival, 6).arrival, Arrival::Queued);
  EXPECT_EQ(table.enter(1, Move::fromWire(13, 5), Door::Arrival, 5).arrival, Arrival::Applied);
  EXPECT_EQ(table.enter(1, Move::fromWire(13, 5), Door::Arrival, 5).arrival, Arrival::Dropped);
  table.settle();
  EXPECT_EQ(st().hitSeq, 6);
  const std::uint64_t after = st().hash();
  EXPECT_EQ(table.enter(2, Move::fromWire(17, 5), Door::Arrival, 6).arrival, Arrival::Dropped);
  table.settle();
  EXPECT_EQ(st().hitSeq, 6);
  EXPECT_EQ(st().hash(), after);
  EXPECT_EQ(st().pile[2], 17);
  EXPECT_EQ(st().turnPos, 0);
  EXPECT_EQ(table.hitQueueSize(), 0);
}

TEST_F(Network, AMoveArrivingDuringAnAnimationWaitsForIt) {
  threePlayers();
  ASSERT_EQ(table.enter(1, Move::fromWire(13, 5), Door::Arrival, 5).arrival, Arrival::Applied);
  ASSERT_TRUE(table.animating());
  EXPECT_EQ(table.enter(2, Move::fromWire(17, 5), Door::Arrival, 6).arrival, Arrival::Queued);
  table.settle();
  EXPECT_EQ(st().hitSeq, 6);
}

TEST_F(Network, AMoveBeforeItsTurnWaitsUntilTheTurnComes) {
  threePlayers();
  EXPECT_EQ(table.enter(2, Move::fromWire(17, 5), Door::Arrival, 5).arrival, Arrival::Queued);
  EXPECT_EQ(st().hitSeq, 4);
  st().seats[1].leftGame = true;
  table.playerLeft(1, 0);  // the player to move leaves: the turn passes to slot 2
  table.settle();
  EXPECT_TRUE(st().seats[1].lost);
  EXPECT_EQ(st().hitSeq, 5);
  EXPECT_EQ(st().pile[1], 17);
}

TEST_F(Network, AnEliminatedPlayersMoveIsAppliedAtOnce) {
  // His cards went back on the draw pile: whatever his move carried, it takes nothing from
  // the piles and passes the turn on from him, and the sequence goes on.
  struct Row {
    const char* name;
    int card;
  };
  const Row rows[] = {{"a draw", kNoCard}, {"a card he held before", 17}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    threePlayers();
    table.loseUser(2);
    const int drawPileBefore = st().drawPileCount;
    EXPECT_EQ(table.enter(2, Move::fromWire(r.card, 5), Door::Arrival, 5).arrival,
              Arrival::Applied);
    EXPECT_EQ(st().hitSeq, 5);
    table.settle();
    EXPECT_EQ(st().turnPos, 0);
    EXPECT_EQ(st().drawPileCount, drawPileBefore);
    EXPECT_EQ(st().pile[1], 0);
    EXPECT_TRUE(handOf(2).empty());
  }
}

TEST_F(Network, MalformedMovesAreDropped) {
  struct Row {
    const char* name;
    int seq, slot, card;
  };
  const Row rows[] = {
      {"slot outside 0-3", 5, 7, 13},
      {"negative slot", 5, -1, 13},
      {"an empty slot", 5, 3, 13},
      {"a code that is no card", 5, 1, 60},
      {"a card the mover does not hold", 5, 1, 17},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    threePlayers();
    TableState before = table.state();
    EXPECT_EQ(table.enter(r.slot, Move::fromWire(r.card, 5), Door::Arrival, r.seq).arrival,
              Arrival::Dropped);
    EXPECT_EQ(table.state(), before);
  }
  threePlayers();
  EXPECT_EQ(table.enter(9, Move::useItem(kItemTwoDefence, -1, -1), Door::Arrival, 5).arrival,
            Arrival::Dropped);
  EXPECT_EQ(table.enter(1, Move::useItem(kItemTwoExchange, 45, 80), Door::Arrival, 5).arrival,
            Arrival::Applied);  // changes nothing
  EXPECT_EQ(handOf(1), (std::vector<int>{13, 34, 35}));
}

TEST_F(Network, DeparturesDuringAGame) {
  // The last opponent leaves: the one left wins at once.
  seat("LH--", 0);
  pile({9});
  hand(0, {30});
  hand(1, {13, 14});
  drawPile({40});
  table.drawEffectShow();
  st().seats[1].leftGame = true;
  table.playerLeft(1, 0);
  EXPECT_EQ(view.winner, 0);
  EXPECT_FALSE(st().is_playing);

  // The dummies' client leaves while a dummy is to move: the new one moves it.
  seat("HLD-", 1);
  st().dummy_play_pos = st().dummyPlayPos = 0;
  pile({9});
  hand(0, {30, 31});
  hand(1, {13, 14});
  hand(2, {17, 18});
  drawPile({40});
  st().turnPos = 1;  // the dummy in slot 2
  table.drawEffectShow();
  ASSERT_TRUE(view.computerDelays.empty());
  st().seats[0].leftGame = true;
  table.playerLeft(0, 1);
  ASSERT_EQ(view.computerDelays.size(), 1u);
  EXPECT_FLOAT_EQ(view.computerDelays[0], 1.5f);
  EXPECT_EQ(st().dummyPlayPos, 1);

  // The dummies' client leaves while it is to move: the turn passes to a dummy, which the
  // new dummies' client moves.
  seat("LHD-", 0);
  st().dummy_play_pos = st().dummyPlayPos = 1;
  pile({9});
  hand(0, {30, 31});
  hand(1, {13, 14});
  hand(2, {17, 18});
  drawPile({40});
  st().turnPos = 1;
  table.drawEffectShow();
  view.computerDelays.clear();
  st().seats[1].leftGame = true;
  table.playerLeft(1, 0);
  table.settle();
  EXPECT_EQ(st().turnPos, 2);
  EXPECT_EQ(view.computerDelays, std::vector<float>{1.5f});
}

TEST_F(Network, TheAuthorityRefusesIllegalMovesAndLeavesTheTableAlone) {
  struct Row {
    const char* name;
    int slot, card, suit;
    MoveError e;
  };
  const Row rows[] = {
      {"out of turn", 2, 17, 5, MoveError::NotYourTurn},
      {"a card not held", 1, 17, 5, MoveError::NotHeld},
      {"a card that does not follow", 1, 34, 5, MoveError::DoesNotFollow},
      {"a 7 that leaves cards names no suit", 1, 25, 5, MoveError::BadSuit},
      {"no such card", 1, 0, 5, MoveError::BadCard},
      {"no such seat", 3, 99, 5, MoveError::BadSlot},
      {"a draw is always allowed", 1, 99, 5, MoveError::Ok},
      {"a 7 with its suit", 1, 25, 2, MoveError::Ok},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    threePlayers();
    hand(1, {13, 25, 34});
    sort();
    TableState before = table.state();
    EXPECT_EQ(table.checkHit(r.slot, r.card, r.suit), r.e);
    EXPECT_EQ(table.applyHit(r.slot, r.card, r.suit), r.e);
    if (r.e != MoveError::Ok)
      EXPECT_EQ(table.state(), before);
    else
      EXPECT_EQ(st().hitSeq, 5);
  }
  threePlayers();
  ASSERT_EQ(table.enter(1, Move::fromWire(13, 5), Door::Arrival, 5).arrival, Arrival::Applied);
  EXPECT_EQ(table.checkHit(2, 17, 5), MoveError::Busy);
}

TEST_F(Network, ExperienceOfAResult) {
  struct Row {
    const char* name;
    bool team;
    bool thirdEliminated;
    int expected;
  };
  const Row rows[] = {
      {"every loser's hand", false, false, 7 + 20 + 30 + 50 + 3},
      {"an eliminated loser's penalty instead of his hand", false, true, 7 + 20 + 30 + 40},
      // Slot 0 and its partner slot 2 win: slots 1 and 3 hold (7, K) and (joker, 3).
      {"a team room counts the losing side, halved", true, false, (7 + 20 + 50 + 3) / 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    seat("LHHH", 0, r.team);
    hand(0, {});
    hand(1, {26, 49});
    hand(2, {1});
    hand(3, {53, 9});
    if (r.thirdEliminated) {
      hand(3, {});
      st().seats[3].lost = true;
      st().seats[3].penalty = 40;
    }
    st().winnerSlot = 0;
    EXPECT_EQ(table.experience(), r.expected);
  }
}

}  // namespace
}  // namespace game::testing
