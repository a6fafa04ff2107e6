#include "game/game_table.h"

#include <bit>
#include <cstdio>
#include <cstring>

namespace game {

namespace {

// Cards in a packed hand: the index of its first empty slot, found eight slots at a time.
int packedLength(const Card* hand) {
  static_assert(kHandSlots % 8 == 0);
  static_assert(std::endian::native == std::endian::little, "slot i is byte i of the word");
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  for (int i = 0; i < kHandSlots; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, hand + i, 8);
    std::uint64_t zero = (w - kOnes) & ~w & kHigh;  // exact for the lowest zero byte
    if (zero) return i + __builtin_ctzll(zero) / 8;
  }
  return kHandSlots;
}

bool sameSuit(int a, int b) { return ((a - 1) & 3) == ((b - 1) & 3); }

int lastPileCard(const TableState& s) {
  for (int i = kPileSlots - 1; i >= 0; --i)
    if (s.pile[i] != 0) return s.pile[i];
  return 0;
}

bool defenceMatches(int item, int top) {
  int rank = getCardNumber(top);
  switch (item) {
    case kItemTwoDefence:
      return rank == 1;
    case kItemAceDefence:
      return rank == 0;
    case kItemJokerDefence:
      return rank == 13;
    case kItemAllDefence:
      return rank == 0 || rank == 1 || rank == 13;
    default:
      return false;
  }
}

// Bit c set for every code c of a suit, a rank or a kind: the follow rule as masks, so that
// the hand sort splits a hand without a branch per card.
struct CardMasks {
  std::uint64_t suit[4] = {}, rank[14] = {}, joker = 0, all = 0;
  constexpr CardMasks() {
    for (int c = 1; c <= 54; ++c) {
      std::uint64_t bit = std::uint64_t{1} << c;
      all |= bit;
      rank[getCardNumber(c)] |= bit;
      if (c > 52)
        joker |= bit;
      else
        suit[(c - 1) % 4] |= bit;
    }
  }
};
constexpr CardMasks kMasks;

// Per code: rank, suit for counting (4 for a joker and for 0), and per rank the computer
// player's value where it does not depend on the table (queens and kings do).
struct CardTables {
  std::int8_t rank[kDeckSize + 1] = {}, suit[kDeckSize + 1] = {}, point[14] = {};
  constexpr CardTables() {
    for (int c = 0; c <= kDeckSize; ++c) {
      rank[c] = static_cast<std::int8_t>(c == 0 ? 0 : getCardNumber(c));
      suit[c] = static_cast<std::int8_t>(isRegular(c) ? getCardColor(c) : 4);
    }
    for (int r = 0; r < 14; ++r)
      point[r] = static_cast<std::int8_t>(r <= 5    ? r + 2
                                          : r == 6  ? 1
                                          : r <= 9  ? r + 1
                                          : r == 10 ? 12
                                                    : 0);
  }
};
constexpr CardTables kCardTables;

bool isDefence(int item) { return item >= kItemTwoDefence && item <= kItemAllDefence; }
bool isExchange(int item) { return item >= kItemTwoExchange && item <= kItemJokerExchange; }

}  // namespace

GameTable::GameTable(TableView* view) { setView(view); }

void GameTable::logf(const char* format, int a, int b, int c) {
  if (!logging_) return;
  char line[96];
  std::snprintf(line, sizeof line, format, a, b, c);
  log(line);
}

GameTable& GameTable::operator=(const GameTable& o) {
  if (this == &o) return *this;
  s_ = o.s_;
  view_ = o.view_ == &o.nullView_ ? &nullView_ : o.view_;
  logging_ = o.logging_;
  unsorted_ = 0xF;
  seatMapValid_ = false;
  std::memcpy(effects_, o.effects_, sizeof effects_);
  effectHead_ = o.effectHead_;
  effectCount_ = o.effectCount_;
  for (int i = 0; i < o.hitCount_; ++i) hits_[i] = o.hits_[i];
  hitCount_ = o.hitCount_;
  pending_ = o.pending_;
  itemEffectPending_ = o.itemEffectPending_;
  jitter_ = o.jitter_;
  xOffset_ = o.xOffset_;
  return *this;
}

// ---------------------------------------------------------------------------------------
// Seating

// A team room places players by slot and needs all four seats filled (the server starts no
// team game with fewer): with a gap every client would lay out and deal a different table.
void GameTable::characterPosition() {
  seatMapValid_ = false;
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
}

void GameTable::buildSeatMap() const {
  for (int p = 0; p < kSlots; ++p) slotAt_[p] = static_cast<std::int8_t>(s_.getRealTurnPos(p));
  seatMapValid_ = true;
}

int GameTable::lowestSlotAt(int pos) const {
  int slot = slotAt(pos);
  return slot < kSlots ? slot : 0;
}

bool GameTable::holds(int pos, int card) const {
  if (pos < 0 || pos >= kSlots) return false;
  for (int i = 0; i < kHandSlots && s_.hands[pos][i] != 0; ++i)
    if (s_.hands[pos][i] == card) return true;
  return false;
}

