// Storage on one SQLite file in WAL mode. Statements are prepared once and cached; the
// schema is brought up to date by numbered migrations (PRAGMA user_version) when opened.
// Not thread-safe: one thread at a time uses it (a lane of the store worker). Commits do not wait
// for the disk (WAL, synchronous=NORMAL); the checkpoints that do are run by a thread of their own
// on a second connection, so a slow disk never stalls the game. They keep the write-ahead
// log under kWalBound whatever the load, and truncate it once commits stop.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "server/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class SqliteStorage final : public Storage {
 public:
  static constexpr long long kWalBound = 64LL * 1024 * 1024;

  // Opens (creating the file and its folder if needed) and migrates. Throws StorageError.
  explicit SqliteStorage(const std::string& path);
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  int schemaVersion();

  LoginOutcome loginByDevice(const std::string& deviceHash, const std::string& day,
                             std::int64_t startCoin, std::int64_t attendance,
                             bool create = true) override;
  std::int64_t attend(std::int64_t userSeq, const std::string& day, std::int64_t attendance,
                      Account& out) override;
  std::optional<Account> account(std::int64_t userSeq) override;
  bool setBarred(std::int64_t userSeq, bool barred) override;
  void setTokenHash(std::int64_t userSeq, const std::string& tokenHash) override;
  std::string tokenHash(std::int64_t userSeq) override;
  StoreError setProfile(std::int64_t userSeq, const std::string& nickname, int charSeq) override;
  void setPushId(std::int64_t userSeq, const std::string& os, const std::string& pushId) override;
  std::optional<std::pair<std::string, std::string>> pushId(std::int64_t userSeq) override;

  std::vector<OwnedItem> ownedItems(std::int64_t userSeq) override;
  int ownedCount(std::int64_t userSeq, int itemSeq) override;
  std::vector<CatalogueItem> catalogue() override;
  std::optional<CatalogueItem> catalogueItem(int itemSeq) override;
  bool setCatalogueItem(int itemSeq, std::int64_t price, int minLevel) override;
  PurchaseOutcome buyItem(std::int64_t userSeq, int itemFlag, int itemSeq, int count) override;
  PurchaseOutcome buyLevel(std::int64_t userSeq, int itemSeq, int level) override;
  bool consumeItem(std::int64_t userSeq, int itemSeq) override;

  int maxExp(int level) override;
  int maxLevel() override;

  std::vector<RankRow> topByCoin(int count) override;
  std::int64_t rankOf(std::int64_t userSeq) override;

  std::vector<FriendRow> friends(std::int64_t userSeq) override;
  StoreError addFriend(std::int64_t userSeq, std::int64_t friendSeq, int limit) override;
  bool removeFriend(std::int64_t userSeq, std::int64_t friendSeq) override;

  std::vector<Account> dummies(int count) override;

  void ping() override;
  GameStart startGame(int channelIdx, int roomIdx, bool isTeam,
                      const std::vector<Stake>& stakes) override;
  std::vector<Settled> finishGame(std::int64_t gameId, std::int64_t winnerSeq,
                                  const std::vector<Payout>& payouts,
                                  const std::string& log) override;
  bool refundGame(std::int64_t gameId) override;
  int refundUnfinished() override;
  std::optional<std::string> gameLog(std::int64_t gameId) override;

  std::optional<Account> accountByNickname(const std::string& nickname) override;
  TicketChange adjustTickets(std::int64_t userSeq, std::int64_t delta) override;
  std::vector<GameSummary> recentGames(std::int64_t userSeq, int count) override;
  std::vector<TicketHour> ticketFlow(std::int64_t since) override;
  void appendAudit(const AuditEntry& entry) override;
  std::vector<AuditEntry> recentAudit(int count) override;

 private:
  class Stmt;
  class Tx;
  Stmt prepare(const char* sql);
  void exec(const char* sql);
  void migrate();
  void fillNicknameKeys();
  void closeDb();
  void startCheckpointer(const std::string& path);
  void stopCheckpointer();
  // sqlite3_wal_hook: wakes the checkpointer as the log grows, and checkpoints itself when it
  // has fallen too far behind.
  static int afterCommit(void* self, sqlite3* db, const char* name, int pages);
  std::optional<Account> loadAccount(std::int64_t userSeq);
  // Adds `attendance` tickets once per `day` to an account that is neither barred nor a
  // dummy; returns what it added. Inside the caller's transaction.
  std::int64_t grantAttendance(std::int64_t userSeq, const std::string& day,
                               std::int64_t attendance);
  // Gives a running game's stakes back and marks it refunded; false when it is not running.
  // Inside the caller's transaction.
  bool refundStakes(std::int64_t gameId);

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> cache_;
  std::map<int, int> levels_;  // level -> max_exp, read once at open
  std::int64_t pageSize_ = 4096;

  std::thread checkpointer_;
  std::mutex checkpointMutex_;
  std::condition_variable checkpointWake_;
  std::condition_variable checkpointDone_;  // a restarting checkpoint has been tried
  std::uint64_t restarts_ = 0;              // under checkpointMutex_
  bool checkpointStop_ = false;
};

}  // namespace server
