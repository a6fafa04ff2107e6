// The server's game log replays, with the replay tool's own reader, to the table the
// server's replica holds: departures included, where the replica applied them.
#include <gtest/gtest.h>

#include <sstream>

#include "game/game_table.h"
#include "tests/server/play_fixture.h"
#include "tools/sim/sim_commands.h"

namespace server_test {
namespace {

struct Replayed {
  int rc = -1;
  std::uint64_t hash = 0;
  std::string out, err;
};

Replayed replayLog(const std::string& log) {
  std::istringstream in(log);
  std::ostringstream out, err;
  Replayed r;
  r.rc = sim::replay(in, "game log", out, err, &r.hash);
  r.out = out.str();
  r.err = err.str();
  return r;
}

std::string liveLog(TestServer& srv, int roomIdx) {
  return srv.call([&](server::Server& s) -> std::string {
    auto* room = s.module<server::Rooms>()->room(roomIdx);
    return room && room->game ? room->game->log() : std::string();
  });
}

// Three people play by drawing. The one in slot 1 leaves at his turn, which the replica
// applies at once; later the one in slot 2 is removed for a move out of sequence while slot 0
// is to move, which the replica applies after slot 0's next move, and which ends the game.
TEST(GameLog, DeparturesReplayToTheReplicasTable) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 3600;
    s.attendance = 0;
  });
  Player p[3] = {joinAs(srv, "logowner"), joinAs(srv, "logquitter"), joinAs(srv, "logcheat")};
  const int idx = startTogether(p, 3);
  Reply deal = p[0]->expect(3012);
  game::GameTable mirror;
  const bool seats[4] = {true, true, true, false};
  const bool dummies[4] = {false, false, false, false};
  mirrorTable(mirror, deal.msg()["cards"], seats, dummies);

  int seq = 0;
  auto toMove = [&] {
    const auto& s = mirror.state();
    return s.getRealTurnPos(s.turnPos);
  };
  auto draw = [&] {
    const int slot = toMove();
    ASSERT_EQ(mirror.applyHit(slot, 99, game::kNoSuit), game::MoveError::Ok);
    mirror.settle();
    p[slot]->emit(3003, hitJson(++seq, slot, 99, game::kNoSuit));
    sync(p[slot]);
    ASSERT_FALSE(p[slot]->receives(2021, std::chrono::milliseconds(0))) << "draw " << seq;
  };
  for (int i = 0; i < 3 || (toMove() != 1 && i < 12); ++i) ASSERT_NO_FATAL_FAILURE(draw());
  ASSERT_EQ(toMove(), 1);
  const int beforeLeave = seq;
  ASSERT_EQ(p[1]->request(2005, "{}", 2015).err, 0);
  sync(p[0]);
  mirror.playerLeft(1, 0);
  mirror.settle();
  ASSERT_NE(toMove(), 1);
  while (toMove() != 0) ASSERT_NO_FATAL_FAILURE(draw());
  ASSERT_NO_FATAL_FAILURE(draw());
  ASSERT_NO_FATAL_FAILURE(draw());
  ASSERT_EQ(toMove(), 0);

  // Mid-game: the log so far ends on the replica's table.
  const std::string live = liveLog(srv, idx);
  ASSERT_NE(live.find("\n{\"left\":1,\"dummy_play_pos\":0,\"hash\":\""), std::string::npos) << live;
  Replayed mid = replayLog(live);
  ASSERT_EQ(mid.rc, 0) << mid.err << live;
  EXPECT_EQ(mid.hash, replicaHash(srv, idx));
  EXPECT_EQ(mid.hash, mirror.state().hash());

  // The departure stands right after the moves before it, as the replica applied it.
  std::vector<std::string> lines;
  std::istringstream in(live);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), static_cast<size_t>(seq + 2));
  EXPECT_EQ(lines[beforeLeave + 1].rfind("{\"left\":1,", 0), 0u) << lines[beforeLeave + 1];

  // The cheat is out at once, but the game hears of it after the draw of slot 0, who is to
  // move; that ends the game, and the stored log replays to its winner.
  p[2]->emit(3003, hitJson(seq + 5, 2, 99, game::kNoSuit));
  EXPECT_EQ(p[2]->expect(2021).err, 0);
  ASSERT_NO_FATAL_FAILURE(draw());
  mirror.playerLeft(2, 0);
  mirror.settle();
  ASSERT_FALSE(mirror.state().is_playing);
  auto stored = srv.call([&](server::Server& s) { return s.storage().gameLog(1); });
  ASSERT_TRUE(stored.has_value());
  Replayed end = replayLog(*stored);
  ASSERT_EQ(end.rc, 0) << end.err << *stored;
  EXPECT_EQ(end.hash, mirror.state().hash());
  EXPECT_EQ(end.out.substr(end.out.rfind("{\"winner\":")).rfind("{\"winner\":0,", 0), 0u)
      << end.out;
  EXPECT_EQ(stored->rfind("{\"left\":2,"), stored->rfind('\n', stored->size() - 2) + 1) << *stored;
}

}  // namespace
}  // namespace server_test
