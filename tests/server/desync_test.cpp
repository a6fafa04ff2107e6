// Desync detection: the table hash a client sends with its move is compared with the
// replica's before the move. A mismatch is logged, counted and written into the game log
// where the replay tool points at it; it never refuses the move, and a hash that is missing
// or malformed is not compared at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "game/game_record.h"
#include "server/log.h"
#include "tests/server/play_fixture.h"
#include "tools/sim/sim_commands.h"

namespace server_test {
namespace {

struct Counts {
  std::int64_t compared = 0, desyncs = 0;
  bool operator==(const Counts&) const = default;
};

Counts counts(TestServer& srv) {
  return srv.call([](server::Server& s) {
    auto* rooms = s.module<server::Rooms>();
    return Counts{rooms->hashesCompared(), rooms->desyncs()};
  });
}

std::string metrics(TestServer& srv) {
  return srv.call([](server::Server& s) { return s.renderMetrics(); });
}

struct Replayed {
  int rc = -1;
  std::string err;
};

Replayed replayLog(const std::string& log) {
  std::istringstream in(log);
  std::ostringstream out, err;
  Replayed r;
  r.rc = sim::replay(in, "game log", out, err);
  r.err = err.str();
  return r;
}

// Two players dealt in, and a mirror of the replica's table.
struct Table {
  Player p[2];
  int idx = 0;
  game::GameTable mirror;
  int toMove() const {
    const auto& s = mirror.state();
    return s.getRealTurnPos(s.turnPos);
  }
};

std::unique_ptr<Table> deal(TestServer& srv, const std::string& tag) {
  auto t = std::make_unique<Table>();
  t->p[0] = joinAs(srv, tag + "a");
  t->p[1] = joinAs(srv, tag + "b");
  t->idx = startTogether(t->p, 2);
  Reply cards = t->p[0]->expect(3012);
  const bool seats[4] = {true, true, false, false};
  const bool dummies[4] = {false, false, false, false};
  mirrorTable(t->mirror, cards.msg()["cards"], seats, dummies);
  return t;
}

std::string withMember(std::string json, const std::string& member) {
  if (member.empty()) return json;
  json.pop_back();
  return json + "," + member + "}";
}

std::string hashMember(std::uint64_t h) { return "\"hash\":\"" + game::record::hashText(h) + "\""; }

// The player to move sends `card` as move `seq` with a hash that is not the replica's, and
// is removed for the move. Returns the hash he sent.
std::uint64_t removedWithWrongHash(Table& t, int seq, int card) {
  const int slot = t.toMove();
  const std::uint64_t wrong = t.mirror.state().hash() ^ 0xff;
  t.p[slot]->emit(3003, withMember(hitJson(seq, slot, card, game::kNoSuit), hashMember(wrong)));
  EXPECT_EQ(t.p[slot]->expect(2021).err, 0);
  return wrong;
}

auto noDummies = [](server::Settings& s) {
  s.dummy_delay = 3600;
  s.attendance = 0;
};

TEST(Desync, AWrongHashIsCountedOnceARightOneNeverAndNoneRefusesTheMove) {
  TestServer srv(noDummies);
  EXPECT_NE(metrics(srv).find("\ncardhall_desyncs_total 0\n"), std::string::npos)
      << "the counter is there before any game";
  auto t = deal(srv, "hash");
  auto upper = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
  };
  struct Row {
    const char* name;
    // The member to add, given the replica's hash before the move.
    std::function<std::string(std::uint64_t)> member;
    Counts after;  // in total, once this move has gone through
  };
  const std::vector<Row> rows = {
      {"the replica's hash", [](std::uint64_t h) { return hashMember(h); }, {1, 0}},
      {"another hash", [](std::uint64_t h) { return hashMember(h ^ 1); }, {2, 1}},
      {"no hash", [](std::uint64_t) { return std::string(); }, {2, 1}},
      {"in capitals",
       [&](std::uint64_t h) { return "\"hash\":\"" + upper(game::record::hashText(h)) + "\""; },
       {2, 1}},
      {"fifteen digits",
       [](std::uint64_t h) { return "\"hash\":\"" + game::record::hashText(h).substr(1) + "\""; },
       {2, 1}},
      {"a number", [](std::uint64_t h) { return "\"hash\":" + std::to_string(h); }, {2, 1}},
      {"null", [](std::uint64_t) { return std::string("\"hash\":null"); }, {2, 1}},
      {"the replica's hash again", [](std::uint64_t h) { return hashMember(h); }, {3, 1}},
  };
  std::string wrongLine;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const int seq = static_cast<int>(i) + 1;
    const int slot = t->toMove();
    const std::uint64_t before = t->mirror.state().hash();
    ASSERT_EQ(replicaHash(srv, t->idx), before);
    const std::string json =
        withMember(hitJson(seq, slot, 99, game::kNoSuit), rows[i].member(before));
    const bool parted = rows[i].after.desyncs > (i ? rows[i - 1].after.desyncs : 0);
    if (parted) {
      server::setLogEnabled(true);
      testing::internal::CaptureStderr();
    }
    t->p[slot]->emit(3003, json);
    // Relayed as the replica applied it, without the sender's hash.
    Reply relayed = t->p[1 - slot]->expect(3003);
    if (parted) {
      wrongLine = testing::internal::GetCapturedStderr();
      server::setLogEnabled(false);
    }
    EXPECT_EQ(str(relayed.msg()),
              "{\"hit_card\":[" + std::to_string(seq) + "," + std::to_string(slot) + ",99,5]}");
    EXPECT_FALSE(t->p[slot]->receives(2021, std::chrono::milliseconds(0)));
    ASSERT_EQ(t->mirror.applyHit(slot, 99, game::kNoSuit), game::MoveError::Ok);
    t->mirror.settle();
    EXPECT_EQ(counts(srv), rows[i].after);
  }
  EXPECT_NE(metrics(srv).find("\ncardhall_desyncs_total 1\n"), std::string::npos);
  EXPECT_NE(metrics(srv).find("\ncardhall_move_hashes_total 3\n"), std::string::npos);

