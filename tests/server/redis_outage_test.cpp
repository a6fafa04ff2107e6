// A Redis of the test's own that goes away under a running server and comes back: the server
// serves on, and announces its players again once Redis is back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <hiredis/hiredis.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

extern char** environ;

namespace server_test {
namespace {

using namespace std::chrono_literals;

// GET over a connection of its own; nothing when Redis does not answer or has no such key.
std::optional<std::string> redisGet(int port, const std::string& key) {
  redisContext* c = redisConnectWithTimeout("127.0.0.1", port, timeval{1, 0});
  std::optional<std::string> out;
  if (c && !c->err) {
    auto* r = static_cast<redisReply*>(redisCommand(c, "GET %s", key.c_str()));
    if (r && r->type == REDIS_REPLY_STRING) out = std::string(r->str, r->len);
    if (r) freeReplyObject(r);
  }
  if (c) redisFree(c);
  return out;
}

bool answers(int port) {
  redisContext* c = redisConnectWithTimeout("127.0.0.1", port, timeval{1, 0});
  const bool ok = c && !c->err;
  if (c) redisFree(c);
  return ok;
}

class RedisProcess {
 public:
  explicit RedisProcess(int port) : port_(port) { start(); }
  ~RedisProcess() { stop(); }
  void start() {
    std::vector<std::string> args{
        "redis-server", "--port", std::to_string(port_), "--bind", "127.0.0.1",
        "--save",       "",       "--appendonly",        "no"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "redis-server", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() const { return pid_ > 0; }

 private:
  int port_;
  pid_t pid_ = -1;
};

TEST(RedisOutage, TheServerServesThroughItAndAnnouncesItsPlayersAgain) {
  const int port = freeLoopbackPort();
  RedisProcess redis(port);
  if (!redis.running() || !eventually([&] { return answers(port); }, 5s))
    GTEST_SKIP() << "redis-server cannot be started here";
  TestServer srv([&](server::Settings& s) {
    s.redis = "redis://127.0.0.1:" + std::to_string(port);
    s.redis_prefix = "outage";
  });
  Player p = joinAs(srv, "stays");
  const std::string key = "outage:user:" + std::to_string(p.seq);
  ASSERT_TRUE(eventually([&] { return redisGet(port, key).has_value(); }));

  // Redis gone, and back empty: the player is announced again without logging in again.
  redis.stop();
  EXPECT_EQ(p->request(8000, "{}", 8010).err, 0);
  EXPECT_GT(makeRoom(p), 0);
  redis.start();
  EXPECT_TRUE(eventually([&] {
    auto v = redisGet(port, key);
    return v && v->back() == '1';  // and at the table he sat down at meanwhile
  })) << "not announced again after Redis came back";
  EXPECT_EQ(p->request(9000, "{}", 9010).err, 0);
}

}  // namespace
}  // namespace server_test
