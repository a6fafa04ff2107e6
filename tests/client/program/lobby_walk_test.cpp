// The autopilot walks the real lobby screens against a real server on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <tuple>

#include "client/app/screens.h"
#include "client/program/composition.h"
#include "engine/director.h"
#include "engine/scene.h"
#include "server/play/rooms.h"
#include "tests/client/program/walk.h"
#include "tests/server/harness.h"

using namespace client;
using client_test::never;
using client_test::walk;
using client_test::Walk;

namespace {

bool onChannels(const std::string&) {
  engine::Scene* s = engine::Director::getInstance()->getRunningScene();
  // The main board pushed the channels over itself.
  return s && engine::Director::getInstance()->getSceneAt(1) == s &&
         screenOf(engine::Director::getInstance()->getSceneAt(0)) == Screen::Main;
}

TEST(LobbyWalk, NewPlayerRegistersThenComesBackStraightToTheBoard) {
  server_test::TestServer server;
  const std::filesystem::path profile = server.dir().file("player");

  Walk first = walk(server.port(), profile, onChannels);
  ASSERT_TRUE(first.reached);
  ASSERT_GE(first.lines.size(), 5u);
  EXPECT_EQ(first.lines[0], "screen: intro");
  EXPECT_EQ(first.lines[1], "screen: profile");
  EXPECT_EQ(first.lines[2], "nickname: " + first.nickname);
  EXPECT_EQ(first.nickname.size(), 10u);
  EXPECT_EQ(first.lines[3], "screen: main");
  EXPECT_EQ(first.lines[4], "dialog: < 출석 이벤트 > 입장권 50개를 받았습니다.");

  // The same device again: logged in by its identity, with its nickname, and no second
  // attendance reward on the same day.
  Walk second = walk(server.port(), profile, onChannels);
  ASSERT_TRUE(second.reached);
  EXPECT_EQ(second.lines, (std::vector<std::string>{"screen: intro", "screen: main"}));
  EXPECT_EQ(second.nickname, first.nickname);
}

// One whole game against computer players in each mode, then back to the room list.
class WholeGame : public testing::TestWithParam<AutopilotMode> {};

TEST_P(WholeGame, AgainstComputersThenLeaves) {
  server_test::TestServer server;
  Autopilot::Options options;
  options.mode = GetParam();
  options.seed = 7;
  options.games = 1;
  Walk run = walk(server.port(), server.dir().file("player"), never,
                  {options, std::chrono::seconds(240), {}});
  const std::string printed = run.printed();
  ASSERT_EQ(run.exitCode, std::optional<int>(0)) << printed;

  auto at = [&](const std::string& prefix) { return run.at(prefix); };
  // In order: the channel, the room, the table, the seats, moves, one result, back to the
  // rooms.
  const auto channel = at("channel: 1");
  const auto room = at("room: 4 seats, fee 0");
  const auto table = at("screen: table");
  const auto seats = at("seats: ");
  const auto move = at("move 1:");
  const auto result = at("result 1:");
  ASSERT_NE(result, run.lines.end()) << printed;
  EXPECT_TRUE(channel < room && room < table && table < seats && seats < move && move < result)
      << printed;
  EXPECT_EQ(std::count(seats->begin(), seats->end(), '('), 4) << *seats;
  EXPECT_EQ(at("result 2:"), run.lines.end());
  ASSERT_GE(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[run.lines.size() - 2], "screen: rooms");
  EXPECT_EQ(run.lines.back(), "autopilot: 1 games played");

  // Every move this client sent for its player and the dummies carried its table's hash,
  // and each was the server's replica's.
  const auto [relayed, compared, desyncs] = server.call([](server::Server& s) {
    auto* rooms = s.module<server::Rooms>();
    return std::tuple{rooms->relayedMoves(), rooms->hashesCompared(), rooms->desyncs()};
  });
  EXPECT_GT(relayed, 0);
  EXPECT_EQ(compared, relayed);
  EXPECT_EQ(desyncs, 0);

  // The idle player's moves are all the turn timer's; the others tap theirs.
  const bool tapped =
      at("autopilot: card") != run.lines.end() || at("autopilot: draw") != run.lines.end();
  EXPECT_EQ(tapped, GetParam() != AutopilotMode::Idle) << printed;
}

INSTANTIATE_TEST_SUITE_P(Modes, WholeGame,
                         testing::Values(AutopilotMode::Idle, AutopilotMode::Computer,
                                         AutopilotMode::Random),
                         [](const testing::TestParamInfo<AutopilotMode>& info) {
                           switch (info.param) {
                             case AutopilotMode::Idle:
                               return "idle";
                             case AutopilotMode::Computer:
                               return "computer";
                             default:
                               return "random";
                           }
                         });

}  // namespace
