// The front door of one table: the turn engine, the play rules, the computer player, the
// item rules and the ways a move comes in, over one TableState.
//
// GameTable owns a TableState and applies every change to it through the operations below,
// which keep the names the rest of the system knows them by. What the screen must do goes
// to a TableObserver; card animations are queued EffectInfo records that drawEffectShow hands
// to the observer one at a time. Timers belong to the caller: when the observer is told to
// start one, the caller calls back (computerAI, turnTimeUp, itemUseEffectDone, effectFinished)
// later. An animation that takes no time must still be finished after the call that started
// it has returned; settle() does that for callers without a screen.
//
// Where each rule lives:
//   follow_rule.cpp     which card may follow the pile (userCardPut)
//   hand_sort.cpp       the hand sort and the playable/blocked split (userCardSort)
//   turn_engine.cpp     seating, dealing, the pile, passing the turn, the animation pump,
//                       elimination, the winner and the result
//   play_rules.cpp      drawing, the suit choice after a 7, the local player's taps and time-out
//   computer_player.cpp the computer player's choice (a const chooser) and computerAI
//   items.cpp           items in play
//   moves.cpp           the one door every move passes (enter) and the move numbering
//   hit_queue.cpp       a relayed move's arrival: drop, queue, apply when due
//   authority.cpp       the full check of a move and the list of legal moves
//
// A copy is an equal table: everything the table knows is in its members, copied by value,
// and nothing is filled in later behind a const method.
// Deterministic: the same deck and the same moves give the same table on every client.
#pragma once

#include <cstdint>

#include "game/card.h"
#include "game/items.h"
#include "game/move.h"
#include "game/table_observer.h"
#include "game/table_state.h"

namespace game {

// What happened to a move that arrived from the wire. QueueFull: the move was due to wait
// but the hit queue had no room; the table can no longer follow the room and must resync.
enum class Arrival : std::uint8_t { Applied, Queued, Dropped, QueueFull };

// How a move enters the table.
enum class Door : std::uint8_t {
  // Checked in full before it is applied: in turn, held, following the pile, a suit named
  // after a 7 that leaves cards, an item that works now with the values a correct client
  // sends. The server's replica, the replay tool, and every move made on this table.
  Authority,
  // Relayed from another client and applied unchecked once it is due, as every client of the
  // room applies it: dropped when its slot or card is out of range, queued while it is not
  // yet its mover's turn or this table is still animating.
  Arrival,
};

// The result of entering a move: how it arrived and, when it was refused or dropped, why.
struct Entry {
  Arrival arrival = Arrival::Applied;
  MoveError error = MoveError::Ok;
  bool applied() const { return arrival == Arrival::Applied && error == MoveError::Ok; }
};

class GameTable {
 public:
  static constexpr int kEffectCapacity = 64;
  // Moves wait only while this client is behind the room (animations, an item effect, a
  // turn not reached yet); stale ones are purged, so this is many more than a real lag.
  static constexpr int kHitQueueCapacity = 128;

  explicit GameTable(TableObserver* observer = nullptr);

  // The log wish is read here once: an observer that changes its mind sets itself again.
  void setObserver(TableObserver* observer);
  TableObserver& observer() { return *observer_; }
  const TableState& state() const { return s_; }
  // Cheap reads for hot loops.
  int turnPos() const { return s_.turnPos; }
  int hitSeq() const { return s_.hitSeq; }
  const Seat& seat(int slot) const { return s_.seats[slot & 3]; }
  bool playing() const { return s_.is_playing; }
  // For setting up rooms and for tests. Writing through it is allowed at any time; the next
  // hand sort sorts every hand again rather than only those it knows to be out of order.
  TableState& state() {
    unsorted_ = 0xF;
    lengthsKnown_ = false;
    return s_;
  }
  // Only for animation jitter; no rule reads it.
  void setJitterSeed(std::uint32_t seed) { jitter_ = seed ? seed : 1u; }
  void setXOffset(float x) { xOffset_ = x; }

