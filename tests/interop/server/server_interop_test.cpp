// The official Node.js socket.io-client drives our server through the login chain, a room,
// a join and a relayed move.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/server/harness.h"

namespace server_test {
namespace {

TEST(ServerInterop, OfficialClientPlaysTheLoginRoomAndMoveChain) {
  if (std::string(CARDHALL_NODE).empty() || access(CARDHALL_NODE, X_OK) != 0)
    GTEST_SKIP() << "node is not installed; the interop tests need Node.js";
  const std::filesystem::path dir = CARDHALL_SERVER_INTEROP_DIR;
  ASSERT_TRUE(std::filesystem::exists(dir / "node_modules" / "socket.io-client"))
      << "run npm ci in " << dir.string() << " (./cardhall test does)";
  TestServer srv([](server::Settings& s) { s.dummy_delay = 3600; });
  const std::string cmd = std::string(CARDHALL_NODE) + " " + (dir / "client_chain.js").string() +
                          " " + std::to_string(srv.port()) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  const int rc = pclose(p);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "ok\n");
}

}  // namespace
}  // namespace server_test
