// Children of the tests: posix_spawn with the output on one pipe.
#include "tests/server/child_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

// Starts the server program as a child, waits for its listening line to learn the port, and logs
// players in over it. A caller spawns first, then reads the port from the child's pipe, and only
// then connects. The caller owns the pid and the pipe's read end from spawn on.
extern char** environ;

namespace server_test {

std::string program() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  // /b/tests/server/x is cut to /b, one name each round.
  for (int up = 0; up < 3 && !path.empty(); ++up) path.erase(path.find_last_of('/'));
  return path + "/server/cardhall-server";
}

Child spawn(std::vector<std::string> args, int maxFiles) {
  std::string exe = program();
  args.insert(args.begin(), exe);
  if (maxFiles > 0) {
    // The shell takes the program as $0 and its arguments as $@; exec keeps the pid, so signals
    // reach the server itself.
    args.insert(args.begin(), {"/bin/sh", "-c",
                               "ulimit -n " + std::to_string(maxFiles) + " && exec \"$0\" \"$@\""});
    exe = "/bin/sh";
  }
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
  // While the parent held this write end, readUntil would never see the pipe end.
  close(fds[1]);
  r.out = fds[0];
  return r;
}

std::string readUntil(int fd, const std::string& until) {
  std::string out;
  char buf[4096];
  auto found = [&] {
    auto at = out.find(until);
    // Without the newline check, a read ending inside the port number would yield a wrong port.
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  };
  while (!found()) {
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
  // SIGKILL cannot be caught, so this wait ends, and it reaps the child.
  waitpid(pid, &status, 0);
  return -1;
}

Player playerOn(int port, const std::string& name) {
  Player p;
  p.c = std::make_unique<TestClient>(static_cast<std::uint16_t>(port));
  Reply r = p->login("dev-" + name);
  p.seq = r.err == 0 ? r.msg()["user"]["user_seq"].GetInt64() : 0;
  p.nickname = name;
  EXPECT_EQ(p->request(1002, "{\"nickname\":\"" + name + "\",\"char_seq\":1}", 1012).err, 0);
  return p;
}

int startedPort(Child& r) {
  const std::string log = readUntil(r.out, "listening on 127.0.0.1:");
  auto at = log.find("listening on 127.0.0.1:");
  // 23 is the length of the searched text.
  return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 23);
}

}  // namespace server_test
