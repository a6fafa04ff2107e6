/*
 * Keeps accounts, items, friends, games and the audit log in one SQLite file. Opening it brings
 * the schema up to date, loads the level table into memory and starts a thread with a second
 * connection that copies the write-ahead log back into the database. Methods get their statements
 * from a cache through prepare(). Those that check first and write afterwards do both inside a Tx,
 * which takes the write lock at its start and undoes everything unless commit() is reached. Most
 * single-statement changes go without a Tx and read sqlite3_changes to learn whether their WHERE
 * clause matched.
 */
#include "server/sqlite_storage.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>

#include "server/nickname.h"
#include "server/store_rules.h"

namespace server {

// A cached prepared statement, reset and unbound when the wrapper goes away so the next
// user finds it clean.
class SqliteStorage::Stmt {
 public:
  // Does not own the statement: cache_ keeps it and closeDb finalizes it. Two live wrappers for
  // the same SQL would share one sqlite3_stmt, each rebinding and resetting the other's, so keep a
  // wrapper's life short; the inner braces in many methods serve that.
  Stmt(sqlite3* db, sqlite3_stmt* s) : db_(db), s_(s) {}
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() {
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
  }

  // Parameters are numbered from 1, while the columns read below are numbered from 0. Returning
  // *this lets the binds chain into run().
  Stmt& bind(int i, std::int64_t v) {
    check(sqlite3_bind_int64(s_, i, v));
    return *this;
  }
  Stmt& bind(int i, int v) { return bind(i, static_cast<std::int64_t>(v)); }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so v may be a temporary such as the
    // result of nicknameKey().
    check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
    return *this;
  }
  Stmt& bindNull(int i) {
    check(sqlite3_bind_null(s_, i));
    return *this;
  }

  // True while a row is available.
  bool step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    lastError_ = rc;
    // The low byte is the primary code: the extended code 2067 for a unique index & 0xff is 19,
    // SQLITE_CONSTRAINT. A refusal is an expected answer and returns false like the end of the
    // rows; run() tells the two apart by lastError_. Other errors throw.
    if ((rc & 0xff) == SQLITE_CONSTRAINT) return false;
    throw StorageError(std::string("sqlite: ") + sqlite3_errmsg(db_));
  }
  // Runs a statement that returns no rows; false when a constraint refused it.
  bool run() {
    step();
    return (lastError_ & 0xff) != SQLITE_CONSTRAINT;
  }

  std::int64_t i64(int col) { return sqlite3_column_int64(s_, col); }
  int i32(int col) { return sqlite3_column_int(s_, col); }
  std::string text(int col) {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    // SQLite gives a null pointer for a NULL column, which becomes an empty string here; use
    // isNull() where the difference matters.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  bool isNull(int col) { return sqlite3_column_type(s_, col) == SQLITE_NULL; }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StorageError(std::string("sqlite bind: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* s_;
  int lastError_ = SQLITE_OK;
};

// BEGIN IMMEDIATE ... COMMIT; rolls back unless commit() was reached, so an exception or
// an early return leaves the database as it was.
class SqliteStorage::Tx {
 public:
  // IMMEDIATE takes the write lock before the first read, so what a method checks cannot be
  // changed by another connection before it writes. SQLite does not nest BEGIN: helpers such as
  // grantAttendance and refundStakes therefore open no Tx of their own and rely on their caller's.
  explicit Tx(SqliteStorage& s) : s_(s) { s_.exec("BEGIN IMMEDIATE"); }
  ~Tx() {
    // Calls sqlite3_exec directly, since the exec() wrapper throws and a destructor running during
    // another exception must not.
    if (!done_) sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    s_.exec("COMMIT");
    // Set only after COMMIT has succeeded; if it throws, the destructor still rolls back.
    done_ = true;
  }

 private:
  SqliteStorage& s_;
  bool done_ = false;
};

namespace {

// Each entry brings the schema from version i to i + 1. Append; never edit a shipped one.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  user_seq        INTEGER PRIMARY KEY AUTOINCREMENT,
  device_hash     TEXT UNIQUE,
  nickname        TEXT NOT NULL DEFAULT '',
  char_seq        INTEGER NOT NULL DEFAULT 0,
  coin            INTEGER NOT NULL DEFAULT 0 CHECK (coin >= 0),
  level_seq       INTEGER NOT NULL DEFAULT 1 CHECK (level_seq >= 1),
  exp             INTEGER NOT NULL DEFAULT 0 CHECK (exp >= 0),
  is_black        INTEGER NOT NULL DEFAULT 0,
  is_dummy        INTEGER NOT NULL DEFAULT 0,
  last_attendance TEXT NOT NULL DEFAULT '',
  token_hash      TEXT NOT NULL DEFAULT '',
  created_at      INTEGER NOT NULL
);
CREATE UNIQUE INDEX accounts_nickname ON accounts(nickname) WHERE nickname <> '';
CREATE INDEX accounts_rank ON accounts(coin DESC, user_seq);
CREATE TABLE items (
  item_seq  INTEGER PRIMARY KEY,
  item_flag INTEGER NOT NULL,
  price     INTEGER NOT NULL CHECK (price >= 0),
  min_level INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE owned_items (
  user_seq INTEGER NOT NULL REFERENCES accounts(user_seq),
  item_seq INTEGER NOT NULL REFERENCES items(item_seq),
  count    INTEGER NOT NULL CHECK (count >= 0),
  PRIMARY KEY (user_seq, item_seq)
);
CREATE TABLE friends (
  user_seq   INTEGER NOT NULL REFERENCES accounts(user_seq),
  friend_seq INTEGER NOT NULL REFERENCES accounts(user_seq),
  added_at   INTEGER NOT NULL,
  PRIMARY KEY (user_seq, friend_seq)
);
CREATE TABLE levels (
  level_seq INTEGER PRIMARY KEY,
  max_exp   INTEGER NOT NULL CHECK (max_exp > 0)
);
CREATE TABLE push_ids (
  user_seq   INTEGER PRIMARY KEY REFERENCES accounts(user_seq),
  os         TEXT NOT NULL,
  push_id    TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE games (
  game_id     INTEGER PRIMARY KEY AUTOINCREMENT,
  channel_idx INTEGER NOT NULL,
  room_idx    INTEGER NOT NULL,
  is_team     INTEGER NOT NULL,
  state       TEXT NOT NULL DEFAULT 'running' CHECK (state IN ('running', 'finished', 'refunded')),
  winner_seq  INTEGER,
  started_at  INTEGER NOT NULL,
  ended_at    INTEGER,
  log         TEXT
);
CREATE INDEX games_running ON games(state) WHERE state = 'running';
CREATE TABLE game_stakes (
  game_id  INTEGER NOT NULL REFERENCES games(game_id),
  user_seq INTEGER NOT NULL REFERENCES accounts(user_seq),
  fee      INTEGER NOT NULL CHECK (fee >= 0),
  PRIMARY KEY (game_id, user_seq)
);
)sql",
    // Nicknames are unique by what they look like (nicknameKey); filled by fillNicknameKeys.
    R"sql(
ALTER TABLE accounts ADD COLUMN nickname_key TEXT NOT NULL DEFAULT '';
CREATE UNIQUE INDEX accounts_nickname_key ON accounts(nickname_key) WHERE nickname_key <> '';
)sql",
    // The operator console: payouts per stake (the tickets paid out per hour), the audit
    // log of its actions, and the indexes its look-ups read.
    R"sql(
