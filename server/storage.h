// What the server keeps: accounts, owned items, friends, the shop catalogue, the level
// table, push ids and game records. Behind an interface so that a PostgreSQL store can
// follow the SQLite one. Every method that changes tickets, items or levels is one
// transaction, and no method lets a ticket balance go below zero.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

inline constexpr const char kDummyNamePrefix[] = "컴퓨터";

// A store that cannot be opened, migrated or reached.
class StorageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Account {
  std::int64_t user_seq = 0;
  std::int64_t coin = 0;
  int exp = 0;
  int char_seq = 0;
  int level_seq = 1;
  int max_exp = 0;  // from the level table
  std::string nickname;
  bool is_black = false;
  bool is_dummy = false;
};

struct OwnedItem {
  int item_flag = 0;
  int item_seq = 0;
  int count = 0;
  int min_level = 0;
};

struct CatalogueItem {
  int item_seq = 0;
  int item_flag = 0;
  std::int64_t price = 0;
  int min_level = 1;
};

struct FriendRow {
  std::int64_t user_seq = 0;
  int char_seq = 0;
  int level_seq = 1;
  std::string nickname;
  std::int64_t coin = 0;
};

struct RankRow {
  std::int64_t user_seq = 0;
  std::string nickname;
  int char_seq = 0;
  std::int64_t coin = 0;
};

struct LoginOutcome {
  Account account;
  std::int64_t free_charge = 0;  // attendance granted by this login
  bool created = false;
};

// What a device login (1001) needs, from one call: the login, and the account's stock.
struct DeviceLogin {
  LoginOutcome login;
  std::vector<OwnedItem> items;
};

enum class StoreError {
  None,
  NoAccount,
  NoItem,  // unknown item, or not of the kind asked for
  LevelTooLow,
  NotEnoughTickets,
  BadRequest,
  NicknameTaken,
  AlreadyFriend,
  TooManyFriends,
};

struct PurchaseOutcome {
  StoreError error = StoreError::None;
  Account account;  // after the purchase
  int owned = 0;    // the item's count after the purchase
};

// A game's stake: who paid what when it started.
struct Stake {
  std::int64_t user_seq = 0;
  std::int64_t fee = 0;
};

// What a finished game gives one player.
struct Payout {
  std::int64_t user_seq = 0;
  std::int64_t coin = 0;  // tickets credited (the pot share); 0 for losers
  int exp = 0;            // experience added
};

struct Settled {
  Account account;  // after the payout
  bool leveled_up = false;
};

// What startGame did: the game's record and every seat's account after its stake, or why
// nothing was taken.
struct GameStart {
  // NoAccount, BadRequest (a player is barred), NotEnoughTickets (someone cannot pay).
  StoreError error = StoreError::None;
  std::int64_t game_id = 0;
  std::vector<Account> accounts;              // in the stakes' order
  std::vector<std::vector<OwnedItem>> items;  // each account's stock, in the same order
};

// The operator console's records.
struct AuditEntry {
  std::int64_t id = 0;
  std::int64_t at = 0;  // unix seconds
  std::string who;      // the operator's name and address
  std::string action;   // bar, unbar, close-room, tickets
  std::string target;   // "user 12", "room 3"
  std::string detail;   // what was asked (a ticket change's amount and reason)
  std::string result;   // "ok", or why it failed
};

// One game of an account, newest first.
struct GameSummary {
  std::int64_t game_id = 0;
  int channel_idx = 0;
  int room_idx = 0;
  std::string state;  // running, finished, refunded
  std::int64_t winner_seq = 0;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
  std::int64_t fee = 0;
  std::int64_t payout = 0;  // winnings or the fee given back
};

// Players' tickets in one hour: paid in as fees (by the games' start), paid back out as
// winnings and refunds (by their end). Computer players are not counted.
struct TicketHour {
  std::int64_t hour = 0;  // unix seconds at the hour's start
  std::int64_t paid_in = 0;
  std::int64_t paid_out = 0;
};

struct TicketChange {
  StoreError error = StoreError::None;  // NoAccount (none, or a dummy), NotEnoughTickets
  Account account;                      // after the change
};

class Storage {
 public:
  virtual ~Storage() = default;

