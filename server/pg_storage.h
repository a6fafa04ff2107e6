// Storage on PostgreSQL (libpq), for several server processes sharing one database. The
// schema is the SQLite store's, version for version (a schema_version table stands in for
// PRAGMA user_version), plus `games.instance`: the process that owns a game, so that a
// start-up refund only touches that process's own unfinished games.
//
// A transaction that reads an account and then writes it first locks the account's row
// (SELECT ... FOR UPDATE, in user_seq order), so two processes working on one account take
// turns; balances change only by guarded single statements (coin >= fee). The computer
// players' accounts are hot rows shared by every process, where SERIALIZABLE's retries can
// starve a transaction; locks make it wait instead. A deadlock or serialization failure
// still retries the whole transaction. Values only travel as bound parameters of prepared
// statements.
// Not thread-safe, like the SQLite store: one connection, used by one thread at a time (a lane
// of the store worker).
#pragma once

#include <map>
#include <string>

#include "server/storage.h"

struct pg_conn;

namespace server {

// A failed statement, with its SQLSTATE ("23505" unique violation, "40001" serialization
// failure, ...; empty when the connection itself failed).
class PgError : public StorageError {
 public:
  PgError(const std::string& what, std::string sqlstate)
      : StorageError(what), sqlstate_(std::move(sqlstate)) {}
  const std::string& sqlstate() const { return sqlstate_; }

 private:
  std::string sqlstate_;
};

// True for "postgres://..." and "postgresql://..." (what --db takes for this store).
bool isPostgresUrl(const std::string& url);
// The URL with its password (in the user part or a password= parameter) replaced by "***",
// fit for logs and error messages.
std::string maskedUrl(const std::string& url);

class PgStorage final : public Storage {
 public:
  // Connects and migrates. `instance` names this process for the games it starts; a process
  // that comes back under the same name refunds what it left unfinished. Throws StorageError.
  PgStorage(const std::string& url, std::string instance);
  ~PgStorage() override;
  PgStorage(const PgStorage&) = delete;
  PgStorage& operator=(const PgStorage&) = delete;

  int schemaVersion();
  const std::string& instance() const { return instance_; }
  int backendPid() const;  // the server process serving this connection, for diagnostics

  LoginOutcome loginByDevice(const std::string& deviceHash, const std::string& day,
                             std::int64_t startCoin, std::int64_t attendance,
                             bool create = true) override;
  std::int64_t attend(std::int64_t userSeq, const std::string& day, std::int64_t attendance,
                      Account& out) override;
  std::optional<Account> account(std::int64_t userSeq) override;
  DeviceLogin deviceLogin(const std::string& deviceHash, const std::string& day,
                          std::int64_t startCoin, std::int64_t attendance,
                          const std::string& tokenHash, bool create) override;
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
  // One round trip each (a function in the database, see kGameFunctions).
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
  class Arg;
  class Rows;
  class Tx;
  // Runs one statement, prepared on first use and cached by its text.
  Rows run(const char* sql, std::initializer_list<Arg> args);
  void exec(const char* sql);  // no parameters, no result
  Account accountAt(const Rows& r, int row, int col);
  // Runs `body(Tx&)` in a transaction, again from the start after a deadlock or a
  // serialization failure; commits only when the body called tx.commit().
  template <class F>
  auto transaction(F&& body) -> decltype(body(std::declval<Tx&>()));
  // One statement outside a transaction of ours, again after a deadlock or a serialization
  // failure.
  template <class F>
  auto statement(F&& body) -> decltype(body());
  void connect();
  void ensureConnected();
  void migrate();
  void fillNicknameKeys();
  std::optional<Account> loadAccount(std::int64_t userSeq);
  // Locks these accounts' rows until the transaction ends, in one order for every caller.
  void lockAccounts(std::vector<std::int64_t> seqs);
  std::int64_t grantAttendance(std::int64_t userSeq, const std::string& day,
                               std::int64_t attendance);
  // Returns the stakes of one running game and closes it; false when it is not running.
  // Inside the caller's transaction.
  bool refundOne(std::int64_t gameId);

  std::string url_;
  std::string instance_;
  pg_conn* conn_ = nullptr;
  bool inTransaction_ = false;  // a new connection now would run the rest outside it
  std::map<std::string, std::string> prepared_;  // SQL text -> statement name
  std::map<int, int> levels_;                    // level -> max_exp, read once at open
};

}  // namespace server