ALTER TABLE game_stakes ADD COLUMN payout INTEGER NOT NULL DEFAULT 0;
CREATE INDEX game_stakes_user ON game_stakes(user_seq, game_id);
CREATE INDEX games_started ON games(started_at);
CREATE INDEX games_ended ON games(ended_at);
CREATE TABLE admin_audit (
  id     INTEGER PRIMARY KEY AUTOINCREMENT,
  at     INTEGER NOT NULL,
  who    TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  detail TEXT NOT NULL,
  result TEXT NOT NULL
);
)sql",
};
// The version reached by the second entry, at index 1, which adds the nickname_key column;
// migrate() fills the keys in that same step.
constexpr int kNicknameKeyVersion = 2;

// The log is checkpointed back to its start once it holds this much, and truncated after
// kWalIdle without commits; it stays well under kWalBound (sqlite_storage.h).
// A writer faster than the checkpoints (they wait for the disk, it does not) makes one
// itself at kWalForceBytes, on the thread that commits: the bound holds under any load.
constexpr std::int64_t kWalRestartBytes = 16 * 1024 * 1024;
// With 4096-byte pages the wake-up at 16 MiB comes at 4096 frames and this limit at 10240.
constexpr std::int64_t kWalForceBytes = 40 * 1024 * 1024;
// How long the frame count must stay the same, with every frame copied, before the log is
// truncated.
constexpr auto kWalIdle = std::chrono::seconds(1);

// Whole seconds since the Unix epoch, the unit of every time column here; ticketFlow relies on it
// when it divides by 3600.
std::int64_t nowSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

SqliteStorage::SqliteStorage(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // SQLite usually returns a handle even when opening fails. It carries the message and still
    // has to be closed, which is harmless on null.
    std::string msg = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    db_ = nullptr;
    throw StorageError("cannot open database " + path + ": " + msg);
  }
  try {
    // Comes first, so that the statements below wait up to five seconds for a lock held by another
    // connection to the same file instead of failing at once.
    sqlite3_busy_timeout(db_, 5000);
    exec("PRAGMA journal_mode = WAL");
    // In WAL mode this syncs at checkpoints and not at each commit: a power cut may lose the
    // latest commits but does not corrupt the file.
    exec("PRAGMA synchronous = NORMAL");
    exec("PRAGMA foreign_keys = ON");
    migrate();
    // Read after migrate(), which creates the table. From here on maxExp, maxLevel and finishGame
    // use levels_ and run no query for it.
    auto s = prepare("SELECT level_seq, max_exp FROM levels");
    while (s.step()) levels_[s.i32(0)] = s.i32(1);
    exec("PRAGMA wal_autocheckpoint = 0");
    // The writer cuts a log it starts afresh back to this size.
    exec(("PRAGMA journal_size_limit = " + std::to_string(kWalRestartBytes)).c_str());
    // afterCommit is given pages and compares bytes, so the size has to be known before the hook
    // is set.
    if (auto q = prepare("PRAGMA page_size"); q.step()) pageSize_ = q.i64(0);
    sqlite3_wal_hook(db_, &SqliteStorage::afterCommit, this);
    // Last, because the thread uses members of this object; anything that throws from here on is
    // caught below, where the thread is stopped first.
    startCheckpointer(path);
  } catch (...) {
    stopCheckpointer();
    closeDb();  // no destructor runs for a constructor that throws
    throw;
  }
}

SqliteStorage::~SqliteStorage() {
  // The thread uses the mutex, the condition variables and the counters of this object, so it has
  // to end before they are destroyed.
  stopCheckpointer();
  closeDb();
}

