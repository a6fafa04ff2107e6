// Departures that cross a move on the wire. A client applies 2016 wherever it reaches him in
// his own stream of moves, so the one to move may send a move computed before the departure
// after the server took it; the replica, the mover and everyone else must still apply the
// two in one order, or a draw takes other cards on the replica than on the mover's table.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "game/game_record.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

// A room in play and, beside it, the table every client should hold. people[slot] is empty
// for a dummy's seat.
struct Table {
  TestServer* srv = nullptr;
  Player people[4];
  bool dummy[4] = {false, false, false, false};
  int idx = 0;
  int dummiesClient = 0;
  int seq = 0;
  game::GameTable mirror;

  int toMove() const {
    const auto& s = mirror.state();
    return s.getRealTurnPos(s.turnPos);
  }
  Player& clientOf(int slot) { return dummy[slot] ? people[dummiesClient] : people[slot]; }
  // The seat to move draws, reported by its client on the strength of its own table; a
  // dummy makes the computer player's move.
  int sendDraw() {
    const int slot = toMove();
    game::Report m;
    m.seq = seq + 1;
    m.slot = slot;
    if (dummy[slot]) m = *server::computerMove(mirror);
    EXPECT_EQ(m.isItem ? mirror.applyItemUse(slot, m.item, m.card0, m.card1)
                       : mirror.applyHit(slot, m.card, m.suit),
              game::MoveError::Ok);
    mirror.settle();
    ++seq;
    auto [id, body] = moveJson(m, 0);
    clientOf(slot)->emit(id, body);
    return slot;
  }
  void drawAndWait() {
    const int slot = sendDraw();
    sync(clientOf(slot));
    EXPECT_FALSE(clientOf(slot)->receives(2021, std::chrono::milliseconds(0))) << "draw " << seq;
  }
  void drawUntil(int slot) {
    for (int i = 0; i < 12 && toMove() != slot; ++i) drawAndWait();
    ASSERT_EQ(toMove(), slot);
  }
  void departs(int slot, int newDummiesClient) {
    mirror.playerLeft(slot, newDummiesClient);
    mirror.settle();
    dummiesClient = newDummiesClient;
  }
  std::uint64_t replica() { return replicaHash(*srv, idx); }
};

void deal(Table& t, Player& dealtTo, const bool seats[4], bool items = false) {
  Reply d = dealtTo->expect(3012);
  mirrorTable(t.mirror, d.msg()["cards"], seats, t.dummy, 0, false, items);
}

// Three people in slots 0-2, slot 0 the owner.
std::unique_ptr<Table> threePeople(TestServer& srv, const std::string& tag, bool items = false) {
  auto t = std::make_unique<Table>();
  t->srv = &srv;
  for (int s = 0; s < 3; ++s) t->people[s] = joinAs(srv, tag + std::to_string(s));
  t->idx = makeRoom(t->people[0], 1, 1, items, false, 3);
  for (int s = 1; s < 3; ++s) {
    EXPECT_EQ(joinRoom(t->people[s], 1, t->idx).err, 0);
    t->people[s]->emit(3000, "{\"pos\":" + std::to_string(s) + ",\"ready\":true}");
    sync(t->people[s]);
  }
  EXPECT_EQ(t->people[0]->request(3001, "{}", 3011).err, 0);
  const bool seats[4] = {true, true, true, false};
  deal(*t, t->people[0], seats, items);
  return t;
}

// The owner in slot 0 moving the dummy in slot 1, another person in slot 2.
std::unique_ptr<Table> personDummyPerson(TestServer& srv, const std::string& tag) {
  auto t = std::make_unique<Table>();
  t->srv = &srv;
  t->people[0] = joinAs(srv, tag + "0");
  t->people[2] = joinAs(srv, tag + "2");
  t->dummy[1] = true;
  t->idx = makeRoom(t->people[0], 1, 1, false, false, 3);
  t->people[0]->expect(2014);
  t->people[0]->expect(2014);
  EXPECT_EQ(joinRoom(t->people[2], 1, t->idx).err, 0);  // takes the second dummy's seat
  t->people[2]->emit(3000, "{\"pos\":2,\"ready\":true}");
  sync(t->people[2]);
  EXPECT_EQ(t->people[0]->request(3001, "{}", 3011).err, 0);
  const bool seats[4] = {true, true, true, false};
  deal(*t, t->people[0], seats);
  return t;
}

