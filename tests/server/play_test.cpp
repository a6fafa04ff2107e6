// The game of a room: ready and start, whole games against computer players with the
// server's replica agreeing at every move, illegal moves refused and their senders removed,
// and the result credited by the server whatever the clients claim.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "game/driver.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

auto noDummies = [](server::Settings& s) {
  s.dummy_delay = 3600;
  s.attendance = 0;
};

TEST(Play, ReadyAndStartRules) {
  TestServer srv(noDummies);
  Player a = joinAs(srv, "owner"), b = joinAs(srv, "guest"), c = joinAs(srv, "third");
  const int idx = makeRoom(a, 1, 3, false, false, 3);
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
  ASSERT_EQ(joinRoom(c, 1, idx).err, 0);
  EXPECT_EQ(a->request(3001, "{}", 3011).err, -11);  // nobody ready
  EXPECT_EQ(b->request(3001, "{}", 3011).err, -3);   // not the owner, no dummies
  EXPECT_EQ(b->request(3000, "{\"pos\":2,\"ready\":true}", 3010).err, -3);  // another's seat

  b->emit(3000, "{\"pos\":1,\"ready\":true}");
  for (Player* p : {&a, &b, &c}) {
    Reply r = (*p)->expect(3010);
    EXPECT_EQ(str(r.msg()), R"({"pos":1,"ready":true})");
  }
  EXPECT_EQ(a->request(3001, "{}", 3011).err, -11);  // c still not ready
  c->emit(3000, "{\"pos\":2,\"ready\":true}");
  for (Player* p : {&a, &b, &c}) (*p)->expect(3010);
  const std::int64_t before = coinOf(srv, a.seq);
  a->emit(3001, "{}");
  for (Player* p : {&a, &b, &c}) {
    Reply start = (*p)->expect(3011);
    ASSERT_EQ(start.err, 0);
    const auto& coins = start.msg()["coins"];
    ASSERT_EQ(coins.Size(), 4u);
    EXPECT_EQ(coins[0].GetInt64(), before - 3);
    EXPECT_EQ(coins[3].GetInt64(), 0);
    Reply deal = (*p)->expect(3012);
    ASSERT_EQ(deal.msg()["cards"].Size(), 54u);
    bool seen[55] = {};
    for (const auto& card : deal.msg()["cards"].GetArray()) seen[card.GetInt()] = true;
    for (int code = 1; code <= 54; ++code) EXPECT_TRUE(seen[code]) << code;
  }
  EXPECT_EQ(coinOf(srv, b.seq), before - 3);
  EXPECT_EQ(a->request(3001, "{}", 3011).err, -8);
  EXPECT_EQ(b->request(3000, "{\"pos\":1,\"ready\":false}", 3010).err, -8);
}

TEST(Play, TheDummiesClientStartsWhenSlotsOneToThreeAreReady) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.5;
    s.attendance = 0;
  });
  Player a = joinAs(srv, "creator"), b = joinAs(srv, "heir"), c = joinAs(srv, "late");
  const int idx = makeRoom(a, 1, 1, false, false, 3);
  for (int i = 0; i < 2; ++i) a->expect(2014);  // dummies in slots 1 and 2
  ASSERT_EQ(joinRoom(b, 1, idx).msg()["pos"].GetInt(), 2);
  ASSERT_EQ(a->request(2005, "{}", 2015).err, 0);
  // b now owns the room and moves the dummy; c takes slot 0 and does not press ready.
  Reply j = joinRoom(c, 1, idx);
  ASSERT_EQ(j.msg()["pos"].GetInt(), 0);
  ASSERT_EQ(j.msg()["room"]["dummy_play_pos"].GetInt(), 2);
  b->emit(3000, "{\"pos\":2,\"ready\":true}");
  b->expect(3010);
  // The start a dummies' client sends by itself once slots 1-3 are ready.
  EXPECT_EQ(b->request(3001, "{}", 3011).err, 0);
  EXPECT_EQ(c->expect(3011).err, 0);
}

// A client that computes the dummies' moves (the test's own player acts by the turn time-out),
// sending each move the driver reports and checking the server's replica after it.
struct DummyGameCase {
  const char* name;
  bool team;
  bool items;
};

void PrintTo(const DummyGameCase& c, std::ostream* os) { *os << c.name; }

