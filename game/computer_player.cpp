#include "game/computer_player.h"

#include <bit>

#include "game/game_table.h"
#include "game/items.h"

namespace game {

namespace {

// Per code: its rank, and its suit for counting (4 for a joker).
struct CardTables {
  std::int8_t rank[kDeckSize + 1] = {}, suit[kDeckSize + 1] = {};
  constexpr CardTables() {
    for (int c = 1; c <= kDeckSize; ++c) {
      rank[c] = static_cast<std::int8_t>(getCardNumber(c));
      suit[c] = static_cast<std::int8_t>(getCardColor(c));
    }
  }
};
constexpr CardTables kCardTables;

// The blocked card of pos worth giving away for an exchange: the highest value above 3
// (the first on ties), as its index in the hand; -1 when none.
int worstBlockedIndex(const GameTable& t, int pos) {
  const TableState& s = t.state();
  const TableState::Split sp = s.split(pos);
  int best = 0, bestValue = 3;
  for (int i = 0; i < sp.blockedN; ++i) {
    const int c = sp.blocked[i];
    const int v = t.getCardPoint(c, 1);
    if (v > bestValue) bestValue = v, best = c;
  }
  if (best == 0) return -1;
  for (int i = 0; i < kHandSlots && s.hands[pos][i] != 0; ++i)
    if (s.hands[pos][i] == best) return i;
  return -1;
}

}  // namespace

int GameTable::getCardPoint(int card, int kingSuitCount) const {
  bool prevHoldsOne = false;
  if (getCardNumber(card) == 11) {
    const int prev = getNextTurn(s_.turnPos, -1);
    prevHoldsOne = prev >= 0 && prev < kSlots && s_.handCount[prev] == 1;
  }
  return cardValue(card, prevHoldsOne, kingSuitCount);
}

namespace {

// Ascending codes of a mask, lowest first.
struct Bits {
  std::uint64_t m;
  bool next(int* code) {
    if (!m) return false;
    *code = std::countr_zero(m);
    m &= m - 1;
    return true;
  }
};

int highest(std::uint64_t m) { return m ? 63 - std::countl_zero(m) : 0; }

}  // namespace

// The hand is read as masks of codes. At rest the last hand sort has ordered every hand by
// code and nothing has changed it since, so "the first in hand order" is the lowest code.
Move GameTable::computerMove(int p) const {
  if (p < 0 || p >= kSlots) return Move::draw();
  const CardMasks& m = kCardMasks;
  const int top = s_.topCard;
  const int eff = (isSeven(top) && s_.chosenSuit >= 0 && s_.chosenSuit <= 3) ? s_.chosenSuit
                                                                             : getCardColor(top);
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

  // The first 21 cards, as the hand sort splits them, with the cards of each suit among them.
  std::uint64_t hand = 0;
  int counts[5] = {0, 0, 0, 0, 0};
  if (p < s_.user_count) {
    for (int k = 0; k < kSplitSlots && s_.hands[p][k] != 0; ++k) {
      hand |= std::uint64_t{1} << s_.hands[p][k];
      ++counts[kCardTables.suit[s_.hands[p][k]]];
    }
  }
  counts[4] = 0;  // jokers count for no suit
  const std::uint64_t play = hand & s_.followsAtSort;
  const std::uint64_t blocked = hand & ~s_.followsAtSort;
  if (play == 0) {
    const int item = s_.turnPos != 0 ? computerItem() : 0;
    return item != 0 ? Move::useItem(item) : Move::draw();
  }

  for (int q = 0; q < kSlots; ++q)
    if (s_.lastCardSuit[q] >= 0 && s_.lastCardSuit[q] <= 3) counts[s_.lastCardSuit[q]] = 0;
  int preferred = 0;
  for (int su = 1; su < 4; ++su)
    if (counts[su] > counts[preferred]) preferred = su;

  // The last playable card of a rank, 0 for none.
  const int ace = highest(play & m.rank[0]), two = highest(play & m.rank[1]);
  const int queen = highest(play & m.rank[11]), king = highest(play & m.rank[12]);
  const int kingSuitCount = king ? std::popcount(play & m.suit[getCardColor(king)]) : 0;
  // The card values of this decision, by rank.
  int value[14];
  for (int r = 0; r < 14; ++r) value[r] = kCardValue[r];
  value[11] = cardValue(45, queen && held(prev1()) == 1, 0);
  value[12] = cardValue(49, false, kingSuitCount);
  auto point = [&](int c) { return value[kCardTables.rank[c]]; };
  // The best card of a mask: the highest value, the lowest code on ties; 0 for none.
  auto best = [&](std::uint64_t cards, int above) {
    int chosen = 0, bestValue = above, c;
    for (Bits b{cards}; b.next(&c);)
      if (point(c) > bestValue) bestValue = point(c), chosen = c;
    return chosen;
  };
  std::uint64_t blockedRanks = 0;
  for (int r = 0; r < 14; ++r)
    if (blocked & m.rank[r]) blockedRanks |= m.rank[r];

  int choice = 0;
  bool draw = false;
  // 1. A single playable card, unless keeping it is wiser.
  if ((play & (play - 1)) == 0) {
    const int c = std::countr_zero(play);
    if (isJoker(c))
      draw = s_.turnPos != next2() && held(next2()) == 1 && held(p) > 1;
    else if (isKing(c))
      draw = held(p) > 1;
    else if (isQueen(c))
      draw = held(prev1()) == 1 && held(p) > 1;
    if (!draw) choice = c;
  }
  // 2. The next player is close to winning: attack him.
  if (!draw && !choice && held(next1) <= 2) {
    const int special = ace ? ace : two;
    if (special) {
      const bool kingFirst =
          king && getCardColor(king) == getCardColor(special) && kingSuitCount == 2;
      choice = kingFirst ? king : special;
    }
  }
  // 3. On a joker: the best card of the preferred suit.
  if (!draw && !choice && isJoker(top)) choice = best(play & m.suit[preferred], -1);
  // 4. Turn back on a next player holding one card.
  if (!draw && !choice && s_.user_count > 2 && held(next1) == 1 && queen) choice = queen;
  // 5. Move to a suit we hold more of.
  if (!draw && !choice) {
    int bestSuit = eff, c;
    const std::uint64_t others = play & ~m.joker & ~m.rank[6] & ~m.suit[eff];
    for (Bits b{others}; b.next(&c);) {
      const int su = getCardColor(c);
      if (counts[su] > counts[bestSuit]) choice = c, bestSuit = su;
    }
  }
  // 6. and 7. The best card of the suit in effect, first one whose rank we cannot use later.
  if (!draw && !choice) choice = best(play & m.suit[eff] & ~blockedRanks, 1);
  if (!draw && !choice) choice = best(play & m.suit[eff], 1);
  // 8. The best card of all, keeping a joker back when the one after next is about to win.
  if (!draw && !choice) {
    const bool keepJoker = (play & m.joker) && s_.turnPos != next2() && held(next2()) == 1;
    choice = best(keepJoker ? play & ~m.joker : play, -1);
  }
  if (draw || !choice) return Move::draw();

  if (!isSeven(choice)) return Move::play(choice);
  --counts[eff];
  int named = -1, most = 0;
  for (int su = 0; su < 4; ++su)
    if (counts[su] > most) most = counts[su], named = su;
  if (named < 0) named = preferred;
  if (named < 0 || named > 3) named = 0;
  return Move::play(choice, named);
}

void GameTable::computerAI(int p) {
  if (p < 0 || p >= kSlots || !s_.is_playing) return;
  // Its timer only runs while the table rests and no suit is being chosen.
  if (busy() || itemEffectPending_ || s_.timerMode == kTimerSuit) return;
  // Only the dummy to move, and only on the dummies' client: a stray timer moves nobody.
  const int slot = slotAt(p);
  if (p != s_.turnPos || !s_.isLive(slot)) return;
  if (!s_.seats[slot].is_dummy || s_.myPos != s_.dummy_play_pos) return;
  logf("computerAI: %d", p);
  Move move = computerMove(p);
  if (move.isItem()) {
    if (enter(slot, move).applied()) return;
    move = Move::draw();
  }
  if (move.isCard()) {
    if (logging_) {
      const TableState::Split sp = s_.split(p);
      int index = 0;
      while (index < sp.playableN && sp.playable[index] != move.card) ++index;
      logf("select Card Num = %d", index);
    }
    if (enter(slot, move).applied()) return;
    move = Move::draw();  // the split is older than the hand: never after a sort
  }
  log("nextturn:getPanelCard");
  enter(slot, move);
}

int GameTable::selectBadCardAI(int q, int needed) {
  if (q < 0 || q >= kSlots) return 0;
  const int index = worstBlockedIndex(*this, q);
  if (index < 0) return 0;
  s_.exchangeIndex[0] = static_cast<std::int8_t>(index);
  return needed > 0 ? needed : 1;
}

void GameTable::exchangeArguments(int pos, int item, int* card0, int* card1) const {
  *card0 = *card1 = -1;
  if (pos < 0 || pos >= kSlots) return;
  const int i = firstWantedIndex(item);
  if (i < 0) return;
  const int h = worstBlockedIndex(*this, pos);
  if (h < 0) return;
  *card0 = h;
  *card1 = i;
}

}  // namespace game