enum class How { Exit, Close, Cheat };

void leave(Table& t, int slot, How how) {
  Player& p = t.people[slot];
  switch (how) {
    case How::Exit:
      EXPECT_EQ(p->request(2005, "{}", 2015).err, 0);
      break;
    case How::Close: {
      const std::int64_t seq = p.seq;
      p.c.reset();
      for (int i = 0;
           i < 100 && t.srv->call([&](server::Server& s) { return s.online(seq) != nullptr; }); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      break;
    }
    case How::Cheat:
      p->emit(3003, hitJson(t.seq + 5, slot, 99, game::kNoSuit));
      EXPECT_EQ(p->expect(2021).err, 0);
      break;
  }
}

bool hasMove(const std::vector<Event>& events, int seq, int slot) {
  const std::string move =
      "\"hit_card\":[" + std::to_string(seq) + "," + std::to_string(slot) + ",99,5]";
  return std::any_of(events.begin(), events.end(), [&](const Event& e) {
    return e.id() == 3003 && e.arg.find(move) != std::string::npos;
  });
}

struct LeaveCase {
  const char* name;
  How how;
  bool leaverToMove;
};

TEST(CrossingLeave, EveryTableAppliesTheMoveAndTheDepartureInOneOrder) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 3600;
    s.attendance = 0;
  });
  const LeaveCase cases[] = {
      {"a 2005 while another is to move", How::Exit, false},
      {"a disconnect while another is to move", How::Close, false},
      {"a removal while another is to move", How::Cheat, false},
      {"a 2005 by the one to move", How::Exit, true},
      {"a disconnect of the one to move", How::Close, true},
      {"a removal of the one to move", How::Cheat, true},
  };
  int n = 0;
  for (const LeaveCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto t = threePeople(srv, "x" + std::to_string(n++));
    Player& a = t->people[0];
    Player& b = t->people[1];
    ASSERT_NO_FATAL_FAILURE(t->drawUntil(tc.leaverToMove ? 2 : 1));
    // Slot 2 leaves.
    leave(*t, 2, tc.how);
    if (tc.leaverToMove) {
      // Nothing of his can follow: the others hear of it at once.
      for (Player* p : {&a, &b}) EXPECT_EQ((*p)->expect(2016).msg()["pos"].GetInt(), 2);
      t->departs(2, 0);
      EXPECT_EQ(t->replica(), t->mirror.state().hash());
    } else {
      // b, to move, has seen no 2016 and sends the draw his own table gives: the
      // sharpest case, as the leaver's cards go on top of the draw pile.
      EXPECT_FALSE(a->receives(2016, std::chrono::milliseconds(200)));
      const int drawSeq = t->seq + 1;
      ASSERT_EQ(t->sendDraw(), 1);
      sync(b);
      EXPECT_FALSE(b->receives(2021, std::chrono::milliseconds(0)))
          << "the mover was taken for a cheat";
      t->departs(2, 0);  // on b's table the departure comes after his draw
      EXPECT_EQ(t->replica(), t->mirror.state().hash());
      // a sees b's draw first, then the departure, as b's table has them.
      std::vector<Event> seen = a->takeUntil(2016);
      EXPECT_TRUE(hasMove(seen, drawSeq, 1));
      EXPECT_EQ(b->expect(2016).msg()["pos"].GetInt(), 2);
    }
    // The game goes on, every table alike.
    for (int i = 0; i < 3; ++i) {
      ASSERT_NO_FATAL_FAILURE(t->drawAndWait());
      EXPECT_EQ(t->replica(), t->mirror.state().hash()) << "draw " << t->seq;
    }
    EXPECT_EQ(heldLeaves(srv, t->idx), 0);
  }
}

