// Whole games between separate client processes and one server, each scenario on its own
// processes: the tables stay equal to the server's, the database pays what the results say.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "tests/e2e/processes.h"

namespace e2e {
namespace {

// Fast enough for CI on two cores, slow enough that a sanitizer build keeps every turn well
// inside the server's turn clock.
const std::string kSpeed = "20";

std::vector<std::string> player(const std::string& autopilot, int games,
                                std::vector<std::string> more = {},
                                const std::string& speed = kSpeed) {
  std::vector<std::string> args{"--autopilot",         autopilot, "--games",
                                std::to_string(games), "--speed", speed};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<ClientProcess*> pointers(std::vector<std::unique_ptr<ClientProcess>>& all) {
  std::vector<ClientProcess*> out;
  for (auto& c : all) out.push_back(c.get());
  return out;
}

// The owner makes the room; the others join it. Started one after the other, so the owner's
// room is there before anyone looks.
std::vector<std::unique_ptr<ClientProcess>> startRoom(const TempDir& dir,
                                                      const ServerProcess& server,
                                                      const std::string& room, int joiners,
                                                      int games,
                                                      const std::vector<std::string>& all = {}) {
  std::vector<std::unique_ptr<ClientProcess>> clients;
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), all.begin(), all.end());
    return args;
  };
  clients.push_back(std::make_unique<ClientProcess>(
      dir, "owner", player("random:11", games, with({"--room", room}))));
  for (int i = 0; i < joiners; ++i) {
    // Both kinds of play, so a computer's and a random player's taps meet at one table.
    const std::string mode = i % 2 ? "computer" : "random:" + std::to_string(20 + i);
    clients.push_back(std::make_unique<ClientProcess>(dir, "guest" + std::to_string(i + 1),
                                                      player(mode, games, with({"--join"}))));
  }
  for (auto& c : clients) EXPECT_TRUE(c->start(server)) << c->name();
  return clients;
}

struct PeopleRow {
  const char* name;
  std::string room;
  int joiners;
};
void PrintTo(const PeopleRow& row, std::ostream* out) { *out << row.name; }

class People : public testing::TestWithParam<PeopleRow> {};

// Only people at the table: the computer players are kept out by a long wait, so the owner
// starts once the others are ready, twice.
TEST_P(People, PlayTwoGamesWithTablesEqualToTheServers) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  auto clients = startRoom(dir, server, GetParam().room, GetParam().joiners, 2);
  runToEnd(server, pointers(clients));
  for (auto& c : clients) {
    EXPECT_EQ(resultsOf(*c).size(), 2u) << c->output();
    EXPECT_EQ(c->after("seats: ").value_or("").find("(computer)"), std::string::npos);
  }
  EXPECT_TRUE(clients[0]->after("autopilot: start")) << clients[0]->output();
  // The fees paid in and the pots paid out are what each client counted.
  EXPECT_EQ(clients[0]->after("room: ").value_or("").find(", fee 0"), std::string::npos);
  stopAndCheck(server, pointers(clients));
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, People,
    testing::Values(PeopleRow{"two", "2,fee3", 1}, PeopleRow{"three", "3,fee1", 2},
                    PeopleRow{"four", "4,fee3", 3}, PeopleRow{"team", "4,team,fee3", 3}),
    [](const testing::TestParamInfo<PeopleRow>& info) { return std::string(info.param.name); });

// Four people buy defence and exchange items in the shop and take them into two games of an
// item room: each kind is used, and what was used is gone from the database's stock.
TEST(Items, DefencesAndExchangesAreUsedAndTakenFromStock) {
  const std::map<int, int> bought{{18, 2}, {21, 1}, {22, 1}};
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  auto clients = startRoom(dir, server, "4,items,fee3", 3, 2, {"--buy", "18x2,21,22"});
  runToEnd(server, pointers(clients));
  stopAndCheck(server, pointers(clients));
  int defences = 0, exchanges = 0;
  for (auto& c : clients) {
    SCOPED_TRACE(c->name());
    EXPECT_EQ(resultsOf(*c).size(), 2u) << c->output();
    std::map<int, int> used;
    for (const std::string& item : c->allAfter("autopilot: item ")) ++used[std::atoi(item.c_str())];
    const std::optional<Account> stored =
        readAccount(server.database(), c->nickname().value_or(""));
    ASSERT_TRUE(stored) << c->output();
    for (const auto& [item, count] : bought) {
      const auto left = stored->items.find(item);
      EXPECT_EQ(left == stored->items.end() ? 0 : left->second, count - used[item])
          << "item " << item << "\n"
          << c->output();
      (item == 18 ? defences : exchanges) += used[item];
    }
  }
  EXPECT_GT(defences, 0);
  EXPECT_GT(exchanges, 0);
}