  // --- the one door for moves (moves.cpp) ---
  // Numbers and applies a move of the player in `slot`; nothing changes when it is refused
  // or dropped. A relayed move comes with its hit_seq and passes as `door` says. A move made
  // here (the local player's, or a dummy's on the dummies' client) is checked as the
  // authority checks it (a local 7 may still wait for its suit), then numbered when it is
  // complete and reported to the observer.
  Entry enter(int slot, const Move& move, Door door, int seq);
  Entry enter(int slot, const Move& move);
  // For an observer that wants it: the table's hash as it stood when the move now being
  // reported entered here (a 7's move entered when it was tapped, before its suit was named).
  // The room's authority compares it with its own table before that move.
  std::uint64_t hashBeforeOwnMove() const { return hashBeforeOwn_; }

  // --- the room (seating, done by the scene's characterPosition) ---
  // Drops leftGame users, recounts user_count and gives every seat its screen position.
  void characterPosition();
  int getTurnPos(int slot) const { return s_.getTurnPos(slot); }
  int getRealTurnPos(int pos) const { return s_.getRealTurnPos(pos); }

  // --- a game (turn_engine.cpp) ---
  void gameStart();  // game_start: empty the hit queue, hitSeq 0, playing
  // get_cards: initData, cardInitial, drawEffectShow. False (nothing changed) unless the
  // deck is a permutation of 1-54.
  bool getCards(const Card deck[kDeckSize]);
  void initData();
  void cardInitial();
  void userCardInsert(int pos, int card);
  void panCardInsert(int pos, int card);  // pos 5: no hand (the first card)
  void nextTurn();
  int getNextTurn(int start, int count) const;
  void playWayDiversion(bool forward);
  void drawEffectShow();
  void checkWinLose();
  void checkCardOver();
  void loseUser(int slot);
  // game_exit_pers during a game: the leaver (already marked leftGame by the caller) is out;
  // newDummyPlayPos is the room's dummy_play_pos after the departure. When moves he sent
  // before leaving still wait in the hit queue, or a move's animations or an item effect
  // still run, the table is settled first so that they are applied while he still holds his
  // cards and has his turn,
  // as on a client that had finished animating; the observer's callbacks for animations and
  // effects cut short that way then find nothing to end.
  void playerLeft(int slot, int newDummyPlayPos);
  void showScoreBoard();   // the result's bookkeeping: experience, is_playing false
  int experience() const;  // what showScoreBoard computes for winnerSlot

  // --- follow rule and hand sort (follow_rule.cpp, hand_sort.cpp) ---
  bool userCardPut(int top, int card) const;
  void userCardSort();

  // --- drawing, the suit choice and local play (play_rules.cpp) ---
  void getPanelCard(int pos);
  MoveError backCardGet();
  void showColorChange();
  MoveError colorCallback(int suit);
  void colorChangeEffect();
  void showColorChangeCard();
  // The local player's tap on one of his playable cards: the first tap raises it, the
  // second plays it. Returns Ok with *played telling which happened.
  MoveError tapCard(int card, bool* played = nullptr);
  // The caller's 5 s timer ran out in timerMode 300 or 301.
  void turnTimeUp();

  // --- the animation pump's callbacks (turn_engine.cpp) ---
  void effectFinished();  // the animation the observer was last given has ended
  bool animating() const { return pending_ != Pending::None; }
  bool itemEffectRunning() const { return itemEffectPending_; }
  // Finishes every started animation and item effect at once, in order.
  void settle();

  // --- the computer player (computer_player.cpp) ---
  int getCardPoint(int card, int kingSuitCount) const;
  // What the computer player does now for the dummy at pos: a card (a 7 with the suit it
  // names), a draw, or a defence item. Changes nothing; computerAI applies it.
  Move computerMove(int pos) const;
  void computerAI(int pos);
  int selectBadCardAI(int pos, int needed);

  // --- items (items.cpp) ---
  MoveError selectItemUse(int item);  // the local player's item button
  bool itemUse(int item, int pos, int slot);
  void itemUseResult(int item, int pos, int slot);
  void selectCardOk1(int pos, int slot);
  void sendItemUse(int slot, int item, int card0, int card1);
  void otherItemUse(int slot, int item, int card0, int card1);
  void itemUseEffect(int slot, int targetSlot, int item);
  void itemUseEffectDone();
  // What a correct client would send as card0/card1 for an exchange item now (-1 when none).
  void exchangeArguments(int pos, int item, int* card0, int* card1) const;

  // --- moves from the wire, as every client applies them (hit_queue.cpp) ---
  void otherHit(int slot, int card, int suit);
  int hitQueueSize() const { return hitCount_; }
  void clearHitQueue() { hitCount_ = 0; }

