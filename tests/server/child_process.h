// The cardhall-server program run as a child process of a test, its output read from a pipe.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/play_fixture.h"

namespace server_test {

// <build>/server/cardhall-server, found from this test's own place <build>/tests/server/.
std::string program();

struct Child {
  pid_t pid = -1;
  int out = -1;  // stdout and stderr together
};

// With `maxFiles`, the program runs under `ulimit -n maxFiles` (soft and hard limit).
Child spawn(std::vector<std::string> args, int maxFiles = 0);
// Reads output until `until` appears, with the rest of its line, or the pipe ends.
std::string readUntil(int fd, const std::string& until);
// The exit code (128 + the signal when killed); -1 after killing it when `limit` passed.
int waitExit(pid_t pid, std::chrono::seconds limit);
// The port of "listening on 127.0.0.1:PORT", 0 when the program ended without it.
int startedPort(Child& r);
// A player of a server started by spawn(): logged in, with a nickname.
Player playerOn(int port, const std::string& name);

}  // namespace server_test
