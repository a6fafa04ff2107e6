// A game the idle autopilot plays against computer players through the real server is, as the
// server logs it, move for move what cardhall-sim plays for the same deal and seats.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/game_record.h"
#include "server/play/rooms.h"
#include "tests/client/program/walk.h"
#include "tests/server/harness.h"
#include "tools/sim/sim_commands.h"

namespace {

using client::AutopilotMode;
using client::RoomSpec;
using client_test::Walk;

struct Kind {
  const char* name;
  RoomSpec room;
};
void PrintTo(const Kind& kind, std::ostream* out) { *out << kind.name; }

std::vector<std::string> linesOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string joined(const std::vector<std::string>& parts, const char* sep) {
  std::string s;
  for (const std::string& p : parts) s += (s.empty() ? "" : sep) + p;
  return s;
}

// The cardhall-sim play arguments for the deal a server log opens with: 'L' for the one
// person, 'D' for each computer player, the room's flags, channel and fee.
sim::Args simArgsFor(const game::record::ReplayDeal& deal) {
  std::vector<std::string> cards, seats;
  for (int i = 0; i < game::kDeckSize; ++i) cards.push_back(std::to_string(deal.deck[i]));
  for (int slot = 0; slot < game::kSlots; ++slot)
    seats.push_back(deal.room.seats[slot] == '-' ? "-" : deal.isDummy[slot] ? "D" : "L");
  sim::Args args = {"--deck",    joined(cards, ","),
                    "--seats",   joined(seats, ","),
                    "--win-pos", std::to_string(deal.room.winPos),
                    "--channel", std::to_string(deal.room.channel),
                    "--fee",     std::to_string(deal.room.fee)};
  if (deal.room.team) args.push_back("--team");
  if (deal.room.items) args.push_back("--items");
  return args;
}

std::string moveText(const game::Report& m) {
  return m.isItem ? game::record::useItemLine(m.seq, m.slot, m.item, m.card0, m.card1, m.isDummy)
                  : game::record::hitCardLine(m.seq, m.slot, m.card, m.suit);
}

class ServerLogMatchesSim : public testing::TestWithParam<Kind> {};

TEST_P(ServerLogMatchesSim, IdleAutopilotAgainstComputers) {
  constexpr int kGames = 2;  // each game is a new deal, the second one led by the first's winner
  server_test::TestServer server([](server::Settings& s) { s.dummy_delay = 0.1; });
  const std::filesystem::path logs = server::gameLogDir(server.settings());

  client_test::WalkSetup setup;
  setup.options.mode = AutopilotMode::Idle;
  setup.options.room = GetParam().room;
  setup.options.games = kGames;
  setup.limit = std::chrono::seconds(300);
  Walk run =
      client_test::walk(server.port(), server.dir().file("player"), client_test::never, setup);
  ASSERT_EQ(run.exitCode, std::optional<int>(0)) << run.printed();
  server.call([](server::Server& s) {
    s.module<server::Rooms>()->logFiles().flush();
    return 0;
  });

  // game-<id>.log, by id. Leaving after the last result can abandon one more game at its deal
  // (the room starts the next game as the board closes): only the games played out count.
  std::vector<std::pair<long, std::filesystem::path>> byId;
  for (const auto& entry : std::filesystem::directory_iterator(logs)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("game-", 0) == 0 && entry.path().extension() == ".log")
      byId.emplace_back(std::stol(name.substr(5)), entry.path());
  }
  std::sort(byId.begin(), byId.end());
  ASSERT_GE(byId.size(), static_cast<size_t>(kGames)) << logs;
  std::vector<std::filesystem::path> files;
  for (int g = 0; g < kGames; ++g) files.push_back(byId[static_cast<size_t>(g)].second);

  for (const auto& file : files) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::string> logged = linesOf(file);
    ASSERT_FALSE(logged.empty());
    game::record::ReplayDeal deal;
    std::string error;
    ASSERT_TRUE(game::record::parseDealLine(logged[0], &deal, &error)) << error;
    int seated = 0;
    for (char c : deal.room.seats) seated += c != '-';
    EXPECT_EQ(seated, GetParam().room.seats);
    EXPECT_EQ(deal.room.team, GetParam().room.team);
    EXPECT_EQ(deal.room.items, GetParam().room.items);

    const sim::Args args = simArgsFor(deal);
    SCOPED_TRACE("cardhall-sim play " + joined(args, " "));
    sim::PlayOptions options;
    ASSERT_TRUE(sim::parsePlayOptions(args, &options, &error)) << error;
    std::ostringstream out, err, simLog;
    sim::PlayResult played;
    ASSERT_EQ(sim::play(options, out, err, &simLog, &played), 0) << err.str();

    // Line for line, the hash the server writes aside.
    std::vector<game::Report> serverMoves;
    for (size_t i = 1; i < logged.size(); ++i) {
      game::record::LogLine line;
      ASSERT_TRUE(game::record::parseLogLine(logged[i], &line, &error))
          << logged[i] << ": " << error;
      ASSERT_FALSE(line.left) << "nobody leaves these games: " << logged[i];
      serverMoves.push_back(line.move);
    }
    const size_t n = std::max(serverMoves.size(), played.reports.size());
    for (size_t i = 0; i < n; ++i) {
      const std::string want = i < played.reports.size() ? moveText(played.reports[i]) : "(none)";
      const std::string got = i < serverMoves.size() ? moveText(serverMoves[i]) : "(none)";
      ASSERT_EQ(got, want) << "message " << i + 1 << " of the server's log\n" << run.printed();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rooms, ServerLogMatchesSim,
                         testing::Values(Kind{"two", {2, false, false}},
                                         Kind{"three", {3, false, false}},
                                         Kind{"four", {4, false, false}},
                                         Kind{"items", {4, false, true}},
                                         Kind{"team", {4, true, false}}),
                         [](const testing::TestParamInfo<Kind>& info) { return info.param.name; });

}  // namespace