void SqliteStorage::startCheckpointer(const std::string& path) {
  sqlite3* cp = nullptr;
  // Opened without SQLITE_OPEN_CREATE, as the main connection has made the file by now. It is
  // opened and tried on the calling thread so that a failure reaches the constructor as an
  // exception.
  if (sqlite3_open_v2(path.c_str(), &cp, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::string msg = cp ? sqlite3_errmsg(cp) : "out of memory";
    sqlite3_close(cp);
    throw StorageError("cannot open database " + path + " for checkpoints: " + msg);
  }
  // A connection sees the WAL only once it has read the file; until then it would
  // checkpoint nothing.
  sqlite3_busy_timeout(cp, 5000);
  if (sqlite3_exec(cp, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
      SQLITE_OK) {
    std::string msg = sqlite3_errmsg(cp);
    sqlite3_close(cp);
    throw StorageError("cannot read database " + path + " for checkpoints: " + msg);
  }
  // From here the thread owns cp and closes it when its loop ends.
  checkpointer_ = std::thread([this, cp] {
    // Used only if the page size cannot be read.
    std::int64_t page = 4096;
    if (sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(cp, "PRAGMA page_size", -1, &q, nullptr) == SQLITE_OK) {
      if (sqlite3_step(q) == SQLITE_ROW) page = sqlite3_column_int64(q, 0);
      sqlite3_finalize(q);
    }
    std::unique_lock lock(checkpointMutex_);
    // True while frames are left to copy; the next pass then comes after 5 ms instead of 200 ms.
    bool behind = false;
    int lastFrames = 0;
    auto quietSince = std::chrono::steady_clock::now();
    while (!checkpointStop_) {
      // Needs no predicate: a wake-up that is early or spurious costs one more passive checkpoint,
      // and one that is missed is made up for by the timeout.
      checkpointWake_.wait_for(lock, std::chrono::milliseconds(behind ? 5 : 200));
      // The mutex is free while the disk works, so neither afterCommit nor stopCheckpointer has to
      // wait for a checkpoint to get it.
      lock.unlock();
      // PASSIVE copies what it can without blocking the writer or any reader.
      int logFrames = 0, copied = 0;
      bool restarted = false;
      sqlite3_wal_checkpoint_v2(cp, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied);
      const auto now = std::chrono::steady_clock::now();
      // A changed frame count means there were commits or a fresh log, so the quiet second starts
      // again.
      if (logFrames != lastFrames) quietSince = now;
      lastFrames = logFrames;
      // Truncating needs all three: a log that is not empty, every frame copied, and no change for
      // kWalIdle. A reader that holds frames back keeps copied below logFrames and so puts it off.
      if (logFrames > 0 && copied == logFrames && now - quietSince >= kWalIdle) {
        // Idle: the log goes back to nothing.
        sqlite3_wal_checkpoint_v2(cp, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
        lastFrames = logFrames;
      } else if (static_cast<std::int64_t>(logFrames) * page >= kWalRestartBytes) {
        // The writer starts the log afresh only after a checkpoint has reached its end, which
        // a passive one never does while commits keep coming: this one holds the next commit
        // back for the moment it takes to copy the last few frames.
        sqlite3_wal_checkpoint_v2(cp, nullptr, SQLITE_CHECKPOINT_RESTART, &logFrames, &copied);
        restarted = true;
      }
      behind = copied < logFrames;
      lock.lock();
      // Counted under the mutex before the notice goes out, so a writer in afterCommit that
      // compares restarts_ with the number it saw earlier cannot miss the change.
      if (restarted) {
        ++restarts_;
        checkpointDone_.notify_all();
      }
    }
    sqlite3_close(cp);
  });
}

// SQLite calls this on the committing thread once the commit is done and its write lock released,
// which is why a checkpoint may run here. pages is the length of the log. The result is SQLITE_OK
// in each case, because an error would surface from a COMMIT that has already taken effect.
int SqliteStorage::afterCommit(void* self, sqlite3* db, const char*, int pages) {
  auto& s = *static_cast<SqliteStorage*>(self);
  const std::int64_t bytes = static_cast<std::int64_t>(pages) * s.pageSize_;
  if (bytes < kWalRestartBytes) return SQLITE_OK;
  // Only a hint, sent without the mutex; the checkpointer looks at the log by itself after its
  // timeout anyway.
  s.checkpointWake_.notify_one();
  if (bytes < kWalForceBytes) return SQLITE_OK;
  // Far behind: stop writing until a checkpoint has reached the log's end. The
  // checkpointer's own waits for a moment with no commit, which this one gives it.
  std::unique_lock lock(s.checkpointMutex_);
  // Read before the attempt below, so that a restart the checkpointer finishes in between already
  // counts as a change and ends the wait at once.
  const std::uint64_t seen = s.restarts_;
  lock.unlock();
  // One connection at a time may checkpoint; SQLITE_BUSY can mean that the checkpointer is at it.
  // The commit then waits for that one, at most a second, so a stuck reader slows the writer down
  // but does not stop it.
  if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr) ==
      SQLITE_BUSY) {
    lock.lock();
    s.checkpointDone_.wait_for(lock, std::chrono::seconds(1),
                               [&] { return s.restarts_ != seen || s.checkpointStop_; });
  }
  return SQLITE_OK;
}

void SqliteStorage::stopCheckpointer() {
  // Not joinable when the constructor failed before the thread began, or when it was joined
  // already; a second call therefore does nothing.
  if (!checkpointer_.joinable()) return;
  {
    // Set under the mutex: otherwise the thread could test the flag, miss the notice and sleep
    // through its whole timeout.
    std::lock_guard lock(checkpointMutex_);
    checkpointStop_ = true;
  }
  checkpointWake_.notify_all();
  checkpointer_.join();
}

void SqliteStorage::closeDb() {
  // Statements go first, because sqlite3_close refuses to close a connection that still has
  // unfinalized ones.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  sqlite3_close(db_);
  db_ = nullptr;
}

// Compiles each SQL once and keeps it in cache_ for the life of the connection, so sql should be a
// fixed text with ? for its values; building values into it would add an entry per value.
SqliteStorage::Stmt SqliteStorage::prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      throw StorageError(std::string("sqlite prepare: ") + sqlite3_errmsg(db_) + " in " + sql);
    it = cache_.emplace(sql, s).first;
  }
  // Stmt can be neither copied nor moved; it is built directly in the caller's variable, as C++17
  // guarantees.
  return Stmt(db_, it->second);
}

// For SQL without parameters or wanted rows. Unlike prepare(), which compiles one statement, it
// runs every statement in the text, as the migrations need.
void SqliteStorage::exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    // Copied before the buffer is freed, which belongs to SQLite and needs sqlite3_free.
    std::string msg = err ? err : "unknown error";
    sqlite3_free(err);
    throw StorageError("sqlite: " + msg);
  }
}

int SqliteStorage::schemaVersion() {
  // SQLite keeps this number in the file header, and it is 0 in a new database.
  auto s = prepare("PRAGMA user_version");
  return s.step() ? s.i32(0) : 0;
}

void SqliteStorage::migrate() {
  const int target = static_cast<int>(std::size(kMigrations));
  bool fresh = false;
  // The version is read under the write lock: connections opening one new file at once (the
  // store worker's lanes) migrate it once.
  for (;;) {
    Tx tx(*this);
    // The version is also the index of the next entry to run. A new file goes from 0 through 1 and
    // 2 to 3, one transaction each, and the fourth pass finds version equal to target and stops.
    const int version = schemaVersion();
    if (version > target)
      throw StorageError("database schema version " + std::to_string(version) +
                         " is newer than this server (" + std::to_string(target) + ")");
    if (version == target) break;
    if (version == 0) fresh = true;
    exec(kMigrations[version]);
    // In the same transaction as the new column, so no other connection sees version 2 with its
    // keys unfilled.
    if (version + 1 == kNicknameKeyVersion) fillNicknameKeys();
    exec(("PRAGMA user_version = " + std::to_string(version + 1)).c_str());
    tx.commit();
  }
  if (fresh) {
    Tx tx(*this);
    for (const auto& it : kCatalogue) {
      prepare("INSERT INTO items(item_seq, item_flag, price, min_level) VALUES (?, ?, ?, ?)")
          .bind(1, it.seq)
          .bind(2, it.flag)
          .bind(3, it.price)
          .bind(4, it.minLevel)
          .run();
    }
    for (int level = 1; level <= kLevels; ++level)
      prepare("INSERT INTO levels(level_seq, max_exp) VALUES (?, ?)")
          .bind(1, level)
          .bind(2, levelNeed(level))
          .run();
    tx.commit();
  }
}