// Computer players fill the room of a lone owner; a guest who comes while they play takes a
// computer's seat between games. The owner, who moves the computers, quits in the middle of
// his third game, and the guest's client moves them from then on.
TEST(Mixed, AGuestTakesAComputersSeatAndThenMovesTheComputers) {
  TempDir dir;
  ServerProcess server(dir, 1);
  ASSERT_TRUE(server.start()) << server.log();
  std::vector<std::unique_ptr<ClientProcess>> clients;
  // The owner plays slower, so the pause between his games is long enough to get in.
  clients.push_back(std::make_unique<ClientProcess>(
      dir, "owner",
      std::vector<std::string>{"--autopilot", "computer", "--speed", "10", "--room", "4",
                               "--leave-after", "3:2"}));
  clients.push_back(
      std::make_unique<ClientProcess>(dir, "guest", player("random:5", 2, {"--join"})));
  ASSERT_TRUE(clients[0]->start(server));
  ASSERT_TRUE(waitForLine(*clients[0], "seats: ")) << clients[0]->output();
  ASSERT_TRUE(clients[1]->start(server));
  runToEnd(server, pointers(clients));
  const std::string seats = clients[1]->after("seats: ").value_or("");
  // The owner, the guest and two computers.
  EXPECT_EQ(std::count(seats.begin(), seats.end(), '('), 3) << seats;
  EXPECT_NE(seats.find("(autopilot)"), std::string::npos) << seats;
  EXPECT_TRUE(clients[0]->after("autopilot: quits at move "));
  EXPECT_EQ(resultsOf(*clients[0]).size(), 2u);
  EXPECT_EQ(resultsOf(*clients[1]).size(), 2u);
  stopAndCheck(server, pointers(clients));
}

// A player of three quits in the middle of the game; the other two play it out.
struct QuitRow {
  const char* name;
  int quitter;  ///< 0 the owner, else a guest
};
void PrintTo(const QuitRow& row, std::ostream* out) { *out << row.name; }

class Quitting : public testing::TestWithParam<QuitRow> {};

TEST_P(Quitting, TheOthersPlayTheGameOut) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  std::vector<std::unique_ptr<ClientProcess>> clients;
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string> more =
        i == 0 ? std::vector<std::string>{"--room", "3"} : std::vector<std::string>{"--join"};
    // Early: a game can be over within a handful of moves.
    if (i == GetParam().quitter) more.insert(more.end(), {"--leave-after", "2"});
    clients.push_back(std::make_unique<ClientProcess>(
        dir, i == 0 ? "owner" : "guest" + std::to_string(i),
        player(i == 1 ? "computer" : "random:" + std::to_string(30 + i), 1, more)));
  }
  for (auto& c : clients) ASSERT_TRUE(c->start(server));
  runToEnd(server, pointers(clients));
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(clients[i]->name());
    EXPECT_EQ(resultsOf(*clients[i]).size(), i == GetParam().quitter ? 0u : 1u);
  }
  EXPECT_TRUE(clients[GetParam().quitter]->after("autopilot: quits at move "));
  stopAndCheck(server, pointers(clients));
}

INSTANTIATE_TEST_SUITE_P(Players, Quitting,
                         testing::Values(QuitRow{"guest", 2}, QuitRow{"owner", 0}),
                         [](const testing::TestParamInfo<QuitRow>& info) {
                           return std::string(info.param.name);
                         });

// A player's connection goes in the middle of a game, wherever the turn is: his client says
// so with the network-error popup, and the other two play the game out on the server's table.
// On a slower clock than the other scenarios, so that the game is still young when the line
// goes.
class Dropped : public testing::TestWithParam<QuitRow> {};

