// Whole games without a screen: one client of a room on a virtual clock, and a replica that
// applies relayed moves as an authority would. The tests, cardhall-sim and the benchmarks
// play through these, so they all run exactly the core the client runs.
//
// ClientDriver is the client that moves the dummies: its own player ('L') is never touched
// and acts only by the turn time-out (5 s: the first playable card or a draw; his 7's suit
// chooser times out to suit 0); each dummy ('D') is moved by the computer player 1.5 s after
// its turn begins. Animations take no time but end after the call that started them, in
// order; item effects end 1 s after they start.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/game_table.h"
#include "game/move.h"

namespace game {

// A room as the simulator describes it.
struct RoomSetup {
  // 'L' this client's player, 'D' a dummy, 'H' a person on another client (a replica seats
  // them; the driver cannot move them), '-' empty.
  char seats[kSlots] = {'-', '-', '-', '-'};
  int winPos = 0;  // slot of the last game's winner
  bool team = false;
  bool items = false;
  int channel = 1;
  int fee = 10;
  // The observing client's slot; -1 = the 'L' seat. Owner and dummies' client default to it.
  int myPos = -1;
  int ownerPos = -1;
  int dummyPlayPos = -1;

  // Empty when the setup can be played, else what is wrong with it.
  std::string validate() const;
  int localSlot() const;  // the 'L' seat, or -1
};

// Seats, flags and positions of a fresh table for this room.
void setupRoom(GameTable& table, const RoomSetup& room);

// One message a client reported: 3003 (isItem false) or 3004.
struct Report {
  bool isItem = false;
  int seq = 0, slot = 0;
  int card = kNoCard, suit = kNoSuit;    // 3003
  int item = 0, card0 = -1, card1 = -1;  // 3004
  bool isDummy = false;
  bool operator==(const Report&) const = default;
  Move move() const {
    return isItem ? Move::useItem(item, card0, card1) : Move::fromWire(card, suit);
  }
};

// What the result board opened with.
struct GameResult {
  int winner = -1;
  int pot = 0;
  int experience = 0;
  int penalty[kSlots] = {0, 0, 0, 0};   // by slot
  Card hands[kSlots][kHandSlots] = {};  // by position
};

class ClientDriver : private TableObserver {
 public:
  enum class Outcome { Running, Won, MoveCap, Stalled };

  ClientDriver();
  ClientDriver(const ClientDriver&) = delete;  // its table reports to it
  ClientDriver& operator=(const ClientDriver&) = delete;
  // Seats the room and deals. False (with *error set) for a bad setup or deck.
  bool start(const RoomSetup& room, const Card deck[kDeckSize], std::string* error = nullptr);
  // Runs until the result board opens, the (maxCardMoves+1)-th card move would be reported
  // (it is not recorded), or nothing is left to happen.
  Outcome run(int maxCardMoves);
  // One timer event (a computer move, a time-out, the end of an item effect) and what it
  // set off; the cap is the one last given to run() or setMoveCap().
  Outcome step();
  Outcome outcome() const;
  void setMoveCap(int maxCardMoves) { cap_ = maxCardMoves; }

  // Reports are kept only when asked for: a benchmark needs the counts only.
  void keepReports(std::vector<Report>* out) { reports_ = out; }
  void setJitterSeed(std::uint32_t seed) { table_.setJitterSeed(seed); }

  const GameTable& table() const { return table_; }
  GameTable& table() { return table_; }
  const GameResult& result() const { return result_; }
  long cardMoves() const { return cardMoves_; }
  long itemUses() const { return itemUses_; }
  std::int64_t nowMs() const { return now_; }

 private:
  // TableObserver
  void scheduleComputer(float seconds) override;
  void localTurnStarted() override;
  void showSuitChooser() override;
  void hideSuitChooser() override;
  void restartTurnTimer() override;
  void itemEffect(int slot, int item) override;
  void reportMove(int seq, int slot, int card, int suit) override;
  void reportItemUse(int seq, int slot, int item, int card0, int card1, bool isDummy) override;
  void gameOver(int winnerSlot, int experience) override;
  void leaveRoom() override { left_ = true; }

  void finishAnimations();

  GameTable table_;
  std::vector<Report>* reports_ = nullptr;
  GameResult result_;
  std::int64_t now_ = 0;
  std::int64_t aiDue_ = -1, moveDue_ = -1, suitDue_ = -1, itemDue_ = -1;
  long cardMoves_ = 0, itemUses_ = 0;
  int cap_ = 2000;
  bool capHit_ = false, over_ = false, left_ = false;
};

// A table that takes relayed moves one by one, refusing what a correct client could not
// have sent: the server's copy of a room, and the replay tool.
class Replica {
 public:
  // myPos is the slot whose screen this replica pretends to be; it changes nothing it computes.
  bool start(const RoomSetup& room, const Card deck[kDeckSize], std::string* error = nullptr);
  // Checks the sequence number too; the table is settled again when this returns.
  MoveError apply(const Report& move);
  // As a client applies it: no legality check, only what the arrival test drops (bad slot
  // or card, a card its mover still in the game does not hold). Ok when applied, NotYourTurn
  // when a client would hold it in its hit queue (it is not kept), BadCard when dropped.
  MoveError applyAsClient(const Report& move);
  const GameTable& table() const { return table_; }
  GameTable& table() { return table_; }
  bool over() const { return !table_.state().is_playing; }

 private:
  GameTable table_;
};

}  // namespace game
