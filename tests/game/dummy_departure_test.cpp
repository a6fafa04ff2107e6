// A dummy leaves the room while the dummies' client runs its game: whatever that client
// reports afterwards must be accepted by the server's replica, fed the same messages.
#include <algorithm>
#include <functional>
#include <vector>

#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

// Four seats, this client first: it plays its joker on the start card (nothing else
// follows), and slot 1, holding no joker, answers the attack with the joker defence.
void dealJokerAttack(Card deck[kDeckSize]) {
  // Dealt from the end of the deck, seven cards each starting with slot 1, then the start
  // card; the rest is the draw pile as laid out in the deck.
  const std::vector<std::vector<int>> hands = {
      {14, 18, 22, 30, 34, 38, 42},  // slot 1
      {15, 19, 23, 31, 35, 39, 43},  // slot 2
      {16, 20, 24, 32, 36, 40, 44},  // slot 3
      {13, 17, 21, 29, 33, 37, 53},  // slot 0
  };
  const int start = 10;
  std::vector<int> used = {start};
  int j = 0;
  for (const auto& h : hands)
    for (int c : h) deck[kDeckSize - 1 - j++] = static_cast<Card>(c), used.push_back(c);
  deck[kDeckSize - 1 - j] = static_cast<Card>(start);
  int i = 0;
  for (int c = 1; c <= kDeckSize; ++c)
    if (std::find(used.begin(), used.end(), c) == used.end()) deck[i++] = static_cast<Card>(c);
}

TEST(DummyDeparture, TheDummiesClientReportsOnlyMovesTheReplicaAccepts) {
  using When = std::function<bool(const ClientDriver&, const std::vector<Report>&)>;
  struct Row {
    const char* name;
    int leaver;
    When when;
  };
  const Row rows[] = {
      {"the dummy to move leaves before his timer fires", 1,
       [](const ClientDriver&, const std::vector<Report>& r) { return r.size() == 1; }},
      {"the dummy leaves while his item effect runs", 1,
       [](const ClientDriver& d, const std::vector<Report>& r) {
         return r.size() == 2 && d.table().itemEffectRunning();
       }},
      {"the dummy leaves on his turn after his item effect", 1,
       [](const ClientDriver& d, const std::vector<Report>& r) {
         return r.size() == 2 && !d.table().itemEffectRunning();
       }},
      {"another dummy leaves while the mover's timer runs", 2,
       [](const ClientDriver&, const std::vector<Report>& r) { return r.size() == 1; }},
      {"another dummy leaves during the mover's item effect", 2,
       [](const ClientDriver& d, const std::vector<Report>& r) {
         return r.size() == 2 && d.table().itemEffectRunning();
       }},
  };
  Card deck[kDeckSize];
  dealJokerAttack(deck);
  RoomSetup room;
  for (int s = 0; s < kSlots; ++s) room.seats[s] = "LDDD"[s];
  room.items = true;
  room.channel = 5;  // the joker defence is the dummies' answer to a joker
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<Report> reports;
    ClientDriver driver;
    driver.keepReports(&reports);
    ASSERT_TRUE(driver.start(room, deck));
    driver.setMoveCap(500);
    while (!r.when(driver, reports)) ASSERT_EQ(driver.step(), ClientDriver::Outcome::Running);
    // The deal plays out as planned: the joker, then (when asked for) the defence.
    ASSERT_EQ(reports[0], (Report{false, 1, 0, 53, kNoSuit}));
    if (reports.size() == 2)
      ASSERT_EQ(reports[1], (Report{true, 2, 1, 99, 5, kItemJokerDefence, -1, -1, true}));
    const size_t before = reports.size();
    GameTable& t = driver.table();
    t.playerLeft(r.leaver, 0);
    while (t.animating()) t.effectFinished();
    // Once its item effect has ended too, this client is where the replica is.
    GameTable rested = t;
    rested.setObserver(nullptr);
    rested.settle();
    const ClientDriver::Outcome o = driver.run(500);
    EXPECT_TRUE(o == ClientDriver::Outcome::Won || o == ClientDriver::Outcome::MoveCap);

    Replica replica;
    ASSERT_TRUE(replica.start(room, deck));
    bool accepted = true;
    for (size_t i = 0; i < reports.size() && accepted; ++i) {
      if (i == before) {
        replica.table().playerLeft(r.leaver, 0);
        replica.table().settle();
        EXPECT_EQ(replica.table().state().hash(), rested.state().hash()) << "after the departure";
      }
      const Report& m = reports[i];
      const MoveError e = replica.apply(m);
      EXPECT_EQ(e, MoveError::Ok) << toString(e) << ": move " << m.seq << " of slot " << m.slot
                                  << (m.isItem ? " item " : " card ")
                                  << (m.isItem ? m.item : m.card);
      accepted = e == MoveError::Ok;
      if (i >= before) EXPECT_NE(m.slot, r.leaver) << "move " << m.seq;
    }
    if (accepted && o == ClientDriver::Outcome::Won)
      EXPECT_EQ(replica.table().state().hash(), driver.table().state().hash());
  }
}

class LeaverSplit : public TableTest {};

TEST_F(LeaverSplit, ALeaverNotToMoveKeepsNoPlayableCards) {
  // No sort follows when someone else is to move: the split must not outlive his hand.
  seat("LDD-", 0);
  hand(0, {30, 31});
  hand(1, {13, 14});
  hand(2, {17, 18});
  pile({9});
  drawPile({40, 44});
  sort();
  ASSERT_EQ(playableOf(2), (std::vector<int>{17}));
  table.playerLeft(2, 0);
  EXPECT_TRUE(handOf(2).empty());
  EXPECT_TRUE(playableOf(2).empty());
}

}  // namespace
}  // namespace game::testing