TEST_P(Dropped, AConnectionLostMidGameShowsTheErrorAndTheOthersPlayOn) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  ProxyProcess line(dir, "line", 0, 0, 1);
  ASSERT_TRUE(line.start(server));
  std::vector<std::unique_ptr<ClientProcess>> clients;
  for (int i = 0; i < 3; ++i) {
    const std::string mode = i == 1 ? "computer" : "random:" + std::to_string(70 + i);
    std::vector<std::string> more =
        i == 0 ? std::vector<std::string>{"--room", "3,fee3"} : std::vector<std::string>{"--join"};
    clients.push_back(std::make_unique<ClientProcess>(
        dir, i == 0 ? "owner" : "guest" + std::to_string(i), player(mode, 1, more, "4")));
    ClientProcess& c = *clients.back();
    ASSERT_TRUE(i == GetParam().quitter ? c.start(line.url()) : c.start(server));
    // The owner's room is listed before the others look for one.
    if (i == 0) ASSERT_TRUE(waitForLine(c, "screen: table")) << c.output();
  }
  ClientProcess& dropped = *clients[GetParam().quitter];
  ASSERT_TRUE(waitForLine(dropped, "move ")) << dropped.output();
  line.stop();

  runToEnd(server, pointers(clients));
  EXPECT_NE(dropped.exitCode(), std::optional<int>(0));
  EXPECT_TRUE(dropped.after("autopilot: stopped by \"네트워크 오류가 발생했습니다."))
      << dropped.output();
  EXPECT_TRUE(resultsOf(dropped).empty()) << dropped.output();
  std::vector<ClientProcess*> stay;
  for (auto& c : clients) {
    if (c.get() == &dropped) continue;
    EXPECT_EQ(resultsOf(*c).size(), 1u) << c->output();
    stay.push_back(c.get());
  }
  stopAndCheck(server, stay);
}

INSTANTIATE_TEST_SUITE_P(Players, Dropped,
                         testing::Values(QuitRow{"guest", 2}, QuitRow{"owner", 0}),
                         [](const testing::TestParamInfo<QuitRow>& info) {
                           return std::string(info.param.name);
                         });

// The slot each client sat in, from its seats line.
int slotOf(const ClientProcess& c) {
  const std::string seats = c.after("seats: ").value_or("");
  const auto mark = seats.find(" (autopilot)");
  if (mark == std::string::npos) return -1;
  const auto eq = seats.rfind('=', mark);
  return eq == std::string::npos || eq == 0 ? -1 : seats[eq - 1] - '0';
}

// In a team room of four people each says a line to everybody and one to his partner: the
// first reaches every table, the second only the two partners'.
TEST(Chat, EverybodyHearsTheLineToAllAndOnlyThePartnersTheTeamLine) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  std::vector<std::unique_ptr<ClientProcess>> clients;
  for (int i = 0; i < 4; ++i) {
    std::vector<std::string> more{"--chat"};
    more.insert(more.end(), i == 0 ? std::initializer_list<std::string>{"--room", "4,team"}
                                   : std::initializer_list<std::string>{"--join"});
    clients.push_back(std::make_unique<ClientProcess>(
        dir, "player" + std::to_string(i), player("random:" + std::to_string(40 + i), 1, more)));
  }
  for (auto& c : clients) ASSERT_TRUE(c->start(server));
  runToEnd(server, pointers(clients));
  for (auto& speaker : clients) {
    const std::string nickname = speaker->nickname().value_or("?");
    for (const auto& [kind, line] :
         {std::pair<std::string, std::string>{"all", "g1 all " + nickname},
          {"partner", "g1 team " + nickname}}) {
      ASSERT_TRUE(speaker->after("chat: " + kind + ": " + line)) << speaker->output();
      for (auto& listener : clients) {
        const bool partners = (slotOf(*listener) - slotOf(*speaker) + 4) % 4 == 2;
        const bool hears = kind == "all" || listener == speaker || partners;
        SCOPED_TRACE(speaker->name() + " to " + listener->name() + ": " + line);
        EXPECT_EQ(listener->after("heard: " + nickname + ": " + line).has_value(), hears)
            << listener->output();
      }
    }
  }
  stopAndCheck(server, pointers(clients));
}

// The owner's app goes to the background on the room list, the guest's in the middle of a
// game: he leaves the room, and coming back he joins again and plays the next game.
TEST(Background, AGuestSentAwayMidGameComesBackForTheNextGame) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  std::vector<std::unique_ptr<ClientProcess>> clients;
  clients.push_back(std::make_unique<ClientProcess>(
      dir, "owner", player("computer", 2, {"--room", "2", "--background-at", "lobby"})));
  clients.push_back(std::make_unique<ClientProcess>(
      dir, "guest", player("random:9", 1, {"--join", "--background-at", "2"})));
  for (auto& c : clients) ASSERT_TRUE(c->start(server));
  runToEnd(server, pointers(clients));
  const ClientProcess& guest = *clients[1];
  EXPECT_TRUE(guest.after("autopilot: background at move ")) << guest.output();
  EXPECT_TRUE(guest.after("autopilot: foreground")) << guest.output();
  EXPECT_EQ(guest.allAfter("join: ").size(), 2u) << guest.output();
  EXPECT_EQ(resultsOf(guest).size(), 1u);
  // The owner won the first game when his guest went; both saw the second.
  const std::vector<ClientResult> owner = resultsOf(*clients[0]);
  ASSERT_EQ(owner.size(), 2u);
  EXPECT_EQ(owner[0].winnerSlot, 0);
  EXPECT_TRUE(clients[0]->after("autopilot: background on the room list"));
  EXPECT_TRUE(clients[0]->after("room: 2 seats"));
  stopAndCheck(server, pointers(clients));
}