  // --- moves from the wire, for an authority (authority.cpp) ---
  // The move must be from the slot to move, held, following the pile (a draw always may);
  // the table must be settled. An item use must work now, with the arguments a correct
  // client sends; a dummy's must be the one the computer player makes.
  MoveError checkHit(int slot, int card, int suit) const;
  // enter(slot, move, Door::Authority, hitSeq + 1), then settled.
  MoveError applyHit(int slot, int card, int suit);
  MoveError applyItemUse(int slot, int item, int card0, int card1);
  // The card moves checkHit accepts now, in a fixed order: each held card that follows, in
  // hand order (a 7 that leaves cards once per suit 0-3), then the draw (card 99, suit 5).
  // Returns how many were written; none when the table is not ready for a move.
  static constexpr int kMaxLegalMoves = kHandSlots * 4 + 1;
  int legalMoves(HitData out[kMaxLegalMoves]) const;

  // The effect queue, front first (for tests and the scene's diagnostics).
  int effectCount() const { return effectCount_; }
  const EffectInfo& effectAt(int i) const { return effects_[(effectHead_ + i) % kEffectCapacity]; }

 private:
  void noteLastCardSuit(int pos);
  enum class Pending : std::uint8_t { None, Card, Suit };

  // moves.cpp
  // The only two writers of hitSeq during a game: a move made here takes the next number
  // and is reported; a relayed one takes the number it came with.
  void numberOwn(int slot, const Move& move);
  void numberRelayed(int seq) { s_.hitSeq = seq; }
  // A move made here, already checked: applied as the local player's or the computer
  // player's move is.
  bool applyOwn(int pos, int slot, const Move& move);
  // A relayed move that is due (or the authority's, once checked), applied unchecked.
  void applyRelayed(int slot, const Move& move);
  MoveError check(int slot, const Move& move, bool own) const;

  // turn_engine.cpp
  void pushEffect(const EffectInfo& e);
  bool busy() const;
  int jitter();  // 0..30
  bool suitPassOwed() const;
  int slotAt(int pos) const { return s_.getRealTurnPos(pos); }
  bool holds(int pos, int card) const;

  // play_rules.cpp
  void drawCards(int pos);  // drawCount cards from the top of the draw pile
  void drawAndPass(int pos);

  // hit_queue.cpp
  // Whether a due move from the wire may be applied now: no animation, no item effect and
  // no local suit choice in progress.
  bool readyForWire() const;
  void drainHitQueue();
  Entry arrive(const HitData& h);
  bool applyWire(const HitData& h);
  void purgeStaleHits();
  void removeQueued(int index);
  bool pushHit(const HitData& h);

  // items.cpp
  int computerItem() const;
  int firstWantedIndex(int item) const;

  void logf(const char* format, int a, int b = 0, int c = 0) {
    if (logging_) formatLog(format, a, b, c);
  }
  void formatLog(const char* format, int a, int b, int c);
  void log(const char* line) {
    if (logging_) observer_->log(line);
  }

  TableState s_;
  TableObserver* observer_;
  EffectInfo effects_[kEffectCapacity];  // a ring: effectCount_ records from effectHead_
  int effectHead_ = 0;
  int effectCount_ = 0;
  HitData hits_[kHitQueueCapacity];  // moves waiting for their turn, in arrival order
  int hitCount_ = 0;
  Pending pending_ = Pending::None;  // the animation the observer is playing
  bool itemEffectPending_ = false;   // an item effect runs until itemUseEffectDone
  bool draining_ = false;            // drainHitQueue is running: nested calls leave the work to it
  bool logging_ = false;
  bool hashingMoves_ = false;
  std::uint64_t hashBeforeOwn_ = 0;
  std::uint8_t unsorted_ = 0xF;  // bit p: hands[p] may be out of order
  // Cards in each hand, kept with every change the table makes (hands are packed); recounted
  // when the state has been handed out for writing.
  std::int8_t handLen_[kSlots] = {0, 0, 0, 0};
  bool lengthsKnown_ = false;
  int handLength(int pos) {
    if (!lengthsKnown_) countHands();
    return handLen_[pos];
  }
  void countHands();
  std::uint32_t jitter_ = 0x9e3779b9u;
  float xOffset_ = 0;
};

}  // namespace game