class WholeGame : public ::testing::TestWithParam<DummyGameCase> {};

TEST_P(WholeGame, AgainstDummiesIsValidatedAndCredited) {
  const DummyGameCase tc = GetParam();
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.05;
    s.attendance = 0;
  });
  Player a = joinAs(srv, "solo");
  const int idx = makeRoom(a, 1, 3, tc.items, tc.team, 4);
  for (int i = 0; i < 3; ++i) a->expect(2014);
  for (int i = 0; i < 3; ++i) a->expect(3010);  // seated, then announced ready
  a->emit(3001, "{}");
  Reply start = a->expect(3011);
  ASSERT_EQ(start.err, 0) << start.text;
  std::int64_t coins[4];
  for (int s = 0; s < 4; ++s) coins[s] = start.msg()["coins"][s].GetInt64();
  Reply deal = a->expect(3012);
  game::Card deck[game::kDeckSize];
  for (int i = 0; i < game::kDeckSize; ++i)
    deck[i] = static_cast<game::Card>(deal.msg()["cards"][i].GetInt());

  auto deckText = [](const game::Card* d) {
    std::string text;
    for (int i = 0; i < game::kDeckSize; ++i) text += (i ? "," : "") + std::to_string(d[i]);
    return text;
  };
  game::RoomSetup setup;
  setup.seats[0] = 'L';
  setup.seats[1] = setup.seats[2] = setup.seats[3] = 'D';
  setup.team = tc.team;
  setup.items = tc.items;
  setup.fee = 3;
  game::ClientDriver driver;
  std::vector<game::Report> reports;
  driver.keepReports(&reports);
  ASSERT_TRUE(driver.start(setup, deck));
  ASSERT_EQ(replicaHash(srv, idx), driver.table().state().hash());

  std::int64_t seqs[4];
  srv.call([&](server::Server& s) {
    auto* room = s.module<server::Rooms>()->room(idx);
    for (int i = 0; i < 4; ++i) seqs[i] = room->seats[i].account.user_seq;
    return 0;
  });
  size_t sent = 0;
  game::ClientDriver::Outcome o = game::ClientDriver::Outcome::Running;
  std::string lastLine;
  while (o == game::ClientDriver::Outcome::Running) {
    o = driver.step();
    const bool moved = sent < reports.size();
    for (; sent < reports.size(); ++sent) {
      const game::Report& m = reports[sent];
      if (m.isItem) {
        std::ostringstream j;
        j << "{\"is_dummy\":" << (m.isDummy ? "true" : "false") << ",\"user_seq\":" << seqs[m.slot]
          << ",\"pos\":" << m.slot << ",\"item_seq\":" << m.item << ",\"card0\":" << m.card0
          << ",\"card1\":" << m.card1 << ",\"hit_seq\":" << m.seq << "}";
        a->emit(3004, j.str());
      } else {
        a->emit(3003, hitJson(m.seq, m.slot, m.card, m.suit));
      }
    }
    sync(a);
    ASSERT_FALSE(a->receives(2021, std::chrono::milliseconds(0)))
        << "a legal move was refused: move " << sent << " of the deal " << deckText(deck);
    // Compared when the driver's table holds exactly what it reported: not while its own
    // 7 waits for a suit, nor while an item's effect still runs on its screen.
    if (moved && !driver.table().itemEffectRunning() &&
        driver.table().state().timerMode != game::kTimerSuit &&
        o == game::ClientDriver::Outcome::Running) {
      ASSERT_EQ(replicaHash(srv, idx), driver.table().state().hash()) << "after move " << sent;
    }
  }
  ASSERT_EQ(o, game::ClientDriver::Outcome::Won);
  EXPECT_FALSE(
      a->receives(3003, std::chrono::milliseconds(0)));  // nothing comes back to the sender
  const game::GameResult& res = driver.result();
  const int w = res.winner;
  ASSERT_GE(w, 0);

  // The winner's side reports (the dummies' client for a dummy) and claims too much.
  const std::int64_t winnerSeq = seqs[w];
  std::ostringstream claim;
  claim << "{\"user_seq\":" << winnerSeq << ",\"is_dummy\":" << (w != 0 ? "true" : "false")
        << ",\"win_pos\":" << w << ",\"win_coin\":100000,\"win_exp\":100000}";
  a->emit(3005, claim.str());
  Reply result = a->expect(3015);
  ASSERT_EQ(result.err, 0) << result.text;
  EXPECT_EQ(result.msg()["win_user"]["user_seq"].GetInt64(), winnerSeq);
  EXPECT_EQ(result.msg()["win_user"]["coin"].GetInt64(), coins[w] + res.pot);
  EXPECT_TRUE(result.msg()["is_levelup"].IsBool());
  const bool humanWins = w == 0 || (tc.team && w == 2);
  EXPECT_EQ(coinOf(srv, a.seq), coins[0] + (humanWins ? res.pot : 0));
  EXPECT_EQ(res.pot, tc.team ? 6 : 12);
  // After the result every computer player is ready again for the clients (3011 cleared it).
  for (int slot = 1; slot <= 3; ++slot) {
    std::vector<Event> seen = a->takeUntil(3010);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().arg,
              "{\"err\":0,\"msg\":{\"pos\":" + std::to_string(slot) + ",\"ready\":true}}");
  }

  // The game log replays: the deal, then one line per move with the replica's hash.
  auto log = srv.call([&](server::Server& s) { return s.storage().gameLog(1); });
  ASSERT_TRUE(log.has_value());
  std::istringstream lines(*log);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    if (count == 0) EXPECT_EQ(line.rfind("{\"cards\":[", 0), 0u) << line;
    ++count;
    lastLine = line;
  }
  EXPECT_EQ(count, reports.size() + 1);
  char want[40];
  std::snprintf(want, sizeof want, "\"hash\":\"%016llx\"}",
                static_cast<unsigned long long>(driver.table().state().hash()));
  EXPECT_NE(lastLine.find(want), std::string::npos) << lastLine;

  // The room is between games again, with the winner to move first next time.
  srv.call([&](server::Server& s) {
    auto* room = s.module<server::Rooms>()->room(idx);
    EXPECT_FALSE(room->is_playing);
    EXPECT_EQ(room->win_pos, w);
    return 0;
  });
}