void SqliteStorage::fillNicknameKeys() {
  // The names are collected first, so that no query is still reading accounts while its rows are
  // updated.
  std::vector<std::pair<std::int64_t, std::string>> named;
  {
    auto s =
        prepare("SELECT user_seq, nickname FROM accounts WHERE nickname <> '' ORDER BY user_seq");
    while (s.step()) named.emplace_back(s.i64(0), s.text(1));
  }
  // Names taken before keys existed all stay. Of two that look the same the older account
  // holds the key; the younger keeps its name (and may save it again) but nobody else can
  // take it, nor one like it.
  for (const auto& [seq, name] : named) {
    const std::string key = nicknameKey(name);
    if (key.empty()) continue;
    // The unique index does the choosing. If accounts 3 and 8 have names with the same key, 3
    // comes first and gets it; the update of 8 is refused, run() returns false unheeded, and 8
    // keeps its empty key, which the partial index leaves out.
    prepare("UPDATE accounts SET nickname_key = ? WHERE user_seq = ?")
        .bind(1, key)
        .bind(2, seq)
        .run();
  }
}

// Opens no transaction, so it serves both alone and inside a Tx, where it sees that transaction's
// own writes; the methods below call it again after an update to return the new balance.
std::optional<Account> SqliteStorage::loadAccount(std::int64_t userSeq) {
  auto s = prepare(
      "SELECT user_seq, coin, exp, char_seq, level_seq, nickname, is_black, is_dummy "
      "FROM accounts WHERE user_seq = ?");
  s.bind(1, userSeq);
  if (!s.step()) return std::nullopt;
  Account a;
  a.user_seq = s.i64(0);
  a.coin = s.i64(1);
  a.exp = s.i32(2);
  a.char_seq = s.i32(3);
  a.level_seq = s.i32(4);
  a.nickname = s.text(5);
  a.is_black = s.i32(6) != 0;
  a.is_dummy = s.i32(7) != 0;
  // Not a column of accounts: looked up in levels_, and 0 for a level the table lacks.
  a.max_exp = maxExp(a.level_seq);
  return a;
}

std::optional<Account> SqliteStorage::account(std::int64_t userSeq) { return loadAccount(userSeq); }

LoginOutcome SqliteStorage::loginByDevice(const std::string& deviceHash, const std::string& day,
                                          std::int64_t startCoin, std::int64_t attendance,
                                          bool create) {
  // Finding and creating share one write lock, so two logins of a new device at once make one
  // account. 0 can mean "not found" because AUTOINCREMENT numbers start at 1.
  Tx tx(*this);
  LoginOutcome out;
  std::int64_t seq = 0;
  {
    auto s = prepare("SELECT user_seq FROM accounts WHERE device_hash = ?");
    s.bind(1, deviceHash);
    if (s.step()) seq = s.i64(0);
  }
  // An unknown device that may not be registered gets the default outcome, and nothing is written.
  if (seq == 0 && !create) return out;
  if (seq == 0) {
    prepare("INSERT INTO accounts(device_hash, coin, created_at) VALUES (?, ?, ?)")
        .bind(1, deviceHash)
        .bind(2, startCoin)
        .bind(3, nowSeconds())
        .run();
    seq = sqlite3_last_insert_rowid(db_);
    out.created = true;
  }
  // A new account has an empty last_attendance and so gets the day's grant too: with startCoin 100
  // and attendance 50 it ends at 150, with free_charge 50.
  out.free_charge = grantAttendance(seq, day, attendance);
  out.account = *loadAccount(seq);
  tx.commit();
  return out;
}

// The WHERE clause is the whole rule: once for each new day, and not for barred accounts or
// computer players. It only tests that the day differs from the stored one, not that it is later.
// Runs in the caller's Tx and returns what was granted, 0 when no row matched.
std::int64_t SqliteStorage::grantAttendance(std::int64_t userSeq, const std::string& day,
                                            std::int64_t attendance) {
  prepare(
      "UPDATE accounts SET coin = coin + ?, last_attendance = ? "
      "WHERE user_seq = ? AND last_attendance <> ? AND is_black = 0 AND is_dummy = 0")
      .bind(1, attendance)
      .bind(2, day)
      .bind(3, userSeq)
      .bind(4, day)
      .run();
  return sqlite3_changes(db_) > 0 ? attendance : 0;
}

std::int64_t SqliteStorage::attend(std::int64_t userSeq, const std::string& day,
                                   std::int64_t attendance, Account& out) {
  Tx tx(*this);
  const std::int64_t granted = grantAttendance(userSeq, day, attendance);
  auto acc = loadAccount(userSeq);
  // 0 is also the answer when the day's grant was already taken, but only for a missing account
  // does out stay untouched.
  if (!acc) return 0;
  out = *acc;
  tx.commit();
  return granted;
}

bool SqliteStorage::setBarred(std::int64_t userSeq, bool barred) {
  auto s = prepare("UPDATE accounts SET is_black = ? WHERE user_seq = ? AND is_dummy = 0");
  s.bind(1, barred ? 1 : 0).bind(2, userSeq).run();
  // SQLite counts rows matched, not values altered, so barring a barred account again still
  // returns true; false means no such account, or a computer player.
  return sqlite3_changes(db_) > 0;
}

void SqliteStorage::setTokenHash(std::int64_t userSeq, const std::string& tokenHash) {
  prepare("UPDATE accounts SET token_hash = ? WHERE user_seq = ?")
      .bind(1, tokenHash)
      .bind(2, userSeq)
      .run();
}

std::string SqliteStorage::tokenHash(std::int64_t userSeq) {
  auto s = prepare("SELECT token_hash FROM accounts WHERE user_seq = ?");
  s.bind(1, userSeq);
  // Empty both for a missing account and for one that has no token stored.
  return s.step() ? s.text(0) : std::string();
}

