// The cardhall-server program itself: help, refusals, the admin command and a clean stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <thread>

#include "server/sqlite_storage.h"
#include "tests/server/child_process.h"
#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

// Starts the server as a child process and judges it from outside: by its exit code, its printed
// output, what its clients receive and the database it leaves. Short commands run to their end
// through one helper, while the serving tests read the port from the child's output, connect
// clients and then send a signal. The stored results are read only after the child has exited, by
// opening the same database file in the test process.
extern char** environ;

namespace server_test {
namespace {

// Reads the output before waiting for the exit, so a child that prints a lot is not left blocked
// on a full pipe while the test waits for it. The marker is text no command is expected to print,
// so the read goes on to the end of the output.
std::pair<int, std::string> runToEnd(std::vector<std::string> args) {
  Child r = spawn(std::move(args));
  EXPECT_GT(r.pid, 0) << "cannot start " << program();
  // EXPECT_GT does not leave the function, and ASSERT cannot be used where a value is returned.
  // The -1 matches none of the exit codes expected below.
  if (r.pid <= 0) return {-1, ""};
  std::string out = readUntil(r.out, "\x01never");
  close(r.out);
  return {waitExit(r.pid, std::chrono::seconds(20)), out};
}

TEST(Program, HelpAndRefusals) {
  auto [code, out] = runToEnd({"--help"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("--dummy-delay"), std::string::npos);
  auto [versionCode, version] = runToEnd({"--version"});
  EXPECT_EQ(versionCode, 0);
  EXPECT_EQ(version.rfind("cardhall-server ", 0), 0u) << version;
  TempDir missing;
  // The directory "nowhere" is never created, so the database cannot be opened. That is a failure
  // at run time, exit code 1, while a command line that is itself wrong gives 2.
  auto [dbCode, dbOut] = runToEnd({"--port", "0", "--db", missing.file("nowhere/x.db")});
  EXPECT_EQ(dbCode, 1);
  EXPECT_NE(dbOut.find(missing.file("nowhere")), std::string::npos) << dbOut;
  EXPECT_EQ(runToEnd({"--no-such-flag"}).first, 2);
  EXPECT_EQ(runToEnd({"serve"}).first, 2);
  TempDir dir;
  EXPECT_EQ(runToEnd({"--db", dir.file("x.db"), "admin", "bar"}).first, 2);
  EXPECT_EQ(runToEnd({"--db", dir.file("x.db"), "admin", "bar", "1"}).first, 1)
      << "no such account";
  auto [itemCode, itemOut] = runToEnd({"--db", dir.file("x.db"), "admin", "item", "15", "7", "2"});
  EXPECT_EQ(itemCode, 0) << itemOut;
  // The item was written by another process, so finding price 7 here shows that it reached the
  // file.
  server::SqliteStorage db(dir.file("x.db"));
  EXPECT_EQ(db.catalogueItem(15)->price, 7);
}

TEST(Program, ServesAndStopsCleanlyOnSigterm) {
  TempDir dir;
  // Both rounds use the same live.db, so the second start also has to open what the first stop
  // left behind.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Child r = spawn({"--port", "0", "--db", dir.file("live.db")});
    ASSERT_GT(r.pid, 0);
    std::string log = readUntil(r.out, "listening on 127.0.0.1:");
    auto at = log.find("listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log;
    const int port = std::atoi(log.c_str() + at + 23);
    {
      // One connection that never sends its HTTP request must not hold the stop up.
      boost::asio::io_context io;
      boost::asio::ip::tcp::socket idle(io);
      idle.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(port)});
      TestClient c(static_cast<std::uint16_t>(port));
      EXPECT_EQ(c.login("device-program").err, 0);
      kill(r.pid, sig);
      EXPECT_TRUE(c.waitClosed(std::chrono::seconds(5)));
      EXPECT_EQ(waitExit(r.pid, std::chrono::seconds(5)), 0);
    }
    close(r.out);
  }
}

// Games that cannot finish within the drain are refunded in the same run, and every client
// is told with the protocol's close; the next start has nothing left to refund.
TEST(Program, SigtermRefundsTheGamesThatCannotFinishAndClosesEveryClient) {
  TempDir dir;
  const std::string db = dir.file("stop.db");
  // A dummy delay of 3600 against a drain of half a second keeps both games from ending by
  // themselves.
  Child r = spawn({"--port", "0", "--db", db, "--dummy-delay", "3600", "--attendance", "0",
                   "--drain-seconds", "0.5"});
  ASSERT_GT(r.pid, 0);
  const int port = startedPort(r);
  ASSERT_GT(port, 0);
  std::vector<Player> players;
  for (int room = 0; room < 2; ++room) {
    Player a = playerOn(port, "host" + std::to_string(room));
    Player b = playerOn(port, "guest" + std::to_string(room));
    const int idx = makeRoom(a, 1, 3, false, false, 2);
    ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
    b->emit(3000, "{\"pos\":1,\"ready\":true}");
    a->expect(3010);
    ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);
    // Both players must have seen 3012 before the signal goes out, or it could arrive before the
    // game is under way.
    a->expect(3012);
    b->expect(3012);
    players.push_back(std::move(a));
    players.push_back(std::move(b));
  }
  Player idle = playerOn(port, "idle");
  players.push_back(std::move(idle));
  kill(r.pid, SIGTERM);
  for (auto& p : players) {
    EXPECT_TRUE(p->waitClosed(std::chrono::seconds(10)));
    // The connection is already closed, so the packet must have come before the close and no
    // further wait is needed.
    EXPECT_TRUE(p->receivesRaw("41", std::chrono::milliseconds(0))) << "no Socket.IO disconnect";
    EXPECT_EQ(p->closeCode(), 1001);
  }
  EXPECT_EQ(waitExit(r.pid, std::chrono::seconds(10)), 0);
  close(r.out);
  server::SqliteStorage store(db);
  // The idle player joined no game and also has 100, so the same balance for the other four means
  // their stakes came back.
  for (auto& p : players) EXPECT_EQ(store.account(p.seq)->coin, 100) << p.nickname;
  EXPECT_EQ(store.refundUnfinished(), 0);
}

