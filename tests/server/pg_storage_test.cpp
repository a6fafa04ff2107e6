// What only the PostgreSQL store has to get right: several processes on one database (each
// a store with its own connection here), the owner of a game, a lost connection, and a URL
// that may carry a password.
#include "server/pg_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/server/harness.h"

namespace server_test {
namespace {

using server::PgStorage;

TEST(PgUrl, LogsShowTheUrlWithoutItsPassword) {
  struct Case {
    const char* url;
    const char* shown;
  } cases[] = {
      {"postgres://u@h:5432/db", "postgres://u@h:5432/db"},
      {"postgres://u:s3cret@h:5432/db", "postgres://u:***@h:5432/db"},
      {"postgresql://u:p@ss@h/db?sslmode=require", "postgresql://u:***@h/db?sslmode=require"},
      {"postgres://h/db?password=s3cret&sslmode=disable",
       "postgres://h/db?password=***&sslmode=disable"},
      {"postgres://u:a@h/db?options=-cx&password=b",
       "postgres://u:***@h/db?options=-cx&password=***"},
      {"postgres://h:5432/db", "postgres://h:5432/db"},
  };
  for (const auto& c : cases) EXPECT_EQ(server::maskedUrl(c.url), c.shown) << c.url;
  EXPECT_TRUE(server::isPostgresUrl("postgresql://h/db"));
  EXPECT_FALSE(server::isPostgresUrl("./data/postgres.db"));
}

struct PgStore : ::testing::Test {
  void SetUp() override {
    if (!onPostgres()) GTEST_SKIP() << "PostgreSQL only";
  }
  TempDir dir;
  TestDatabase database{dir};

  std::unique_ptr<PgStorage> process(const std::string& instance) {
    return std::make_unique<PgStorage>(database.url(), instance);
  }
};

TEST_F(PgStore, AStartRefundsOnlyTheGamesOfItsOwnInstance) {
  auto a = process("a"), b = process("b");
  const auto p = a->loginByDevice("p", "day", 100, 0).account.user_seq;
  const auto q = a->loginByDevice("q", "day", 100, 0).account.user_seq;
  ASSERT_TRUE(a->beginGame(1, 1, false, {{p, 10}, {q, 10}}));
  ASSERT_TRUE(b->beginGame(1, 2, false, {{p, 20}, {q, 20}}));
  // b restarts: its game comes back, a's goes on.
  b = process("b");
  EXPECT_EQ(b->refundUnfinished(), 1);
  EXPECT_EQ(a->account(p)->coin, 90);
  EXPECT_EQ(a->refundUnfinished(), 1);
  EXPECT_EQ(a->account(q)->coin, 100);
}

// Two processes spend one balance at once: every purchase and game fee is whole or absent,
// and the balance never goes below zero, whichever transaction the database retries.
TEST_F(PgStore, ProcessesSpendingOneBalanceAtOnceNeverOverdrawIt) {
  const auto seq = process("setup")->loginByDevice("rich", "day", 1000, 0).account.user_seq;
  std::atomic<std::int64_t> spent{0};
  std::atomic<int> bought{0};
  auto spend = [&](int id) {
    auto store = process("p" + std::to_string(id));
    for (int i = 0; i < 60; ++i) {
      if (i % 2 == 0) {
        auto out = store->buyItem(seq, 4, 18, 1);  // 12 tickets
        if (out.error == server::StoreError::None) {
          spent += 12;
          ++bought;
        }
      } else if (store->beginGame(1, id, false, {{seq, 7}})) {
        spent += 7;
      }
    }
  };
  std::vector<std::thread> threads;
  for (int id = 0; id < 3; ++id) threads.emplace_back(spend, id);
  for (auto& t : threads) t.join();
  auto check = process("check");
  EXPECT_GE(check->account(seq)->coin, 0);
  EXPECT_EQ(check->account(seq)->coin + spent.load(), 1000);
  EXPECT_EQ(check->ownedCount(seq, 18), bought.load());
}

// The limit is a count and then an insert: without a lock two processes could both pass the
// count.
TEST_F(PgStore, FriendsAddedFromSeveralProcessesAtOnceStayWithinTheLimit) {
  auto setup = process("setup");
  const auto me = setup->loginByDevice("me", "day", 0, 0).account.user_seq;
  std::vector<std::int64_t> others;
  for (int i = 0; i < 12; ++i)
    others.push_back(setup->loginByDevice("f" + std::to_string(i), "day", 0, 0).account.user_seq);
  std::atomic<int> added{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&, t] {
      auto store = process("p" + std::to_string(t));
      for (int i = t; i < 12; i += 3)
        if (store->addFriend(me, others[i], 5) == server::StoreError::None) ++added;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(added.load(), 5);
  EXPECT_EQ(setup->friends(me).size(), 5u);
}

TEST_F(PgStore, OneDeviceLoggingInOnTwoProcessesAtOnceIsOneAccount) {
  std::vector<std::int64_t> seqs(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      seqs[i] =
          process("p" + std::to_string(i))->loginByDevice("same", "d1", 100, 50).account.user_seq;
    });
  for (auto& t : threads) t.join();
  for (auto s : seqs) EXPECT_EQ(s, seqs[0]);
  EXPECT_EQ(process("check")->account(seqs[0])->coin, 150) << "attendance granted once";
}

TEST_F(PgStore, ProcessesStartingTogetherOnAnEmptyDatabaseMigrateItOnce) {
  std::vector<std::thread> threads;
  std::atomic<int> opened{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] {
      if (process("p" + std::to_string(i))->schemaVersion() == 3) ++opened;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(opened.load(), 4);
  EXPECT_EQ(process("check")->catalogue().size(), 27u);
}

TEST_F(PgStore, ATransactionAfterALostConnectionConnectsAgain) {
  auto store = process("a");
  const auto seq = store->loginByDevice("p", "day", 100, 0).account.user_seq;
  ASSERT_TRUE(
      database.exec("SELECT pg_terminate_backend(" + std::to_string(store->backendPid()) + ")"));
  // The connection died while idle: a purchase goes through on a new one.
  EXPECT_EQ(store->buyItem(seq, 4, 15, 1).error, server::StoreError::None);
  EXPECT_EQ(store->account(seq)->coin, 95);
}

TEST_F(PgStore, AnUnreachableDatabaseIsAnErrorWithoutThePassword) {
  try {
    PgStorage("postgres://u:s3cret@127.0.0.1:1/db?connect_timeout=2", "x");
    FAIL() << "connected to nothing";
  } catch (const server::StorageError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace server_test