StoreError SqliteStorage::setProfile(std::int64_t userSeq, const std::string& nickname,
                                     int charSeq) {
  auto acc = loadAccount(userSeq);
  if (!acc) return StoreError::NoAccount;
  bool ok;
  // Saving one's own name again changes nothing of it, even one whose key an older account
  // holds (see fillNicknameKeys).
  if (nickname.empty() || nickname == acc->nickname) {
    ok = prepare("UPDATE accounts SET char_seq = ? WHERE user_seq = ?")
             .bind(1, charSeq)
             .bind(2, userSeq)
             .run();
  } else {
    // No look-up beforehand: the unique indexes on nickname and nickname_key decide within the
    // UPDATE itself, so two players after one name cannot both get it. run() turns their refusal
    // into false.
    ok = prepare(
             "UPDATE accounts SET nickname = ?, nickname_key = ?, char_seq = ? WHERE user_seq = ?")
             .bind(1, nickname)
             .bind(2, nicknameKey(nickname))
             .bind(3, charSeq)
             .bind(4, userSeq)
             .run();
  }
  return ok ? StoreError::None : StoreError::NicknameTaken;
}

void SqliteStorage::setPushId(std::int64_t userSeq, const std::string& os,
                              const std::string& pushId) {
  prepare(
      "INSERT INTO push_ids(user_seq, os, push_id, updated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(user_seq) DO UPDATE SET os = excluded.os, push_id = excluded.push_id, "
      "updated_at = excluded.updated_at")
      .bind(1, userSeq)
      .bind(2, os)
      .bind(3, pushId)
      .bind(4, nowSeconds())
      .run();
}

std::optional<std::pair<std::string, std::string>> SqliteStorage::pushId(std::int64_t userSeq) {
  auto s = prepare("SELECT os, push_id FROM push_ids WHERE user_seq = ?");
  s.bind(1, userSeq);
  if (!s.step()) return std::nullopt;
  return std::make_pair(s.text(0), s.text(1));
}

std::vector<OwnedItem> SqliteStorage::ownedItems(std::int64_t userSeq) {
  // Items used up stay as rows with count 0, since consumeItem does not delete them; the count > 0
  // filter hides them.
  auto s = prepare(
      "SELECT i.item_flag, o.item_seq, o.count, i.min_level FROM owned_items o "
      "JOIN items i ON i.item_seq = o.item_seq WHERE o.user_seq = ? AND o.count > 0 ORDER BY "
      "o.item_seq");
  s.bind(1, userSeq);
  std::vector<OwnedItem> out;
  while (s.step()) out.push_back({s.i32(0), s.i32(1), s.i32(2), s.i32(3)});
  return out;
}

int SqliteStorage::ownedCount(std::int64_t userSeq, int itemSeq) {
  auto s = prepare("SELECT count FROM owned_items WHERE user_seq = ? AND item_seq = ?");
  s.bind(1, userSeq).bind(2, itemSeq);
  return s.step() ? s.i32(0) : 0;
}

std::vector<CatalogueItem> SqliteStorage::catalogue() {
  auto s = prepare("SELECT item_seq, item_flag, price, min_level FROM items ORDER BY item_seq");
  std::vector<CatalogueItem> out;
  while (s.step()) out.push_back({s.i32(0), s.i32(1), s.i64(2), s.i32(3)});
  return out;
}

std::optional<CatalogueItem> SqliteStorage::catalogueItem(int itemSeq) {
  auto s = prepare("SELECT item_seq, item_flag, price, min_level FROM items WHERE item_seq = ?");
  s.bind(1, itemSeq);
  if (!s.step()) return std::nullopt;
  return CatalogueItem{s.i32(0), s.i32(1), s.i64(2), s.i32(3)};
}

bool SqliteStorage::setCatalogueItem(int itemSeq, std::int64_t price, int minLevel) {
  // A price of 0 is allowed. False covers a value out of range as well as an item that does not
  // exist.
  if (price < 0 || minLevel < 1) return false;
  prepare("UPDATE items SET price = ?, min_level = ? WHERE item_seq = ?")
      .bind(1, price)
      .bind(2, minLevel)
      .bind(3, itemSeq)
      .run();
  return sqlite3_changes(db_) > 0;
}

PurchaseOutcome SqliteStorage::buyItem(std::int64_t userSeq, int itemFlag, int itemSeq, int count) {
  PurchaseOutcome out;
  if (count < 1 || count > 99) {
    out.error = StoreError::BadRequest;
    return out;
  }
  Tx tx(*this);
  auto item = catalogueItem(itemSeq);
  // The price and level limit are read inside the transaction. The check has to refuse a missing
  // item, because item is dereferenced as soon as it reports None.
  out.error = checkItemPurchase(loadAccount(userSeq), item, itemFlag, count);
  if (out.error != StoreError::None) return out;
  const std::int64_t total = item->price * count;
  // The guard makes the balance check and the debit one step.
  prepare("UPDATE accounts SET coin = coin - ? WHERE user_seq = ? AND coin >= ?")
      .bind(1, total)
      .bind(2, userSeq)
      .bind(3, total)
      .run();
  // With a balance of 80 and a total of 90 the WHERE clause matches no row. Returning without
  // commit() rolls back.
  if (sqlite3_changes(db_) == 0) {
    out.error = StoreError::NotEnoughTickets;
    return out;
  }
  // A first purchase inserts the row and later ones add to it: 2 owned and 3 bought make 5.
  prepare(
      "INSERT INTO owned_items(user_seq, item_seq, count) VALUES (?, ?, ?) "
      "ON CONFLICT(user_seq, item_seq) DO UPDATE SET count = count + excluded.count")
      .bind(1, userSeq)
      .bind(2, itemSeq)
      .bind(3, count)
      .run();
  out.account = *loadAccount(userSeq);
  out.owned = ownedCount(userSeq, itemSeq);
  tx.commit();
  return out;
}

// The item supplies the price and the caller the level. Progress within the old level is dropped,
// as exp starts again from 0.
PurchaseOutcome SqliteStorage::buyLevel(std::int64_t userSeq, int itemSeq, int level) {
  PurchaseOutcome out;
  Tx tx(*this);
  auto item = catalogueItem(itemSeq);
  out.error = checkLevelPurchase(loadAccount(userSeq), item, level, maxLevel());
  if (out.error != StoreError::None) return out;
  prepare(
      "UPDATE accounts SET coin = coin - ?, level_seq = ?, exp = 0 WHERE user_seq = ? AND coin >= "
      "?")
      .bind(1, item->price)
      .bind(2, level)
      .bind(3, userSeq)
      .bind(4, item->price)
      .run();
  if (sqlite3_changes(db_) == 0) {
    out.error = StoreError::NotEnoughTickets;
    return out;
  }
  out.account = *loadAccount(userSeq);
  tx.commit();
  return out;
}