// ---------------------------------------------------------------------------------------
// Dealing and the turn engine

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
  view_->hideSuitOverlay();
  s_.reportPlay = false;
  s_.itemUsedThisTurn = false;
  s_.dummyItemUses = 0;
  s_.selectedCard = kNoCard;
  s_.playableCount = 0;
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
  unsorted_ = 0;
  splitStale_ = 0;
  std::memset(s_.handCount, 0, sizeof s_.handCount);
  std::memset(s_.playableCards, 0, sizeof s_.playableCards);
  std::memset(s_.blockedCards, 0, sizeof s_.blockedCards);
  std::memset(s_.playableN, 0, sizeof s_.playableN);
  std::memset(s_.blockedN, 0, sizeof s_.blockedN);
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

void GameTable::userCardInsert(int pos, int card) {
  if (pos < 0 || pos >= kSlots) return;
  materialize(pos);
  Card* hand = s_.hands[pos];
  const int k = packedLength(hand);
  if (k == kHandSlots) return;  // a full hand takes no more
  hand[k] = static_cast<Card>(card);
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
    if (s_.drawPile[1] != 0) view_->cardOffscreen(s_.drawPile[1]);
  }
  for (int i = 1; i + 1 < kPileSlots; ++i) {
    if (isSeven(pile[i]) && pile[i + 1] != 0 && !isSeven(pile[i + 1])) {
      view_->hideSuitOverlay();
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
    materialize(pos);
    Card* hand = s_.hands[pos];
    const int n = packedLength(hand);
    int i = 0;
    while (i < n && hand[i] != card) ++i;
    if (i < n) {
      for (; i + 1 < n; ++i) hand[i] = hand[i + 1];
      // Emptied, not kept: in a full hand the last slot would otherwise hold a copy.
      hand[n - 1] = 0;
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
      view_->leaveRoom();
      return;
    }
    ++s_.hitSeq;
    view_->reportMove(s_.hitSeq, slot, s_.lastCard, isSeven(s_.lastCard) ? s_.chosenSuit : kNoSuit);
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
  logf("nextturn:%d %d", s_.turnPos, slotAt(s_.turnPos));
}

int GameTable::getNextTurn(int start, int count) const {
  int cur = start;
  int k = 0;
  const bool up = (s_.playForward && count > 0) || (!s_.playForward && count <= 0);
  for (int i = 0; i < 4; ++i) {
    cur = (cur + (up ? 1 : -1)) & 3;  // wraps within 0-3, negative steps included
    int slot = slotAt(cur);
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
  view_->directionChanged(forward);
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
        view_->playEffect(e);
        return;
      case kEffectSuit:
        if (s_.turnPos != 0 && s_.chosenSuit > 3) s_.chosenSuit = 0;
        if (s_.chosenSuit > 3) {
          showColorChange();
          return;
        }
        pending_ = Pending::Suit;
        view_->playSuitEffect(s_.chosenSuit, 2.0f);
        s_.timerMode = kTimerIdle;
        return;
      default:
        return;
    }
  }
  userCardSort();
  view_->turnStarted(s_.turnPos);
  checkWinLose();
  if (!s_.is_playing) return;
  if (s_.turnPos >= 1 && s_.turnPos <= 4) {
    int slot = slotAt(s_.turnPos);
    if (slot < kSlots && s_.seats[slot].is_dummy && s_.myPos == s_.dummy_play_pos)
      view_->scheduleComputer(1.5f);
  }
  if (s_.turnPos == 0) {
    view_->localTurnStarted();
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
  view_->gameOver(s_.winnerSlot, exp);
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
    materialize(p);
    Card* hand = s_.hands[p];
    int points = 0;
    for (int i = 0; i < kHandSlots && hand[i] != 0; ++i) points += cardPenaltyPoints(hand[i]);
    u.penalty = points;
    // The draw pile is packed, so its empty indexes start at drawPileCount: the hand goes
    // on top, its last card topmost.
    for (int i = 0; i < kHandSlots && hand[i] != 0 && s_.drawPileCount < kDeckSize; ++i) {
      s_.drawPile[s_.drawPileCount++] = hand[i];
      view_->cardOffscreen(hand[i]);
      hand[i] = 0;
    }
    // Empty now, not only from the next sort on: a client whose sort came later must agree.
    s_.handCount[p] = 0;
    splitStale_ |= static_cast<std::uint8_t>(1u << p);  // the split still lists those cards
  }
  if (slot == s_.myPos) view_->localEliminated();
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
    // the leaver's cards would land on its draw pile ahead of a queued draw, and an item
    // effect still running would end on the next player's turn and use up his item.
    bool movesWaiting = itemEffectPending_;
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
        s_.attackActive = false;
        s_.drawCount = 1;
        nextTurn();
        drawEffectShow();
      } else {
        // Not to move, or his 7's suit picture has still to pass the turn: it passes once.
        takeover = true;
      }
    }
    if (takeover && hasDummies && s_.myPos == s_.dummy_play_pos &&
        s_.dummyPlayPos != s_.dummy_play_pos) {
      int turnSlot = slotAt(s_.turnPos);
      if (turnSlot < kSlots && s_.seats[turnSlot].is_dummy) view_->scheduleComputer(1.5f);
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

bool GameTable::userCardPut(int top, int card) const {
  if (isJoker(top)) return !s_.attackActive || isJoker(card);
  if (isAce(top)) {
    if (isAce(card) || isJoker(card)) return true;
    return !s_.attackActive && sameSuit(card, top);
  }
  if (isTwo(top)) {
    if (isTwo(card) || isJoker(card)) return true;
    if (s_.attackActive) return isAce(card) && sameSuit(card, top);
    return sameSuit(card, top);
  }
  if (isJoker(card)) return true;
  if (s_.chosenSuit >= 0 && s_.chosenSuit <= 3)
    return getCardColor(card) == s_.chosenSuit || getCardNumber(card) == getCardNumber(top);
  return sameSuit(card, top) || getCardNumber(card) == getCardNumber(top);
}

std::uint64_t GameTable::followMask(int top) const {
  const CardMasks& m = kMasks;
  if (isJoker(top)) return s_.attackActive ? m.joker : m.all;
  const int topSuit = (top - 1) & 3;  // only used for real cards below
  if (isAce(top)) {
    std::uint64_t attack = m.rank[0] | m.joker;
    return s_.attackActive ? attack : attack | m.suit[topSuit];
  }
  if (isTwo(top)) {
    std::uint64_t base = m.rank[1] | m.joker;
    return s_.attackActive ? base | (m.rank[0] & m.suit[topSuit]) : base | m.suit[topSuit];
  }
  std::uint64_t bySuit =
      (s_.chosenSuit >= 0 && s_.chosenSuit <= 3) ? m.suit[s_.chosenSuit] : m.suit[topSuit];
  int rank = getCardNumber(top);
  return m.joker | bySuit | ((rank >= 0 && rank <= 13) ? m.rank[rank] : 0);
}

void GameTable::materialize(int p) const {
  if (p < 0 || p >= kSlots || !(splitStale_ & (1u << p))) return;
  splitStale_ &= static_cast<std::uint8_t>(~(1u << p));
  TableState& s = const_cast<TableState&>(s_);  // a cache of this sort's result
  Card* play = s.playableCards[p];
  Card* block = s.blockedCards[p];
  std::memset(play, 0, kSplitSlots);
  std::memset(block, 0, kSplitSlots);
  int np = 0, nb = 0;
  if (p < s.user_count) {
    const Card* hand = s.hands[p];
    for (int k = 0; k < kSplitSlots && hand[k] != 0; ++k) {
      Card c = hand[k];
      // Branch-free: write to both lists, advance one.
      const int ok = static_cast<int>((splitMask_ >> c) & 1u);
      play[np] = c;
      block[nb] = c;
      np += ok;
      nb += 1 - ok;
    }
    if (np < kSplitSlots) play[np] = 0;
    if (nb < kSplitSlots) block[nb] = 0;
  }
  s.playableN[p] = static_cast<std::int8_t>(np);
  s.blockedN[p] = static_cast<std::int8_t>(nb);
  if (p == 0) s.playableCount = static_cast<std::int8_t>(np);
}

void GameTable::materializeAll() const {
  for (int p = 0; p < kSlots && splitStale_; ++p) materialize(p);
}

void GameTable::userCardSort() {
  s_.selectedCard = kNoCard;
  checkCardOver();
  // Ascending by code with the empty slots last. Hands are packed and nearly sorted (only
  // the cards drawn since the last sort are out of place), so an insertion sort over the
  // occupied prefix gives the same order for a fraction of the work.
  int length[kSlots];
  for (int p = 0; p < kSlots; ++p) {
    Card* hand = s_.hands[p];
    const int n = packedLength(hand);
    length[p] = n;
    if (!(unsorted_ & (1u << p))) continue;  // removals keep a sorted hand sorted
    for (int i = 1; i < n; ++i) {
      Card v = hand[i];
      if (hand[i - 1] <= v) continue;
      int j = i - 1;
      while (j >= 0 && hand[j] > v) {
        hand[j + 1] = hand[j];
        --j;
      }
      hand[j + 1] = v;
    }
  }
  unsorted_ = 0;
  s_.topCard = static_cast<Card>(lastPileCard(s_));
  for (int p = 0; p < s_.user_count && p < kSlots; ++p)
    if (length[p] < kSplitSlots) s_.handCount[p] = static_cast<std::int8_t>(length[p]);
  // The split itself is written when first read (or before its hand changes), from the
  // follow rule as it stands now; what anyone reads is what this sort would have written.
  splitMask_ = followMask(s_.topCard);
  splitStale_ = 0xF;
  view_->handsSorted();
}

// ---------------------------------------------------------------------------------------
// Drawing and the suit choice

void GameTable::drawCards(int pos) {
  if (pos < 0 || pos >= kSlots) return;
  for (int i = 0; i < s_.drawCount && s_.drawPileCount > 0; ++i) {
    // A full hand leaves the card where it is rather than losing it.
    if (s_.hands[pos][kHandSlots - 1] != 0) break;
    int top = --s_.drawPileCount;
    Card c = s_.drawPile[top];
    s_.drawPile[top] = 0;
    userCardInsert(pos, c);
  }
}

void GameTable::getPanelCard(int pos) {
  log("nextturn:getPanelCard");
  drawCards(pos);
  s_.lastCard = kNoCard;
  s_.attackActive = false;
  s_.drawCount = 1;
  nextTurn();
  drawEffectShow();
}

MoveError GameTable::backCardGet() {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (s_.turnPos != 0 || !s_.inputEnabled || s_.timerMode == kTimerSuit)
    return MoveError::InputDisabled;
  log("nextturn:backCardGet");
  s_.timerMode = kTimerIdle;
  s_.reportPlay = true;
  drawCards(0);
  s_.lastCard = kNoCard;
  s_.attackActive = false;
  s_.drawCount = 1;
  nextTurn();
  drawEffectShow();
  return MoveError::Ok;
}

void GameTable::showColorChange() {
  view_->showSuitChooser();
  s_.timerMode = kTimerSuit;
  s_.chosenSuit = 0;
}

MoveError GameTable::colorCallback(int suit) {
  if (s_.timerMode != kTimerSuit) return MoveError::InputDisabled;
  if (suit < 0 || suit > 3) return MoveError::BadSuit;
  s_.timerMode = kTimerIdle;
  s_.chosenSuit = suit;
  colorChangeEffect();
  if (s_.turnPos >= 0 && s_.turnPos < kSlots && s_.handCount[s_.turnPos] == 2)
    s_.lastCardSuit[s_.turnPos] = static_cast<std::int8_t>(suit);
  return MoveError::Ok;
}

void GameTable::colorChangeEffect() {
  s_.timerMode = kTimerIdle;
  view_->hideSuitChooser();
  pending_ = Pending::Suit;
  view_->playSuitEffect(s_.chosenSuit, 3.0f);
}

void GameTable::showColorChangeCard() {
  if (lastPileCard(s_) != 0) view_->showSuitOverlay(s_.chosenSuit);
  log("nextturn:showColorChangeCard");
  nextTurn();
}

// ---------------------------------------------------------------------------------------
// Local play

MoveError GameTable::tapCard(int card, bool* played) {
  if (played) *played = false;
  if (!s_.is_playing) return MoveError::NotPlaying;
  // The split is as of the last sort: while a move or an item effect is still running it
  // may list a card that has already left the hand.
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (s_.turnPos != 0 || !s_.inputEnabled || s_.timerMode == kTimerSuit)
    return MoveError::InputDisabled;
  materialize(0);
  bool playable = false;
  for (int i = 0; i < s_.playableN[0]; ++i) playable = playable || s_.playableCards[0][i] == card;
  if (!holds(0, card)) return MoveError::NotHeld;
  if (!playable) return MoveError::DoesNotFollow;
  if (card != s_.selectedCard) {
    s_.selectedCard = static_cast<Card>(card);
    return MoveError::Ok;
  }
  s_.reportPlay = true;
  s_.inputEnabled = false;
  s_.chosenSuit = kNoSuit;
  s_.timerMode = kTimerIdle;
  s_.lastCard = static_cast<Card>(card);
  panCardInsert(0, card);
  drawEffectShow();
  if (played) *played = true;
  return MoveError::Ok;
}

void GameTable::turnTimeUp() {
  if (s_.timerMode <= 0 || busy() || itemEffectPending_) return;
  if (s_.timerMode == kTimerSuit) {
    log("colorChangeEffect:countDown");
    if (s_.chosenSuit > 3) s_.chosenSuit = 0;
    colorChangeEffect();
    s_.reportPlay = true;
  } else {
    // The local move's timer: void if the turn has been moved away from him meanwhile.
    if (s_.turnPos != 0) {
      s_.timerMode = kTimerIdle;
      return;
    }
    s_.inputEnabled = false;
    s_.reportPlay = true;
    int p = s_.turnPos;
    materialize(p);
    if (p >= 0 && p < kSlots && s_.playableN[p] > 0 && holds(p, s_.playableCards[p][0])) {
      s_.chosenSuit = kNoSuit;
      s_.lastCard = s_.playableCards[p][0];
      panCardInsert(0, s_.lastCard);
      drawEffectShow();
    } else {
      s_.lastCard = kNoCard;
      getPanelCard(p);
    }
  }
  s_.timerMode = kTimerIdle;
}

// ---------------------------------------------------------------------------------------
// The computer player

int GameTable::getCardPoint(int card, int kingSuitCount) const {
  int rank = getCardNumber(card);
  if (rank <= 5) return rank + 2;
  if (rank == 6) return 1;
  if (rank <= 9) return rank + 1;
  if (rank == 10) return 12;
  if (rank == 11) {
    int prev = getNextTurn(s_.turnPos, -1);
    return (prev >= 0 && prev < kSlots && s_.handCount[prev] == 1) ? 0 : 11;
  }
  if (rank == 12) return kingSuitCount == 2 ? 13 : 0;
  return 0;
}

int GameTable::computerItem() const {
  const int p = s_.turnPos;
  if (p < 0 || p >= kSlots) return 0;
  if (!s_.is_item || s_.itemUsedThisTurn || s_.dummyItemUses > 1 || !s_.attackActive ||
      s_.drawCount <= 4)
    return 0;
  materialize(p);
  if (s_.playableN[p] != 0) return 0;
  const int top = s_.topCard;
  if (isJoker(top)) return s_.channelIdx > 4 ? kItemJokerDefence : 0;
  if (isAce(top)) return kItemAceDefence;
  if (isTwo(top)) return kItemTwoDefence;
  return 0;
}

void GameTable::computerAI(int p) {
  if (p < 0 || p >= kSlots || !s_.is_playing) return;
  // Its timer only runs while the table rests and no suit is being chosen.
  if (busy() || itemEffectPending_ || s_.timerMode == kTimerSuit) return;
  // Only the dummy to move, and only on the dummies' client: a stray timer moves nobody.
  if (p != s_.turnPos || !s_.isLive(slotAt(p))) return;
  if (!s_.seats[slotAt(p)].is_dummy || s_.myPos != s_.dummy_play_pos) return;
  logf("computerAI: %d", p);

  const int top = s_.topCard;
  const int eff = (isSeven(top) && s_.chosenSuit >= 0 && s_.chosenSuit <= 3) ? s_.chosenSuit
                                                                             : getCardColor(top);
  const int slot = lowestSlotAt(p);
  // next2 and prev1 matter only with a joker or a queen in play; found when first asked.
  const int next1 = getNextTurn(s_.turnPos, 1);
  int next2Memo = -1, prev1Memo = -1;
  auto next2 = [&] {
    return next2Memo >= 0 ? next2Memo : (next2Memo = getNextTurn(s_.turnPos, 2));
  };
  auto prev1 = [&] {
    return prev1Memo >= 0 ? prev1Memo : (prev1Memo = getNextTurn(s_.turnPos, -1));
  };
  auto held = [this](int pos) { return (pos >= 0 && pos < kSlots) ? s_.handCount[pos] : 0; };

  int counts[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < kSplitSlots && s_.hands[p][i] != 0; ++i)
    ++counts[kCardTables.suit[s_.hands[p][i]]];
  counts[4] = 0;  // jokers count for no suit
  for (int q = 0; q < kSlots; ++q)
    if (s_.lastCardSuit[q] >= 0 && s_.lastCardSuit[q] <= 3) counts[s_.lastCardSuit[q]] = 0;
  int preferred = 0;
  for (int su = 1; su < 4; ++su)
    if (counts[su] > counts[preferred]) preferred = su;

  materialize(p);
  const Card* play = s_.playableCards[p];
  const int n = s_.playableN[p];
  // The last playable card of each rank; only aces, twos, queens and kings are asked for.
  int lastOfRank[14];
  for (int& v : lastOfRank) v = 99;
  for (int i = 0; i < n; ++i) lastOfRank[kCardTables.rank[play[i]]] = i;
  const int ace = lastOfRank[0], two = lastOfRank[1], queen = lastOfRank[11], king = lastOfRank[12];
  int kingSuitCount = 0;
  if (king != 99) {
    int ks = getCardColor(play[king]);
    for (int i = 0; i < n; ++i) kingSuitCount += getCardColor(play[i]) == ks;
  }
  // getCardPoint by rank for this decision.
  int value[14];
  for (int r = 0; r < 14; ++r) value[r] = kCardTables.point[r];
  value[11] = (queen != 99 && held(prev1()) == 1) ? 0 : 11;
  value[12] = kingSuitCount == 2 ? 13 : 0;
  auto point = [&](int c) { return value[kCardTables.rank[c]]; };
  unsigned blockedRanks = 0;
  for (int b = 0; b < s_.blockedN[p]; ++b)
    blockedRanks |= 1u << kCardTables.rank[s_.blockedCards[p][b]];

  if (n == 0) {
    const int item = s_.turnPos != 0 ? computerItem() : 0;
    if (item != 0 && itemUse(item, p, slot)) return;
    s_.reportPlay = true;
    getPanelCard(p);
    return;
  }
  // Set only once a card move is certain: an item is reported by itself, and a move owed
  // after its effect must not be reported by whatever passes the turn meanwhile (a departure).
  s_.reportPlay = true;

  int choice = -1;
  bool draw = false;
  // 1. A single playable card, unless keeping it is wiser.
  if (n == 1) {
    int c = play[0];
    if (isJoker(c))
      draw = s_.turnPos != next2() && held(next2()) == 1 && held(p) > 1;
    else if (isKing(c))
      draw = held(p) > 1;
    else if (isQueen(c))
      draw = held(prev1()) == 1 && held(p) > 1;
    if (!draw) choice = 0;
  }
  // 2. The next player is close to winning: attack him.
  if (!draw && choice < 0 && held(next1) <= 2) {
    int special = ace != 99 ? ace : two;
    if (special != 99) {
      bool kingFirst = king != 99 && getCardColor(play[king]) == getCardColor(play[special]) &&
                       kingSuitCount == 2;
      choice = kingFirst ? king : special;
    }
  }
  // 3. On a joker: the best card of the preferred suit.
  if (!draw && choice < 0 && isJoker(top)) {
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (getCardColor(play[i]) != preferred) continue;
      int v = point(play[i]);
      if (v > best) best = v, choice = i;
    }
  }
  // 4. Turn back on a next player holding one card.
  if (!draw && choice < 0 && s_.user_count > 2 && held(next1) == 1 && queen != 99) choice = queen;
  // 5. Move to a suit we hold more of.
  if (!draw && choice < 0) {
    int bestSuit = eff;
    for (int i = 0; i < n; ++i) {
      int c = play[i];
      if (!isRegular(c) || isSeven(c)) continue;
      int su = getCardColor(c);
      if (su == eff) continue;
      if (counts[su] > counts[bestSuit]) choice = i, bestSuit = su;
    }
  }
  // 6. and 7. The best card of the suit in effect, first one whose rank we cannot use later.
  for (int pass = 0; pass < 2 && !draw && choice < 0; ++pass) {
    int best = 1;
    for (int i = 0; i < n; ++i) {
      int c = play[i];
      if (getCardColor(c) != eff) continue;
      int v = point(c);
      if (v <= best) continue;
      if (pass == 0 && (blockedRanks >> kCardTables.rank[c] & 1u)) continue;
      best = v, choice = i;
    }
  }
  // 8. The best card of all, keeping a joker back when the one after next is about to win.
  if (!draw && choice < 0) {
    bool keepJoker = lastOfRank[13] != 99 && s_.turnPos != next2() && held(next2()) == 1;
    int best = -1;
    for (int i = 0; i < n; ++i) {
      if (keepJoker && isJoker(play[i])) continue;
      int v = point(play[i]);
      if (v > best) best = v, choice = i;
    }
  }
  if (draw || choice < 0) {
    getPanelCard(p);
    return;
  }
  logf("select Card Num = %d", choice);
  playComputerCard(p, play[choice], eff, counts, preferred);
}

