// The turn engine, the play rules, the computer player and the item rules of one table.
//
// GameTable owns a TableState and applies every change to it through the operations below,
// which keep the names the rest of the system knows them by. What the screen must do goes
// to a TableView; card animations are queued EffectInfo records that drawEffectShow hands to
// the view one at a time. Timers belong to the caller: when the view is told to start one,
// the caller calls back (computerAI, turnTimeUp, itemUseEffectDone, effectFinished) later.
// An animation that takes no time must still be finished after the call that started it has
// returned; settle() does that for callers without a screen.
//
// Three ways in for a move:
//   - local:   tapCard / backCardGet / turnTimeUp / colorCallback / selectItemUse
//   - dummies: computerAI (on the client whose myPos is dummy_play_pos)
//   - wire:    hitCard / useItem (the arrival test and the hit queue, applied unchecked as
//              every client does) or, for an authority that must refuse bad moves,
//              checkHit / checkItemUse followed by applyHit / applyItemUse.
// Deterministic: the same deck and the same moves give the same table on every client.
#pragma once

#include <cstdint>

#include "game/card.h"
#include "game/table_state.h"
#include "game/table_view.h"

namespace game {

// What happened to a move that arrived from the wire. QueueFull: the move was due to wait
// but the hit queue had no room; the table can no longer follow the room and must resync.
enum class Arrival : std::uint8_t { Applied, Queued, Dropped, QueueFull };

// The scene's three item slots (item numbers, packed from slot 0, 0 = empty) after the local
// player spends an item: the first slot holding it is emptied and the later ones move up.
// False, nothing changed, when no slot holds it.
inline bool spendItemSlot(std::int32_t slots[3], int item) {
  int k = 0;
  while (k < 3 && slots[k] != item) ++k;
  if (k == 3 || item == 0) return false;
  slots[k] = 0;
  for (int i = 0; i < 2; ++i) {
    if (slots[i] != 0) continue;
    slots[i] = slots[i + 1];
    slots[i + 1] = 0;
  }
  return true;
}

class GameTable {
 public:
  static constexpr int kEffectCapacity = 64;
  // Moves wait only while this client is behind the room (animations, an item effect, a
  // turn not reached yet); stale ones are purged, so this is many more than a real lag.
  static constexpr int kHitQueueCapacity = 128;

  explicit GameTable(TableView* view = nullptr);
  // A copy keeps the source's view unless that was the built-in one, which is per object.
  GameTable(const GameTable& other) { *this = other; }
  GameTable& operator=(const GameTable& other);

  // The log wish is read here once: a view that changes its mind sets itself again.
  void setView(TableView* view) {
    view_ = view ? view : &nullView_;
    logging_ = view_->wantsLog();
  }
  TableView& view() { return *view_; }
  const TableState& state() const {
    materializeAll();
    return s_;
  }
  // Cheap reads for hot loops (state() completes the cached hand split first).
  int turnPos() const { return s_.turnPos; }
  int hitSeq() const { return s_.hitSeq; }
  const Seat& seat(int slot) const { return s_.seats[slot & 3]; }
  bool playing() const { return s_.is_playing; }
  // For setting up rooms and for tests. Writing through it is allowed at any time: it drops
  // what the table caches about the state (which hands are sorted, who sits where).
  TableState& state() {
    materializeAll();
    unsorted_ = 0xF;
    seatMapValid_ = false;
    return s_;
  }
  // Only for animation jitter; no rule reads it.
  void setJitterSeed(std::uint32_t seed) { jitter_ = seed ? seed : 1u; }
  void setXOffset(float x) { xOffset_ = x; }

  // --- the room (Part of the seating, done by the scene's characterPosition) ---
  // Drops leftGame users, recounts user_count and gives every seat its screen position.
  void characterPosition();
  int getTurnPos(int slot) const { return s_.getTurnPos(slot); }
  int getRealTurnPos(int pos) const { return s_.getRealTurnPos(pos); }

  // --- a game ---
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
  // before leaving still wait in the hit queue, or an item effect still runs, the table is
  // settled first so that they are applied while he still holds his cards and has his turn,
  // as on a client that had finished animating; the view's callbacks for animations and
  // effects cut short that way then find nothing to end.
  void playerLeft(int slot, int newDummyPlayPos);
  void showScoreBoard();   // the result's bookkeeping: experience, is_playing false
  int experience() const;  // what showScoreBoard computes for winnerSlot

  // --- follow rule and hand sort ---
  bool userCardPut(int top, int card) const;
  // Bit c set when userCardPut(top, c) holds in the current state; what the hand sort uses.
  std::uint64_t followMask(int top) const;
  void userCardSort();

  // --- drawing and the suit choice ---
  void drawCards(int pos);  // drawCount cards from the top of the draw pile
  void getPanelCard(int pos);
  MoveError backCardGet();
  void showColorChange();
  MoveError colorCallback(int suit);
  void colorChangeEffect();
  void showColorChangeCard();

  // --- local play ---
  // The local player's tap on one of his playable cards: the first tap raises it, the
  // second plays it. Returns Ok with *played telling which happened.
  MoveError tapCard(int card, bool* played = nullptr);
  // The caller's 5 s timer ran out in timerMode 300 or 301.
  void turnTimeUp();