bool SqliteStorage::consumeItem(std::int64_t userSeq, int itemSeq) {
  // Test and decrement are one statement, so no Tx is needed: with one item left the first call
  // returns true and the next one false, and the count never goes below 0.
  prepare(
      "UPDATE owned_items SET count = count - 1 WHERE user_seq = ? AND item_seq = ? AND count > 0")
      .bind(1, userSeq)
      .bind(2, itemSeq)
      .run();
  return sqlite3_changes(db_) > 0;
}

int SqliteStorage::maxExp(int level) {
  auto it = levels_.find(level);
  return it == levels_.end() ? 0 : it->second;
}

// levels_ is ordered by level, so its last key is the highest; an empty table counts as level 1.
int SqliteStorage::maxLevel() { return levels_.empty() ? 1 : levels_.rbegin()->first; }

std::vector<RankRow> SqliteStorage::topByCoin(int count) {
  // The filter and the order, coin first and then the lower user_seq, must stay the same as in
  // rankOf, or a player's own rank would disagree with this list.
  auto s = prepare(
      "SELECT user_seq, nickname, char_seq, coin FROM accounts "
      "WHERE is_dummy = 0 AND is_black = 0 AND nickname <> '' ORDER BY coin DESC, user_seq LIMIT "
      "?");
  s.bind(1, count);
  std::vector<RankRow> out;
  while (s.step()) out.push_back({s.i64(0), s.text(1), s.i32(2), s.i64(3)});
  return out;
}

std::int64_t SqliteStorage::rankOf(std::int64_t userSeq) {
  auto acc = loadAccount(userSeq);
  // 0 stands for "not ranked": no such account, a computer player, a barred one, or one without a
  // nickname.
  if (!acc || acc->is_dummy || acc->is_black || acc->nickname.empty()) return 0;
  auto s = prepare(
      "SELECT COUNT(*) FROM accounts WHERE is_dummy = 0 AND is_black = 0 AND nickname <> '' "
      "AND (coin > ? OR (coin = ? AND user_seq < ?))");
  s.bind(1, acc->coin).bind(2, acc->coin).bind(3, userSeq);
  // One more than the number of players ahead. With 500 coins for account 2 and 300 each for
  // accounts 4 and 9, account 9 has two ahead of it and ranks third.
  return s.step() ? s.i64(0) + 1 : 0;
}

std::vector<FriendRow> SqliteStorage::friends(std::int64_t userSeq) {
  // added_at counts whole seconds, so rowid settles the order of friends added within the same
  // second.
  auto s = prepare(
      "SELECT a.user_seq, a.char_seq, a.level_seq, a.nickname, a.coin FROM friends f "
      "JOIN accounts a ON a.user_seq = f.friend_seq WHERE f.user_seq = ? ORDER BY f.added_at, "
      "f.rowid");
  s.bind(1, userSeq);
  std::vector<FriendRow> out;
  while (s.step()) out.push_back({s.i64(0), s.i32(1), s.i32(2), s.text(3), s.i64(4)});
  return out;
}

StoreError SqliteStorage::addFriend(std::int64_t userSeq, std::int64_t friendSeq, int limit) {
  if (userSeq == friendSeq) return StoreError::BadRequest;
  // The count and the insert share the write lock, so two requests at once cannot both take the
  // last place.
  Tx tx(*this);
  // Computer players are reported as if they did not exist.
  if (auto f = loadAccount(friendSeq); !f || f->is_dummy) return StoreError::NoAccount;
  {
    // Looked at before the limit, so adding a friend again on a full list answers AlreadyFriend
    // and not TooManyFriends.
    auto s = prepare("SELECT 1 FROM friends WHERE user_seq = ? AND friend_seq = ?");
    s.bind(1, userSeq).bind(2, friendSeq);
    if (s.step()) return StoreError::AlreadyFriend;
  }
  {
    auto s = prepare("SELECT COUNT(*) FROM friends WHERE user_seq = ?");
    s.bind(1, userSeq);
    // With a limit of 50, the fiftieth friend is accepted and the next one refused.
    if (s.step() && s.i64(0) >= limit) return StoreError::TooManyFriends;
  }
  // One row, one direction: the friend's own list is unchanged, and removeFriend likewise deletes
  // only the caller's row.
  prepare("INSERT INTO friends(user_seq, friend_seq, added_at) VALUES (?, ?, ?)")
      .bind(1, userSeq)
      .bind(2, friendSeq)
      .bind(3, nowSeconds())
      .run();
  tx.commit();
  return StoreError::None;
}

bool SqliteStorage::removeFriend(std::int64_t userSeq, std::int64_t friendSeq) {
  prepare("DELETE FROM friends WHERE user_seq = ? AND friend_seq = ?")
      .bind(1, userSeq)
      .bind(2, friendSeq)
      .run();
  return sqlite3_changes(db_) > 0;
}

// Returns up to count computer players, using the existing ones first and creating the rest. They
// have no device_hash; the UNIQUE column allows that, since SQLite does not treat NULLs as equal.
std::vector<Account> SqliteStorage::dummies(int count) {
  Tx tx(*this);
  std::vector<std::int64_t> seqs;
  {
    auto s = prepare("SELECT user_seq FROM accounts WHERE is_dummy = 1 ORDER BY user_seq LIMIT ?");
    s.bind(1, count);
    while (s.step()) seqs.push_back(s.i64(0));
  }
  // Names that a player took first are skipped, so the pool may number from higher up.
  for (int n = static_cast<int>(seqs.size()) + 1; static_cast<int>(seqs.size()) < count; ++n) {
    std::string name = kDummyNamePrefix + std::to_string(n);
    prepare(
        "INSERT OR IGNORE INTO accounts(nickname, nickname_key, char_seq, coin, is_dummy, "
        "created_at) VALUES (?, ?, ?, ?, 1, ?)")
        .bind(1, name)
        .bind(2, nicknameKey(name))
        .bind(3, n % 46)
        .bind(4, kDummyCoin)
        .bind(5, nowSeconds())
        .run();
    // Tested first, because after an ignored insert sqlite3_last_insert_rowid still gives the row
    // of an earlier one.
    if (sqlite3_changes(db_) > 0) seqs.push_back(sqlite3_last_insert_rowid(db_));
  }
  // Keep the pool able to pay any fee.
  prepare("UPDATE accounts SET coin = ? WHERE is_dummy = 1 AND coin < ?")
      .bind(1, kDummyCoin)
      .bind(2, kDummyCoin / 2)
      .run();
  std::vector<Account> out;
  // Loaded after the top-up, so the balances returned are the ones stored.
  for (auto seq : seqs) out.push_back(*loadAccount(seq));
  tx.commit();
  return out;
}

