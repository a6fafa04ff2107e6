// Rooms of channels 1-11: the list, creating, joining, leaving, seating humans and computer
// players, and the game of each room as it meets the seats (ready, start, moves, departures,
// the result, the turn clock). The rules of a running game are its TableAuthority's; chat and
// invitations are handlers of their own (chat.h). All of it runs on the server's I/O thread.
#pragma once

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/driver.h"
#include "protocol/messages.h"
#include "server/play/game_log_writer.h"
#include "server/play/table_authority.h"
#include "server/server.h"

namespace server {

class World;

inline constexpr int kChannels = 11;
inline constexpr int kSeats = 4;

// The three entry fees of a channel (1-11); empty for another number.
std::vector<int> channelFees(int channel);
// The lowest level that may create a room in the channel (the client opens the same ones).
int channelMinLevel(int channel);
// The level the client's invitation list asks for ("lv_min") in a channel.
int channelListLevel(int channel);

struct RoomSeat {
  Account account;       // user_seq 0: the seat is empty
  Peer* peer = nullptr;  // null for a dummy and for a held departure
  bool ready = false;
  // He has left (his peer is free) but the game has not been told yet: see HeldLeave.
  bool leaving = false;
  // item_seq -> count he owns, as the store gave it at the game's start (and what he bought
  // since): item uses are checked against it, with no wait for the store.
  std::map<int, int> stock;

  bool occupied() const { return account.user_seq != 0; }
  bool dummy() const { return occupied() && account.is_dummy; }
  // A person still at the table; a seat whose departure is held is neither this nor a dummy.
  bool human() const { return occupied() && !account.is_dummy && !leaving; }
};

// A departure during a game that the game side has not applied yet. Every client applies
// 2016 where it arrives in its own stream of moves; the client that moves next may already
// have sent a move computed without the departure, so the replica, the 2016 and its effects
// wait until that client's moves have come in (Rooms::leave).
struct HeldLeave {
  int slot = -1;
  const char* why = "";
};

// The settled result, kept until 3015 has gone out.
struct PendingResult {
  std::int64_t gameId = 0;
  // The store has not answered yet: the 3015 waits for it (sendWhenSettled).
  bool settling = false;
  bool sendWhenSettled = false;
  bool winnerDummy = false;
  Account winner;
  bool levelUp = false;
  int winSlot = -1;
  std::int64_t pot = 0;
  int exp = 0;
  std::unique_ptr<boost::asio::steady_timer> timer;
};

// What the store gave back for a finished game.
struct Finished {
  std::vector<Settled> settled;
  std::optional<Account> winner;  // read when the winner was not paid (he left)
};

// A game's closing call to the store (its result, or a close with no payout) that the store
// has not taken yet: kept and tried again, further apart each time, until it is.
struct Unsettled {
  std::int64_t gameId = 0;
  std::uint64_t lane = 0;  // the room's, so that it stays in order with the room's calls
  int roomIdx = 0;
  std::uint64_t roomUid = 0;
  std::int64_t winner = 0;
  std::vector<Payout> payouts;
  std::string log;
  bool announced = false;  // a result whose 3015 waits for it (else a close)
  const char* what = "";   // for the log: "settled", "closed"
  int attempts = 0;
  bool inFlight = false;  // an attempt waits for the store's answer
  bool failed = false;    // the store has refused it at least once
  std::chrono::milliseconds backoff{0};
  std::unique_ptr<boost::asio::steady_timer> timer;
};

using TurnClock = std::function<std::chrono::steady_clock::time_point()>;

struct Room {
  int idx = 0;
  std::int64_t made = 0;  // microseconds since the epoch, distinct within the process
  std::uint64_t uid = 0;  // never reused: an answer from the store finds its own room by it
  int channel = 1;
  std::string title;
  int char_seq = 0;
  int max_user_count = 4;
  int coin = 0;
  bool is_item = false;
  bool is_team = false;
  bool is_playing = false;
  bool starting = false;  // the store is taking the fees (Rooms::start)
  int owner_pos = 0;
  int win_pos = 0;
  int dummy_play_pos = 0;
  std::array<RoomSeat, kSeats> seats;
  std::unique_ptr<boost::asio::steady_timer> dummyTimer;
  bool dummyTimerArmed = false;
  std::unique_ptr<TableAuthority> game;
  std::unique_ptr<PendingResult> result;
  std::vector<HeldLeave> heldLeaves;  // in arrival order
  // The turn clock: who is to send the next move, and since when (Rooms::noteTurn).
  std::uint64_t turnPeer = 0;  // Peer::id(), 0 when nobody can
  std::chrono::steady_clock::time_point turnSince;

