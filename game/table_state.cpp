/*
 * Reads a table without changing it: hash folds the game into one number for comparing clients,
 * dump writes it out for people, and check_invariants names the first rule the data breaks. The
 * first two walk the seats by slot and reach each hand through the seat's position, since hands
 * are stored by screen position. Both also turn turnPos into a slot through slotAtPosition, a
 * table kept beside the seats, which is why check_invariants compares it with them. The last
 * function gives the text for a refused move.
 */
#include "game/table_state.h"

#include <cstdio>
#include <sstream>

namespace game {

namespace {

// FNV-1a over bytes fed one value at a time, so that the layout of the struct (padding,
// field order) never enters the value.
struct Hasher {
  static constexpr std::uint64_t kPrime = 1099511628211ull;
  // Seven zero bytes only multiply by the prime seven times.
  static constexpr std::uint64_t kPrime8 = [] {
    std::uint64_t p = 1;
    for (int i = 0; i < 8; ++i) p *= kPrime;
    return p;
  }();
  std::uint64_t h = 1469598103934665603ull;
  void add(std::int64_t v) {
    // The shortcut gives the same result as the loop below: the low byte is xored in and
    // multiplied once, and the seven zero bytes add seven more multiplications, hence kPrime8. A
    // negative value must take the loop, as -1 is eight bytes of 255.
    if (v >= 0 && v < 256) {  // nearly every value: a card, a count, a flag
      h = (h ^ static_cast<std::uint64_t>(v)) * kPrime8;
      return;
    }
    for (int i = 0; i < 8; ++i) {
      h ^= static_cast<std::uint8_t>(v >> (8 * i));
      h *= kPrime;
    }
  }
};

}  // namespace

// The order of the add calls is part of the value, so clients agree only when they feed the same
// fields in the same sequence. Local state such as timerMode, selectedCard and inputEnabled is not
// fed and may differ between them.
std::uint64_t TableState::hash() const {
  Hasher h;
  // Left out: lastCardSuit, which the rules set on the mover's path and on a receiver's by
  // different tests, and only the dummies' client reads; and the room's fixed settings
  // (is_item, channelIdx, coin, is_team, win_pos), which no move changes.
  h.add(is_playing);
  h.add(user_count);
  // Positions are this client's; slots are the room's.
  h.add(getRealTurnPos(turnPos));
  h.add(playForward);
  h.add(attackActive);
  h.add(drawCount);
  h.add(chosenSuit);
  h.add(skipNext);
  h.add(playAgain);
  h.add(lastCard);
  h.add(pot);
  h.add(hitSeq);
  h.add(topCard);
  h.add(pileRecycled);
  h.add(itemUsedThisTurn);
  h.add(dummyItemUses);
  // While a game runs a constant goes in, so whatever winnerSlot holds then cannot set two tables
  // apart.
  h.add(is_playing ? -1 : winnerSlot);
  for (Card c : pile) h.add(c);
  h.add(drawPileCount);
  for (int i = 0; i < drawPileCount; ++i) h.add(drawPile[i]);
  for (int slot = 0; slot < kSlots; ++slot) {
    const Seat& u = seats[slot];
    h.add(u.occupied);
    // An empty seat adds just its zero flag; values left in its other fields do not count.
    if (!u.occupied) continue;
    h.add(u.is_dummy);
    h.add(u.lost);
    h.add(u.leftGame);
    h.add(u.lost ? u.penalty : 0);
    int p = u.position;
    if (p < 0 || p >= kSlots) continue;
    h.add(handCount[p]);
    for (int i = 0; i < kHandSlots && hands[p][i] != 0; ++i) h.add(hands[p][i]);
    // Closes the hand with a value no card code has. handCount dates from the last sort and may
    // differ from the cards fed here, so without this mark a last card of code 1 could read as the
    // next seat's occupied flag.
    h.add(-1);
  }
  return h.h;
}

std::string TableState::dump() const {
  std::ostringstream o;
  auto cards = [&o](const Card* a, int n) {
    o << '[';
    bool first = true;
    for (int i = 0; i < n; ++i) {
      // Zeros are skipped, not taken as the end, so cards behind a gap in a damaged hand or pile
      // still appear.
      if (a[i] == 0) continue;
      if (!first) o << ',';
      o << int(a[i]);
      first = false;
    }
    o << ']';
  };
  // The int() casts here and below keep int8_t fields from being printed as characters.
  o << "playing=" << is_playing << " team=" << is_team << " items=" << is_item
    << " users=" << int(user_count) << " myPos=" << int(myPos) << '\n';
  o << "turn slot=" << getRealTurnPos(turnPos) << " pos=" << int(turnPos)
    << " forward=" << playForward << " attack=" << attackActive << " draw=" << drawCount
    << " suit=" << chosenSuit << " skip=" << skipNext << " again=" << playAgain
    << " last=" << int(lastCard) << " top=" << int(topCard) << " seq=" << hitSeq << " pot=" << pot
    << " timer=" << static_cast<int>(timerMode) << " itemUsed=" << itemUsedThisTurn
    << " dummyItems=" << dummyItemUses << " winner=" << winnerSlot << '\n';
  o << "pile=";
  cards(pile, kPileSlots);
  o << (pileRecycled ? " recycled" : "") << " drawPile(" << int(drawPileCount) << ")=";
  cards(drawPile, kDeckSize);
  o << '\n';
  for (int slot = 0; slot < kSlots; ++slot) {
    const Seat& u = seats[slot];
    o << "slot " << slot;
    if (!u.occupied) {
      o << " empty\n";
      continue;
    }
    o << " pos=" << int(u.position) << (u.is_dummy ? " dummy" : "") << (u.lost ? " lost" : "")
      << (u.leftGame ? " left" : "") << " penalty=" << u.penalty;
    int p = u.position;
    if (p >= 0 && p < kSlots) {
      o << " count=" << int(handCount[p]) << " hand=";
      cards(hands[p], kHandSlots);
      o << " play=";
      const Split sp = split(p);
      cards(sp.playable, sp.playableN);
    }
    o << '\n';
  }
  return o.str();
}

// The order of the checks matters: hand and draw-pile codes are proved valid first, because the
// count further down uses them as indexes into seen.
std::string TableState::check_invariants() const {
  char buf[160];
  auto fail = [&buf](const char* label, int a, int b) {
    std::snprintf(buf, sizeof buf, "%s (%d, %d)", label, a, b);
    return std::string(buf);
  };
  for (int p = 0; p < kSlots; ++p) {
    // Once an empty place is met, a later card is an error: 5, 0, 9 fails at index 2.
    bool gap = false;
    for (int i = 0; i < kHandSlots; ++i) {
      if (hands[p][i] == 0)
        gap = true;
      else if (gap)
        return fail("hands: not packed (position, index)", p, i);
      else if (!isCard(hands[p][i]))
        return fail("hands: bad code (position, code)", p, hands[p][i]);
    }
  }
  for (int i = 0; i < kDeckSize; ++i) {
    bool inUse = i < drawPileCount;
    // Catches both a hole below the count and a card left above it: with a count of 3, indexes 0
    // to 2 must be filled and the rest zero.
    if (inUse != (drawPile[i] != 0))
      return fail("drawPile: not packed or count wrong", i, drawPileCount);
    if (inUse && !isCard(drawPile[i])) return fail("drawPile: bad code", i, drawPile[i]);
  }
  for (int i = 1; i < kPileSlots; ++i)
    if (pile[i] != 0 && pile[i - 1] == 0) return fail("pile: not filled from slot 0", i, pile[i]);
  // Every code in exactly one place. Once the pile has recycled, pile slot 0 is a picture of
  // a card recorded elsewhere (draw-pile index 0 until someone draws it), and one card, the
  // one dropped by the first recycle, is out of play.
  int seen[kDeckSize + 1] = {};
  for (int p = 0; p < kSlots; ++p)
    for (int i = 0; i < kHandSlots && hands[p][i] != 0; ++i) ++seen[hands[p][i]];
  for (int i = 0; i < drawPileCount; ++i) ++seen[drawPile[i]];
  // A pile entry that is not a card is passed over, which keeps it from indexing outside seen.
  for (int i = pileRecycled ? 1 : 0; i < kPileSlots; ++i)
    if (isCard(pile[i])) ++seen[pile[i]];
  int missing = 0;
  for (int c = 1; c <= kDeckSize; ++c) {
    if (seen[c] > 1) return fail("cards: code in more than one place (code, times)", c, seen[c]);
    if (seen[c] == 0) ++missing;
  }
  bool dealt = pile[0] != 0;
  // The number missing must match exactly, too few being as wrong as too many: with no dealDropped
  // it is 0 before the first recycle and 1 after it. Before the deal pile[0] is empty and only
  // duplicates are looked for.
  int allowed = dealt ? (pileRecycled ? 1 : 0) + dealDropped : kDeckSize;
  if (dealt && missing != allowed)
    return fail("cards: codes missing (missing, allowed)", missing, allowed);
  for (int pos = 0; pos < kSlots; ++pos) {
    int lowest = kNoPos;
    // Walking down from the highest slot leaves the lowest match: if slots 1 and 3 both have
    // position 2, the result is 1. A position nobody has stays kNoPos, and slotAtPosition must say
    // so too.
    for (int s = kSlots - 1; s >= 0; --s)
      if (seats[s].occupied && seats[s].position == pos) lowest = s;
    if (slotAtPosition[pos] != lowest)
      return fail("seats: slotAtPosition not set with the positions (position, slot)", pos,
                  slotAtPosition[pos]);
  }
  int turnSlot = getRealTurnPos(turnPos);
  // kNoPos is 9, so a turn resting on an unoccupied position fails the range test.
  if (is_playing && dealt && (turnSlot < 0 || turnSlot >= kSlots))
    return fail("turn: no user at turnPos", turnPos, turnSlot);
  if (drawCount < 1) return fail("drawCount below 1", drawCount, 0);
  return {};
}

// Returns string literals, so the caller frees nothing and may keep the pointer. A value outside
// the enum falls through the switch to the last line.
const char* toString(MoveError e) {
  switch (e) {
    case MoveError::Ok:
      return "ok";
    case MoveError::NotPlaying:
      return "no game is running";
    case MoveError::Busy:
      return "the table is still animating; settle first";
    case MoveError::BadSlot:
      return "slot is outside 0-3 or empty";
    case MoveError::BadCard:
      return "card is neither 99 nor a code 1-54";
    case MoveError::NotYourTurn:
      return "it is not this slot's turn";
    case MoveError::NotHeld:
      return "the mover does not hold that card";
    case MoveError::DoesNotFollow:
      return "the card does not follow the pile's top card";
    case MoveError::BadSuit:
      return "a 7 that leaves cards must name a suit 0-3";
    case MoveError::WaitingForSuit:
      return "a suit must be named first";
    case MoveError::ItemsNotAllowed:
      return "the room does not allow items";
    case MoveError::ItemAlreadyUsed:
      return "an item was already used this turn";
    case MoveError::ItemNotUsable:
      return "this item cannot be used now";
    case MoveError::BadItemArguments:
      return "card0/card1 do not match the item use";
    case MoveError::InputDisabled:
      return "the local player may not act now";
    case MoveError::OutOfSequence:
      return "hit_seq is not the next in sequence";
  }
  return "unknown";
}

}  // namespace game
