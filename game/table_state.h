// The card table as plain data: one room's seats and one game's cards.
//
// The rules, in short. Two to four players each get seven cards; one card starts the
// face-up pile and the rest is the face-down draw pile. In turn a player puts on the pile a
// card that follows its top card (same suit or same rank; after a 7 the named suit), or
// draws. Aces (3), twos (2) and the jokers (5 and 10) attack: the next player must answer
// with an attack card, which adds up, or draw the whole total. A 7 names a new suit, a jack
// skips the next player, a queen reverses the direction and a king gives another move; none
// of them acts as the first card of the pile. The first player to empty his hand wins the
// pot; a player who reaches 20 cards is eliminated with penalty points and his cards go back
// on top of the draw pile; the last one left wins. The pile keeps only its last five cards:
// when a sixth arrives the oldest is dropped and the draw pile is pushed up one place so that
// the new bottom card is the one now lying lowest on the pile (see panCardInsert).
//
// Two numberings: a slot (0-3) is a room seat and what the wire uses; a position (0-3) is a
// place on this client's screen, 0 being the local player. Every per-seat array below is
// indexed by position; `seats` is indexed by slot. hash() reads everything in slot order so
// that every client of a room, whatever its myPos, gets the same value for the same game.
#pragma once

#include <cstdint>
#include <string>

#include "game/card.h"
#include "game/move.h"

namespace game {

inline constexpr int kSlots = 4;
inline constexpr int kHandSlots = 40;
inline constexpr int kSplitSlots = 21;  // the hand sort splits only the first 21 cards
inline constexpr int kPileSlots = 5;
inline constexpr int kNoPos = 9;  // getTurnPos / getRealTurnPos: nobody there

// What the caller's 5-second timer is timing (timerMode); the values are the scene's.
enum class TimerMode : std::int32_t {
  Idle = 0,
  Move = 300,  // the local player's move
  Suit = 301,  // the local player's suit choice after a 7
};
inline constexpr TimerMode kTimerIdle = TimerMode::Idle;
inline constexpr TimerMode kTimerMove = TimerMode::Move;
inline constexpr TimerMode kTimerSuit = TimerMode::Suit;

// What a queued EffectInfo animates; the values are the scene's.
enum class EffectKind : std::int32_t {
  None = 0,
  Suit = 301,       // a 7 was played and still leaves cards: a suit must be named
  DealLocal = 400,  // a card face up into the local hand
  ToPile = 401,     // a card onto the pile
  DealOther = 403,  // a card face down to another position
};
inline constexpr EffectKind kEffectDealLocal = EffectKind::DealLocal;
inline constexpr EffectKind kEffectToPile = EffectKind::ToPile;
inline constexpr EffectKind kEffectDealOther = EffectKind::DealOther;
inline constexpr EffectKind kEffectSuit = EffectKind::Suit;

// One seated user, as far as the table cares. Indexed by slot.
struct Seat {
  bool occupied = false;
  bool is_dummy = false;
  bool lost = false;      // eliminated in this game
  bool leftGame = false;  // left the room while the game ran; removed at the next seating
  std::int8_t position = kNoPos;
  std::int32_t penalty = 0;  // points counted when eliminated
  bool operator==(const Seat&) const = default;
};

// One move received from the server and not yet applied.
struct HitData {
  std::int32_t seq = 0;
  std::int32_t slot = 0;
  bool isCardPlay = true;
  std::int32_t card = kNoCard;  // card plays: the code, 99 = drew
  std::int32_t suit = kNoSuit;  // card plays: suit named with a 7, else 5
  std::int32_t itemSeq = 0;     // item uses
  std::int32_t card0 = -1;
  std::int32_t card1 = -1;

  HitData() = default;
  HitData(int seq_, int slot_, int card_, int suit_)
      : seq(seq_), slot(slot_), isCardPlay(true), card(card_), suit(suit_) {}
  HitData(int seq_, int slot_, int item, int card0_, int card1_)
      : seq(seq_), slot(slot_), isCardPlay(false), itemSeq(item), card0(card0_), card1(card1_) {}
  HitData(int seq_, int slot_, const Move& m)
      : HitData(m.isItem() ? HitData(seq_, slot_, m.item, m.card0, m.card1)
                           : HitData(seq_, slot_, m.wireCard(), m.wireSuit())) {}
  Move move() const {
    return isCardPlay ? Move::fromWire(card, suit) : Move::useItem(itemSeq, card0, card1);
  }
  bool operator==(const HitData&) const = default;
};

// One queued card animation. For kind 401 `rotation` is the jitter to add to the sprite's
// current rotation: the core does not know where sprites are.
struct EffectInfo {
  std::int32_t tag = 0;  // a card code, or code + 1000 for its back
  EffectKind kind = EffectKind::None;
  float x = 0, y = 0, rotation = 0;
  bool operator==(const EffectInfo&) const = default;
};

// Everything that carries one room's game. A value: copy it, compare it, dump it.
struct TableState {
  // --- the room, as this client knows it ---
  Seat seats[kSlots];
  std::int8_t myPos = 0;       // this client's slot
  std::int8_t user_count = 0;  // seated players, eliminated ones included
  std::int8_t owner_pos = 0;
  std::int8_t win_pos = 0;         // slot of the last game's winner: he moves first
  std::int8_t dummy_play_pos = 0;  // slot of the client that moves the dummies
  std::int8_t dummyPlayPos = 0;    // last known value of dummy_play_pos
  std::int8_t channelIdx = 1;      // the shared currentChannelIdx (joker defence above 4)
  bool is_team = false;
  bool is_item = false;
  bool is_playing = false;
  std::int32_t coin = 0;  // entry fee