INSTANTIATE_TEST_SUITE_P(Rooms, WholeGame,
                         ::testing::Values(DummyGameCase{"free_for_all", false, false},
                                           DummyGameCase{"team_with_items", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two players dealt in; `mover` is the one whose turn it is.
struct Duel {
  Player a, b;
  int idx = 0;
  game::GameTable table;
  Player* mover = nullptr;
  Player* other = nullptr;
  int moverSlot = 0;
};

std::unique_ptr<Duel> duel(TestServer& srv, const std::string& tag, bool items = false) {
  auto d = std::make_unique<Duel>();
  d->a = joinAs(srv, tag + "a");
  d->b = joinAs(srv, tag + "b");
  d->idx = makeRoom(d->a, 1, 1, items, false, 2);
  EXPECT_EQ(joinRoom(d->b, 1, d->idx).err, 0);
  d->b->emit(3000, "{\"pos\":1,\"ready\":true}");
  d->a->expect(3010);
  d->a->emit(3001, "{}");
  d->b->expect(3011);
  d->a->expect(3011);
  d->a->expect(3012);
  Reply deal = d->b->expect(3012);
  const bool seats[4] = {true, true, false, false};
  const bool dummies[4] = {false, false, false, false};
  mirrorTable(d->table, deal.msg()["cards"], seats, dummies, 0, false, items);
  const auto& s = d->table.state();
  d->moverSlot = s.getRealTurnPos(s.turnPos);
  d->mover = d->moverSlot == 0 ? &d->a : &d->b;
  d->other = d->moverSlot == 0 ? &d->b : &d->a;
  return d;
}

// A card in `slot`'s hand for which `want(card)` holds, or 0.
template <class F>
int findCard(const game::GameTable& t, int slot, F want) {
  const auto& s = t.state();
  const int pos = s.getTurnPos(slot);
  for (int i = 0; i < game::kHandSlots && s.hands[pos][i] != 0; ++i)
    if (want(s.hands[pos][i])) return s.hands[pos][i];
  return 0;
}

TEST(Play, LegalMoveIsRelayedToTheOthersOnly) {
  TestServer srv(noDummies);
  auto d = duel(srv, "relay");
  (*d->mover)->emit(3003, hitJson(1, d->moverSlot, 99, 5));
  Reply relayed = (*d->other)->expect(3003);
  EXPECT_EQ(str(relayed.msg()), "{\"hit_card\":[1," + std::to_string(d->moverSlot) + ",99,5]}");
  EXPECT_FALSE((*d->mover)->receives(3003, std::chrono::milliseconds(200)));
  EXPECT_EQ(d->table.applyHit(d->moverSlot, 99, 5), game::MoveError::Ok);
  EXPECT_EQ(replicaHash(srv, d->idx), d->table.state().hash());
}

TEST(Play, MalformedRequestsAtATableAreRefusedWithTheirCodeAndRemoveNobody) {
  TestServer srv(noDummies);
  auto d = duel(srv, "malformed");
  Player& mover = *d->mover;
  const std::string slot = std::to_string(d->moverSlot);
  const std::string item = "\"pos\":" + slot + ",\"item_seq\":15,\"card0\":-1,\"card1\":-1";
  struct Case {
    const char* name;
    int id, replyId;
    std::string json;
    int err;
  } cases[] = {
      {"a move of three", 3003, 3003, "{\"hit_card\":[1," + slot + ",99]}", -3},
      {"a move holding text", 3003, 3003, "{\"hit_card\":[1," + slot + ",\"99\",5]}", -3},
      {"a move holding a fraction", 3003, 3003, "{\"hit_card\":[1," + slot + ",99,5.5]}", -3},
      {"an item use with user_seq as text", 3004, 3004,
       "{\"is_dummy\":false,\"user_seq\":\"" + std::to_string(mover.seq) + "\"," + item +
           ",\"hit_seq\":1}",
       -3},
      {"an item use with a negative user_seq", 3004, 3004,
       "{\"is_dummy\":false,\"user_seq\":-1," + item + ",\"hit_seq\":1}", -3},
      {"an item use without hit_seq", 3004, 3004,
       "{\"is_dummy\":false,\"user_seq\":" + std::to_string(mover.seq) + "," + item + "}", -3},
      {"ready with pos as text", 3000, 3010, "{\"pos\":\"" + slot + "\",\"ready\":true}", -3},
      {"a chat line to user_seq as text", 3007, 3007,
       R"({"nickname":"n","chatting":"hi","user_seq":"0"})", -3},
      // Every refusal of 2020 is -8, which the client ignores; any other code under 2021
      // would take the asker out of his own room.
      {"an expulsion with user_seq as text", 2020, 2021, R"({"user_seq":"7"})", -8},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(mover->request(tc.id, tc.json, tc.replyId).err, tc.err);
  }
  EXPECT_FALSE(mover->receives(2021, std::chrono::milliseconds(0)));
  // Still seated and to move: his legal move goes through.
  mover->emit(3003, hitJson(1, d->moverSlot, 99, 5));
  EXPECT_EQ((*d->other)->expect(3003).err, 0);
}

TEST(Play, IllegalMovesAreRefusedAndTheirSendersRemoved) {
  TestServer srv(noDummies);
  struct Case {
    const char* name;
    bool byMover;  // else sent by the other player
    // The event to send, given the mirror of the table and the mover's slot.
    std::function<std::pair<int, std::string>(const Duel&)> move;
  };
  const std::vector<Case> cases = {
      {"a move for another's seat", false,
       [](const Duel& d) {
         return std::pair{3003, hitJson(1, d.moverSlot, 99, 5)};
       }},
      {"a move out of turn", false,
       [](const Duel& d) {
         return std::pair{3003, hitJson(1, 1 - d.moverSlot, 99, 5)};
       }},
      {"a move out of sequence", true,
       [](const Duel& d) {
         return std::pair{3003, hitJson(2, d.moverSlot, 99, 5)};
       }},
      {"a card he does not hold", true,
       [](const Duel& d) {
         int card = findCard(d.table, 1 - d.moverSlot, [](int) { return true; });
         return std::pair{3003, hitJson(1, d.moverSlot, card, 5)};
       }},
      {"a card that is no card", true,
       [](const Duel& d) {
         return std::pair{3003, hitJson(1, d.moverSlot, 77, 5)};
       }},
      {"an item he does not own", true,
       [](const Duel& d) {
         return std::pair{3004, "{\"is_dummy\":false,\"user_seq\":" + std::to_string(d.mover->seq) +
                                    ",\"pos\":" + std::to_string(d.moverSlot) +
                                    ",\"item_seq\":15,\"card0\":-1,\"card1\":-1,\"hit_seq\":1}"};
       }},
      {"an item use posing as a dummy", true,
       [](const Duel& d) {
         return std::pair{3004, "{\"is_dummy\":true,\"user_seq\":" + std::to_string(d.mover->seq) +
                                    ",\"pos\":" + std::to_string(d.moverSlot) +
                                    ",\"item_seq\":15,\"card0\":-1,\"card1\":-1,\"hit_seq\":1}"};
       }},
  };
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto d = duel(srv, "il" + std::to_string(n++));
    Player& cheat = tc.byMover ? *d->mover : *d->other;
    Player& honest = tc.byMover ? *d->other : *d->mover;
    const int cheatSlot = &cheat == &d->a ? 0 : 1;
    auto [id, body] = tc.move(*d);
    cheat->emit(id, body);
    EXPECT_EQ(cheat->expect(2021).err, 0);
    if (!tc.byMover) {
      // The game hears of his removal after the move the one to move may have sent already.
      EXPECT_FALSE(honest->receives(2016, std::chrono::milliseconds(100)));
      honest->emit(3003, hitJson(1, d->moverSlot, 99, 5));
    }
    EXPECT_EQ(honest->expect(2016).msg()["pos"].GetInt(), cheatSlot);
    EXPECT_FALSE(honest->receives(id, std::chrono::milliseconds(100)));  // nothing relayed
    // The cheater forfeits: the one left wins the pot at once.
    honest->emit(3005, "{\"user_seq\":" + std::to_string(honest.seq) +
                           ",\"is_dummy\":false,\"win_pos\":" + std::to_string(1 - cheatSlot) +
                           ",\"win_coin\":2,\"win_exp\":0}");
    Reply result = honest->expect(3015);
    EXPECT_EQ(result.msg()["win_user"]["user_seq"].GetInt64(), honest.seq);
    EXPECT_EQ(coinOf(srv, honest.seq), coinOf(srv, cheat.seq) + 2);
    EXPECT_EQ(cheat->request(2005, "{}", 2015).err, -10);  // he is in no room
  }
}

TEST(Play, OnlyTheDummiesClientMovesADummy) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.05;
    s.attendance = 0;
  });
  Player a = joinAs(srv, "host"), b = joinAs(srv, "late");
  const int idx = makeRoom(a, 1, 1, false, false, 3);
  a->expect(2014);
  a->expect(2014);
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);  // takes the dummy's seat 2; the dummy in 1 stays
  b->emit(3000, "{\"pos\":2,\"ready\":true}");
  sync(b);  // a's first 3010s announced the dummies
  a->emit(3001, "{}");
  b->expect(3012);
  b->emit(3003, hitJson(1, 1, 99, 5));
  EXPECT_EQ(b->expect(2021).err, 0);
  // Unless b was to move, his removal waits until a's moves (his own and the dummy's) pass
  // the turn on.
  for (int i = 0; heldLeaves(srv, idx) > 0 && i < 10; ++i) {
    auto [id, body] = nextMove(srv, idx);
    a->emit(id, body);
    sync(a);
  }
  EXPECT_EQ(a->expect(2016).msg()["pos"].GetInt(), 2);
  EXPECT_FALSE(a->receives(2021, std::chrono::milliseconds(0)));
}

