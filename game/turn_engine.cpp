// Seating, dealing, the pile, passing the turn, the animation pump, elimination and the
// winner.
#include <cstring>

#include "game/game_table.h"
#include "game/hand_sort.h"

namespace game {

// ---------------------------------------------------------------------------------------
// Seating

// A team room places players by slot and needs all four seats filled (the server starts no
// team game with fewer): with a gap every client would lay out and deal a different table.
void GameTable::characterPosition() {
  s_.user_count = 0;
  for (int slot = 0; slot < kSlots; ++slot) {
    Seat& u = s_.seats[slot];
    if (!u.occupied) continue;
    if (u.leftGame) {
      u = Seat{};
      continue;
    }
    ++s_.user_count;
  }
  int me = (s_.myPos >= 0 && s_.myPos < kSlots) ? s_.myPos : 0;
  int next = 0;
  for (int i = 0; i < kSlots; ++i) {
    int slot = (me + i) % kSlots;
    Seat& u = s_.seats[slot];
    if (!u.occupied) {
      u.position = kNoPos;
      continue;
    }
    u.position = static_cast<std::int8_t>(s_.is_team ? (slot - me + kSlots) % kSlots : next++);
  }
  for (int pos = 0; pos < kSlots; ++pos) {
    s_.slotAtPosition[pos] = kNoPos;
    for (int slot = kSlots - 1; slot >= 0; --slot)
      if (s_.seats[slot].occupied && s_.seats[slot].position == pos)
        s_.slotAtPosition[pos] = static_cast<std::int8_t>(slot);
  }
}

bool GameTable::holds(int pos, int card) const {
  if (pos < 0 || pos >= kSlots) return false;
  for (int i = 0; i < kHandSlots && s_.hands[pos][i] != 0; ++i)
    if (s_.hands[pos][i] == card) return true;
  return false;
}

void GameTable::gameStart() {
  hitCount_ = 0;
  s_.hitSeq = 0;
  s_.is_playing = true;
}

bool GameTable::getCards(const Card deck[kDeckSize]) {
  bool seen[kDeckSize + 1] = {};
  for (int i = 0; i < kDeckSize; ++i) {
    if (!isCard(deck[i]) || seen[deck[i]]) return false;
    seen[deck[i]] = true;
  }
  std::memcpy(s_.deck, deck, kDeckSize);
  initData();
  cardInitial();
  drawEffectShow();
  return true;
}

void GameTable::initData() {
  observer_->hideSuitOverlay();
  s_.reportPlay = false;
  s_.itemUsedThisTurn = false;
  s_.dummyItemUses = 0;
  s_.selectedCard = kNoCard;
  s_.followsAtSort = 0;
  s_.topCard = 0;
  s_.attackActive = false;
  s_.drawCount = 1;
  s_.playForward = true;
  s_.chosenSuit = kNoSuit;
  s_.skipNext = false;
  s_.playAgain = false;
  s_.lastCard = kNoCard;
  effectHead_ = effectCount_ = 0;
  pending_ = Pending::None;
  itemEffectPending_ = false;
  for (Seat& u : s_.seats) u.lost = false;
  std::memset(s_.hands, 0, sizeof s_.hands);
  std::memset(handLen_, 0, sizeof handLen_);
  lengthsKnown_ = true;
  unsorted_ = 0;
  std::memset(s_.handCount, 0, sizeof s_.handCount);
  std::memset(s_.drawPile, 0, sizeof s_.drawPile);
  std::memset(s_.pile, 0, sizeof s_.pile);
  s_.drawPileCount = 0;
  s_.pileRecycled = false;
  s_.dealDropped = 0;
  for (auto& v : s_.lastCardSuit) v = 99;
  s_.inputEnabled = true;
  playWayDiversion(true);
  characterPosition();
}

void GameTable::cardInitial() {
  // The last winner moves first. When his seat is empty now, the owner does, and failing
  // him the first seated player, so that the deal never indexes a missing position.
  int first = s_.getTurnPos(s_.win_pos);
  if (first == kNoPos) first = s_.getTurnPos(s_.owner_pos);
  for (int slot = 0; first == kNoPos && slot < kSlots; ++slot) first = s_.getTurnPos(slot);
  if (first == kNoPos) first = 0;
  s_.turnPos = static_cast<std::int8_t>(first);
  s_.timerMode = kTimerIdle;
  int n = s_.user_count;
  if (n < 0) n = 0;
  if (n > kSlots) n = kSlots;
  s_.pot = s_.coin * n;
  if (s_.is_team) s_.pot /= 2;
  for (int j = 0; j < kDeckSize; ++j) {
    Card card = s_.deck[kDeckSize - 1 - j];
    if (j < 7 * n) {
      int pos = (j / 7 + first + 1) % n;
      if (slotAt(pos) < kSlots)
        userCardInsert(pos, card);
      else
        ++s_.dealDropped;
    } else if (j == 7 * n) {
      panCardInsert(5, card);
    } else {
      s_.drawPile[kDeckSize - 1 - j] = card;
    }
  }
  s_.drawPileCount = static_cast<std::int8_t>(kDeckSize - 1 - 7 * n);
}

void GameTable::pushEffect(const EffectInfo& e) {
  if (effectCount_ == kEffectCapacity) return;  // cannot happen: 54 cards bound the queue
  effects_[(effectHead_ + effectCount_) % kEffectCapacity] = e;
  ++effectCount_;
}

int GameTable::jitter() {
  std::uint32_t x = jitter_;
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  jitter_ = x;
  return static_cast<int>(x % 31u);
}

void GameTable::countHands() {
  for (int p = 0; p < kSlots; ++p)
    handLen_[p] = static_cast<std::int8_t>(packedLength(s_.hands[p]));
  lengthsKnown_ = true;
}

void GameTable::userCardInsert(int pos, int card) {
  if (pos < 0 || pos >= kSlots) return;
  Card* hand = s_.hands[pos];
  const int k = handLength(pos);
  if (k == kHandSlots) return;  // a full hand takes no more
  hand[k] = static_cast<Card>(card);
  ++handLen_[pos];
  if (k > 0 && hand[k - 1] > card) unsorted_ |= static_cast<std::uint8_t>(1u << pos);
  EffectInfo e;
  const float x = xOffset_;
  const int n = s_.user_count;
  e.tag = pos == 0 ? card : card + 1000;
  e.kind = pos == 0 ? kEffectDealLocal : kEffectDealOther;
  switch (pos) {
    case 0:
      e.x = x + 400;
      e.y = 60;
      e.rotation = 0;
      break;
    case 1:
      if (n == 2) {
        e.x = x + 440;
        e.y = 415;
        e.rotation = 180;
      } else {
        e.x = 50;
        e.y = 280;
        e.rotation = 90;
      }
      break;
    case 2:
      if (n == 3) {
        e.x = 2 * x + 750;
        e.y = 280;
        e.rotation = -90;
      } else {
        e.x = x + 440;
        e.y = 415;
        e.rotation = 180;
      }
      break;
    default:
      e.x = 2 * x + 750;
      e.y = 280;
      e.rotation = -90;
      break;
  }
  pushEffect(e);
}

void GameTable::panCardInsert(int pos, int card) {
  Card* pile = s_.pile;
  int free = 0;
  while (free < kPileSlots && pile[free] != 0) ++free;
  if (free < kPileSlots) {
    pile[free] = static_cast<Card>(card);
  } else {
    // The pile keeps five cards: the oldest drops out, and the card now lowest on the pile
    // also becomes the bottom of the draw pile, so it comes back into play one day.
    std::memmove(s_.drawPile + 1, s_.drawPile, kDeckSize - 1);
    pile[0] = pile[1];
    s_.drawPile[0] = pile[0];
    pile[1] = pile[2];
    pile[2] = pile[3];
    pile[3] = pile[4];
    pile[4] = static_cast<Card>(card);
    if (s_.drawPileCount < kDeckSize) ++s_.drawPileCount;
    s_.pileRecycled = true;
    if (s_.drawPile[1] != 0) observer_->cardOffscreen(s_.drawPile[1]);
  }
  for (int i = 1; i + 1 < kPileSlots; ++i) {
    if (isSeven(pile[i]) && pile[i + 1] != 0 && !isSeven(pile[i + 1])) {
      observer_->hideSuitOverlay();
      break;
    }
  }
  const bool started = pile[1] != 0;  // false only for the first card of the game
  if (started) {
    int value = attackValue(card);
    if (isAttack(card)) s_.attackActive = true;
    if (s_.drawCount == 1 && value > 0)
      s_.drawCount = value;
    else
      s_.drawCount += value;
  }
  EffectInfo e;
  e.tag = card;
  e.kind = kEffectToPile;
  int r0 = jitter(), r1 = jitter(), r2 = jitter();
  e.x = xOffset_ + 450 + (r1 - 15);
  e.y = 260 + (r2 - 15);
  e.rotation = static_cast<float>(r0 - 15);
  pushEffect(e);
  const bool hasHand = pos >= 0 && pos < kSlots;
  if (hasHand) {
    Card* hand = s_.hands[pos];
    const int n = handLength(pos);
    int i = 0;
    while (i < n && hand[i] != card) ++i;
    if (i < n) {
      for (; i + 1 < n; ++i) hand[i] = hand[i + 1];
      // Emptied, not kept: in a full hand the last slot would otherwise hold a copy.
      hand[n - 1] = 0;
      --handLen_[pos];
    }
  }
  const bool handEmpty = !hasHand || s_.hands[pos][0] == 0;
  if (started) {
    if (isJack(card))
      s_.skipNext = true;
    else if (isQueen(card))
      playWayDiversion(!s_.playForward);
    else if (isKing(card))
      s_.playAgain = true;
    else if (isSeven(card) && !handEmpty) {
      EffectInfo suit;
      suit.tag = 1;
      suit.kind = kEffectSuit;
      pushEffect(suit);
    }
  } else {
    s_.attackActive = false;
    s_.drawCount = 1;
  }
  if (!started) return;
  if (!isSeven(card)) {
    log("nextturn:panCardInsert0");
    nextTurn();
  } else if (handEmpty) {
    log("nextturn:panCardInsert1");
    nextTurn();
  }
}

void GameTable::nextTurn() {
  s_.inputEnabled = false;
  s_.itemUsedThisTurn = false;
  s_.timerMode = kTimerIdle;
  if (s_.reportPlay) {
    int slot = slotAt(s_.turnPos);
    if (slot >= kSlots) {
      observer_->leaveRoom();
      return;
    }
    numberOwn(slot, Move::fromWire(s_.lastCard, carriedSuit(s_.lastCard, s_.chosenSuit)));
    s_.reportPlay = false;
  }
  if (s_.playAgain) {
    s_.playAgain = false;
  } else {
    int step = s_.skipNext ? 2 : 1;
    s_.skipNext = false;
    s_.turnPos = static_cast<std::int8_t>(getNextTurn(s_.turnPos, step));
  }
  if (s_.turnPos >= 0 && s_.turnPos < kSlots) s_.lastCardSuit[s_.turnPos] = 99;
  if (logging_) logf("nextturn:%d %d", s_.turnPos, slotAt(s_.turnPos));
}

int GameTable::getNextTurn(int start, int count) const {
  int cur = start;
  int k = 0;
  const bool up = (s_.playForward && count > 0) || (!s_.playForward && count <= 0);
  for (int i = 0; i < 4; ++i) {
    cur = (cur + (up ? 1 : -1)) & 3;  // wraps within 0-3, negative steps included
    const int slot = s_.slotAtPosition[cur];
    if (slot >= kSlots || s_.seats[slot].lost || s_.seats[slot].leftGame) continue;
    if (count > 0) {
      if (++k >= count) return cur;
    } else {
      if (--k <= count) return cur;
    }
  }
  return cur;
}

void GameTable::playWayDiversion(bool forward) {
  s_.playForward = forward;
  observer_->directionChanged(forward);
}

void GameTable::drawEffectShow() {
  if (pending_ != Pending::None) return;  // the running animation's end continues the pump
  if (effectCount_ > 0) {
    EffectInfo e = effects_[effectHead_];
    effectHead_ = (effectHead_ + 1) % kEffectCapacity;
    --effectCount_;
    switch (e.kind) {
      case kEffectDealLocal:
      case kEffectToPile:
      case kEffectDealOther:
        pending_ = Pending::Card;
        observer_->playEffect(e);
        return;
      case kEffectSuit:
        if (s_.turnPos != 0 && s_.chosenSuit > 3) s_.chosenSuit = 0;
        if (s_.chosenSuit > 3) {
          showColorChange();
          return;
        }
        pending_ = Pending::Suit;
        observer_->playSuitEffect(s_.chosenSuit, 2.0f);
        s_.timerMode = kTimerIdle;
        return;
      default:
        return;
    }
  }
  userCardSort();
  observer_->turnStarted(s_.turnPos);
  checkWinLose();
  if (!s_.is_playing) return;
  if (s_.turnPos >= 1 && s_.turnPos <= 4) {
    int slot = slotAt(s_.turnPos);
    if (slot < kSlots && s_.seats[slot].is_dummy && s_.myPos == s_.dummy_play_pos)
      observer_->scheduleComputer(1.5f);
  }
  if (s_.turnPos == 0) {
    observer_->localTurnStarted();
    s_.timerMode = kTimerMove;
    s_.inputEnabled = true;
  }
  if (hitCount_ > 0) drainHitQueue();
}

void GameTable::effectFinished() {
  Pending k = pending_;
  pending_ = Pending::None;
  if (k == Pending::Card) {
    drawEffectShow();
  } else if (k == Pending::Suit) {
    showColorChangeCard();
    drawEffectShow();
  }
}

bool GameTable::busy() const { return pending_ != Pending::None || effectCount_ > 0; }

void GameTable::settle() {
  for (;;) {
    if (pending_ != Pending::None)
      effectFinished();
    else if (itemEffectPending_)
      itemUseEffectDone();
    else
      return;
  }
}

void GameTable::checkWinLose() {
  if (!s_.is_playing) return;  // the result of this game is already settled
  int winner = -1;
  for (int q = 0; q < s_.user_count && q < kSlots && winner < 0; ++q) {
    if (s_.hands[q][0] != 0) continue;
    for (int slot = 0; slot < kSlots; ++slot) {
      if (s_.seats[slot].position == q && s_.isLive(slot)) {
        winner = slot;
        break;
      }
    }
  }
  if (winner < 0) {
    int live = 0, last = -1;
    for (int slot = 0; slot < kSlots; ++slot)
      if (s_.isLive(slot)) ++live, last = slot;
    if (live == 1) winner = last;
  }
  if (winner < 0) return;
  logf("winUser %d", winner);
  s_.timerMode = kTimerIdle;
  s_.winnerSlot = winner;
  showScoreBoard();
}

int GameTable::experience() const {
  const int w = s_.winnerSlot;
  auto winningSide = [&](int slot) {
    return s_.is_team && slot >= 0 && slot < kSlots && w >= 0 && (slot & 1) == (w & 1);
  };
  int total = 0;
  for (int q = 0; q < kSlots; ++q) {
    if (winningSide(slotAt(q))) continue;
    for (int i = 0; i < kHandSlots && s_.hands[q][i] != 0; ++i)
      total += cardPenaltyPoints(s_.hands[q][i]);
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    const Seat& u = s_.seats[slot];
    if (u.occupied && u.lost && !winningSide(slot)) total += u.penalty;
  }
  if (s_.is_team) total /= 2;
  return total;
}

void GameTable::showScoreBoard() {
  int exp = experience();
  s_.is_playing = false;
  observer_->gameOver(s_.winnerSlot, exp);
}

void GameTable::checkCardOver() {
  for (int p = 0; p < kSlots; ++p) {
    if (s_.hands[p][19] == 0) continue;
    // Nobody at that position: no elimination rather than a guess at whom to eliminate.
    int slot = slotAt(p);
    if (slot < kSlots) loseUser(slot);
    return;
  }
}

void GameTable::loseUser(int slot) {
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return;
  Seat& u = s_.seats[slot];
  u.lost = true;
  int p = u.position;
  if (p >= 0 && p < kSlots) {
    Card* hand = s_.hands[p];
    int points = 0;
    for (int i = 0; i < kHandSlots && hand[i] != 0; ++i) points += cardPenaltyPoints(hand[i]);
    u.penalty = points;
    // The draw pile is packed, so its empty indexes start at drawPileCount: the hand goes
    // on top, its last card topmost.
    for (int i = 0; i < kHandSlots && hand[i] != 0 && s_.drawPileCount < kDeckSize; ++i) {
      s_.drawPile[s_.drawPileCount++] = hand[i];
      observer_->cardOffscreen(hand[i]);
      hand[i] = 0;
    }
    lengthsKnown_ = false;
    // Empty now, not only from the next sort on: a client whose sort came later must agree.
    s_.handCount[p] = 0;
  }
  if (slot == s_.myPos) observer_->localEliminated();
}

void GameTable::playerLeft(int slot, int newDummyPlayPos) {
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return;
  bool hasDummies = false;
  for (const Seat& u : s_.seats) hasDummies = hasDummies || (u.occupied && u.is_dummy);
  // The room already names the new dummies' client when the departure is announced.
  s_.dummy_play_pos = static_cast<std::int8_t>(newDummyPlayPos);
  if (s_.is_playing) {
    Seat& leaver = s_.seats[slot];
    // Every move relayed before the departure was applied before it on the server's replica
    // and on clients that had finished animating; a client still behind catches up first, or
    // the leaver's cards would land on its draw pile ahead of a queued draw (or ahead of the
    // cards of a drawer whose draw, still animating, eliminates him), and an item effect
    // still running would end on the next player's turn and use up his item.
    bool movesWaiting = itemEffectPending_ || animating();
    for (int i = 0; i < hitCount_; ++i) movesWaiting = movesWaiting || hits_[i].seq > s_.hitSeq;
    if (!leaver.lost && movesWaiting) {
      leaver.leftGame = false;
      settle();
    }
    leaver.leftGame = true;
    bool takeover = leaver.lost;
    if (!leaver.lost && s_.is_playing) {
      const int leaverPos = leaver.position;
      loseUser(slot);
      int live = 0, last = -1;
      for (int q = 0; q < kSlots; ++q)
        if (s_.seats[q].occupied && !s_.seats[q].lost) ++live, last = q;
      s_.winnerSlot = last;
      if (live == 1) {
        s_.timerMode = kTimerIdle;
        showScoreBoard();
      } else if (s_.turnPos == leaverPos && !suitPassOwed()) {
        log("game_exit_pers:loseUser");
        s_.attackActive = false;
        s_.drawCount = 1;
        logf("game_exit_pers:loseUser %d", s_.turnPos);
        nextTurn();
        logf("game_exit_pers:loseUser %d", s_.turnPos);
        drawEffectShow();
      } else {
        // Not to move, or his 7's suit picture has still to pass the turn: it passes once.
        takeover = true;
      }
    }
    if (takeover && hasDummies && s_.myPos == s_.dummy_play_pos &&
        s_.dummyPlayPos != s_.dummy_play_pos) {
      int turnSlot = slotAt(s_.turnPos);
      if (turnSlot < kSlots && s_.seats[turnSlot].is_dummy) observer_->scheduleComputer(1.5f);
    }
    drainHitQueue();  // a move of his still waiting is now an out player's move
  } else {
    s_.seats[slot] = Seat{};
    characterPosition();
  }
  if (hasDummies) s_.dummyPlayPos = s_.dummy_play_pos;
}

bool GameTable::suitPassOwed() const {
  if (pending_ == Pending::Suit) return true;
  for (int i = 0; i < effectCount_; ++i)
    if (effectAt(i).kind == kEffectSuit) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Follow rule and hand sort

}  // namespace game
