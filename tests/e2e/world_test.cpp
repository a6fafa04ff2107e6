// Whole games in a world of two server processes on PostgreSQL and Redis behind HAProxy: the
// players' connections land on both, the room lives on one, and every table is its replica.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "tests/e2e/processes.h"

namespace e2e {
namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// One psql query's rows, as text (-tA: values only, one row a line).
std::string psql(const std::string& url, const std::string& sql) {
  const std::string cmd = "psql '" + url + "' -XqtA -c \"" + sql + "\" 2>&1";
  std::string out;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A schema of the test's own in the test database, dropped at the end.
class Schema {
 public:
  explicit Schema(std::string base) : base_(std::move(base)) {
    name_ = "e2e_world_" + std::to_string(getpid());
    psql(base_, "DROP SCHEMA IF EXISTS " + name_ + " CASCADE; CREATE SCHEMA " + name_);
  }
  ~Schema() { psql(base_, "DROP SCHEMA IF EXISTS " + name_ + " CASCADE"); }
  std::string url() const { return base_ + "?options=-csearch_path%3D" + name_; }
  std::string query(const std::string& sql) const { return psql(url(), sql); }

 private:
  std::string base_, name_;
};

std::vector<std::string> player(const std::string& autopilot, std::vector<std::string> more) {
  std::vector<std::string> args{"--autopilot", autopilot, "--games", "2", "--speed", "20"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(World, FourPeopleOnTwoProcessesBehindABalancerPlayTwoGames) {
  const char* pg = env("CARDHALL_TEST_PG_URL");
  const char* redis = env("CARDHALL_TEST_REDIS_URL");
  if (!pg || !redis || !BalancerProcess::installed())
    GTEST_SKIP() << "needs PostgreSQL and Redis (./cardhall test starts them) and haproxy";
  TempDir dir;
  Schema db(pg);
  const std::vector<std::string> common{"--db",
                                        db.url(),
                                        "--redis",
                                        redis,
                                        "--redis-prefix",
                                        dir.path(),
                                        "--proxy-protocol",
                                        "--device-salt",
                                        dir.file("device.salt"),
                                        "--dummy-delay",
                                        "1000"};
  ServerProcess a(dir, "world1", common), b(dir, "world2", common);
  ASSERT_TRUE(a.start()) << a.log();
  ASSERT_TRUE(b.start()) << b.log();
  BalancerProcess lb(dir);
  ASSERT_TRUE(lb.start({&a, &b})) << lb.log();

  // Least connections: one after the other, the four land on both processes.
  std::vector<std::unique_ptr<ClientProcess>> clients;
  clients.push_back(
      std::make_unique<ClientProcess>(dir, "owner", player("random:11", {"--room", "4,fee3"})));
  for (int i = 1; i <= 3; ++i)
    clients.push_back(std::make_unique<ClientProcess>(
        dir, "guest" + std::to_string(i),
        player(i % 2 ? "computer" : "random:" + std::to_string(20 + i), {"--join"})));
  std::vector<ClientProcess*> all;
  for (auto& c : clients) {
    ASSERT_TRUE(c->start(lb.url())) << c->name();
    all.push_back(c.get());
  }
  runToEnd(a, all);

  const std::string everything = a.log() + "\n---- world2 ----\n" + b.log();
  EXPECT_GT(a.metric("cardhall_connections_total").value_or(0), 0) << everything;
  EXPECT_GT(b.metric("cardhall_connections_total").value_or(0), 0) << everything;
  EXPECT_GT(a.metric("cardhall_forwarded_total").value_or(0) +
                b.metric("cardhall_forwarded_total").value_or(0),
            0)
      << "nobody sat at a room of the other process\n"
      << everything;
  for (ServerProcess* p : {&a, &b})
    EXPECT_EQ(p->metric("cardhall_desyncs_total"), std::optional<double>(0)) << everything;
  EXPECT_GT(a.metric("cardhall_move_hashes_total").value_or(0) +
                b.metric("cardhall_move_hashes_total").value_or(0),
            0);
  EXPECT_EQ(a.stop(), 0);
  EXPECT_EQ(b.stop(), 0);

  // Every table ended as its replica did, and the database paid what the clients showed.
  std::set<std::string> replicas;
  for (const GameLog& log : readGameLogs(a.gameLogDir())) replicas.insert(log.finalHash);
  EXPECT_EQ(replicas.size(), 2u);
  for (ClientProcess* c : all) {
    SCOPED_TRACE(c->name());
    EXPECT_EQ(c->exitCode(), std::optional<int>(0)) << c->output();
    const std::vector<ClientResult> results = resultsOf(*c);
    ASSERT_EQ(results.size(), 2u) << c->output();
    for (const ClientResult& r : results) EXPECT_TRUE(replicas.count(r.hash)) << c->output();
    const std::optional<Account> shown = printedAccount(*c);
    ASSERT_TRUE(shown) << c->output();
    EXPECT_EQ(db.query("SELECT coin FROM accounts WHERE nickname = '" +
                       c->nickname().value_or("?") + "'"),
              std::to_string(shown->coin));
  }
  // Two games, each with four fees of 3 in and a winner paid.
  EXPECT_EQ(db.query("SELECT count(*), sum(fee) FROM game_stakes"), "8|24");
  EXPECT_EQ(db.query("SELECT count(*) FROM games WHERE state = 'finished' AND winner_seq IS NOT "
                     "NULL"),
            "2");
}

}  // namespace
}  // namespace e2e
