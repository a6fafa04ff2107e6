// Our Socket.IO client against the official Node.js socket.io server.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "engine/net/net_loop.h"
#include "engine/net/socket_io.h"
#include "pump.h"

extern char** environ;

using engine::net::NetLoop;
using engine::net::SocketIO;
using engine::net::SocketIOClient;

namespace {

// The node process, with a pipe to its stdin (closing it ends the script) and one from
// its stdout (for the port it listens on).
class NodePeer {
 public:
  // Starts node on the script and blocks until it prints its port, so url() is usable once this
  // returns true. On failure it returns false with the reason in why, and the destructor releases
  // whatever was already opened.
  bool start(const std::string& script, int pingInterval, int pingTimeout, std::string& why) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
      why = "pipe failed";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child must not keep the write end of its own stdin. With that copy open it would never
    // see end of file when the parent closes the pipe.
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string interval = std::to_string(pingInterval);
    std::string timeout = std::to_string(pingTimeout);
    char* argv[] = {const_cast<char*>(CARDHALL_NODE), const_cast<char*>(script.c_str()),
                    interval.data(), timeout.data(), nullptr};
    // posix_spawn returns the error number directly, and it takes a path without searching PATH.
    int rc = posix_spawn(&pid_, CARDHALL_NODE, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. If it kept out[1], fgets below would wait for ever
    // when node dies before printing anything.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = fdopen(out[0], "r");
    if (rc != 0) {
      why = "cannot start node";
      // The pid is unspecified after a failed spawn, so it is reset to keep the destructor from
      // signalling some other process.
      pid_ = -1;
      return false;
    }
    char line[128] = {};
    if (!fgets(line, sizeof line, stdout_) || sscanf(line, "listening %d", &port_) != 1) {
      why = "node script did not report its port";
      return false;
    }
    return true;
  }

  // Closing stdin asks the script to end, SIGTERM covers one that does not listen, and waitpid
  // reaps the process so that no zombie outlives the test.
  ~NodePeer() {
    if (stdin_ >= 0) close(stdin_);
    if (stdout_) fclose(stdout_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* stdout_ = nullptr;
  int port_ = 0;
};

struct Recorder : engine::net::SocketIODelegate {
  int connects = 0, closes = 0, errorCount = 0;
  void onConnect(SocketIO&) override { ++connects; }
  void onClose(SocketIO&) override { ++closes; }
  void onError(SocketIO&, const std::string&) override { ++errorCount; }
};

class Interop : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can rely
    // on a listening peer.
    if (std::string(CARDHALL_NODE).empty() || access(CARDHALL_NODE, X_OK) != 0) {
      GTEST_SKIP() << "node is not installed; the interop tests need Node.js";
    }
    std::filesystem::path dir = CARDHALL_INTEROP_DIR;
    ASSERT_TRUE(std::filesystem::exists(dir / "node_modules" / "socket.io"))
        << "socket.io is missing: run `npm ci` in " << dir << " (./cardhall test does)";
    std::string why;
    ASSERT_TRUE(peer.start((dir / "game_server.js").string(), 300, 1000, why)) << why;
  }

  // The client in each test body refers to loop and delegate. It is a local there, so it is
  // destroyed before these members.
  NodePeer peer;
  NetLoop loop;
  Recorder delegate;
};

}  // namespace

TEST_F(Interop, EventsBothWaysAndPingsKeptAcrossTwoIntervals) {
  SocketIOClient client(loop, peer.url(), delegate);
  std::vector<std::string> replies;
  client.on("1010", [&](SocketIO&, const std::string& arg) { replies.push_back(arg); });
  client.on("2011", [&](SocketIO&, const std::string& arg) { replies.push_back(arg); });
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return delegate.connects == 1; }));

  client.emit("1000", "{}");
  client.emit("2001", R"({"channel_idx":3})");
  // The argument here is a JSON string that itself holds escaped JSON, unlike the plain object
  // above. The matching replies show that both forms carry channel_idx to the server.
  client.emit("2001", R"("{\"channel_idx\":4}")");
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return replies.size() == 3; }));
  EXPECT_EQ(replies[0],
            R"({"err":0,"msg":{"notice":"공지","and_version":"1.0.0","one_version":"1.0.0"}})");
  EXPECT_EQ(replies[1], R"({"err":0,"msg":{"list":[],"channel_idx":3}})");
  EXPECT_EQ(replies[2], R"({"err":0,"msg":{"list":[],"channel_idx":4}})");

  // The server pings every 300 ms and drops a client that leaves one unanswered for a
  // second, so this span sees several pings and would see a drop. The second of grace
  // keeps a loaded test machine from failing it.
  testnet::pumpFor(loop, std::chrono::milliseconds(1600));
  EXPECT_EQ(delegate.closes, 0);
  EXPECT_TRUE(client.isConnected());
  // A round trip after the quiet span proves that the connection still carries events, which
  // isConnected() alone would not show.
  int lifeReplies = 0;
  client.on("9010", [&](SocketIO&, const std::string&) { ++lifeReplies; });
  client.emit("9000", "{}");
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return lifeReplies == 1; }));
  EXPECT_EQ(delegate.errorCount, 0);
}

TEST_F(Interop, ServerSideDisconnectIsSeenAsAClose) {
  SocketIOClient client(loop, peer.url(), delegate);
  int disconnects = 0;
  client.on("disconnect", [&](SocketIO&, const std::string&) { ++disconnects; });
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return delegate.connects == 1; }));
  client.emit("kick", "{}");
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return delegate.closes == 1; }));
  // The server's disconnect must reach both outlets, the delegate's onClose and the "disconnect"
  // handler, once each.
  EXPECT_EQ(disconnects, 1);
  EXPECT_FALSE(client.isConnected());
}

TEST_F(Interop, ClientDisconnectClosesCleanly) {
  SocketIOClient client(loop, peer.url(), delegate);
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return delegate.connects == 1; }));
  client.disconnect();
  ASSERT_TRUE(testnet::pumpUntil(loop, [&] { return delegate.closes == 1; }));
  // A close the client asked for is reported through onClose and must not count as an error.
  EXPECT_EQ(delegate.errorCount, 0);
}
