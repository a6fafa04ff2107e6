// The play rules the table applies besides the pile's own bookkeeping: drawing instead of
// playing, naming a suit after a 7, and the local player's taps, deck button and time-out.
//
// A player to move may always draw: he takes drawCount cards from the top of the draw pile
// (fewer when it runs out), the attack ends and the turn passes. A 7 that leaves cards
// keeps the turn until its suit is named: by the suit chooser for the local player (suit 0
// when its timer runs out), with the move itself for anyone else. What a card sets off on
// the pile (an attack adding up, a jack's skip, a queen's turn of direction, a king's
// second move, a 7's suit to name) is panCardInsert's, in turn_engine.cpp.
#include "game/game_table.h"

namespace game {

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

void GameTable::drawAndPass(int pos) {
  drawCards(pos);
  s_.lastCard = kNoCard;
  s_.attackActive = false;
  s_.drawCount = 1;
  nextTurn();
  drawEffectShow();
}

void GameTable::getPanelCard(int pos) {
  log("nextturn:getPanelCard");
  drawAndPass(pos);
}

MoveError GameTable::backCardGet() {
  if (!s_.is_playing) return MoveError::NotPlaying;
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (s_.turnPos != 0 || !s_.inputEnabled || s_.timerMode == kTimerSuit)
    return MoveError::InputDisabled;
  log("nextturn:backCardGet");
  s_.timerMode = kTimerIdle;
  return enter(slotAt(0), Move::draw()).error;
}

void GameTable::showColorChange() {
  observer_->showSuitChooser();
  s_.timerMode = kTimerSuit;
  s_.chosenSuit = 0;
}

MoveError GameTable::colorCallback(int suit) {
  if (s_.timerMode != kTimerSuit) return MoveError::InputDisabled;
  if (suit < 0 || suit > 3) return MoveError::BadSuit;
  s_.timerMode = kTimerIdle;
  s_.chosenSuit = suit;
  colorChangeEffect();
  noteLastCardSuit(s_.turnPos);
  return MoveError::Ok;
}

// A 7 that leaves its player one card marks its suit, on every table alike: when it arrives
// from another client, and on the mover's own table whether the suit was tapped, taken by the
// time-out or named by the computer player; otherwise the computer player of the dummies'
// client would choose from another table than the rest of the room (and the server) holds.
void GameTable::noteLastCardSuit(int pos) {
  if (pos >= 0 && pos < kSlots && s_.handCount[pos] == 2 && s_.chosenSuit >= 0 &&
      s_.chosenSuit <= 3)
    s_.lastCardSuit[pos] = static_cast<std::int8_t>(s_.chosenSuit);
}

void GameTable::colorChangeEffect() {
  s_.timerMode = kTimerIdle;
  observer_->hideSuitChooser();
  pending_ = Pending::Suit;
  observer_->playSuitEffect(s_.chosenSuit, 3.0f);
}

// The suit is named: the 7's move is complete, so nextTurn numbers and reports it.
void GameTable::showColorChangeCard() {
  if (lastPileCard(s_) != 0) observer_->showSuitOverlay(s_.chosenSuit);
  log("nextturn:showColorChangeCard");
  nextTurn();
}

MoveError GameTable::tapCard(int card, bool* played) {
  if (played) *played = false;
  if (!s_.is_playing) return MoveError::NotPlaying;
  // The split is as of the last sort: while a move or an item effect is still running it
  // may list a card that has already left the hand.
  if (busy() || itemEffectPending_) return MoveError::Busy;
  if (s_.turnPos != 0 || !s_.inputEnabled || s_.timerMode == kTimerSuit)
    return MoveError::InputDisabled;
  const TableState::Split sp = s_.split(0);
  bool playable = false;
  for (int i = 0; i < sp.playableN; ++i) playable = playable || sp.playable[i] == card;
  if (!holds(0, card)) return MoveError::NotHeld;
  if (!playable) return MoveError::DoesNotFollow;
  if (card != s_.selectedCard) {
    s_.selectedCard = static_cast<Card>(card);
    return MoveError::Ok;
  }
  const Entry e = enter(slotAt(0), Move::play(card));
  if (!e.applied()) return e.error;
  s_.inputEnabled = false;
  s_.timerMode = kTimerIdle;
  if (played) *played = true;
  return MoveError::Ok;
}

void GameTable::turnTimeUp() {
  if (s_.timerMode == kTimerIdle || busy() || itemEffectPending_) return;
  if (s_.timerMode == kTimerSuit) {
    log("colorChangeEffect:countDown");
    if (s_.chosenSuit > 3) s_.chosenSuit = 0;
    colorChangeEffect();
    noteLastCardSuit(s_.turnPos);
    s_.reportPlay = true;
  } else {
    // The local move's timer: void if the turn has been moved away from him meanwhile.
    if (s_.turnPos != 0) {
      s_.timerMode = kTimerIdle;
      return;
    }
    s_.inputEnabled = false;
    const int p = s_.turnPos;
    const TableState::Split sp = s_.split(p);
    const bool play = sp.playableN > 0 && holds(p, sp.playable[0]);
    if (!play) log("nextturn:getPanelCard");
    enter(slotAt(p), play ? Move::play(sp.playable[0]) : Move::draw());
  }
  s_.timerMode = kTimerIdle;
}

}  // namespace game