// A player already eliminated leaves while another is to move: no rule hangs on it, but the
// mover's table still takes it after his move, so the hash he sends with that move is the
// replica's and no desync is counted.
TEST(CrossingLeave, AnEliminatedLeaverAlsoWaitsForTheMovesTableHash) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 3600;
    s.attendance = 0;
  });
  auto desyncs = [&] {
    return srv.call([](server::Server& s) { return s.module<server::Rooms>()->desyncs(); });
  };
  for (int g = 0; g < 8; ++g) {
    auto t = threePeople(srv, "e" + std::to_string(g));
    // Slot 2 always draws, the others play a card when they can, until slot 2 is out.
    for (int i = 0; i < 300 && t->mirror.state().is_playing && !t->mirror.state().seats[2].lost;
         ++i) {
      game::HitData moves[game::GameTable::kMaxLegalMoves];
      const int n = t->mirror.legalMoves(moves);
      ASSERT_GT(n, 0);
      game::HitData m = moves[0];
      for (int k = 0; k < n; ++k)
        if ((moves[k].card == game::kNoCard) == (t->toMove() == 2)) m = moves[k];
      ASSERT_EQ(t->mirror.applyHit(m.slot, m.card, m.suit), game::MoveError::Ok);
      t->mirror.settle();
      t->people[m.slot]->emit(3003, hitJson(++t->seq, m.slot, m.card, m.suit));
      sync(t->people[m.slot]);
    }
    const auto& st = t->mirror.state();
    if (!st.is_playing || !st.seats[2].lost || st.seats[0].lost || st.seats[1].lost) continue;
    const int mover = t->toMove();
    ASSERT_NE(mover, 2);
    const std::int64_t before = desyncs();

    leave(*t, 2, How::Exit);
    // The mover has seen no 2016: his draw carries the hash of his table without it.
    const std::uint64_t moversTable = t->mirror.state().hash();
    ASSERT_EQ(t->mirror.applyHit(mover, game::kNoCard, game::kNoSuit), game::MoveError::Ok);
    t->mirror.settle();
    std::string body = hitJson(++t->seq, mover, game::kNoCard, game::kNoSuit);
    body.insert(body.size() - 1, ",\"hash\":\"" + game::record::hashText(moversTable) + "\"");
    t->people[mover]->emit(3003, body);
    sync(t->people[mover]);
    EXPECT_FALSE(t->people[mover]->receives(2021, std::chrono::milliseconds(0)));
    EXPECT_EQ(desyncs(), before);
    t->departs(2, 0);
    EXPECT_EQ(t->replica(), t->mirror.state().hash());
    return;
  }
  FAIL() << "no game eliminated slot 2 alone";
}