// The computer player is deterministic, so the dummies' client may send only its move for a
// dummy: a legal card move it would not make (one that helps the dummies' client) is a cheat.
TEST(Play, ADummysCardMoveTheComputerPlayerWouldNotMakeRemovesItsClient) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.05;
    s.attendance = 0;
  });
  Player a = joinAs(srv, "steerer");
  const int idx = makeRoom(a, 1, 1, false, false, 2);
  a->expect(2014);
  ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);
  for (int i = 0; i < 40; ++i) {
    // Another legal move for the dummy, when it is to move and has one.
    auto other = srv.call([&](server::Server& s) -> std::optional<game::HitData> {
      const auto& t = s.module<server::Rooms>()->room(idx)->game->table();
      if (t.getRealTurnPos(t.turnPos()) != 1) return std::nullopt;
      const auto want = server::computerMove(t);
      game::HitData moves[game::GameTable::kMaxLegalMoves];
      const int n = t.legalMoves(moves);
      for (int k = 0; k < n; ++k)
        if (!want->isItem && (moves[k].card != want->card || moves[k].suit != want->suit))
          return moves[k];
      return std::nullopt;
    });
    if (other) {
      a->emit(3003, hitJson(other->seq, other->slot, other->card, other->suit));
      EXPECT_EQ(a->expect(2021).err, 0);
      EXPECT_EQ(a->request(2005, "{}", 2015).err, -10);
      return;
    }
    auto [id, body] = nextMove(srv, idx);
    a->emit(id, body);
    sync(a);
    ASSERT_FALSE(a->receives(2021, std::chrono::milliseconds(0))) << "move " << i;
  }
  FAIL() << "the dummy never had a choice";
}

