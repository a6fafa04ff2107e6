// The server program out of file descriptors: it must neither spin nor flood its log, the
// connections it cannot serve are closed rather than left waiting, and its players play on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/server/child_process.h"
#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// Reads the child's output on a thread of its own: a full pipe would block the server's
// log writes, and a blocked server does not show a spin.
class OutputTail {
 public:
  explicit OutputTail(const Child& child)
      : pid_(child.pid), fd_(child.out), thread_([this] { run(); }) {}
  // The pipe ends when the child does; a test that stopped half-way has not ended it yet.
  ~OutputTail() {
    if (waitpid(pid_, nullptr, WNOHANG) == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    thread_.join();
    close(fd_);
  }
  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return text_.size();
  }

 private:
  void run() {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      text_.append(buf, static_cast<std::size_t>(n));
    }
  }
  pid_t pid_;
  int fd_;
  mutable std::mutex mutex_;
  std::string text_;
  std::thread thread_;
};

// User plus system CPU time the process has used, in seconds.
double cpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(all.substr(all.rfind(')') + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14; ++i) rest >> field;
  long long utime = 0, stime = 0;
  rest >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int openFiles(pid_t pid) {
  int n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    ++n;
  return n;
}

std::vector<int> connectMany(int port, int n) {
  std::vector<int> out;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < n; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    out.push_back(fd);
  }
  return out;
}

// How many of the sockets the server has closed (end of stream or a reset) by now.
int closedByServer(const std::vector<int>& fds) {
  int closed = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) continue;
    char c;
    if (recv(fd, &c, 1, MSG_DONTWAIT) <= 0) ++closed;
  }
  return closed;
}

void closeAll(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

struct Window {
  double cpu = 0;          // share of one core over the window
  std::size_t logged = 0;  // bytes of output over the window
};

template <class F>
Window watch(pid_t pid, const OutputTail& out, F&& during) {
  const auto t0 = std::chrono::steady_clock::now();
  const double cpu0 = cpuSeconds(pid);
  const std::size_t out0 = out.size();
  during();
  std::this_thread::sleep_until(t0 + 2s);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {(cpuSeconds(pid) - cpu0) / wall, out.size() - out0};
}

TEST(Exhaustion, OutOfDescriptorsTheServerPausesClosesTheWaitingAndItsPlayersPlayOn) {
  TempDir dir;
  // The sanitizer's vptr check opens a pipe to read memory safely; with no descriptor left
  // it takes every virtual call for a bad one. That is the checker's limit, not the server's.
  {
    std::ofstream(dir.file("ubsan.supp")) << "vptr:*\n";
    const std::string options = "suppressions=" + dir.file("ubsan.supp");
    setenv("UBSAN_OPTIONS", options.c_str(), 1);
  }
  Child r = spawn(
      {"--port", "0", "--db", dir.file("x.db"), "--dummy-delay", "3600", "--drain-seconds", "0.2"},
      64);
  ASSERT_GT(r.pid, 0);
  const std::string start = readUntil(r.out, "listening on 127.0.0.1:");
  const auto at = start.find("listening on 127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << start;
  const int port = std::atoi(start.c_str() + at + 23);
  EXPECT_NE(start.find("max-connections lowered from 20000 to 32"), std::string::npos) << start;
  OutputTail out(r);

  Player a = playerOn(port, "alpha");
  Player b = playerOn(port, "beta");
  const int idx = makeRoom(a, 1, 1, false, false, 2);
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);

  // 70 more than it may serve: the limit refuses them cleanly, before the descriptors run out.
  std::vector<int> flood;
  Window w = watch(r.pid, out, [&] { flood = connectMany(port, 70); });
  EXPECT_LT(w.cpu, 0.3);
  EXPECT_LT(w.logged, 4096u) << out.text().substr(0, 2000);
  EXPECT_GE(closedByServer(flood), 70 - 30) << "connections over the limit left waiting";
  closeAll(flood);
  sync(a);

  // Now the descriptors run out first (the store and the logs took the reserve, say).
  // Only the soft limit: lowering the hard one could not be undone without privileges.
  rlimit tight{};
  tight.rlim_cur = static_cast<rlim_t>(openFiles(r.pid));
  tight.rlim_max = 64;
  ASSERT_EQ(prlimit(r.pid, RLIMIT_NOFILE, &tight, nullptr), 0);
  w = watch(r.pid, out, [&] { flood = connectMany(port, 20); });
  EXPECT_LT(w.cpu, 0.3);
  EXPECT_LT(w.logged, 4096u) << out.text().substr(0, 2000);
  // One may find a descriptor that something else gave back meanwhile.
  EXPECT_GE(closedByServer(flood), 18) << "waiting connections not answered";
  // The players at the table play on meanwhile.
  b->emit(3000, "{\"pos\":1,\"ready\":true}");
  EXPECT_FALSE(a->expect(3010).text.empty()) << out.text();
  EXPECT_EQ(a->request(3001, "{}", 3011).err, 0) << out.text();
  a->expect(3012);
  b->expect(3012);
  closeAll(flood);

  rlimit wide{};
  wide.rlim_cur = wide.rlim_max = 64;
  ASSERT_EQ(prlimit(r.pid, RLIMIT_NOFILE, &wide, nullptr), 0);
  EXPECT_NE(playerOn(port, "gamma").seq, 0) << "not accepting again";
  kill(r.pid, SIGTERM);
  EXPECT_EQ(waitExit(r.pid, 20s), 0);
  const std::string log = out.text();
  EXPECT_NE(log.find("accept: Too many open files"), std::string::npos) << log;
  EXPECT_NE(log.find("accepting again"), std::string::npos) << log;
}

}  // namespace
}  // namespace server_test