// Two people who met at a table become friends there; later one makes a room and invites the
// other from it, who waits on the room list, accepts, and they play a game together.
TEST(Invitations, AFriendInvitedFromTheTableAcceptsAndPlays) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  std::vector<std::unique_ptr<ClientProcess>> met;
  met.push_back(std::make_unique<ClientProcess>(
      dir, "host", player("computer", 1, {"--room", "2", "--add-friends"})));
  met.push_back(std::make_unique<ClientProcess>(dir, "friend", player("random:3", 1, {"--join"})));
  for (auto& c : met) ASSERT_TRUE(c->start(server));
  runToEnd(server, pointers(met));
  const std::string friendName = met[1]->nickname().value_or("?");
  EXPECT_TRUE(met[0]->after("autopilot: adds friend " + friendName)) << met[0]->output();

  std::vector<std::unique_ptr<ClientProcess>> invited;
  invited.push_back(std::make_unique<ClientProcess>(
      dir, "host", player("computer", 1, {"--room", "2,fee1", "--invite"})));
  invited.push_back(
      std::make_unique<ClientProcess>(dir, "friend", player("random:4", 1, {"--accept-invites"})));
  for (std::size_t i = 0; i < invited.size(); ++i) {
    invited[i]->setEarlierRun(*met[i]);
    ASSERT_TRUE(invited[i]->start(server));
  }
  runToEnd(server, pointers(invited));
  EXPECT_TRUE(invited[0]->after("autopilot: invites " + friendName)) << invited[0]->output();
  EXPECT_TRUE(invited[1]->after("autopilot: accepts the invitation")) << invited[1]->output();
  // Straight from the invitation to the table: it never looked for a room itself.
  EXPECT_FALSE(invited[1]->after("join: ")) << invited[1]->output();
  for (auto& c : invited) EXPECT_EQ(resultsOf(*c).size(), 1u) << c->output();
  stopAndCheck(server, pointers(invited));
}

// Four people, each behind a connection that holds every chunk 50 to 200 ms: moves reach the
// tables late and in bursts, and still every table is the server's through two games.
TEST(Delays, FourPeopleBehindSlowConnectionsKeepTheServersTable) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  std::vector<std::unique_ptr<ProxyProcess>> proxies;
  std::vector<std::unique_ptr<ClientProcess>> clients;
  for (int i = 0; i < 4; ++i) {
    proxies.push_back(
        std::make_unique<ProxyProcess>(dir, "proxy" + std::to_string(i), 50, 150, 60 + i));
    ASSERT_TRUE(proxies.back()->start(server));
    std::vector<std::string> more =
        i == 0 ? std::vector<std::string>{"--room", "4,fee3"} : std::vector<std::string>{"--join"};
    clients.push_back(std::make_unique<ClientProcess>(
        dir, "player" + std::to_string(i),
        player(i % 2 ? "computer" : "random:" + std::to_string(60 + i), 2, more)));
    // The owner's room is listed before the others look for one.
    ASSERT_TRUE(clients.back()->start(proxies.back()->url()));
    if (i == 0) ASSERT_TRUE(waitForLine(*clients[0], "screen: table")) << clients[0]->output();
  }
  // Every move waits on two slow hops before the next mover sees it: slower than the rest.
  runToEnd(server, pointers(clients), std::chrono::seconds(480));
  for (auto& c : clients) EXPECT_EQ(resultsOf(*c).size(), 2u) << c->output();
  for (auto& p : proxies) p->stop();
  stopAndCheck(server, pointers(clients));
}

// The same two players before and after the server restarts on its database.
TEST(Restart, TheServerRestartsBetweenGames) {
  TempDir dir;
  ServerProcess server(dir, 1000);
  ASSERT_TRUE(server.start()) << server.log();
  auto first = startRoom(dir, server, "2", 1, 1);
  runToEnd(server, pointers(first));
  stopAndCheck(server, pointers(first));

  ASSERT_TRUE(server.start()) << server.log();
  auto second = startRoom(dir, server, "2", 1, 1);
  for (std::size_t i = 0; i < second.size(); ++i) second[i]->setEarlierRun(*first[i]);
  runToEnd(server, pointers(second));
  // An old profile logs straight in to the main board, with its account.
  EXPECT_FALSE(second[0]->after("nickname: "));
  stopAndCheck(server, pointers(second));
}

}  // namespace
}  // namespace e2e