void GameTable::playComputerCard(int p, int card, int effSuit, int counts[5], int preferred) {
  if (!holds(p, card)) {  // the split is older than the hand: never true after a sort
    getPanelCard(p);
    return;
  }
  s_.lastCard = static_cast<Card>(card);
  if (isSeven(card)) {
    --counts[effSuit];
    int named = -1, best = 0;
    for (int su = 0; su < 4; ++su)
      if (counts[su] > best) best = counts[su], named = su;
    if (named < 0) named = preferred;
    if (named < 0 || named > 3) named = 0;
    s_.chosenSuit = named;
  } else {
    s_.chosenSuit = kNoSuit;
  }
  panCardInsert(p, card);
  drawEffectShow();
}

int GameTable::selectBadCardAI(int q, int needed) {
  if (q < 0 || q >= kSlots) return 0;
  materialize(q);
  int best = 0, bestValue = 3;
  for (int i = 0; i < s_.blockedN[q]; ++i) {
    int c = s_.blockedCards[q][i];
    int v = getCardPoint(c, 1);
    if (v > bestValue) bestValue = v, best = c;
  }
  if (best == 0) return 0;
  for (int i = 0; i < kHandSlots && s_.hands[q][i] != 0; ++i) {
    if (s_.hands[q][i] == best) {
      s_.exchangeIndex[0] = static_cast<std::int8_t>(i);
      return needed > 0 ? needed : 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------------------
// Items

int GameTable::wantedRank(int item) const {
  switch (item) {
    case kItemTwoExchange:
      return 1;
    case kItemAceExchange:
      return 0;
    case kItemJokerExchange:
      return 13;
    default:
      return -1;
  }
}

int GameTable::firstWantedIndex(int item) const {
  int rank = wantedRank(item);
  if (rank < 0) return -1;
  // Index 0 is never searched: after a recycle it doubles as the pile's lowest card.
  for (int i = 1; i < kDeckSize; ++i)
    if (isCard(s_.drawPile[i]) && getCardNumber(s_.drawPile[i]) == rank) return i;
  return -1;
}

MoveError GameTable::selectItemUse(int item) {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (!s_.is_item) return MoveError::ItemsNotAllowed;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (s_.timerMode == kTimerSuit) return MoveError::WaitingForSuit;
  if (!s_.inputEnabled) return MoveError::InputDisabled;
  if (s_.itemUsedThisTurn) {
    view_->alert("아이템은 한 턴에 한번만 사용 가능합니다.");
    return MoveError::ItemAlreadyUsed;
  }
  if (s_.turnPos != 0) return MoveError::NotYourTurn;
  s_.inputEnabled = false;
  if (!itemUse(item, 0, s_.myPos)) {
    s_.inputEnabled = true;
    return MoveError::ItemNotUsable;
  }
  return MoveError::Ok;
}

bool GameTable::itemUse(int item, int pos, int slot) {
  if (pos < 0 || pos >= kSlots || slot < 0 || slot >= kSlots) return false;
  s_.topCard = static_cast<Card>(lastPileCard(s_));
  s_.usingItem = static_cast<std::int8_t>(item);
  if (isDefence(item)) {
    if (!s_.attackActive || !defenceMatches(item, s_.topCard)) return false;
    sendItemUse(slot, item, -1, -1);
    s_.attackActive = false;
    s_.drawCount = 1;
    itemUseResult(item, pos, slot);
    itemUseEffect(slot, slot, item);
    return true;
  }
  if (isExchange(item)) {
    if (s_.handCount[pos] < 2) {
      view_->alert("이 아이템은 카드가 두 장 이상일 경우에만 사용 가능합니다.");
      return false;
    }
    itemUseResult(item, pos, slot);
    if (firstWantedIndex(item) < 0) {
      sendItemUse(slot, item, -1, -1);
      if (s_.seats[slot].is_dummy) {
        view_->scheduleComputer(1.5f);
      } else {
        const char* text =
            item == kItemTwoExchange ? "교환할 2카드가 없습니다. 아이템만 소모되었습니다."
            : item == kItemAceExchange ? "교환할 A카드가 없습니다. 아이템만 소모되었습니다."
                                       : "교환할 조커가 없습니다. 아이템만 소모되었습니다.";
        view_->alert(text);
      }
      return false;
    }
    if (pos == 0 && selectBadCardAI(0, 1) > 0) {
      selectCardOk1(0, slot);
      return true;
    }
    return false;
  }
  return false;
}

void GameTable::itemUseResult(int item, int pos, int /*slot*/) {
  s_.itemUsedThisTurn = true;
  if (pos != 0) return;  // a dummy spends nothing
  view_->itemSpent(item);
}

void GameTable::selectCardOk1(int pos, int slot) {
  if (pos < 0 || pos >= kSlots) return;
  int i = firstWantedIndex(s_.usingItem);
  int h = s_.exchangeIndex[0];
  if (i < 0 || h < 0 || h >= kHandSlots || s_.hands[pos][h] == 0) return;
  materialize(pos);
  Card given = s_.hands[pos][h];
  s_.hands[pos][h] = s_.drawPile[i];
  s_.drawPile[i] = given;
  unsorted_ |= static_cast<std::uint8_t>(1u << pos);
  itemUseEffect(slot, slot, s_.usingItem);
  sendItemUse(slot, s_.usingItem, h, i);
}

void GameTable::sendItemUse(int slot, int item, int card0, int card1) {
  ++s_.hitSeq;
  bool dummy = slot >= 0 && slot < kSlots && s_.seats[slot].is_dummy;
  view_->reportItemUse(s_.hitSeq, slot, item, card0, card1, dummy);
}

void GameTable::otherItemUse(int slot, int item, int card0, int card1) {
  int p = s_.getTurnPos(slot);
  if (p < 0 || p >= kSlots) return;
  // itemUsedThisTurn is set here as the mover's own itemUseResult sets it, so that every
  // table hashes alike; only the mover's client ever reads it.
  if (isDefence(item)) {
    s_.attackActive = false;
    s_.drawCount = 1;
    s_.itemUsedThisTurn = true;
    itemUseEffect(slot, slot, item);
  } else if (item == kItemEye1 || item == kItemEye2) {
    itemUseEffect(slot, slot, item);
  } else if (isExchange(item)) {
    s_.itemUsedThisTurn = true;
    // Both ends must hold a card: swapping an empty entry would unpack the hand or the pile.
    if (card0 < 0 || card0 >= kHandSlots || card1 < 0 || card1 >= kDeckSize) return;
    if (s_.hands[p][card0] == 0 || s_.drawPile[card1] == 0) return;
    materialize(p);
    s_.exchangeIndex[0] = static_cast<std::int8_t>(card0);
    Card given = s_.hands[p][card0];
    s_.hands[p][card0] = s_.drawPile[card1];
    s_.drawPile[card1] = given;
    unsorted_ |= static_cast<std::uint8_t>(1u << p);
    itemUseEffect(slot, slot, item);
  }
}

void GameTable::itemUseEffect(int slot, int /*targetSlot*/, int item) {
  if (slot == s_.myPos) view_->restartTurnTimer();
  if (isDefence(item) || isExchange(item)) itemEffectPending_ = true;
  view_->itemEffect(slot, item);
}

void GameTable::itemUseEffectDone() {
  if (!itemEffectPending_) return;
  itemEffectPending_ = false;
  userCardSort();
  // Position 0 is never a dummy on a player's client; asking about the dummy first keeps a
  // replica that watches from a dummy's seat counting the same uses.
  int slot = slotAt(s_.turnPos);
  if (slot < kSlots && s_.seats[slot].is_dummy) {
    s_.itemUsedThisTurn = true;
    ++s_.dummyItemUses;
    if (s_.myPos == s_.dummy_play_pos) view_->scheduleComputer(1.0f);
  } else if (s_.turnPos == 0) {
    view_->restartTurnTimer();
  }
  s_.inputEnabled = true;
  drainHitQueue();  // moves that arrived during the effect waited for its end
}

// ---------------------------------------------------------------------------------------
// Moves from the wire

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
      if (s_.handCount[pos] == 2) s_.lastCardSuit[pos] = static_cast<std::int8_t>(s_.chosenSuit);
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
  s_.hitSeq = h.seq;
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
Arrival GameTable::arrive(const HitData& h) {
  if (h.seq <= s_.hitSeq) return Arrival::Dropped;  // applied or sent already: never due again
  if (h.seq == s_.hitSeq + 1 && readyForWire() &&
      (h.slot == slotAt(s_.turnPos) || !s_.isLive(h.slot))) {
    if (!applyWire(h)) return Arrival::Dropped;
    drainHitQueue();
    return Arrival::Applied;
  }
  if (!pushHit(h)) {
    logf("hit_card: queue full at %d", h.seq);
    return Arrival::QueueFull;
  }
  return Arrival::Queued;
}

Arrival GameTable::hitCard(int seq, int slot, int card, int suit) {
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return Arrival::Dropped;
  if (card != kNoCard && !isCard(card)) return Arrival::Dropped;
  if (!s_.is_playing) return Arrival::Dropped;
  return arrive(HitData(seq, slot, card, suit));
}

Arrival GameTable::useItem(int seq, int slot, int item, int card0, int card1) {
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return Arrival::Dropped;
  if (!s_.is_playing) return Arrival::Dropped;
  return arrive(HitData(seq, slot, item, card0, card1));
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

// ---------------------------------------------------------------------------------------
// The authority's checks

MoveError GameTable::checkHit(int slot, int card, int suit) const {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return MoveError::BadSlot;
  if (card != kNoCard && !isCard(card)) return MoveError::BadCard;
  if (slot != slotAt(s_.turnPos) || !s_.isLive(slot)) return MoveError::NotYourTurn;
  if (card == kNoCard) return MoveError::Ok;
  const int pos = s_.turnPos;
  if (!holds(pos, card)) return MoveError::NotHeld;
  if (!userCardPut(lastPileCard(s_), card)) return MoveError::DoesNotFollow;
  if (isSeven(card) && s_.hands[pos][1] != 0 && (suit < 0 || suit > 3)) return MoveError::BadSuit;
  return MoveError::Ok;
}

int GameTable::legalMoves(HitData out[kMaxLegalMoves]) const {
  if (!s_.is_playing || busy() || itemEffectPending_) return 0;
  const int slot = slotAt(s_.turnPos);
  if (!s_.isLive(slot)) return 0;
  const int seq = s_.hitSeq + 1;
  const Card* hand = s_.hands[s_.turnPos];
  const int top = lastPileCard(s_);
  const bool leavesCards = hand[1] != 0;
  int n = 0;
  for (int i = 0; i < kHandSlots && hand[i] != 0; ++i) {
    if (!userCardPut(top, hand[i])) continue;
    if (isSeven(hand[i]) && leavesCards) {
      for (int suit = 0; suit < 4; ++suit) out[n++] = HitData(seq, slot, hand[i], suit);
    } else {
      out[n++] = HitData(seq, slot, hand[i], kNoSuit);
    }
  }
  out[n++] = HitData(seq, slot, kNoCard, kNoSuit);
  return n;
}

void GameTable::exchangeArguments(int pos, int item, int* card0, int* card1) const {
  *card0 = *card1 = -1;
  if (pos < 0 || pos >= kSlots) return;
  int i = firstWantedIndex(item);
  if (i < 0) return;
  materialize(pos);
  int best = 0, bestValue = 3;
  for (int b = 0; b < s_.blockedN[pos]; ++b) {
    int v = getCardPoint(s_.blockedCards[pos][b], 1);
    if (v > bestValue) bestValue = v, best = s_.blockedCards[pos][b];
  }
  if (best == 0) return;
  for (int h = 0; h < kHandSlots && s_.hands[pos][h] != 0; ++h) {
    if (s_.hands[pos][h] == best) {
      *card0 = h;
      *card1 = i;
      return;
    }
  }
}

MoveError GameTable::checkItemUse(int slot, int item, int card0, int card1) const {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (slot < 0 || slot >= kSlots || !s_.seats[slot].occupied) return MoveError::BadSlot;
  if (!s_.is_item) return MoveError::ItemsNotAllowed;
  if (slot != slotAt(s_.turnPos) || !s_.isLive(slot)) return MoveError::NotYourTurn;
  if (s_.itemUsedThisTurn) return MoveError::ItemAlreadyUsed;
  // A dummy owns no items: its client may send only the use the computer player makes.
  if (s_.seats[slot].is_dummy && item != computerItem()) return MoveError::ItemNotUsable;
  const int pos = s_.turnPos;
  if (isDefence(item)) {
    if (!s_.attackActive || !defenceMatches(item, lastPileCard(s_)))
      return MoveError::ItemNotUsable;
    return card0 == -1 && card1 == -1 ? MoveError::Ok : MoveError::BadItemArguments;
  }
  if (isExchange(item)) {
    if (s_.handCount[pos] < 2) return MoveError::ItemNotUsable;
    if (firstWantedIndex(item) < 0)
      return card0 == -1 && card1 == -1 ? MoveError::Ok : MoveError::BadItemArguments;
    int want0, want1;
    exchangeArguments(pos, item, &want0, &want1);
    // No card worth giving away: a correct client reports nothing.
    if (want0 < 0) return MoveError::BadItemArguments;
    return card0 == want0 && card1 == want1 ? MoveError::Ok : MoveError::BadItemArguments;
  }
  return MoveError::ItemNotUsable;
}

MoveError GameTable::applyHit(int slot, int card, int suit) {
  MoveError e = checkHit(slot, card, suit);
  if (e != MoveError::Ok) return e;
  ++s_.hitSeq;
  otherHit(slot, card, suit);
  settle();
  return MoveError::Ok;
}

MoveError GameTable::applyItemUse(int slot, int item, int card0, int card1) {
  MoveError e = checkItemUse(slot, item, card0, card1);
  if (e != MoveError::Ok) return e;
  ++s_.hitSeq;
  otherItemUse(slot, item, card0, card1);
  settle();
  return MoveError::Ok;
}

}  // namespace game
