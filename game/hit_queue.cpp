// A relayed move's way in, as every client of the room applies it: dropped when it cannot
// be applied to any table, held in the hit queue until its sequence number and its mover's
// turn come up (and this table has finished animating), then applied unchecked.
#include "game/game_table.h"

namespace game {

void GameTable::purgeStaleHits() {
  int n = 0;
  for (int i = 0; i < hitCount_; ++i)
    if (hits_[i].seq > s_.hitSeq) hits_[n++] = hits_[i];
  hitCount_ = n;
}

bool GameTable::pushHit(const HitData& h) {
  if (hitCount_ == kHitQueueCapacity) purgeStaleHits();
  if (hitCount_ == kHitQueueCapacity) return false;
  hits_[hitCount_++] = h;
  return true;
}

void GameTable::removeQueued(int index) {
  for (int i = index; i + 1 < hitCount_; ++i) hits_[i] = hits_[i + 1];
  --hitCount_;
}

void GameTable::otherHit(int slot, int card, int suit) {
  int pos = s_.getTurnPos(slot);
  if (pos < 0 || pos >= kSlots) return;
  s_.turnPos = static_cast<std::int8_t>(pos);
  s_.lastCard = static_cast<Card>(card);
  if (card == kNoCard) {
    drawCards(pos);
    log("nextturn:hit_card");
    s_.attackActive = false;
    s_.drawCount = 1;
    nextTurn();
  } else {
    if (isSeven(card)) {
      // A suit outside 0-3 names none. A 7 that still leaves cards then counts as suit 0
      // here already, so that no client opens its own suit chooser for someone else's move.
      const bool leavesCards = s_.hands[pos][0] != 0 && s_.hands[pos][1] != 0;
      s_.chosenSuit = (suit >= 0 && suit <= 3) ? suit : leavesCards ? 0 : kNoSuit;
      noteLastCardSuit(pos);
    } else {
      s_.chosenSuit = kNoSuit;
    }
    logf("hit_card:%d %d %d", pos, getCardNumber(card), s_.chosenSuit);
    panCardInsert(pos, card);
  }
  drawEffectShow();
}

bool GameTable::readyForWire() const {
  return !busy() && !itemEffectPending_ && s_.timerMode != kTimerSuit;
}

// A due move, applied as every client applies it. hitSeq follows it whatever it carries, so
// that the moves behind it can come; false (nothing changed) only for a card that a player
// still in the game does not hold, which would otherwise exist twice.
bool GameTable::applyWire(const HitData& h) {
  const int pos = s_.getTurnPos(h.slot);
  const bool out = !s_.isLive(h.slot);
  if (h.isCardPlay && !out && h.card != kNoCard && !holds(pos, h.card)) return false;
  numberRelayed(h.seq);
  if (pos < 0 || pos >= kSlots) return true;  // nobody there to apply it to
  s_.turnPos = static_cast<std::int8_t>(pos);
  if (!h.isCardPlay) {
    log("hit_card: otherItemUse");
    otherItemUse(h.slot, h.itemSeq, h.card0, h.card1);
  } else if (out) {
    // Gone or eliminated: his cards are back on the draw pile and any he drew now would
    // leave the game, so his move is a draw of nothing, which takes the attack as a draw does.
    log("hit_card: otherHit");
    s_.lastCard = kNoCard;
    s_.attackActive = false;
    s_.drawCount = 1;
    log("nextturn:hit_card");
    nextTurn();
    drawEffectShow();
  } else {
    log("hit_card: otherHit");
    otherHit(h.slot, h.card, h.suit);
  }
  return true;
}

// The arrival test shared by card plays and item uses. Unlike a table that applies a due
// move at once, this one also holds it while its own animations or an item effect run, so
// that one chain of animations and end-of-effect bookkeeping runs at a time; the hit queue
// is drained whenever the table comes to rest again.
Entry GameTable::arrive(const HitData& h) {
  // Applied or sent already: never due again.
  if (h.seq <= s_.hitSeq) return {Arrival::Dropped, MoveError::OutOfSequence};
  if (h.seq == s_.hitSeq + 1 && readyForWire() &&
      (h.slot == slotAt(s_.turnPos) || !s_.isLive(h.slot))) {
    if (!applyWire(h)) return {Arrival::Dropped, MoveError::NotHeld};
    drainHitQueue();
    return {Arrival::Applied, MoveError::Ok};
  }
  if (!pushHit(h)) {
    logf("hit_card: queue full at %d", h.seq);
    return {Arrival::QueueFull, MoveError::Ok};
  }
  // 1: due, but its mover's turn has not come here; 0: a move before it is missing or this
  // table is still animating.
  log(h.seq == s_.hitSeq + 1 && readyForWire() ? "hit_card: pushBack1" : "hit_card: pushBack0");
  return {Arrival::Queued, MoveError::Ok};
}

// Applies the queued moves that are due, in sequence order, for as long as the table rests
// and each one's mover has his turn (or is out of the game).
void GameTable::drainHitQueue() {
  if (draining_) return;  // the outer call goes on once the nested move has been applied
  draining_ = true;
  purgeStaleHits();  // overtaken by this client's own reports: never due any more
  while (hitCount_ > 0 && s_.is_playing && readyForWire()) {
    int index = -1;
    for (int i = 0; i < hitCount_; ++i) {
      if (hits_[i].seq == s_.hitSeq + 1) {
        index = i;
        break;
      }
    }
    if (index < 0) break;
    const HitData h = hits_[index];
    if (h.slot != slotAt(s_.turnPos) && s_.isLive(h.slot)) break;  // his turn has not come
    removeQueued(index);
    if (!applyWire(h)) logf("hit_card: dropped %d, card %d not held", h.seq, h.card);
    purgeStaleHits();
  }
  draining_ = false;
}

}  // namespace game