// A game that ends within the drain is settled as usual, and the server goes as soon as it
// has: it does not sit out the rest of the drain.
TEST(Program, SigtermLetsARunningGameFinish) {
  TempDir dir;
  const std::string db = dir.file("finish.db");
  Child r = spawn({"--port", "0", "--db", db, "--dummy-delay", "0.05", "--attendance", "0",
                   "--drain-seconds", "60", "--message-burst", "100000"});
  ASSERT_GT(r.pid, 0);
  const int port = startedPort(r);
  ASSERT_GT(port, 0);
  Player a = playerOn(port, "solo");
  makeRoom(a, 1, 1, false, false, 4);
  // The reports are kept back here and sent only after the signal, which leaves the game running
  // when the stop begins.
  const std::vector<game::Report> reports = wholeGameAgainstDummies(a);
  ASSERT_FALSE(reports.empty());
  kill(r.pid, SIGTERM);
  // Waiting for this line makes sure the server has begun to stop before the hits are sent.
  const std::string log = readUntil(r.out, "stopping");
  ASSERT_NE(log.find("stopping"), std::string::npos) << log;
  EXPECT_FALSE(a->receives(2021, std::chrono::milliseconds(0)));
  EXPECT_FALSE(a->closed()) << "closed while its game could still finish";
  for (const game::Report& m : reports) a->emit(3003, hitJson(m.seq, m.slot, m.card, m.suit));
  // 20 seconds is well below the drain of 60, so a server that sat out the drain would fail here.
  EXPECT_TRUE(a->waitClosed(std::chrono::seconds(20)));
  EXPECT_EQ(a->closeCode(), 1001);
  EXPECT_EQ(waitExit(r.pid, std::chrono::seconds(20)), 0);
  close(r.out);
  server::SqliteStorage store(db);
  EXPECT_TRUE(store.gameLog(1).has_value()) << "the game was not settled";
  EXPECT_EQ(store.refundUnfinished(), 0);
}

}  // namespace
}  // namespace server_test