// A dummy owns no items: its client may send only the defence the computer player would use.
// An exchange a person could make from the dummy's seat is a cheat from the dummies' client.
TEST(Play, ADummysItemUseTheComputerPlayerWouldNotMakeRemovesItsClient) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.05;
    s.attendance = 0;
  });
  Player a = joinAs(srv, "itemhost");
  const int idx = makeRoom(a, 1, 1, /*item=*/true, false, 2);
  const std::int64_t dummySeq = a->expect(2014).msg()["user"]["user_seq"].GetInt64();
  ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);
  Reply deal = a->expect(3012);
  // The same table with a person in the dummy's seat.
  game::GameTable asPerson;
  const bool seats[4] = {true, true, false, false};
  const bool nobody[4] = {false, false, false, false};
  mirrorTable(asPerson, deal.msg()["cards"], seats, nobody, 0, false, true);
  int seq = 0;
  auto turn = [&] { return asPerson.state().getRealTurnPos(asPerson.state().turnPos); };
  int item = 0, card0 = -1, card1 = -1;
  // Legal moves, a's own and the dummy's, until the dummy holds a card worth exchanging: a
  // card while the hand is large (the top must change: on a quiet joker every card
  // follows), else a draw.
  for (int tries = 0; tries < 16 && asPerson.state().is_playing; ++tries) {
    for (int x = game::kItemTwoExchange; turn() == 1 && x <= game::kItemJokerExchange && item == 0;
         ++x) {
      asPerson.exchangeArguments(asPerson.state().turnPos, x, &card0, &card1);
      game::GameTable trial = asPerson;
      if (trial.applyItemUse(1, x, card0, card1) == game::MoveError::Ok) item = x;
    }
    if (item != 0) break;
    if (turn() == 1) {
      // The dummy's own move is the computer player's.
      game::Report m;
      auto [id, body] = nextMove(srv, idx, &m);
      ASSERT_EQ(m.isItem ? asPerson.applyItemUse(m.slot, m.item, m.card0, m.card1)
                         : asPerson.applyHit(m.slot, m.card, m.suit),
                game::MoveError::Ok);
      ++seq;
      a->emit(id, body);
      sync(a);
      ASSERT_FALSE(a->receives(2021, std::chrono::milliseconds(0)));
      continue;
    }
    game::HitData moves[game::GameTable::kMaxLegalMoves];
    const int n = asPerson.legalMoves(moves);
    ASSERT_GT(n, 0);
    const game::HitData m =
        moves[asPerson.state().handCount[asPerson.state().turnPos] > 3 ? 0 : n - 1];
    ASSERT_EQ(asPerson.applyHit(m.slot, m.card, m.suit), game::MoveError::Ok);
    a->emit(3003, hitJson(++seq, m.slot, m.card, m.suit));
    sync(a);
    ASSERT_FALSE(a->receives(2021, std::chrono::milliseconds(0)));
  }
  ASSERT_NE(item, 0) << "no exchange a person could make in the dummy's seat";
  a->emit(3004, "{\"is_dummy\":true,\"user_seq\":" + std::to_string(dummySeq) +
                    ",\"pos\":1,\"item_seq\":" + std::to_string(item) +
                    ",\"card0\":" + std::to_string(card0) + ",\"card1\":" + std::to_string(card1) +
                    ",\"hit_seq\":" + std::to_string(seq + 1) + "}");
  EXPECT_EQ(a->expect(2021).err, 0);
  EXPECT_EQ(a->request(2005, "{}", 2015).err, -10);  // out of the room, which is closed
  EXPECT_EQ(
      srv.call([&](server::Server& s) { return s.module<server::Rooms>()->room(idx) != nullptr; }),
      false);
}