// A defence item leaves the turn with its user, who may send his card right after it: the
// departure waits for that card too.
TEST(CrossingLeave, AfterAnItemUseTheDepartureWaitsForTheUsersCard) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 3600;
    s.attendance = 0;
  });
  for (int g = 0; g < 8; ++g) {
    auto t = threePeople(srv, "i" + std::to_string(g), /*items=*/true);
    Player& a = t->people[0];
    Player& b = t->people[1];
    // Bought at the table: the stock the game read at its start grows by it.
    ASSERT_EQ(b->request(7002,
                         "{\"item_flag\":4,\"item_seq\":" + std::to_string(game::kItemAllDefence) +
                             ",\"cnt\":1}",
                         7012)
                  .err,
              0);
    // Attack cards first, then any card, then the draw, until b faces an attack.
    for (int i = 0; i < 60 && t->mirror.state().is_playing; ++i) {
      if (t->toMove() == 1 && t->mirror.state().attackActive) break;
      game::HitData moves[game::GameTable::kMaxLegalMoves];
      const int n = t->mirror.legalMoves(moves);
      ASSERT_GT(n, 0);
      game::HitData m = moves[0];
      for (int k = 0; k < n; ++k)
        if (game::isAttack(moves[k].card)) m = moves[k];
      ASSERT_EQ(t->mirror.applyHit(m.slot, m.card, m.suit), game::MoveError::Ok);
      t->mirror.settle();
      t->people[m.slot]->emit(3003, hitJson(++t->seq, m.slot, m.card, m.suit));
      sync(t->people[m.slot]);
      ASSERT_FALSE(t->people[m.slot]->receives(2021, std::chrono::milliseconds(0)));
    }
    if (!t->mirror.state().is_playing || t->toMove() != 1 || !t->mirror.state().attackActive)
      continue;

    leave(*t, 2, How::Exit);
    // b defends and draws his one card, both before any 2016 could reach him.
    ASSERT_EQ(t->mirror.applyItemUse(1, game::kItemAllDefence, -1, -1), game::MoveError::Ok);
    t->mirror.settle();
    const int itemSeq = ++t->seq;
    b->emit(3004, "{\"is_dummy\":false,\"user_seq\":" + std::to_string(b.seq) +
                      ",\"pos\":1,\"item_seq\":18,\"card0\":-1,\"card1\":-1,\"hit_seq\":" +
                      std::to_string(itemSeq) + "}");
    sync(b);
    EXPECT_FALSE(a->receives(2016, std::chrono::milliseconds(200)));
    ASSERT_EQ(t->sendDraw(), 1);
    sync(b);
    EXPECT_FALSE(b->receives(2021, std::chrono::milliseconds(0)))
        << "the mover was taken for a cheat";
    t->departs(2, 0);
    // The attacks may have eliminated slot 0 meanwhile: then the departure ends the game.
    if (!t->mirror.state().is_playing) continue;
    EXPECT_EQ(t->replica(), t->mirror.state().hash());
    std::vector<Event> seen = a->takeUntil(2016);
    EXPECT_TRUE(hasMove(seen, t->seq, 1));
    // The item use reached the others as the replica applied it, member for member.
    const std::string relayed = "{\"err\":0,\"msg\":{\"hit_seq\":" + std::to_string(itemSeq) +
                                ",\"pos\":1,\"item_seq\":18,\"card0\":-1,\"card1\":-1," +
                                "\"is_dummy\":false,\"user_seq\":" + std::to_string(b.seq) + "}}";
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [&](const Event& e) {
      return e.id() == 3004 && e.arg == relayed;
    })) << relayed;
    ASSERT_NO_FATAL_FAILURE(t->drawAndWait());
    EXPECT_EQ(t->replica(), t->mirror.state().hash());
    return;
  }
  FAIL() << "no game brought an attack on slot 1";
}

TEST(CrossingLeave, TheDummiesClientLeaving) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.05;
    s.attendance = 0;
  });
  struct Case {
    const char* name;
    int toMove;  // when the dummies' client (slot 0) leaves
  };
  const Case cases[] = {
      {"while the dummy is to move", 1},
      {"while the other person is to move", 2},
  };
  int n = 0;
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto t = personDummyPerson(srv, "d" + std::to_string(n++));
    Player& b = t->people[2];
    ASSERT_NO_FATAL_FAILURE(t->drawUntil(tc.toMove));
    leave(*t, 0, How::Exit);
    if (tc.toMove == 2) {
      // b's draw may be on the wire already: the departure follows it.
      EXPECT_FALSE(b->receives(2016, std::chrono::milliseconds(200)));
      ASSERT_EQ(t->sendDraw(), 2);
      sync(b);
      EXPECT_FALSE(b->receives(2021, std::chrono::milliseconds(0)));
    }
    Reply left = b->expect(2016);
    EXPECT_EQ(left.msg()["pos"].GetInt(), 0);
    EXPECT_EQ(left.msg()["room"]["dummy_play_pos"].GetInt(), 2);
    EXPECT_EQ(left.msg()["room"]["owner_pos"].GetInt(), 2);
    t->departs(0, 2);
    EXPECT_EQ(t->replica(), t->mirror.state().hash());
    // b moves the dummy now, and himself.
    for (int i = 0; i < 3; ++i) {
      ASSERT_NO_FATAL_FAILURE(t->drawAndWait());
      EXPECT_EQ(t->replica(), t->mirror.state().hash()) << "draw " << t->seq;
    }
  }
}

}  // namespace
}  // namespace server_test