  int userCount() const;
  int dummyCount() const;
  int humanCount() const;
  int freeSlot() const;  // -1 when full
  // A human could take a seat now: between games, with an empty seat or a dummy's.
  bool joinable() const;
  protocol::msg::RoomRecord record() const;
};

class Rooms : public Module {
 public:
  // Computer players are this many accounts, shared by every room (each with its tickets):
  // a room seats the ones least seated elsewhere, never one twice.
  static constexpr int kDummyPool = 12;

  explicit Rooms(Server& server);
  ~Rooms() override;

  void onStart() override;
  void onStop() override;
  void onPeerClosed(Peer& peer) override;
  void writeMetrics(std::string& out) override;
  // The graceful stop: how many games run, and then every game still running closed with
  // every stake given back, its room between games again. Returns how many were refunded.
  int gamesRunning() const override;
  int refundRunningGames() override;

  Room* room(int idx);
  const std::map<int, std::unique_ptr<Room>>& rooms() const { return rooms_; }
  // Room numbers: block * 100000 + 1, + 2, ...; a number comes back once its room closed,
  // after the others freed before it, so that numbers stay within the most rooms open at once.
  void setNumbering(int block);
  // The world (--redis): the other processes' rooms in the list, joins to them forwarded,
  // and this process's changes collected for it.
  void setWorld(World* world) { world_ = world; }
  // Rooms changed (or closed: no longer in rooms()) since the last call.
  std::set<int> takeChanged() { return std::exchange(changed_, {}); }
  std::int64_t relayedMoves() const { return relayed_; }
  std::int64_t turnTimeouts() const { return turnTimeouts_; }
  // Moves that came with a table hash compared with the replica's; those whose hash differed.
  std::int64_t hashesCompared() const { return hashesCompared_; }
  std::int64_t desyncs() const { return desyncs_; }
  GameLogWriter& logFiles() { return logFiles_; }

  // The operator console. closeRoom: a running game's fees given back, then every player
  // sent to the room list (2015) and the room gone; false when there is no such room.
  // removeFromTable: a player at a table removed as a leaver (2021); false when he sits at none.
  bool closeRoom(int idx);
  bool removeFromTable(Peer& peer, const char* why);

  // The turn clock reads this clock; tests move it. Set it before the games it should time.
  void setTurnClock(TurnClock clock) { clock_ = std::move(clock); }
  // A purchase of his went through: an item bought during a game can be used in it.
  void bought(const Peer& peer, int itemSeq, int count);
  // Removes every client that let its turn run past the deadline (the sweep timer calls it).
  void checkTurnDeadlines();

  // Handlers, one per message.
  void roomList(Request& req);
  void makeRoom(Request& req);
  void joinRoom(Request& req);
  void exitRoom(Request& req);
  void expel(Request& req);
  void ready(Request& req);
  void start(Request& req);
  void hitCard(Request& req);
  void useItem(Request& req);
  void gameResult(Request& req, bool partner);

  void broadcast(Room& r, int id, const ws::Frame& frame, const Peer* except = nullptr);
  void broadcast(Room& r, int id, const Fields& fields, const Peer* except = nullptr);
  // A message under its schema's id.
  template <protocol::schema::Record M>
  void broadcast(Room& r, const M& m, const Peer* except = nullptr) {
    broadcast(r, M::kId, membersOf(m), except);
  }

