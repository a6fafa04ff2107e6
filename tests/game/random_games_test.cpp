// Thousands of seeded random games through the driver, checking the table's invariants and
// that a copy is an equal table after every event, and that a replica fed the reported moves
// ends on the same hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/driver.h"
#include "game/shuffle.h"

namespace game {
namespace {

struct Variant {
  const char* name;
  const char* seats;
  bool team;
  bool items;
  int channel;
};

const Variant kVariants[] = {
    {"two players", "LD--", false, false, 1},
    {"three players with a gap", "D-LD", false, false, 1},
    {"four players", "DLDD", false, false, 1},
    {"four players with items", "DDLD", false, true, 3},
    {"items in a high channel", "LDDD", false, true, 7},
    {"team room with items", "DDDL", true, true, 5},
};

RoomSetup roomFor(const Variant& v, int winPos) {
  RoomSetup room;
  for (int s = 0; s < kSlots; ++s) room.seats[s] = v.seats[s];
  room.team = v.team;
  room.items = v.items;
  room.channel = v.channel;
  room.winPos = winPos;
  return room;
}

TEST(RandomGames, InvariantsHoldAndReplaysAgree) {
  constexpr int kGamesPerVariant = 600;
  constexpr int kCap = 2000;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    int finished = 0;
    for (int g = 0; g < kGamesPerVariant; ++g) {
      const Deck deck = shuffledDeck(1234000 + g);
      RoomSetup room = roomFor(v, g & 3);
      std::vector<Report> reports;
      ClientDriver driver;
      driver.keepReports(&reports);
      driver.setJitterSeed(static_cast<std::uint32_t>(g + 1));
      std::string error;
      ASSERT_TRUE(driver.start(room, deck.data(), &error)) << error;
      ASSERT_EQ(driver.table().state().check_invariants(), "");
      driver.setMoveCap(kCap);
      ClientDriver::Outcome o;
      while ((o = driver.step()) == ClientDriver::Outcome::Running) {
        std::string broken = driver.table().state().check_invariants();
        ASSERT_EQ(broken, "") << "game " << g << "\n" << driver.table().state().dump();
        // A copy taken now is the same table and would make the same computer move.
        GameTable copy = driver.table();
        copy.setObserver(nullptr);
        ASSERT_EQ(copy.state(), driver.table().state()) << "game " << g;
        const int mover = driver.table().turnPos();
        ASSERT_EQ(copy.computerMove(mover), driver.table().computerMove(mover)) << "game " << g;
        // The listed moves are exactly the ones the authority accepts, for every code.
        const GameTable& t = driver.table();
        HitData legal[GameTable::kMaxLegalMoves];
        int n = t.legalMoves(legal);
        if (n == 0 || (g % 10) != 0) continue;
        const int slot = legal[0].slot;
        for (int card = 1; card <= kDeckSize; ++card) {
          int suit = isSeven(card) ? 1 : kNoSuit;
          bool listed = false;
          for (int i = 0; i < n; ++i)
            listed = listed || (legal[i].card == card && legal[i].suit == suit);
          bool held = false;
          for (int i = 0; i < n; ++i) held = held || legal[i].card == card;
          if (isSeven(card) && held && !listed) listed = true;  // a last 7 is listed with suit 5
          ASSERT_EQ(t.checkHit(slot, card, suit) == MoveError::Ok, listed) << "card " << card;
        }
        ASSERT_EQ(t.checkHit(slot, kNoCard, kNoSuit), MoveError::Ok);
      }
      ASSERT_NE(o, ClientDriver::Outcome::Stalled) << "game " << g << "\n"
                                                   << driver.table().state().dump();
      if (o == ClientDriver::Outcome::MoveCap) continue;
      ++finished;
      EXPECT_EQ(driver.result().winner, driver.table().state().winnerSlot);

      // Every other seat's client, and one more, replays the reported moves.
      for (int me = 0; me < kSlots; ++me) {
        if (room.seats[me] == '-') continue;
        RoomSetup other = room;
        other.myPos = me;
        other.dummyPlayPos = room.localSlot();
        other.ownerPos = room.localSlot();
        Replica replica;
        ASSERT_TRUE(replica.start(other, deck.data(), &error)) << error;
        for (size_t i = 0; i < reports.size(); ++i) {
          MoveError e = replica.apply(reports[i]);
          ASSERT_EQ(e, MoveError::Ok)
              << "game " << g << " move " << i << " seen from " << me << ": " << toString(e) << "\n"
              << replica.table().state().dump();
        }
        EXPECT_TRUE(replica.over()) << "game " << g;
        EXPECT_EQ(replica.table().state().hash(), driver.table().state().hash())
            << "game " << g << " seen from " << me << "\n"
            << replica.table().state().dump() << "---\n"
            << driver.table().state().dump();
      }
    }
    EXPECT_GT(finished, kGamesPerVariant / 2);
  }
}

}  // namespace
}  // namespace game

namespace game {
namespace {

// A replica that applies the moves as every client does, unchecked, ends where the checked one
// does.
TEST(RandomGames, ClientsReplayingUncheckedAgreeWithTheAuthority) {
  for (int g = 0; g < 200; ++g) {
    const Deck deck = shuffledDeck(99000 + g);
    RoomSetup room = roomFor(kVariants[3], g & 3);
    std::vector<Report> reports;
    ClientDriver driver;
    driver.keepReports(&reports);
    ASSERT_TRUE(driver.start(room, deck.data()));
    if (driver.run(2000) != ClientDriver::Outcome::Won) continue;
    RoomSetup other = room;
    other.myPos = 0;  // watched from another seat
    other.dummyPlayPos = other.ownerPos = room.localSlot();
    Replica replica;
    ASSERT_TRUE(replica.start(other, deck.data()));
    for (const Report& r : reports)
      ASSERT_EQ(replica.applyAsClient(r), MoveError::Ok) << "game " << g;
    EXPECT_EQ(replica.table().state().hash(), driver.table().state().hash()) << "game " << g;
  }
}

}  // namespace
}  // namespace game

namespace game {
namespace {

// A signature of many seeded games: a faster sort or a cached split must leave every
// decision as it was. When a rule change moves it on purpose, say why in the commit.
TEST(RandomGames, SeededGamesKeepTheirSignature) {
  std::uint64_t signature = 1469598103934665603ull;
  long moves = 0;
  for (int g = 0; g < 300; ++g) {
    const Deck deck = shuffledDeck(2024000 + g);
    ClientDriver driver;
    ASSERT_TRUE(driver.start(roomFor(kVariants[g % 6], g & 3), deck.data()));
    driver.run(2000);
    moves += driver.cardMoves() + driver.itemUses();
    signature = (signature ^ driver.table().state().hash()) * 1099511628211ull;
  }
  // Taken from the first, plainly written version of the sort, the split and the computer
  // player, and again from that core once the decks came from shuffledDeck.
  EXPECT_EQ(moves, 18902);
  EXPECT_EQ(signature, 3766821098842289563u);
}

}  // namespace
}  // namespace game
