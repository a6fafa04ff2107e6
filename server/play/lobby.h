// Rooms, computer players and the authoritative game of every room.
//
// The Lobby is a server Module: it owns every room of channels 1-11, seats humans and
// dummies, and keeps for each running game a replica of the rules core. Each move is checked
// on the replica before it is relayed, so a client can only ever send a move that a correct
// client could have sent; the result that is credited is the replica's, never a client's.
// All of it runs on the server's one I/O thread.
#pragma once

#include <array>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/game_table.h"
#include "server/server.h"

namespace server {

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

  bool occupied() const { return account.user_seq != 0; }
  bool dummy() const { return occupied() && account.is_dummy; }
  // A person still at the table; a seat whose departure is held is neither this nor a dummy.
  bool human() const { return occupied() && !account.is_dummy && !leaving; }
};

// A departure during a game that the game side has not applied yet. Every client applies
// 2016 where it arrives in its own stream of moves; the client that moves next may already
// have sent a move computed without the departure, so the replica, the 2016 and its effects
// wait until that client's moves have come in (Lobby::leave).
struct HeldLeave {
  int slot = -1;
  const char* why = "";
};

// One running game: the replica and what the log needs.
struct RoomGame {
  std::int64_t id = 0;
  game::GameTable table;
  game::Card deck[game::kDeckSize] = {};
  std::int64_t seatSeq[kSeats] = {0, 0, 0, 0};  // who sat where when it started
  bool seatDummy[kSeats] = {false, false, false, false};
  std::string log;
  std::int64_t moves = 0;
};

// The settled result, kept until 3015 has gone out.
struct PendingResult {
  Account winner;
  bool levelUp = false;
  int winSlot = -1;
  std::int64_t pot = 0;
  int exp = 0;
  std::unique_ptr<boost::asio::steady_timer> timer;
};

struct Room {
  int idx = 0;
  int channel = 1;
  std::string title;
  int char_seq = 0;
  int max_user_count = 4;
  int coin = 0;
  bool is_item = false;
  bool is_team = false;
  bool is_playing = false;
  int owner_pos = 0;
  int win_pos = 0;
  int dummy_play_pos = 0;
  std::array<RoomSeat, kSeats> seats;
  std::unique_ptr<boost::asio::steady_timer> dummyTimer;
  bool dummyTimerArmed = false;
  std::unique_ptr<RoomGame> game;
  std::unique_ptr<PendingResult> result;
  std::vector<HeldLeave> heldLeaves;  // in arrival order

  int userCount() const;
  int dummyCount() const;
  int humanCount() const;
  int freeSlot() const;  // -1 when full
  // The members of the Room record (braces included).
  void write(Writer& w) const;
};

class Lobby : public Module {
 public:
  explicit Lobby(Server& server);
  ~Lobby() override;

  void onStart() override;
  void onStop() override;
  void onPeerClosed(Peer& peer) override;
  void writeMetrics(std::string& out) override;
  int gamesRunning() const override;
  int refundRunningGames() override;

  Room* room(int idx);
  const std::map<int, std::unique_ptr<Room>>& rooms() const { return rooms_; }
  std::int64_t relayedMoves() const { return relayed_; }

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
  void chatting(Request& req);
  void invite(Request& req);
  void onlineFriends(Request& req);

 private:
  // Seating.
  void broadcast(Room& r, int id, const ws::Frame& frame, const Peer* except = nullptr);
  void broadcast(Room& r, int id, const Fields& fields, const Peer* except = nullptr);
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
  void closeIfEmpty(Room& r);
  void armDummies(Room& r);
  void seatDummies(int roomIdx);
  void writeUserList(Writer& w, const Room& r) const;

  // Play.
  bool startGame(Room& r, Peer& starter, int* err);
  void relayMove(Room& r, Peer& sender, int id, const Fields& fields);
  void cheater(Room& r, Peer& peer, const char* what, game::MoveError e);
  // After an accepted move or item use from `sender`: the result when the game is over,
  // and the held departures unless `sender` also sends the move after it.
  void afterMove(Room& r, const Peer& sender);
  void settle(Room& r);
  void sendResult(int roomIdx);
  void abandonGame(Room& r);

  Server& server_;
  std::map<int, std::unique_ptr<Room>> rooms_;
  std::set<std::int64_t> seatedDummies_;
  int nextIdx_ = 1;
  std::int64_t relayed_ = 0;
  std::int64_t gamesFinished_ = 0;
};

// Registers the room, game, chat and invitation messages and adds the Lobby module.
void registerPlayHandlers(Server& server);

}  // namespace server