 private:
  // Seating.
  // Takes a seat away: 2016 to the others, hand-over of owner and dummies' client, the
  // forfeit when a game runs, and the room closed when no human is left.
  void removeSeat(Room& r, int slot, const char* why);
  // A human leaves (2005, a disconnect, a removal). While a game runs and someone else is
  // to send the next move, he is let go at once but his removeSeat is held (HeldLeave);
  // otherwise the held ones are applied first, then his.
  void leave(Room& r, int slot, const char* why);
  // Removes a human: `notice` (2015 or 2021) to him first, then leave.
  void removePeer(Room& r, Peer& peer, int noticeId, const char* why);
  // The client that sends the next move or item use of the running game: the peer of the
  // seat to move, or the dummies' client for a dummy. Null when no game runs or nobody can.
  Peer* nextMover(Room& r) const;
  // removeSeat for every held departure, in arrival order (the room may close meanwhile).
  void applyHeldLeaves(Room& r);
  void handOver(Room& r);
  void armDummies(Room& r);
  void seatDummies(int roomIdx);
  void seatDummiesFrom(Room& r, std::vector<Account> pool);
  // The rest of makeRoom and joinRoom once the store gave the account.
  void makeRoomAs(Request& req, const protocol::msg::MakeRoomRequest& m,
                  const std::optional<Account>& acc);
  void joinRoomAs(Request& req, int channel, int idx, const std::optional<Account>& acc);
  // 3010 {"pos": s, "ready": true} for every computer player: the clients count them ready
  // only from it.
  void announceDummiesReady(Room& r);
  // Per slot: the seated player, or nothing for an empty seat.
  std::vector<std::optional<protocol::msg::UserRecord>> userList(const Room& r) const;

  // Play.
  // Whether `starter` may start the room's game now (the store then takes the fees).
  bool mayStart(Room& r, Peer& starter, int* err, const char** why);
  // The store's answer to a start: the deal, or the refusal to the starter.
  void started(int idx, std::uint64_t uid, const std::vector<Stake>& stakes,
               const std::weak_ptr<Peer>& starter, StoreResult<GameStart>& g);
  void deal(Room& r, std::int64_t gameId);
  // The one way a move (3003) or an item use (3004) enters a game: the sender must own the
  // seat, the item must be in stock, the table authority must accept it; then it is relayed.
  // `hash` is the sender's table hash before the move: a desync when it is not the replica's.
  void playMove(Request& req, const game::Report& move, std::int64_t itemUserSeq,
                std::optional<std::uint64_t> hash);
  void cheater(Room& r, Peer& peer, const char* what, const char* why);
  // After an accepted move or item use from `sender`: the result when the game is over,
  // and the held departures unless `sender` also sends the move after it.
  void afterMove(Room& r, const Peer& sender);
  void settle(Room& r);
  void settled(int idx, std::uint64_t uid, std::int64_t gameId, std::int64_t winnerSeq,
               StoreResult<Finished>& f);
  // Closes a game's record with these payouts (none: forfeit) and writes its log file.
  void closeRecord(std::uint64_t lane, const TableAuthority& g, std::vector<Payout> payouts,
                   const char* what);
  // Hands a game's closing call to the store, and again after each failure.
  void submit(std::unique_ptr<Unsettled> u);
  void trySettle(std::int64_t gameId);
  // The room's last result waits for the store: nudges it on, true when one does.
  bool stillSettling(const Room& r);
  void sendResult(int roomIdx);
  void abandonGame(Room& r);
  // The running game closed with every stake given back; the room is between games again.
  void refundGame(Room& r);
  // The turn clock restarts when the turn passed (`passed`) or another client is to move.
  void noteTurn(Room& r, bool passed);
  void armTurnSweep();
  // The room's record changed: the directory hears of it.
  void touch(const Room& r) {
    if (world_) changed_.insert(r.idx);
  }
  int takeIdx();

  Server& server_;
  std::map<int, std::unique_ptr<Room>> rooms_;
  // Per channel, newest first: (made, idx).
  std::map<std::pair<std::int64_t, int>, Room*, std::greater<>> byChannel_[kChannels + 1];
  World* world_ = nullptr;
  std::set<int> changed_;
  int firstIdx_ = 1;
  std::deque<int> freed_;
  std::int64_t lastMade_ = 0;
  std::map<std::int64_t, std::unique_ptr<Unsettled>> unsettled_;  // by game id
  void unseatDummy(std::int64_t userSeq);
  std::map<std::int64_t, int> seatedDummies_;  // a pool account -> rooms it sits in
  int nextIdx_ = 1;                            // the next number never used
  std::uint64_t uids_ = 0;
  std::int64_t relayed_ = 0;
  std::int64_t gamesFinished_ = 0;
  std::int64_t turnTimeouts_ = 0;
  std::int64_t hashesCompared_ = 0;
  std::int64_t desyncs_ = 0;
  TurnClock clock_;
  boost::asio::steady_timer turnSweep_;
  bool stopped_ = false;  // a sweep already due when the server stops must not re-arm
  GameLogWriter logFiles_;
};

// Registers the room, game, chat and invitation messages and adds the Rooms module.
void registerPlayHandlers(Server& server);

}  // namespace server