TEST(Play, ALeaverForfeitsAndTheResultComesWithinTwoSecondsUnasked) {
  TestServer srv(noDummies);
  for (bool leaverMoves : {true, false}) {
    SCOPED_TRACE(leaverMoves ? "the leaver is to move" : "the other one is to move");
    auto d = duel(srv, leaverMoves ? "quitm" : "quitw");
    Player& stays = leaverMoves ? *d->other : *d->mover;
    Player& quits = leaverMoves ? *d->mover : *d->other;
    const int staySlot = leaverMoves ? 1 - d->moverSlot : d->moverSlot;
    const std::int64_t start = coinOf(srv, stays.seq);  // after the fee
    EXPECT_EQ(quits->request(2005, "{}", 2015).err, 0);
    if (!leaverMoves) {
      // The one to move hears of it after his next move, which may be on the wire already.
      EXPECT_FALSE(stays->receives(2016, std::chrono::milliseconds(200)));
      stays->emit(3003, hitJson(1, staySlot, 99, 5));
    }
    Reply left = stays->expect(2016);
    EXPECT_EQ(left.msg()["pos"].GetInt(), 1 - staySlot);
    // Nobody reports: the server's result still arrives.
    Reply result = stays->expect(3015, std::chrono::seconds(4));
    EXPECT_EQ(result.msg()["win_user"]["user_seq"].GetInt64(), stays.seq);
    EXPECT_EQ(result.msg()["win_user"]["coin"].GetInt64(), start + 2);
    EXPECT_EQ(coinOf(srv, quits.seq), start);
    // Moves after the end are dropped without a word.
    stays->emit(3003, hitJson(leaverMoves ? 1 : 2, staySlot, 99, 5));
    EXPECT_FALSE(stays->receives(2021, std::chrono::milliseconds(200)));
  }
}

