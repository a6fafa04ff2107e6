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
#include "tests/server/harness.h"

extern char** environ;

namespace server_test {
namespace {

// <build>/server/cardhall-server, found from this test's own place <build>/tests/server/.
std::string program() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  for (int up = 0; up < 3 && !path.empty(); ++up) path.erase(path.find_last_of('/'));
  return path + "/server/cardhall-server";
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // stdout and stderr together
};

Child spawn(std::vector<std::string> args) {
  const std::string exe = program();
  args.insert(args.begin(), exe);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  Child r;
  if (posix_spawn(&r.pid, exe.c_str(), &fa, nullptr, argv.data(), environ) != 0) r.pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  r.out = fds[0];
  return r;
}

// Reads output until `until` appears or the pipe ends.
std::string readUntil(int fd, const std::string& until) {
  std::string out;
  char buf[4096];
  while (out.find(until) == std::string::npos) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

int waitExit(pid_t pid, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::pair<int, std::string> runToEnd(std::vector<std::string> args) {
  Child r = spawn(std::move(args));
  EXPECT_GT(r.pid, 0) << "cannot start " << program();
  if (r.pid <= 0) return {-1, ""};
  std::string out = readUntil(r.out, "\x01never");
  close(r.out);
  return {waitExit(r.pid, std::chrono::seconds(20)), out};
}

TEST(Program, HelpAndRefusals) {
  auto [code, out] = runToEnd({"--help"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("--dummy-delay"), std::string::npos);
  EXPECT_EQ(runToEnd({"--no-such-flag"}).first, 2);
  EXPECT_EQ(runToEnd({"serve"}).first, 2);
  TempDir dir;
  EXPECT_EQ(runToEnd({"--db", dir.file("x.db"), "admin", "bar"}).first, 2);
  EXPECT_EQ(runToEnd({"--db", dir.file("x.db"), "admin", "bar", "1"}).first, 1)
      << "no such account";
  auto [itemCode, itemOut] = runToEnd({"--db", dir.file("x.db"), "admin", "item", "15", "7", "2"});
  EXPECT_EQ(itemCode, 0) << itemOut;
  server::SqliteStorage db(dir.file("x.db"));
  EXPECT_EQ(db.catalogueItem(15)->price, 7);
}

TEST(Program, ServesAndStopsCleanlyOnSigterm) {
  TempDir dir;
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    Child r = spawn({"--port", "0", "--db", dir.file("live.db")});
    ASSERT_GT(r.pid, 0);
    std::string log = readUntil(r.out, "\n");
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

}  // namespace
}  // namespace server_test
