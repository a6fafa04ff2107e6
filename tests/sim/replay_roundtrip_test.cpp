// Random games played by the tool, written as replay logs and read back: the replay must
// accept every move, end on the play's final hash and result, print the same slot-ordered
// table whatever seat it is replayed from, and the trace must say what the log says; the same
// holds when seats leave during the game.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "game/game_record.h"
#include "sim_test_util.h"
#include "tools/sim/replay_format.h"

namespace sim {
namespace {

using testing::lines;
using testing::shuffledDeck;

struct Variant {
  const char* name;
  const char* seats;
  bool team;
  bool items;
  int channel;
};

// A traced game of `v` with a first mover and a deck drawn from `seed`; now and then the
// first mover's seat is empty.
PlayOptions tracedGame(const Variant& v, std::uint64_t seed) {
  PlayOptions o;
  for (int s = 0; s < game::kSlots; ++s) o.room.seats[s] = v.seats[s];
  o.room.team = v.team;
  o.room.items = v.items;
  o.room.channel = v.channel;
  o.room.winPos = static_cast<int>(seed % 4);
  o.trace = true;
  shuffledDeck(seed, o.deck);
  return o;
}

const Variant kVariants[] = {
    {"two players", "LD--", false, false, 1},
    {"three players with a gap", "D-LD", false, false, 2},
    {"four players", "DLDD", false, false, 1},
    {"items, low channel", "DDLD", false, true, 3},
    {"items, high channel", "LDDD", false, true, 8},
    {"team room with items", "DDDL", true, true, 5},
};

std::string dealFrom(const PlayOptions& o, int myPos) {
  game::record::Deal d;
  for (int i = 0; i < game::kDeckSize; ++i) d.cards[i] = o.deck[i];
  for (int s = 0; s < game::kSlots; ++s)
    d.seats[s] = o.room.seats[s] == '-'   ? game::record::SeatKind::Empty
                 : o.room.seats[s] == 'D' ? game::record::SeatKind::Dummy
                                          : game::record::SeatKind::Player;
  d.myPos = myPos;
  d.ownerPos = d.dummyPlayPos = o.room.localSlot();
  d.winPos = o.room.winPos;
  d.team = o.room.team;
  d.items = o.room.items;
  d.channel = o.room.channel;
  d.coin = o.room.fee;
  return game::record::dealLine(d);
}

// A trace line, read back as the move it reports.
game::Report fromTrace(const std::string& line) {
  rapidjson::Document d;
  d.Parse(line.c_str());
  game::Report r;
  if (d.HasParseError() || !d.IsObject()) return r;
  r.seq = d["seq"].GetInt();
  r.slot = d["slot"].GetInt();
  if (d.HasMember("item")) {
    r.isItem = true;
    r.item = d["item"].GetInt();
    r.card0 = d["card0"].GetInt();
    r.card1 = d["card1"].GetInt();
  } else {
    r.card = d["card"].GetInt();
    r.suit = d["suit"].GetInt();
  }
  return r;
}

TEST(ReplayRoundTrip, RandomGamesReplayToTheSameTable) {
  constexpr int kGames = 150;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    int replayed = 0;
    for (int g = 0; g < kGames; ++g) {
      SCOPED_TRACE("game " + std::to_string(g));
      PlayOptions o = tracedGame(v, 2024000 + g);

      std::ostringstream out, err, log;
      PlayResult result;
      ASSERT_EQ(play(o, out, err, &log, &result), 0) << err.str();
      if (result.outcome == game::ClientDriver::Outcome::MoveCap) continue;
      ASSERT_EQ(result.outcome, game::ClientDriver::Outcome::Won);
      ++replayed;

      std::vector<std::string> played = lines(out.str());
      std::vector<std::string> logged = lines(log.str());
      ASSERT_EQ(played.size(), logged.size()) << "one trace line per logged move, plus the result";
      for (size_t i = 1; i < logged.size(); ++i) {
        game::Report fromLog;
        std::string why;
        ASSERT_TRUE(parseMoveLine(logged[i], &fromLog, &why)) << logged[i] << ": " << why;
        fromLog.isDummy = false;  // the trace does not carry it
        EXPECT_EQ(fromTrace(played[i - 1]), fromLog) << played[i - 1] << " vs " << logged[i];
      }

      std::istringstream in(log.str());
      std::ostringstream rout, rerr;
      std::uint64_t hash = 0;
      ASSERT_EQ(replay(in, "log", rout, rerr, &hash), 0) << rerr.str();
      EXPECT_EQ(hash, result.finalHash);
      std::vector<std::string> replayed0 = lines(rout.str());
      ASSERT_EQ(replayed0.size(), logged.size() + 1) << "the deal, each move, the result";
      EXPECT_EQ(replayed0.back(), played.back());

      // Applied unchecked, as the other clients apply relayed moves, the game is the same.
      std::istringstream cin_(log.str());
      std::ostringstream cout_, cerr_;
      std::uint64_t clientHash = 0;
      ASSERT_EQ(replay(cin_, "log", cout_, cerr_, &clientHash, true), 0) << cerr_.str();
      EXPECT_EQ(clientHash, result.finalHash);
      EXPECT_EQ(cout_.str(), rout.str());

      // Every other client of the room sees the same game, slot for slot.
      for (int me = 0; me < game::kSlots; ++me) {
        if (o.room.seats[me] == '-' || me == o.room.localSlot()) continue;
        SCOPED_TRACE("seen from slot " + std::to_string(me));
        std::string other = log.str();
        other.replace(0, other.find('\n'), dealFrom(o, me));
        std::istringstream oin(other);
        std::ostringstream oout, oerr;
        std::uint64_t otherHash = 0;
        ASSERT_EQ(replay(oin, "log", oout, oerr, &otherHash), 0) << oerr.str();
        EXPECT_EQ(otherHash, result.finalHash);
        std::vector<std::string> seen = lines(oout.str());
        ASSERT_EQ(seen.size(), replayed0.size());
        for (size_t i = 0; i + 1 < seen.size(); ++i)
          ASSERT_EQ(seen[i], replayed0[i]) << "line " << i;
      }
    }
    EXPECT_GT(replayed, kGames / 2);
  }
}

// Dummies leave at random points, one or two per game, some of them ending it: the log holds
// each departure where it happened, and the replay, checked and as a client, from every
// seat, ends on the play's table and result.
TEST(ReplayRoundTrip, GamesWithDeparturesReplayToTheSameTable) {
  const Variant kWithDummies[] = {
      {"three players", "LDD-", false, false, 1},
      {"four players with items", "DLDD", false, true, 6},
      {"team room", "DDLD", true, true, 3},
  };
  constexpr int kGames = 60;
  for (const Variant& v : kWithDummies) {
    SCOPED_TRACE(v.name);
    std::mt19937 rng(77);
    int withDeparture = 0;
    for (int g = 0; g < kGames; ++g) {
      SCOPED_TRACE("game " + std::to_string(g));
      PlayOptions o = tracedGame(v, 77000 + g);
      std::vector<int> dummies;
      for (int s = 0; s < game::kSlots; ++s)
        if (v.seats[s] == 'D') dummies.push_back(s);
      // mt19937's values are the standard's; std::shuffle's permutation is not.
      std::rotate(dummies.begin(),
                  dummies.begin() + static_cast<std::ptrdiff_t>(rng() % dummies.size()),
                  dummies.end());
      const int leaving = 1 + static_cast<int>(rng() % 2);
      int after = 0;
      for (int i = 0; i < leaving; ++i) {
        after += static_cast<int>(rng() % 25);
        o.leaves.push_back({dummies[i], after});
      }

      std::ostringstream out, err, log;
      PlayResult result;
      const int rc = play(o, out, err, &log, &result);
      if (rc == 1 && err.str().find("ended before") != std::string::npos) continue;
      ASSERT_EQ(rc, 0) << err.str();
      if (result.outcome == game::ClientDriver::Outcome::MoveCap) continue;
      ASSERT_EQ(result.outcome, game::ClientDriver::Outcome::Won);
      ASSERT_EQ(result.departures.size(), o.leaves.size());
      ++withDeparture;

      std::vector<std::string> played = lines(out.str());
      std::vector<std::string> logged = lines(log.str());
      ASSERT_EQ(played.size(), logged.size());
      size_t departures = 0;
      for (size_t i = 1; i < logged.size(); ++i) {
        LogLine l;
        std::string why;
        ASSERT_TRUE(parseLogLine(logged[i], &l, &why)) << logged[i] << ": " << why;
        if (l.left) {
          EXPECT_EQ(played[i - 1], logged[i]);
          EXPECT_EQ(l.left->slot, o.leaves[departures].slot);
          EXPECT_EQ(l.left->dummyPlayPos, o.room.localSlot());
          ++departures;
        }
      }
      EXPECT_EQ(departures, o.leaves.size());

      for (bool asClient : {false, true}) {
        SCOPED_TRACE(asClient ? "as a client" : "checked");
        for (int me = 0; me < game::kSlots; ++me) {
          if (o.room.seats[me] == '-') continue;
          SCOPED_TRACE("seen from slot " + std::to_string(me));
          std::string text = log.str();
          text.replace(0, text.find('\n'), dealFrom(o, me));
          std::istringstream in(text);
          std::ostringstream rout, rerr;
          std::uint64_t hash = 0;
          ASSERT_EQ(replay(in, "log", rout, rerr, &hash, asClient), 0) << rerr.str();
          EXPECT_EQ(hash, result.finalHash);
          std::vector<std::string> replayed = lines(rout.str());
          ASSERT_EQ(replayed.size(), logged.size() + 1) << "the deal, each line, the result";
          // The result's hands are by position, which turns with the seat.
          if (me == o.room.localSlot()) EXPECT_EQ(replayed.back(), played.back());
        }
      }
    }
    EXPECT_GT(withDeparture, kGames / 3);
  }
}

}  // namespace
}  // namespace sim
