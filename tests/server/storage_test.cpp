// The store on its own (SQLite, or PostgreSQL in the suite's second run): migrations, and
// the money paths where a fault would lose or create tickets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <thread>

#include "server/pg_storage.h"
#include "server/sqlite_storage.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

// A fresh database for each test. The order of the members matters: the database is made inside
// `dir` and the store opened from it, and destruction runs backwards, so the store closes before
// its files are removed.
struct StoreFixture : ::testing::Test {
  TempDir dir;
  TestDatabase database{dir};
  std::unique_ptr<server::Storage> db = database.open();

  // Logs in by a device hash made from the name, with a daily bonus of 0, so a new account holds
  // exactly `coin` tickets. A second call with the same name finds the existing account and leaves
  // its balance alone.
  std::int64_t player(const std::string& name, std::int64_t coin) {
    return db->loginByDevice("hash-" + name, "day", coin, 0).account.user_seq;
  }
  std::int64_t coin(std::int64_t seq) { return db->account(seq)->coin; }
  // The version is read from the concrete store. The pointer cast gives null for a store that is
  // not PostgreSQL; the reference cast then throws if it is not SQLite either.
  int schemaVersion() {
    if (auto* pg = dynamic_cast<server::PgStorage*>(db.get())) return pg->schemaVersion();
    return dynamic_cast<server::SqliteStorage&>(*db).schemaVersion();
  }
  // The old store is closed before the new one opens; a plain assignment would open the second
  // while the first still held the database.
  void reopen() {
    db.reset();
    db = database.open();
  }
};

TEST_F(StoreFixture, ReopeningKeepsDataAndOperatorEdits) {
  EXPECT_EQ(schemaVersion(), 3);
  auto seq = player("a", 70);
  ASSERT_TRUE(db->setCatalogueItem(15, 9, 3));
  // An item that is not in the catalogue is refused, not added; the count of 27 below would show
  // an extra row.
  EXPECT_FALSE(db->setCatalogueItem(99, 9, 3));
  reopen();
  EXPECT_EQ(schemaVersion(), 3);
  EXPECT_EQ(coin(seq), 70);
  EXPECT_EQ(db->catalogue().size(), 27u);  // seeded once, not again
  EXPECT_EQ(db->catalogueItem(15)->price, 9);
  EXPECT_EQ(db->catalogueItem(15)->min_level, 3);
}

// A database from before nickname keys: every name taken then stays with its account, the
// older of two lookalikes holds the key, and nobody new gets either.
TEST_F(StoreFixture, NicknamesTakenBeforeKeysExistedStay) {
  if (onPostgres()) GTEST_SKIP() << "takes an SQLite file back to its first schema";
  const auto older = player("older", 0), younger = player("younger", 0), late = player("late", 0);
  // Only the older account is named through the store. The younger gets its lookalike name by
  // direct SQL below, since the store would refuse it.
  ASSERT_EQ(db->setProfile(older, "Bob", 1), server::StoreError::None);
  db.reset();
  // Undoes the later schema steps by hand. Each index goes before the column it covers, because
  // SQLite will not drop an indexed column, and the version is set back to 1 so that the next open
  // runs the migrations again.
  const std::string toV1 =
      "DROP TABLE admin_audit; DROP INDEX game_stakes_user; DROP INDEX games_started;"
      "DROP INDEX games_ended; ALTER TABLE game_stakes DROP COLUMN payout;"
      "DROP INDEX accounts_nickname_key; ALTER TABLE accounts DROP COLUMN nickname_key;"
      "UPDATE accounts SET nickname = 'bob' WHERE user_seq = " +
      std::to_string(younger) + "; PRAGMA user_version = 1;";
  std::string error;
  ASSERT_TRUE(database.exec(toV1, &error)) << error;
  reopen();
  EXPECT_EQ(schemaVersion(), 3);
  EXPECT_EQ(db->account(older)->nickname, "Bob");
  EXPECT_EQ(db->account(younger)->nickname, "bob");
  // Keeping its own name while changing the character succeeds, although the key for that name
  // belongs to the older account.
  EXPECT_EQ(db->setProfile(younger, "bob", 2), server::StoreError::None);
  EXPECT_EQ(db->setProfile(late, "BOB", 1), server::StoreError::NicknameTaken);
  EXPECT_EQ(db->setProfile(late, "bob", 1), server::StoreError::NicknameTaken);
  // A new name gives the younger account a key of its own, so "ROBERT" is refused to the next
  // player even though the case differs.
  EXPECT_EQ(db->setProfile(younger, "Robert", 2), server::StoreError::None);
  EXPECT_EQ(db->setProfile(late, "ROBERT", 1), server::StoreError::NicknameTaken);
}