GameStart SqliteStorage::startGame(int channelIdx, int roomIdx, bool isTeam,
                                   const std::vector<Stake>& stakes) {
  GameStart out;
  // Clears what was gathered so far, so a refused start returns no game_id and no accounts.
  // Leaving without commit() then undoes every debit made for the players before.
  auto refuse = [&](StoreError e) {
    out = GameStart{};
    out.error = e;
    return out;
  };
  for (size_t i = 0; i < stakes.size(); ++i) {
    if (stakes[i].fee < 0) return refuse(StoreError::BadRequest);
    // An account listed twice would pass the balance check twice against the same undebited coins,
    // so it is turned away before the transaction opens.
    for (size_t j = i + 1; j < stakes.size(); ++j)
      if (stakes[i].user_seq == stakes[j].user_seq) return refuse(StoreError::BadRequest);
  }
  Tx tx(*this);
  // First pass: everyone is checked before the game is written, so a player who cannot pay is
  // normally found here. The guarded debit in the second pass tests the balance again.
  for (const auto& st : stakes) {
    // Keep the computer players able to pay any fee.
    prepare("UPDATE accounts SET coin = ? WHERE user_seq = ? AND is_dummy = 1 AND coin < ?")
        .bind(1, kDummyCoin)
        .bind(2, st.user_seq)
        .bind(3, kDummyCoin / 2)
        .run();
    auto acc = loadAccount(st.user_seq);
    if (!acc) return refuse(StoreError::NoAccount);
    // Barred players cannot stake; BadRequest is the answer for them as well.
    if (acc->is_black && !acc->is_dummy) return refuse(StoreError::BadRequest);
    if (acc->coin < st.fee) return refuse(StoreError::NotEnoughTickets);
  }
  prepare("INSERT INTO games(channel_idx, room_idx, is_team, started_at) VALUES (?, ?, ?, ?)")
      .bind(1, channelIdx)
      .bind(2, roomIdx)
      .bind(3, isTeam ? 1 : 0)
      .bind(4, nowSeconds())
      .run();
  // Must be read before the loop, as each insert into game_stakes changes the value.
  out.game_id = sqlite3_last_insert_rowid(db_);
  for (const auto& st : stakes) {
    prepare("UPDATE accounts SET coin = coin - ? WHERE user_seq = ? AND coin >= ?")
        .bind(1, st.fee)
        .bind(2, st.user_seq)
        .bind(3, st.fee)
        .run();
    if (sqlite3_changes(db_) == 0) return refuse(StoreError::NotEnoughTickets);
    if (!prepare("INSERT INTO game_stakes(game_id, user_seq, fee) VALUES (?, ?, ?)")
             .bind(1, out.game_id)
             .bind(2, st.user_seq)
             .bind(3, st.fee)
             .run())
      return refuse(StoreError::BadRequest);
    // accounts and items grow together in the order of stakes, so the same index means the same
    // player in all three.
    out.accounts.push_back(*loadAccount(st.user_seq));
    out.items.push_back(ownedItems(st.user_seq));
  }
  tx.commit();
  return out;
}

void SqliteStorage::ping() { exec("SELECT 1"); }

// Closes a running game and pays it out in one transaction, so a crash leaves it either running,
// for refundUnfinished to refund, or fully settled.
std::vector<Settled> SqliteStorage::finishGame(std::int64_t gameId, std::int64_t winnerSeq,
                                               const std::vector<Payout>& payouts,
                                               const std::string& log) {
  Tx tx(*this);
  prepare(
      "UPDATE games SET state = 'finished', winner_seq = ?, ended_at = ?, log = ? "
      "WHERE game_id = ? AND state = 'running'")
      .bind(1, winnerSeq)
      .bind(2, nowSeconds())
      .bind(3, log)
      .bind(4, gameId)
      .run();
  // The state = 'running' condition lets a game be settled only once: a second call, or one after
  // a refund, matches no row, pays nothing and returns an empty list.
  if (sqlite3_changes(db_) == 0) return {};
  std::vector<Settled> out;
  for (const auto& p : payouts) {
    auto acc = loadAccount(p.user_seq);
    // A bad entry is passed over and the others are still paid, so the result can be shorter than
    // payouts; match it by user_seq and not by position.
    if (!acc || p.coin < 0 || p.exp < 0) continue;
    Settled st;
    // Starts from the account as loaded in this pass, so a second payout to the same player builds
    // on the exp and level of the first.
    const Progress up = addExperience(levels_, acc->level_seq, acc->exp, p.exp);
    st.leveled_up = up.leveled_up;
    prepare("UPDATE accounts SET coin = coin + ?, exp = ?, level_seq = ? WHERE user_seq = ?")
        .bind(1, p.coin)
        .bind(2, up.exp)
        .bind(3, up.level)
        .bind(4, p.user_seq)
        .run();
    // Kept beside the fee for recentGames and ticketFlow; it adds up, so two payouts to one player
    // give their sum.
    prepare("UPDATE game_stakes SET payout = payout + ? WHERE game_id = ? AND user_seq = ?")
        .bind(1, p.coin)
        .bind(2, gameId)
        .bind(3, p.user_seq)
        .run();
    st.account = *loadAccount(p.user_seq);
    out.push_back(std::move(st));
  }
  tx.commit();
  return out;
}

// Needs the caller's Tx, since marking the game and returning the fees must happen together. The
// state is changed first: if no running game matched, no fee is paid back, so none is refunded
// twice.
bool SqliteStorage::refundStakes(std::int64_t gameId) {
  prepare(
      "UPDATE games SET state = 'refunded', ended_at = ? WHERE game_id = ? AND state = 'running'")
      .bind(1, nowSeconds())
      .bind(2, gameId)
      .run();
  if (sqlite3_changes(db_) == 0) return false;
  // The IN clause keeps the update to the players of this game; for all other accounts the
  // subquery would yield NULL, which coin does not allow.
  prepare(
      "UPDATE accounts SET coin = coin + (SELECT fee FROM game_stakes s "
      "WHERE s.game_id = ? AND s.user_seq = accounts.user_seq) "
      "WHERE user_seq IN (SELECT user_seq FROM game_stakes WHERE game_id = ?)")
      .bind(1, gameId)
      .bind(2, gameId)
      .run();
  return true;
}