  // Accounts. `deviceHash` is already salted and hashed; the raw identifier never gets here.
  // Creates the account on first sight; grants `attendance` once per `day` (any text naming
  // the calendar day, e.g. "2026-12-22"), never to a barred account. With `create` false a
  // device not seen before changes nothing and comes back with account.user_seq 0.
  virtual LoginOutcome loginByDevice(const std::string& deviceHash, const std::string& day,
                                     std::int64_t startCoin, std::int64_t attendance,
                                     bool create = true) = 0;
  virtual std::optional<Account> account(std::int64_t userSeq) = 0;
  // loginByDevice, then (unless the account is barred, or none was found or made)
  // `tokenHash` as its resume token, then its stock. One round trip on PostgreSQL.
  virtual DeviceLogin deviceLogin(const std::string& deviceHash, const std::string& day,
                                  std::int64_t startCoin, std::int64_t attendance,
                                  const std::string& tokenHash, bool create = true) {
    DeviceLogin out;
    out.login = loginByDevice(deviceHash, day, startCoin, attendance, create);
    if (out.login.account.user_seq == 0) return out;
    if (!out.login.account.is_black) setTokenHash(out.login.account.user_seq, tokenHash);
    out.items = ownedItems(out.login.account.user_seq);
    return out;
  }
  // The same daily grant for a login by resume token: returns the tickets granted (0 when
  // `day` was already rewarded or the account is barred); `out` is the account after it.
  virtual std::int64_t attend(std::int64_t userSeq, const std::string& day, std::int64_t attendance,
                              Account& out) = 0;
  virtual bool setBarred(std::int64_t userSeq, bool barred) = 0;
  // Resume tokens are stored as hashes; `tokenHash` empty clears it.
  virtual void setTokenHash(std::int64_t userSeq, const std::string& tokenHash) = 0;
  virtual std::string tokenHash(std::int64_t userSeq) = 0;
  // An empty nickname keeps the current one. NicknameTaken when another account has it.
  virtual StoreError setProfile(std::int64_t userSeq, const std::string& nickname, int charSeq) = 0;
  virtual void setPushId(std::int64_t userSeq, const std::string& os,
                         const std::string& pushId) = 0;
  virtual std::optional<std::pair<std::string, std::string>> pushId(std::int64_t userSeq) = 0;

  // Items.
  virtual std::vector<OwnedItem> ownedItems(std::int64_t userSeq) = 0;  // count > 0, by item_seq
  virtual int ownedCount(std::int64_t userSeq, int itemSeq) = 0;
  virtual std::vector<CatalogueItem> catalogue() = 0;  // by item_seq
  virtual std::optional<CatalogueItem> catalogueItem(int itemSeq) = 0;
  virtual bool setCatalogueItem(int itemSeq, std::int64_t price, int minLevel) = 0;
  virtual PurchaseOutcome buyItem(std::int64_t userSeq, int itemFlag, int itemSeq, int count) = 0;
  // Level items: set the level to `level` with experience 0, for the item's price.
  virtual PurchaseOutcome buyLevel(std::int64_t userSeq, int itemSeq, int level) = 0;
  // Takes one unit; false (and nothing changes) when none is owned.
  virtual bool consumeItem(std::int64_t userSeq, int itemSeq) = 0;

  // Levels: the experience level `level` needs; 0 past the table's end.
  virtual int maxExp(int level) = 0;
  virtual int maxLevel() = 0;

  // Ranking by tickets: registered, not barred, not computer players; ties by account age.
  virtual std::vector<RankRow> topByCoin(int count) = 0;
  virtual std::int64_t rankOf(std::int64_t userSeq) = 0;  // 1-based; 0 when not ranked

  // Friends (one-way: my list). A computer player is NoAccount.
  virtual std::vector<FriendRow> friends(std::int64_t userSeq) = 0;
  virtual StoreError addFriend(std::int64_t userSeq, std::int64_t friendSeq, int limit) = 0;
  virtual bool removeFriend(std::int64_t userSeq, std::int64_t friendSeq) = 0;

  // Computer players: at least `count` dummy accounts, creating them as needed. Their
  // names are kDummyNamePrefix and a number; players may not take such a name.
  virtual std::vector<Account> dummies(int count) = 0;

  // Answers when the store is reachable; throws StorageError otherwise. Cheap.
  virtual void ping() = 0;

  // Games. startGame takes every stake in one transaction, or none when someone cannot pay,
  // is barred or is gone; the computer players' purses are topped up first so that they can
  // always pay. beginGame is the same, giving only the game's id. finishGame credits the payouts,
  // adds experience with level-ups, records the log and closes the game in one transaction; a game
  // already closed changes nothing and returns an empty list. refundGame returns the stakes of one
  // running game and closes it (false when it is not running); refundUnfinished does so for every
  // game that never finished (a crash) and returns how many it refunded.
  virtual GameStart startGame(int channelIdx, int roomIdx, bool isTeam,
                              const std::vector<Stake>& stakes) = 0;
  std::optional<std::int64_t> beginGame(int channelIdx, int roomIdx, bool isTeam,
                                        const std::vector<Stake>& stakes) {
    GameStart g = startGame(channelIdx, roomIdx, isTeam, stakes);
    if (g.error != StoreError::None) return std::nullopt;
    return g.game_id;
  }
  virtual std::vector<Settled> finishGame(std::int64_t gameId, std::int64_t winnerSeq,
                                          const std::vector<Payout>& payouts,
                                          const std::string& log) = 0;
  virtual bool refundGame(std::int64_t gameId) = 0;
  virtual int refundUnfinished() = 0;
  virtual std::optional<std::string> gameLog(std::int64_t gameId) = 0;

  // The operator console. adjustTickets adds `delta` (negative takes) to a player's tickets
  // and never below zero.
  virtual std::optional<Account> accountByNickname(const std::string& nickname) = 0;
  virtual TicketChange adjustTickets(std::int64_t userSeq, std::int64_t delta) = 0;
  virtual std::vector<GameSummary> recentGames(std::int64_t userSeq, int count) = 0;
  virtual std::vector<TicketHour> ticketFlow(std::int64_t since) = 0;  // by hour, oldest first
  virtual void appendAudit(const AuditEntry& entry) = 0;
  virtual std::vector<AuditEntry> recentAudit(int count) = 0;  // newest first
};

}  // namespace server