TEST_F(StoreFixture, RefusesADatabaseFromANewerServer) {
  db.reset();
  ASSERT_TRUE(database.exec(onPostgres() ? "UPDATE schema_version SET version = 99"
                                         : "PRAGMA user_version = 99"));
  // 99 is above the schema version 3 this server knows, so opening throws instead of working on
  // tables it may not understand.
  EXPECT_THROW(database.open(), server::StorageError);
}

TEST_F(StoreFixture, TheBalanceNeverGoesBelowZero) {
  auto seq = player("a", 10);
  // The CHECK constraint holds even against a direct write.
  EXPECT_FALSE(database.exec("UPDATE accounts SET coin = -1"));
  EXPECT_EQ(coin(seq), 10);
  EXPECT_EQ(db->buyItem(seq, 4, 18, 1).error, server::StoreError::NotEnoughTickets);  // price 12
  EXPECT_EQ(coin(seq), 10);
}

TEST_F(StoreFixture, AGameTakesEveryStakeOrNone) {
  auto a = player("a", 100), b = player("b", 30), c = player("c", 100);
  // b has 30 and cannot pay 50, so the whole start fails, and a, listed before b, keeps all 100.
  EXPECT_FALSE(db->beginGame(1, 7, false, {{a, 50}, {b, 50}, {c, 50}}).has_value());
  EXPECT_EQ(coin(a), 100);
  EXPECT_EQ(coin(b), 30);
  // a could afford 10 twice, so it is the repeated player that is refused, not the price.
  EXPECT_FALSE(db->beginGame(1, 7, false, {{a, 10}, {a, 10}}).has_value()) << "one player twice";
  EXPECT_EQ(coin(a), 100);
  // A stake equal to the whole balance is allowed and leaves b at zero.
  auto game = db->beginGame(1, 7, false, {{a, 30}, {b, 30}, {c, 30}});
  ASSERT_TRUE(game.has_value());
  EXPECT_EQ(coin(b), 0);
}

TEST_F(StoreFixture, AGameSettlesOnceWithLevelUps) {
  auto a = player("a", 100), b = player("b", 100);
  auto game = *db->beginGame(1, 7, false, {{a, 20}, {b, 20}});
  // Read from the store, so the test does not depend on the numbers in the level table.
  const int need1 = db->maxExp(1), need2 = db->maxExp(2);
  // Enough experience for two levels and a little more.
  auto settled = db->finishGame(game, a, {{a, 40, need1 + need2 + 5}, {b, 0, 3}}, "log-1");
  ASSERT_EQ(settled.size(), 2u);
  EXPECT_EQ(settled[0].account.coin, 120);
  EXPECT_EQ(settled[0].account.level_seq, 3);
  EXPECT_EQ(settled[0].account.exp, 5);
  EXPECT_EQ(settled[0].account.max_exp, db->maxExp(3));
  EXPECT_TRUE(settled[0].leveled_up);
  EXPECT_EQ(settled[1].account.coin, 80);
  EXPECT_FALSE(settled[1].leveled_up);
  EXPECT_EQ(db->gameLog(game), "log-1");
  // A second report of the same game pays nothing.
  EXPECT_TRUE(db->finishGame(game, a, {{a, 40, 0}}, "again").empty());
  EXPECT_EQ(coin(a), 120);
  // A settled game is not unfinished, so b does not get the lost stake back.
  EXPECT_EQ(db->refundUnfinished(), 0);
  EXPECT_EQ(coin(b), 80);
}