bool SqliteStorage::refundGame(std::int64_t gameId) {
  Tx tx(*this);
  const bool refunded = refundStakes(gameId);
  // Also reached when nothing was refunded; the transaction is then empty and the commit changes
  // nothing.
  tx.commit();
  return refunded;
}

int SqliteStorage::refundUnfinished() {
  Tx tx(*this);
  // The ids are collected before any refund, because refundStakes changes the very state this
  // query selects on.
  std::vector<std::int64_t> games;
  {
    auto s = prepare("SELECT game_id FROM games WHERE state = 'running'");
    while (s.step()) games.push_back(s.i64(0));
  }
  int refunded = 0;
  for (auto g : games) refunded += refundStakes(g) ? 1 : 0;
  tx.commit();
  return refunded;
}

std::optional<std::string> SqliteStorage::gameLog(std::int64_t gameId) {
  // No value covers both an unknown game and one without a log, such as a game still running or
  // refunded.
  auto s = prepare("SELECT log FROM games WHERE game_id = ? AND log IS NOT NULL");
  s.bind(1, gameId);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

}  // namespace server

// ---------------------------------------------------------------------------------------
// The operator console

namespace server {

std::optional<Account> SqliteStorage::accountByNickname(const std::string& nickname) {
  std::int64_t seq = 0;
  {
    // Matches the exact name, not its nicknameKey. The second condition keeps an empty argument
    // from finding some unnamed account, and lets SQLite use the partial index on nickname.
    auto s = prepare("SELECT user_seq FROM accounts WHERE nickname = ? AND nickname <> ''");
    s.bind(1, nickname);
    if (!s.step()) return std::nullopt;
    seq = s.i64(0);
  }
  return loadAccount(seq);
}

// Adds delta, which may be negative, and returns the account afterwards. With 30 coins, -50 is
// refused and the account comes back unchanged; NotEnoughTickets is also the answer when an
// increase would pass the 64-bit limit. Computer players count as missing.
TicketChange SqliteStorage::adjustTickets(std::int64_t userSeq, std::int64_t delta) {
  Tx tx(*this);
  auto acc = loadAccount(userSeq);
  if (!acc || acc->is_dummy) return {StoreError::NoAccount, {}};
  if (delta < 0 ? acc->coin < -delta : acc->coin > std::numeric_limits<std::int64_t>::max() - delta)
    return {StoreError::NotEnoughTickets, *acc};
  prepare("UPDATE accounts SET coin = coin + ? WHERE user_seq = ?")
      .bind(1, delta)
      .bind(2, userSeq)
      .run();
  TicketChange out{StoreError::None, *loadAccount(userSeq)};
  tx.commit();
  return out;
}

std::vector<GameSummary> SqliteStorage::recentGames(std::int64_t userSeq, int count) {
  // Newest first, as game ids only grow. A game still running has no winner or end yet, and both
  // come back as 0.
  auto s = prepare(
      "SELECT g.game_id, g.channel_idx, g.room_idx, g.state, COALESCE(g.winner_seq, 0), "
      "g.started_at, COALESCE(g.ended_at, 0), s.fee, s.payout FROM game_stakes s "
      "JOIN games g ON g.game_id = s.game_id WHERE s.user_seq = ? "
      "ORDER BY s.game_id DESC LIMIT ?");
  s.bind(1, userSeq).bind(2, count);
  std::vector<GameSummary> out;
  while (s.step())
    out.push_back({s.i64(0), s.i32(1), s.i32(2), s.text(3), s.i64(4), s.i64(5), s.i64(6), s.i64(7),
                   s.i64(8)});
  return out;
}

std::vector<TicketHour> SqliteStorage::ticketFlow(std::int64_t since) {
  // Sums tickets per hour, with computer players left out. A fee of 10 staked at 7250 counts as
  // paid in for hour 7200; a payout of 18 at 10900 counts as paid out for hour 10800. A refunded
  // game pays out its fee, a running one nothing yet, and hours without either have no row.
  auto s = prepare(
      "SELECT h, SUM(paid_in), SUM(paid_out) FROM ("
      " SELECT (g.started_at / 3600) * 3600 AS h, s.fee AS paid_in, 0 AS paid_out"
      " FROM games g JOIN game_stakes s ON s.game_id = g.game_id"
      " JOIN accounts a ON a.user_seq = s.user_seq WHERE a.is_dummy = 0 AND g.started_at >= ?"
      " UNION ALL"
      " SELECT (g.ended_at / 3600) * 3600, 0,"
      " CASE WHEN g.state = 'refunded' THEN s.fee ELSE s.payout END"
      " FROM games g JOIN game_stakes s ON s.game_id = g.game_id"
      " JOIN accounts a ON a.user_seq = s.user_seq"
      " WHERE a.is_dummy = 0 AND g.ended_at >= ? AND g.state <> 'running'"
      ") GROUP BY h ORDER BY h");
  // since is bound twice because each half filters on its own time: a game begun before it but
  // ended after it shows only its payout.
  s.bind(1, since).bind(2, since);
  std::vector<TicketHour> out;
  while (s.step()) out.push_back({s.i64(0), s.i64(1), s.i64(2)});
  return out;
}

// The table numbers the entry itself, so an id in e is ignored; a time of 0 is replaced by the
// current one.
void SqliteStorage::appendAudit(const AuditEntry& e) {
  prepare(
      "INSERT INTO admin_audit(at, who, action, target, detail, result) "
      "VALUES (?, ?, ?, ?, ?, ?)")
      .bind(1, e.at ? e.at : nowSeconds())
      .bind(2, e.who)
      .bind(3, e.action)
      .bind(4, e.target)
      .bind(5, e.detail)
      .bind(6, e.result)
      .run();
}

std::vector<AuditEntry> SqliteStorage::recentAudit(int count) {
  // Ordered by id and not by time, so entries of the same second keep the order they were written
  // in, newest first.
  auto s = prepare(
      "SELECT id, at, who, action, target, detail, result FROM admin_audit "
      "ORDER BY id DESC LIMIT ?");
  s.bind(1, count);
  std::vector<AuditEntry> out;
  while (s.step())
    out.push_back({s.i64(0), s.i64(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6)});
  return out;
}

}  // namespace server