  // --- the animation pump's callbacks ---
  void effectFinished();  // the animation the view was last given has ended
  bool animating() const { return pending_ != Pending::None; }
  bool itemEffectRunning() const { return itemEffectPending_; }
  bool effectsQueued() const { return effectCount_ > 0; }
  // Finishes every started animation and item effect at once, in order.
  void settle();

  // --- the computer player ---
  int getCardPoint(int card, int kingSuitCount) const;
  void computerAI(int pos);
  // The item the computer player uses now for the seat to move, 0 for none: a defence that
  // matches the top card, only when no card of his follows an attack of more than four,
  // items are allowed, none was used this turn, and dummies have used fewer than two this
  // game. checkItemUse holds a dummy's item use to it.
  int computerItem() const;
  int selectBadCardAI(int pos, int needed);

  // --- items ---
  MoveError selectItemUse(int item);  // the local player's item button
  bool itemUse(int item, int pos, int slot);
  void itemUseResult(int item, int pos, int slot);
  void selectCardOk1(int pos, int slot);
  void sendItemUse(int slot, int item, int card0, int card1);
  void otherItemUse(int slot, int item, int card0, int card1);
  void itemUseEffect(int slot, int targetSlot, int item);
  void itemUseEffectDone();

  // --- moves from the wire, as every client applies them ---
  Arrival hitCard(int seq, int slot, int card, int suit);
  Arrival useItem(int seq, int slot, int item, int card0, int card1);
  void otherHit(int slot, int card, int suit);
  int hitQueueSize() const { return hitCount_; }
  // The queued moves, oldest first (for tests and diagnostics).
  const HitData& queuedHit(int i) const { return hits_[i]; }
  void clearHitQueue() { hitCount_ = 0; }

  // --- moves from the wire, for an authority (the server's replica, the replay tool) ---
  // The move must be the next in sequence, from the slot to move, held, following the pile
  // (a draw always may); the table must be settled. Nothing changes when it is refused. An
  // item use must work now, with the arguments a correct client sends; a dummy's must be
  // the one computerItem names.
  MoveError checkHit(int slot, int card, int suit) const;
  MoveError checkItemUse(int slot, int item, int card0, int card1) const;
  // check, then hitSeq + 1 and the move applied as otherHit / otherItemUse does.
  MoveError applyHit(int slot, int card, int suit);
  MoveError applyItemUse(int slot, int item, int card0, int card1);
  // The card moves checkHit accepts now, in a fixed order: each held card that follows, in
  // hand order (a 7 that leaves cards once per suit 0-3), then the draw (card 99, suit 5).
  // Returns how many were written; none when the table is not ready for a move.
  static constexpr int kMaxLegalMoves = kHandSlots * 4 + 1;
  int legalMoves(HitData out[kMaxLegalMoves]) const;
  // What a correct client would send as card0/card1 for an exchange item now (-1 when none).
  void exchangeArguments(int pos, int item, int* card0, int* card1) const;

  // The effect queue, front first (for tests and the scene's diagnostics).
  int effectCount() const { return effectCount_; }
  const EffectInfo& effectAt(int i) const { return effects_[(effectHead_ + i) % kEffectCapacity]; }

 private:
  enum class Pending : std::uint8_t { None, Card, Suit };

  void pushEffect(const EffectInfo& e);
  bool busy() const;
  // Whether a due move from the wire may be applied now: no animation, no item effect and
  // no local suit choice in progress.
  bool readyForWire() const;
  int jitter();  // 0..30
  void drainHitQueue();
  Arrival arrive(const HitData& h);
  bool applyWire(const HitData& h);
  void purgeStaleHits();
  bool suitPassOwed() const;
  void playComputerCard(int pos, int card, int effSuit, int counts[5], int preferred);
  void removeQueued(int index);
  bool pushHit(const HitData& h);
  void logf(const char* format, int a, int b = 0, int c = 0);
  void log(const char* line) {
    if (logging_) view_->log(line);
  }
  int lowestSlotAt(int pos) const;
  bool holds(int pos, int card) const;
  int wantedRank(int item) const;
  int firstWantedIndex(int item) const;

  TableState s_;
  TableView nullView_;
  TableView* view_;
  EffectInfo effects_[kEffectCapacity];
  int effectHead_ = 0;
  int effectCount_ = 0;
  HitData hits_[kHitQueueCapacity];
  int hitCount_ = 0;
  Pending pending_ = Pending::None;
  bool itemEffectPending_ = false;
  bool draining_ = false;  // drainHitQueue is running: nested calls leave the work to it
  bool logging_ = false;
  // Caches of the state, dropped whenever state() hands it out for writing.
  std::uint8_t unsorted_ = 0xF;  // bit p: hands[p] may be out of order
  mutable bool seatMapValid_ = false;
  mutable std::int8_t slotAt_[kSlots] = {};  // getRealTurnPos of each position
  int slotAt(int pos) const {
    if (pos < 0 || pos >= kSlots) return kNoPos;
    if (!seatMapValid_) buildSeatMap();
    return slotAt_[pos];
  }
  void buildSeatMap() const;
  mutable std::uint8_t splitStale_ = 0;  // bit p: playable/blockedCards[p] not yet written
  std::uint64_t splitMask_ = 0;          // followMask at the last sort
  void materialize(int p) const;
  void materializeAll() const;
  std::uint32_t jitter_ = 0x9e3779b9u;
  float xOffset_ = 0;
};

}  // namespace game