// The graceful stop closes running games with every stake given back, at once, so that the
// next start finds nothing to refund.
TEST(Play, RunningGamesAreRefundedOnRequest) {
  TestServer srv(noDummies);
  auto d = duel(srv, "refund");
  const std::int64_t afterFee = coinOf(srv, d->a.seq);
  EXPECT_EQ(
      srv.call([](server::Server& s) { return s.module<server::Rooms>()->refundRunningGames(); }),
      1);
  EXPECT_EQ(coinOf(srv, d->a.seq), afterFee + 1);
  EXPECT_EQ(coinOf(srv, d->b.seq), afterFee + 1);
  EXPECT_EQ(srv.call([](server::Server& s) { return s.storage().refundUnfinished(); }), 0);
  // The room is between games again: a late move is dropped, a new game may start.
  (*d->mover)->emit(3003, hitJson(1, d->moverSlot, 99, 5));
  EXPECT_FALSE((*d->mover)->receives(2021, std::chrono::milliseconds(200)));
  d->b->emit(3000, "{\"pos\":1,\"ready\":true}");
  d->a->expect(3010);
  EXPECT_EQ(d->a->request(3001, "{}", 3011).err, 0);
}

TEST(Play, EveryFinishedGameLeavesItsLogFileEvenWhenTheFolderWasRemoved) {
  TestServer srv(noDummies);
  const std::string dir = server::gameLogDir(srv.settings());
  for (int game = 1; game <= 2; ++game) {
    SCOPED_TRACE(game);
    auto d = duel(srv, "logfile" + std::to_string(game));
    EXPECT_EQ((*d->mover)->request(2005, "{}", 2015).err, 0);
    (*d->other)->expect(3015, std::chrono::seconds(4));
    auto stored = srv.call([&](server::Server& s) {
      s.module<server::Rooms>()->logFiles().flush();  // the files are written off the I/O thread
      return s.storage().gameLog(game);
    });
    ASSERT_TRUE(stored.has_value());
    std::ifstream file(dir + "/game-" + std::to_string(game) + ".log");
    ASSERT_TRUE(file.good());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), *stored);
    std::filesystem::remove_all(dir);  // an operator clearing old logs
  }
}

}  // namespace
}  // namespace server_test