TEST_F(StoreFixture, UnfinishedGamesAreRefundedAtTheNextStart) {
  auto a = player("a", 100), b = player("b", 100);
  auto done = *db->beginGame(1, 1, false, {{a, 10}, {b, 10}});
  db->finishGame(done, a, {{a, 20, 0}}, "");
  db->beginGame(2, 2, true, {{a, 25}, {b, 25}});
  reopen();  // as after a crash
  // 100 - 10 + 20 - 25 = 85: opening the store refunds nothing by itself. The call below returns
  // the number of games, not of stakes, and gives a and b their 25 back, making 110 and 90.
  // Calling it again finds nothing left to refund.
  EXPECT_EQ(coin(a), 85);
  EXPECT_EQ(db->refundUnfinished(), 1);
  EXPECT_EQ(coin(a), 110);
  EXPECT_EQ(coin(b), 90);
  EXPECT_EQ(db->refundUnfinished(), 0);
}

// The operator console's ticket changes: never below zero, never on a computer player.
TEST_F(StoreFixture, TicketChangesKeepTheBalanceAtOrAboveZero) {
  const auto a = player("a", 10);
  const auto dummy = db->dummies(1).at(0).user_seq;
  // The cases run in order on one account, each starting from the balance the last one left: 10,
  // 15, 0, 0, INT64_MAX. A change that would overflow is refused with the same error as one that
  // would go below zero. An `after` of -1 means there is no balance to check.
  struct Case {
    std::int64_t seq, delta;
    server::StoreError error;
    std::int64_t after;
  } cases[] = {
      {a, 5, server::StoreError::None, 15},
      {a, -15, server::StoreError::None, 0},
      {a, -1, server::StoreError::NotEnoughTickets, 0},
      {a, INT64_MAX, server::StoreError::None, INT64_MAX},
      {a, 1, server::StoreError::NotEnoughTickets, INT64_MAX},
      {dummy, 5, server::StoreError::NoAccount, -1},
      {a + 1000, 5, server::StoreError::NoAccount, -1},
  };
  for (const Case& c : cases) {
    const auto out = db->adjustTickets(c.seq, c.delta);
    EXPECT_EQ(out.error, c.error) << c.seq << " " << c.delta;
    // Reading the balance dereferences the account, which does not exist in the last case.
    if (c.after >= 0) EXPECT_EQ(coin(c.seq), c.after) << c.seq << " " << c.delta;
  }
}

// Tickets per hour: fees by the games' start, winnings and refunds by their end, players only;
// an account's last games with what each paid and got back.
TEST_F(StoreFixture, TicketFlowAndLastGamesReadTheGames) {
  const auto a = player("a", 100), b = player("b", 100);
  db->setProfile(a, "Alice", 1);
  const auto dummy = db->dummies(1).at(0).user_seq;
  const auto won = *db->beginGame(1, 3, false, {{a, 10}, {b, 10}, {dummy, 10}});
  db->finishGame(won, a, {{a, 30, 1}}, "log");
  const auto refunded = *db->beginGame(1, 4, false, {{a, 5}, {b, 5}});
  // A finish with no winner that hands each stake back; the 5 and 5 count as paid out.
  db->finishGame(refunded, 0, {{a, 5, 0}, {b, 5, 0}}, "log");
  const auto crashed = *db->beginGame(1, 5, false, {{a, 2}, {b, 2}});
  reopen();
  // This has to come before the next game starts, or that game would be refunded as well and would
  // no longer be running.
  db->refundUnfinished();
  db->beginGame(1, 6, false, {{a, 1}});  // running: paid in, nothing out yet

  std::int64_t in = 0, out = 0;  // one hour, or two when the test crosses one
  for (const auto& h : db->ticketFlow(0)) {
    // Each hour is given as the second it begins, so it divides evenly by 3600.
    EXPECT_EQ(h.hour % 3600, 0);
    in += h.paid_in;
    out += h.paid_out;
  }
  // The computer player's fee of 10 is left out, so the first game counts 20; then 10 for the
  // refunded game, 4 for the crashed one and 1 for the one still running.
  EXPECT_EQ(in, 20 + 10 + 4 + 1);
  EXPECT_EQ(out, 30 + 10 + 4);
  EXPECT_TRUE(db->ticketFlow(std::time(nullptr) + 7200).empty());

  const auto games = db->recentGames(a, 10);
  // Newest first: the running game, the crashed one, the one without a winner, and the one a won.
  ASSERT_EQ(games.size(), 4u);
  EXPECT_EQ(games[1].game_id, crashed);
  EXPECT_EQ(games[1].state, "refunded");
  EXPECT_EQ(games[3].game_id, won);
  EXPECT_EQ(games[3].winner_seq, a);
  EXPECT_EQ(games[3].room_idx, 3);
  EXPECT_EQ(games[3].fee, 10);
  EXPECT_EQ(games[3].payout, 30);
  EXPECT_EQ(db->recentGames(a, 1).size(), 1u);
  EXPECT_EQ(db->accountByNickname("Alice")->user_seq, a);
  // The lookup wants the exact spelling, unlike the check for taken names, which ignores case. b
  // never took a name, so an empty search must not find it.
  EXPECT_FALSE(db->accountByNickname("alice").has_value());
  EXPECT_FALSE(db->accountByNickname("").has_value()) << "accounts without a name";
}