  // The log line names the room, the move and both hashes.
  EXPECT_NE(wrongLine.find("room " + std::to_string(t->idx) + ": desync"), std::string::npos)
      << wrongLine;
  EXPECT_NE(wrongLine.find("move 2 (slot"), std::string::npos) << wrongLine;
  EXPECT_NE(wrongLine.find(", draw)"), std::string::npos) << wrongLine;
  // The replay of the game log so far points at move 2, the log's third line.
  const std::string log = srv.call(
      [&](server::Server& s) { return s.module<server::Rooms>()->room(t->idx)->game->log(); });
  Replayed r = replayLog(log);
  EXPECT_EQ(r.rc, 3) << r.err << log;
  EXPECT_EQ(r.err.rfind("cardhall-sim replay: game log:3: a client's table had parted", 0), 0u)
      << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const std::size_t third = log.find('\n', log.find('\n') + 1) + 1;
  const std::string line3 = log.substr(third, log.find('\n', third) - third);
  game::record::LogLine parsed;
  std::string error;
  ASSERT_TRUE(game::record::parseLogLine(line3, &parsed, &error)) << error;
  ASSERT_TRUE(parsed.reportedHash.has_value()) << line3;
  EXPECT_NE(wrongLine.find(game::record::hashText(*parsed.reportedHash)), std::string::npos)
      << wrongLine;
  EXPECT_NE(wrongLine.find(game::record::hashText(*parsed.reportedHash ^ 1)), std::string::npos)
      << wrongLine;
}

// A client whose table has parted usually goes on to send a move the replica refuses. He is
// removed as before; the desync is still counted, and since the refused move leaves no line
// of its own, the line that follows it (here his departure) carries his hash.
TEST(Desync, ARefusedMoveStillCountsAndItsHashGoesOnTheNextLine) {
  TestServer srv(noDummies);
  auto t = deal(srv, "refused");
  const int slot = t->toMove();
  const std::uint64_t wrong = removedWithWrongHash(*t, 1, 77);  // 77 is no card
  EXPECT_EQ(t->p[1 - slot]->expect(2016).msg()["pos"].GetInt(), slot);
  EXPECT_EQ(counts(srv), (Counts{1, 1}));

  auto stored = srv.call([&](server::Server& s) {
    s.module<server::Rooms>()->logFiles().flush();
    return s.storage().gameLog(1);
  });
  ASSERT_TRUE(stored.has_value());
  EXPECT_NE(stored->find("{\"left\":" + std::to_string(slot) + ","), std::string::npos) << *stored;
  EXPECT_NE(stored->find("\"reported_hash\":\"" + game::record::hashText(wrong) + "\""),
            std::string::npos)
      << *stored;
  Replayed r = replayLog(*stored);
  EXPECT_EQ(r.rc, 3) << r.err << *stored;
  EXPECT_EQ(r.err.rfind("cardhall-sim replay: game log:2: a client's table had parted", 0), 0u)
      << r.err;
  // The operator's events: the desync with both hashes, then the removal it led to.
  auto events = srv.call([](server::Server& s) { return s.events().since(0); });
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, "desync");
  EXPECT_EQ(events[0].game, 1);
  EXPECT_NE(events[0].text.find(game::record::hashText(wrong)), std::string::npos)
      << events[0].text;
  EXPECT_EQ(events[1].kind, "cheat");
  EXPECT_EQ(events[1].game, 1);
  EXPECT_EQ(events[1].room, events[0].room);
}

// A move out of sequence was computed on another table than the replica's: its hash says
// nothing and is not compared.
TEST(Desync, AMoveOutOfSequenceIsNotCompared) {
  TestServer srv(noDummies);
  auto t = deal(srv, "oos");
  removedWithWrongHash(*t, 2, 99);
  EXPECT_EQ(counts(srv), (Counts{0, 0}));
}

}  // namespace
}  // namespace server_test
