// The turn clock: a client that stops sending the moves it owes (a frozen mover, or the
// dummies' client while a dummy is to move) is removed as a player who left once the
// deadline has passed since the turn came to him, and the game goes on without him. The
// server's turn clock is replaced by one the test moves, so nothing waits in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using std::chrono::steady_clock;

// A clock that stands still until the test moves it.
struct FakeTurnClock {
  steady_clock::time_point start = steady_clock::now();
  std::shared_ptr<std::atomic<long long>> ms = std::make_shared<std::atomic<long long>>(0);

  void install(TestServer& srv) {
    srv.call([&](server::Server& s) {
      s.module<server::Rooms>()->setTurnClock(
          [t0 = start, ms = ms] { return t0 + std::chrono::milliseconds(ms->load()); });
      return 0;
    });
  }
  // Moves to `seconds` after the start and lets the server look at its deadlines.
  void at(TestServer& srv, double seconds) {
    ms->store(static_cast<long long>(seconds * 1000));
    srv.call([](server::Server& s) {
      s.module<server::Rooms>()->checkTurnDeadlines();
      return 0;
    });
  }
};

auto settings = [](server::Settings& s) {
  s.dummy_delay = 3600;
  s.attendance = 0;
  s.turn_seconds = 40;
};

TEST(TurnClock, AMoverWhoStopsAnsweringLeavesAfterTheDeadlineAndTheGameGoesOn) {
  TestServer srv(settings);
  FakeTurnClock clock;
  clock.install(srv);
  Player p[3] = {joinAs(srv, "clockowner"), joinAs(srv, "clockb"), joinAs(srv, "clockc")};
  const int idx = startTogether(p, 3);  // the deal, at 0 s

  // The first mover draws at 30 s: the next one's 40 s count from there, not from the deal.
  clock.at(srv, 30);
  const int first = replicaTurn(srv, idx);
  auto [id, body] = nextMove(srv, idx);
  p[first]->emit(id, body);
  sync(p[first]);
  const int frozen = replicaTurn(srv, idx);
  ASSERT_NE(frozen, first);
  clock.at(srv, 60);
  clock.at(srv, 69.9);
  for (Player& q : p) EXPECT_FALSE(q->receives(2016, std::chrono::milliseconds(0)));
  EXPECT_FALSE(p[frozen]->receives(2021, std::chrono::milliseconds(100)));

  // 40 s after his turn came to him he is out, as a player who left.
  clock.at(srv, 70);
  EXPECT_EQ(p[frozen]->expect(2021).err, 0);
  std::vector<int> stay;
  for (int s = 0; s < 3; ++s)
    if (s != frozen) stay.push_back(s);
  for (int s : stay) EXPECT_EQ(p[s]->expect(2016).msg()["pos"].GetInt(), frozen);
  EXPECT_EQ(p[frozen]->request(2005, "{}", 2015).err, -10);  // in no room now

  // The two others play on; the clock restarted for the one to move when the turn passed.
  clock.at(srv, 100);
  const int next = replicaTurn(srv, idx);
  ASSERT_NE(next, frozen);
  const int watcher = next == stay[0] ? stay[1] : stay[0];
  auto [id2, body2] = nextMove(srv, idx);
  p[next]->emit(id2, body2);
  EXPECT_EQ(p[watcher]->expect(3003).err, 0);
  EXPECT_FALSE(p[next]->receives(2021, std::chrono::milliseconds(0)));

  const std::string metrics = srv.call([](server::Server& s) { return s.renderMetrics(); });
  EXPECT_NE(metrics.find("# TYPE cardhall_turn_timeouts_total counter\n"
                         "cardhall_turn_timeouts_total 1\n"),
            std::string::npos)
      << metrics;
  auto events = srv.call([](server::Server& s) { return s.events().since(0); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "timeout");
  EXPECT_EQ(events[0].room, idx);
  EXPECT_NE(events[0].game, 0);
}

TEST(TurnClock, TheDummiesClientThatStopsMovingADummyIsRemovedAndTheNextOneTakesOver) {
  TestServer srv([](server::Settings& s) {
    settings(s);
    s.dummy_delay = 0.05;
  });
  FakeTurnClock clock;
  clock.install(srv);
  Player a = joinAs(srv, "dummyhost"), c = joinAs(srv, "dummyheir");
  const int idx = makeRoom(a, 1, 1, false, false, 3);
  a->expect(2014);
  a->expect(2014);
  ASSERT_EQ(joinRoom(c, 1, idx).msg()["pos"].GetInt(), 2);  // the dummy in slot 1 stays
  c->emit(3000, "{\"pos\":2,\"ready\":true}");
  sync(c);
  ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);

  // Play on, a for himself and the dummy, until the dummy is to move.
  double t = 0;
  for (int i = 0; i < 12 && replicaTurn(srv, idx) != 1; ++i) {
    clock.at(srv, t += 1);
    Player& client = replicaTurn(srv, idx) == 2 ? c : a;
    auto [id, body] = nextMove(srv, idx);
    client->emit(id, body);
    sync(client);
  }
  ASSERT_EQ(replicaTurn(srv, idx), 1);
  clock.at(srv, t + 39);
  EXPECT_FALSE(a->receives(2021, std::chrono::milliseconds(100)));
  clock.at(srv, t + 40);
  EXPECT_EQ(a->expect(2021).err, 0);
  Reply left = c->expect(2016);
  EXPECT_EQ(left.msg()["pos"].GetInt(), 0);
  EXPECT_EQ(left.msg()["room"]["dummy_play_pos"].GetInt(), 2);

  // c moves the dummy now, with a fresh 40 s: not removed at once for a's lateness.
  clock.at(srv, t + 41);
  EXPECT_FALSE(c->receives(2021, std::chrono::milliseconds(0)));
  if (replicaTurn(srv, idx) == 1) {
    auto [id, body] = nextMove(srv, idx);
    c->emit(id, body);
    sync(c);
    EXPECT_FALSE(c->receives(2021, std::chrono::milliseconds(0)));
  }
}

}  // namespace
}  // namespace server_test