TEST_F(StoreFixture, TheAuditLogKeepsEveryLineNewestFirst) {
  db->appendAudit({0, 100, "ops@127.0.0.1", "bar", "user 7", "", "ok: barred"});
  // Quotes and SQL inside the detail have to come back unchanged, as plain text. The time of 0
  // asks the store to fill in the current time.
  db->appendAudit({0, 0, "ops@127.0.0.1", "tickets", "user 7", "+5: 'quoted'; DROP TABLE x", "ok"});
  const auto lines = db->recentAudit(10);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].action, "tickets");
  EXPECT_EQ(lines[0].detail, "+5: 'quoted'; DROP TABLE x");
  EXPECT_GT(lines[0].at, 100) << "stamped now when not given";
  EXPECT_EQ(lines[1].at, 100);
  EXPECT_EQ(lines[1].result, "ok: barred");
  EXPECT_EQ(db->recentAudit(1).size(), 1u);
}

TEST_F(StoreFixture, ItemsAreUsedUpOneAtATime) {
  auto a = player("a", 100);
  ASSERT_EQ(db->buyItem(a, 4, 15, 2).owned, 2);
  EXPECT_TRUE(db->consumeItem(a, 15));
  EXPECT_TRUE(db->consumeItem(a, 15));
  // Two were bought and two used, so the third use fails and the count stays at 0 instead of going
  // negative. Item 16 was never owned and fails the same way.
  EXPECT_FALSE(db->consumeItem(a, 15));
  EXPECT_FALSE(db->consumeItem(a, 16));
  EXPECT_EQ(db->ownedCount(a, 15), 0);
  EXPECT_TRUE(db->ownedItems(a).empty()) << "a used-up item is not listed";
}

TEST_F(StoreFixture, DummiesArePlentifulAndNeverClashWithPlayersNames) {
  auto a = player("a", 100);
  // The player takes this name before any computer player exists, so creating the pool has to work
  // around it.
  ASSERT_EQ(db->setProfile(a, "컴퓨터2", 0), server::StoreError::None);
  auto pool = db->dummies(4);
  ASSERT_EQ(pool.size(), 4u);
  for (const auto& d : pool) {
    EXPECT_TRUE(d.is_dummy);
    EXPECT_NE(d.nickname, "컴퓨터2");
    EXPECT_GT(d.coin, 100000);
  }
  // A smaller request returns only as many as asked for, even though the pool already holds four.
  EXPECT_EQ(db->dummies(2).size(), 2u);
  EXPECT_EQ(db->dummies(4)[3].user_seq, pool[3].user_seq) << "the pool is reused";
  EXPECT_FALSE(db->setBarred(pool[0].user_seq, true)) << "dummies are not player accounts";
}

TEST_F(StoreFixture, CommitsReachTheDatabaseFileWithoutTheWriterCheckpointing) {
  if (onPostgres()) GTEST_SKIP() << "the SQLite store's own checkpointer";
  const std::string path = database.url();
  // New commits go to the write-ahead log first, so the main file grows only once a checkpoint
  // copies them over.
  const auto before = std::filesystem::file_size(path);
  for (int i = 0; i < 400; ++i) player("p" + std::to_string(i), i);
  // The background checkpointer copies the log into the file; nothing here asks it to.
  bool copied = false;
  // Waits about three seconds at most, 300 times 10 ms, and stops as soon as the file has grown.
  for (int i = 0; i < 300 && !copied; ++i) {
    copied = std::filesystem::file_size(path) > before;
    if (!copied) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(copied);
  // The device is already known, so this login finds the old account, and its balance is still the
  // 399 it was created with, not 0.
  EXPECT_EQ(coin(player("p399", 0)), 399);
}

}  // namespace
}  // namespace server_test
