// Moves that arrive while this client is still animating or showing an item effect: every
// client of a room must end on the same table whenever its own animations end, and the hit
// queue must always drain.
#include <algorithm>
#include <random>
#include <vector>

#include "game/shuffle.h"
#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

class ArrivalTiming : public TableTest {
 protected:
  // Slot 1 is to move and holds an ace to attack the two on the pile; slot 2 holds another.
  void threeWithItems() {
    view = RecordingView{};
    seat("LHH-", 0, false, /*items=*/true);
    hand(0, {9, 13, 17, 21});
    hand(1, {1, 14, 18, 22});
    hand(2, {2, 15, 19, 23});
    pile({12, 5});
    drawPile({30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    st().turnPos = 1;
    sort();
  }
  // Four players; slot 1 is to move and his card is flying when the next message arrives.
  void fourWithSlot1Flying() {
    view = RecordingView{};
    seat("LHHH", 0);
    hand(0, {9, 13, 17, 21});
    hand(1, {10, 14, 18, 22});
    hand(2, {11, 15, 19, 23});
    hand(3, {12, 16, 20, 24});
    pile({30});
    drawPile({31, 32, 33, 34, 35, 36, 37, 38, 39, 40});
    st().turnPos = 1;
    sort();
    ASSERT_EQ(table.enter(1, Move::fromWire(14, kNoSuit), Door::Arrival, 1).arrival,
              Arrival::Applied);
  }
  // One wire message: a card play or an item use.
  Arrival send(const Report& r) {
    return table.enter(r.slot, r.move(), Door::Arrival, r.seq).arrival;
  }
  static Report play(int seq, int slot, int card, int suit = kNoSuit) {
    Report r;
    r.seq = seq, r.slot = slot, r.card = card, r.suit = suit;
    return r;
  }
  static Report item(int seq, int slot, int number, int card0 = -1, int card1 = -1) {
    Report r;
    r.isItem = true, r.seq = seq, r.slot = slot, r.item = number, r.card0 = card0, r.card1 = card1;
    return r;
  }
};

TEST_F(ArrivalTiming, AMoveQueuedBehindAnItemUseIsAppliedWhenTheTableRests) {
  // Slot 1 attacks with the ace; slot 2 answers with an item and then his next card, both
  // arriving while the ace is still flying. Whatever the item, both must be applied.
  struct Row {
    const char* name;
    int item;
  };
  const Row rows[] = {
      {"a defence, with its effect", kItemAceDefence},
      {"an eye, with no effect to wait for", kItemEye1},
      {"an exchange that found nothing", kItemTwoExchange},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Report moves[] = {play(1, 1, 1), item(2, 2, r.item), play(3, 2, 2)};
    // A client that rests between the messages.
    threeWithItems();
    for (const Report& m : moves) {
      ASSERT_EQ(send(m), Arrival::Applied);
      table.settle();
    }
    const std::uint64_t rested = table.state().hash();
    ASSERT_EQ(st().hitSeq, 3);

    threeWithItems();
    ASSERT_EQ(send(moves[0]), Arrival::Applied);
    ASSERT_TRUE(table.animating());
    EXPECT_EQ(send(moves[1]), Arrival::Queued);
    EXPECT_EQ(send(moves[2]), Arrival::Queued);
    table.settle();
    EXPECT_EQ(st().hitSeq, 3);
    EXPECT_EQ(table.hitQueueSize(), 0);
    EXPECT_EQ(table.state().topCard, 2);
    EXPECT_EQ(table.state().hash(), rested);
  }
}

TEST_F(ArrivalTiming, AMoveDuringAnotherPlayersItemEffectWaitsForItsEnd) {
  // Slot 1 defends against an ace with a dummy next; his answer arrives during the shield.
  auto setUp = [this] {
    view = RecordingView{};
    seat("LHD-", 0, false, /*items=*/true);
    hand(0, {9, 13, 17});
    hand(1, {2, 14, 18, 22});
    hand(2, {11, 15, 19, 23});
    pile({12, 1});
    drawPile({30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    st().attackActive = true;
    st().drawCount = 3;
    st().turnPos = 1;
    sort();
    ASSERT_EQ(table.enter(1, Move::useItem(kItemAceDefence, -1, -1), Door::Arrival, 1).arrival,
              Arrival::Applied);
    ASSERT_TRUE(table.itemEffectRunning());
  };
  setUp();
  table.settle();
  ASSERT_EQ(table.enter(1, Move::fromWire(2, kNoSuit), Door::Arrival, 2).arrival, Arrival::Applied);
  table.settle();
  const std::uint64_t rested = table.state().hash();
  const size_t restedTimers = view.computerDelays.size();

  setUp();
  EXPECT_EQ(table.enter(1, Move::fromWire(2, kNoSuit), Door::Arrival, 2).arrival, Arrival::Queued);
  table.settle();
  EXPECT_EQ(st().hitSeq, 2);
  EXPECT_EQ(st().dummyItemUses, 0);  // the shield was slot 1's, not the dummy's
  EXPECT_FALSE(st().itemUsedThisTurn);
  EXPECT_EQ(view.computerDelays.size(), restedTimers);  // one timer for the dummy's turn
  EXPECT_EQ(table.state().hash(), rested);
}

TEST_F(ArrivalTiming, ALeaversMovesStillQueuedAreAppliedBeforeHisCardsGo) {
  // Slot 1's move is flying when slot 2's arrives; slot 2 then leaves, and slot 3 moves next
  // as the clients that had finished animating saw it.
  fourWithSlot1Flying();
  table.settle();
  ASSERT_EQ(table.enter(2, Move::fromWire(15, kNoSuit), Door::Arrival, 2).arrival,
            Arrival::Applied);
  table.settle();
  table.playerLeft(2, 0);
  table.settle();
  const std::uint64_t rested = table.state().hash();

  fourWithSlot1Flying();
  ASSERT_EQ(table.enter(2, Move::fromWire(15, kNoSuit), Door::Arrival, 2).arrival, Arrival::Queued);
  table.playerLeft(2, 0);
  table.settle();
  EXPECT_EQ(st().hitSeq, 2);
  EXPECT_EQ(table.hitQueueSize(), 0);
  EXPECT_EQ(table.state().hash(), rested);
  EXPECT_EQ(table.enter(3, Move::fromWire(16, kNoSuit), Door::Arrival, 3).arrival,
            Arrival::Applied);
}

TEST_F(ArrivalTiming, ADepartureWaitsForEveryMoveRelayedBeforeIt) {
  // Slot 1's card is flying when slot 2's move arrives and is queued; then someone leaves.
  // The leaver's cards go on the draw pile, so a queued draw must be taken first, as on the
  // clients (and the server's replica) that had applied it before the departure arrived.
  struct Row {
    const char* name;
    int queuedCard;
    int leaver;
  };
  const Row rows[] = {
      {"another player leaves behind a queued draw", kNoCard, 3},
      {"another player leaves behind a queued card", 15, 3},
      {"the mover of a queued draw leaves", kNoCard, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fourWithSlot1Flying();
    table.settle();
    ASSERT_EQ(table.enter(2, Move::fromWire(r.queuedCard, kNoSuit), Door::Arrival, 2).arrival,
              Arrival::Applied);
    table.settle();
    table.playerLeft(r.leaver, 0);
    table.settle();
    const std::uint64_t rested = table.state().hash();

    fourWithSlot1Flying();
    ASSERT_EQ(table.enter(2, Move::fromWire(r.queuedCard, kNoSuit), Door::Arrival, 2).arrival,
              Arrival::Queued);
    table.playerLeft(r.leaver, 0);
    table.settle();
    EXPECT_EQ(st().hitSeq, 2);
    EXPECT_EQ(table.hitQueueSize(), 0);
    EXPECT_EQ(table.state().hash(), rested);
  }
}

TEST_F(ArrivalTiming, ADepartureDuringADrawStillAnimatingComesAfterTheWholeDraw) {
  // Slot 2 takes a joker's twelve cards one by one when slot 1's departure arrives. The
  // replica applied the whole draw (and with it the drawer's elimination, whose cards go
  // back on the draw pile) before the departure, whose cards go there too.
  struct Row {
    const char* name;
    std::vector<int> drawerHand;
  };
  const Row rows[] = {
      {"the draw leaves the drawer in", {9, 10}},
      {"the draw eliminates the drawer", {9, 10, 11, 12, 13, 16, 17, 18}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto jokerAttack = [&] {
      view = RecordingView{};
      seat("LHH-", 0);
      hand(0, {3, 4, 5});
      hand(1, {6, 7, 8});
      hand(2, r.drawerHand);
      pile({20, 54});
      drawPile({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36});
      st().attackActive = true;
      st().drawCount = 12;
      st().turnPos = 2;
      sort();
      ASSERT_EQ(table.enter(2, Move::fromWire(kNoCard, kNoSuit), Door::Arrival, 1).arrival,
                Arrival::Applied);
    };
    jokerAttack();
    table.settle();
    table.playerLeft(1, 0);
    table.settle();
    const std::uint64_t rested = table.state().hash();
    const std::string restedDump = table.state().dump();

    jokerAttack();
    ASSERT_TRUE(table.animating());
    table.playerLeft(1, 0);
    table.settle();
    EXPECT_EQ(table.state().hash(), rested) << table.state().dump() << "\n" << restedDump;
  }
}

TEST_F(ArrivalTiming, ALeaverWhose7IsStillShowingPassesTheTurnOnce) {
  // Slot 1 plays a 7 naming suit 2 and leaves before, during or after its animations end.
  enum When { AfterEverything, DuringTheCard, DuringTheSuitPicture };
  const When whens[] = {AfterEverything, DuringTheCard, DuringTheSuitPicture};
  std::uint64_t expected = 0;
  int expectedTurn = -1;
  for (When when : whens) {
    SCOPED_TRACE(when);
    view = RecordingView{};
    seat("LHHH", 0);
    hand(0, {9, 13, 17, 21});
    hand(1, {25, 14, 18, 22});
    hand(2, {10, 15, 19, 23});
    hand(3, {11, 16, 20, 24});
    pile({29});
    drawPile({30, 31, 32, 33, 34, 35, 36, 37, 38, 39});
    st().turnPos = 1;
    sort();
    ASSERT_EQ(table.enter(1, Move::fromWire(25, 2), Door::Arrival, 1).arrival, Arrival::Applied);
    if (when == AfterEverything) table.settle();
    if (when == DuringTheSuitPicture) table.effectFinished();  // the card lands; the suit shows
    table.playerLeft(1, 0);
    table.settle();
    if (when == AfterEverything) {
      expected = table.state().hash();
      expectedTurn = table.turnPos();
      EXPECT_EQ(table.getRealTurnPos(expectedTurn), 2);
      continue;
    }
    EXPECT_EQ(table.turnPos(), expectedTurn);
    EXPECT_EQ(table.state().hash(), expected);
  }
}

TEST_F(ArrivalTiming, AnOutPlayersMoveWaitsWhileTheLocalPlayerNamesASuit) {
  // Applied at once it would move the turn away from the chooser, and his 7 would then be
  // reported for someone else's slot.
  view = RecordingView{};
  seat("LHH-", 0);
  pile({29});
  hand(0, {25, 9, 13});
  hand(1, {10, 14});
  hand(2, {11, 15});
  drawPile({30, 31, 32});
  table.drawEffectShow();
  ASSERT_EQ(table.tapCard(25), MoveError::Ok);
  ASSERT_EQ(table.tapCard(25), MoveError::Ok);
  table.settle();
  ASSERT_EQ(st().timerMode, kTimerSuit);
  table.loseUser(2);
  EXPECT_EQ(table.enter(2, Move::fromWire(kNoCard, kNoSuit), Door::Arrival, 1).arrival,
            Arrival::Queued);
  ASSERT_EQ(table.colorCallback(3), MoveError::Ok);
  table.settle();
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport(), (Report{false, 1, 0, 25, 3}));
  EXPECT_EQ(table.getRealTurnPos(table.turnPos()), 1);
  EXPECT_EQ(table.hitQueueSize(), 0);  // its number went to the 7
}

TEST_F(ArrivalTiming, TheComputerPlayerMovesOnlyADummyOnTheDummiesClient) {
  struct Row {
    const char* name;
    const char* seats;
    int myPos, dummiesClient, pos;
    bool moves;
  };
  const Row rows[] = {
      {"the dummy to move, on the dummies' client", "LD--", 0, 0, 1, true},
      {"a person to move", "LH--", 0, 0, 1, false},
      {"the dummy, on another client", "LDH-", 0, 2, 1, false},
      {"a dummy that is not to move", "LDD-", 0, 0, 2, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    view = RecordingView{};
    seat(r.seats, r.myPos);
    st().dummy_play_pos = static_cast<std::int8_t>(r.dummiesClient);
    hand(0, {30, 31});
    hand(1, {13, 14});
    if (r.seats[2] != '-') hand(2, {15, 16});
    pile({9});
    drawPile({40, 44});
    st().turnPos = 1;
    sort();
    TableState before = table.state();
    table.computerAI(r.pos);
    table.settle();
    EXPECT_EQ(!view.reports.empty(), r.moves);
    if (!r.moves) EXPECT_EQ(table.state(), before);
  }
}

TEST_F(ArrivalTiming, TheHitQueueKeepsOnlyMovesThatCanStillComeDue) {
  threeWithItems();
  st().hitSeq = 4;
  EXPECT_EQ(table.enter(1, Move::fromWire(1, kNoSuit), Door::Arrival, 4).arrival,
            Arrival::Dropped);  // its number is used already
  EXPECT_EQ(table.hitQueueSize(), 0);
  // Every place taken by moves far ahead: one more is refused loudly, not lost quietly.
  for (int i = 0; i < GameTable::kHitQueueCapacity; ++i)
    ASSERT_EQ(table.enter(2, Move::fromWire(kNoCard, kNoSuit), Door::Arrival, 10 + i).arrival,
              Arrival::Queued);
  EXPECT_EQ(table.enter(2, Move::fromWire(kNoCard, kNoSuit), Door::Arrival, 9).arrival,
            Arrival::QueueFull);
  // Entries overtaken by the sequence make room again.
  st().hitSeq = 20;
  EXPECT_EQ(table
                .enter(2, Move::fromWire(kNoCard, kNoSuit), Door::Arrival,
                       21 + GameTable::kHitQueueCapacity)
                .arrival,
            Arrival::Queued);
  EXPECT_EQ(table.hitQueueSize(), GameTable::kHitQueueCapacity - 11 + 1);
}

// Whole games seen from a client that receives every move at a random moment of its own
// animations: it must end on the table of the client that made the moves.
TEST(ArrivalTimingGames, ASlowClientEndsOnTheSameTable) {
  std::mt19937 rng(77);
  int compared = 0;
  for (int g = 0; g < 150; ++g) {
    const Deck dealt = shuffledDeck(77000 + g);
    const Card* deck = dealt.data();
    RoomSetup room;
    const char* seats = (g & 1) ? "DDLD" : "LDD-";
    for (int s = 0; s < kSlots; ++s) room.seats[s] = seats[s];
    room.items = true;
    room.channel = 5;
    room.winPos = g % 4;
    std::vector<Report> reports;
    ClientDriver driver;
    driver.keepReports(&reports);
    ASSERT_TRUE(driver.start(room, deck));
    if (driver.run(2000) != ClientDriver::Outcome::Won) continue;

    RoomSetup other = room;
    other.myPos = room.seats[1] == 'D' ? 1 : 0;
    other.dummyPlayPos = other.ownerPos = room.localSlot();
    Replica replica;
    ASSERT_TRUE(replica.start(other, deck));
    GameTable& t = replica.table();
    for (const Report& r : reports) {
      Arrival a = t.enter(r.slot, r.move(), Door::Arrival, r.seq).arrival;
      ASSERT_TRUE(a == Arrival::Applied || a == Arrival::Queued)
          << "game " << g << " move " << r.seq;
      // Some of what is running ends before the next message arrives, some after.
      for (int k = static_cast<int>(rng() % 4); k > 0; --k) {
        if (t.animating())
          t.effectFinished();
        else if (t.itemEffectRunning())
          t.itemUseEffectDone();
      }
    }
    t.settle();
    EXPECT_EQ(t.hitQueueSize(), 0) << "game " << g;
    EXPECT_EQ(t.hitSeq(), reports.back().seq) << "game " << g;
    EXPECT_EQ(t.state().hash(), driver.table().state().hash()) << "game " << g;
    ++compared;
  }
  EXPECT_GT(compared, 100);
}

}  // namespace
}  // namespace game::testing
