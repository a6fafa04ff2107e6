// One move of a game, as a value: a card played (with the suit named when it is a 7), a
// draw, or an item use with its two values. It carries no sequence number and no slot: the
// table numbers a move when it enters (GameTable::enter), for the slot it is entered for.
//
// Wire values are kept as they came (int32): a relayed move is checked or dropped by the
// table, never truncated on the way in.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "game/card.h"

namespace game {

struct Move {
  enum class Kind : std::uint8_t { Draw, Card, Item };

  Kind kind = Kind::Draw;
  std::int32_t card = kNoCard;  // Card: the code played
  std::int32_t suit = kNoSuit;  // Card: the suit named with a 7 (0-3), else 5
  std::int32_t item = 0;        // Item: its number
  std::int32_t card0 = -1;      // Item: hand index of the card given away, or -1
  std::int32_t card1 = -1;      // Item: draw-pile index of the card taken, or -1

  static Move draw() { return Move{}; }
  static Move play(int card, int suit = kNoSuit) {
    Move m;
    m.kind = Kind::Card;
    m.card = card;
    m.suit = suit;
    return m;
  }
  static Move useItem(int item, int card0 = -1, int card1 = -1) {
    Move m;
    m.kind = Kind::Item;
    m.item = item;
    m.card0 = card0;
    m.card1 = card1;
    return m;
  }
  // A 3003's card and suit: 99 is a draw, anything else a card (checked where it enters).
  static Move fromWire(int card, int suit) { return card == kNoCard ? draw() : play(card, suit); }

  bool isDraw() const { return kind == Kind::Draw; }
  bool isCard() const { return kind == Kind::Card; }
  bool isItem() const { return kind == Kind::Item; }
  // What a 3003 carries: the code or 99, and the suit (5 unless a card names one).
  int wireCard() const { return kind == Kind::Card ? card : kNoCard; }
  int wireSuit() const { return kind == Kind::Card ? suit : kNoSuit; }

  bool operator==(const Move&) const = default;
};

// "draw", "card 27 suit 2", "card 13", "item 21 card0 3 card1 14": for traces, logs and
// test failures.
std::string toString(const Move& m);
std::ostream& operator<<(std::ostream& out, const Move& m);

}  // namespace game
