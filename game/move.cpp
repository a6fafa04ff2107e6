/*
 * Builds a move's text from the fields its kind uses; values are printed unchecked, and only a
 * suit equal to kNoSuit is left out, so an out-of-range one still shows.
 */
#include "game/move.h"

#include <ostream>

namespace game {

std::string toString(const Move& m) {
  switch (m.kind) {
    case Move::Kind::Draw:
      return "draw";
    case Move::Kind::Card:
      return "card " + std::to_string(m.card) +
             (m.suit == kNoSuit ? std::string() : " suit " + std::to_string(m.suit));
    case Move::Kind::Item:
      return "item " + std::to_string(m.item) + " card0 " + std::to_string(m.card0) + " card1 " +
             std::to_string(m.card1);
  }
  return "?";
}

std::ostream& operator<<(std::ostream& out, const Move& m) { return out << toString(m); }

}  // namespace game