  // --- one game ---
  bool playForward = true;    // true steps to increasing positions
  bool attackActive = false;  // an attack is pending against the player to move
  bool skipNext = false;      // a jack was played
  bool playAgain = false;     // a king was played
  bool inputEnabled = true;   // the local player may act
  bool reportPlay = false;    // the next nextTurn reports the move just made
  bool itemUsedThisTurn = false;
  bool pileRecycled = false;           // pile slot 0 doubles as draw-pile index 0 from now on
  std::int8_t turnPos = 0;             // position to move
  std::int8_t lastCard = kNoCard;      // card of the move being made; 99 = drew
  std::int8_t topCard = 0;             // top of the pile as of the last hand sort
  std::int8_t selectedCard = kNoCard;  // raised by the local player's first tap
  std::int8_t drawPileCount = 0;       // entries of drawPile in use (it is packed)
  std::int8_t dealDropped = 0;         // cards the deal gave to a position nobody holds
  std::int8_t usingItem = 0;
  std::int8_t exchangeIndex[2] = {0, 0};  // hand indexes to give away (selectBadCardAI)
  std::int32_t drawCount = 1;             // cards the mover draws: 1 or the attack total
  std::int32_t chosenSuit = kNoSuit;      // suit named with the last 7; 5 = none
  std::int32_t pot = 0;
  TimerMode timerMode = TimerMode::Idle;
  std::int32_t hitSeq = 0;         // sequence number of the last move applied or sent
  std::int32_t dummyItemUses = 0;  // item effects of dummies finished in this game
  std::int32_t winnerSlot = -1;
  // The follow rule as of the last hand sort: bit c set when code c followed topCard then.
  // The playable/blocked split is derived from it (split()), never stored.
  std::uint64_t followsAtSort = 0;

  // getRealTurnPos of each position, set with the positions (GameTable::characterPosition).
  std::int8_t slotAtPosition[kSlots] = {kNoPos, kNoPos, kNoPos, kNoPos};
  std::int8_t lastCardSuit[kSlots] = {99, 99, 99, 99};  // by position
  std::int8_t handCount[kSlots] = {0, 0, 0, 0};         // by position, as of the last sort
  Card hands[kSlots][kHandSlots] = {};                  // by position, packed, 0 = empty
  Card deck[kDeckSize] = {};                            // the server's dealing order
  Card drawPile[kDeckSize] = {};  // packed from 0; the top is index drawPileCount-1
  Card pile[kPileSlots] = {};     // the last five pile cards, oldest first

  bool operator==(const TableState&) const = default;

  // The first 21 cards of the hand at pos split by followsAtSort: playableCards and
  // blockedCards of the last hand sort, in hand order (hands change only between a move and
  // the next sort, while nobody may act on the split). Empty for an unseated position.
  struct Split {
    Card playable[kSplitSlots] = {};
    Card blocked[kSplitSlots] = {};
    std::int8_t playableN = 0, blockedN = 0;
  };
  Split split(int pos) const;
  // Position 0's playable cards: what the local player may choose from.
  int playableCount() const { return split(0).playableN; }

  // Seats and positions.
  // Position of the user in slot, or 9.
  int getTurnPos(int slot) const {
    if (slot < 0 || slot >= kSlots || !seats[slot].occupied) return kNoPos;
    return seats[slot].position;
  }
  // Lowest slot whose user has pos, or 9.
  int getRealTurnPos(int pos) const {
    return pos >= 0 && pos < kSlots ? slotAtPosition[pos] : kNoPos;
  }
  // Seated, not eliminated, not gone.
  bool isLive(int slot) const {
    if (slot < 0 || slot >= kSlots) return false;
    const Seat& u = seats[slot];
    return u.occupied && !u.lost && !u.leftGame;
  }

  // Every field that affects the game, in slot order; independent of myPos.
  std::uint64_t hash() const;
  // A stable, readable text of the table (slot order first, then this client's view).
  std::string dump() const;
  // Empty when every invariant holds, else a labelled description of the first broken one.
  std::string check_invariants() const;
};

// The card in the last filled pile slot: the pile's top card as it lies now (topCard is the
// one of the last hand sort).
inline int lastPileCard(const TableState& s) {
  for (int i = kPileSlots - 1; i >= 0; --i)
    if (s.pile[i] != 0) return s.pile[i];
  return 0;
}

// Why a move or an item use was refused. The state is untouched whenever this is not Ok.
enum class MoveError : std::uint8_t {
  Ok = 0,
  NotPlaying,        // no game runs
  Busy,              // animations or an item effect are still pending: settle first
  BadSlot,           // slot outside 0-3 or nobody seated there
  BadCard,           // neither 99 nor a code 1-54
  NotYourTurn,       // the slot is not the one to move, or its player is out
  NotHeld,           // the mover does not hold that card
  DoesNotFollow,     // the card may not be played on the pile's top card
  BadSuit,           // a 7 that leaves cards must name a suit 0-3
  WaitingForSuit,    // the local suit chooser is open
  ItemsNotAllowed,   // the room has no items
  ItemAlreadyUsed,   // one item per turn
  ItemNotUsable,     // this item cannot be used now (no matching attack, unknown number, ...)
  BadItemArguments,  // card0/card1 are not what the use must carry
  InputDisabled,     // the local player may not act now
  OutOfSequence,     // hit_seq is not the next one
};

// One table is copied for checks and kept per room on the server: keep it small.
static_assert(sizeof(TableState) <= 1024, "TableState must stay within 1 KiB");

const char* toString(MoveError e);

}  // namespace game
