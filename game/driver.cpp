/*
 * Sets up a table from a room description and plays it in one of two ways. ClientDriver is the
 * table's observer: callbacks record due times, counts, reports and the result, while step() moves
 * a virtual clock to the earliest due time and calls back into the table, which may set the next
 * timer. Replica has no clock and feeds the moves it is handed into its own table. Both start
 * through startTable, which checks room and deck before it touches the table, so start() has to
 * succeed before stepping or applying moves.
 */
#include "game/driver.h"

#include <cstring>

#include "game/items.h"

namespace game {

int RoomSetup::localSlot() const {
  for (int s = 0; s < kSlots; ++s)
    if (seats[s] == 'L') return s;
  return -1;
}

std::string RoomSetup::validate() const {
  int locals = 0, seated = 0;
  for (char c : seats) {
    if (c != 'L' && c != 'D' && c != 'H' && c != '-') return "a seat must be L, D, H or -";
    locals += c == 'L';
    seated += c != '-';
  }
  if (locals != 1) return "exactly one seat must be L";
  if (seated < 2) return "a game needs at least two seated players";
  if (team && seated != kSlots) return "a team room needs all four seats filled";
  if (winPos < 0 || winPos >= kSlots) return "win-pos must be 0-3";
  // -1 means not given and passes. The range test comes before seats[slot] is read, so a slot such
  // as 4 is refused without indexing past the array.
  for (int slot : {myPos, ownerPos, dummyPlayPos})
    if (slot != -1 && (slot < 0 || slot >= kSlots || seats[slot] == '-'))
      return "myPos, owner and dummies' client must be seated slots";
  return {};
}

void setupRoom(GameTable& table, const RoomSetup& room) {
  TableState& s = table.state();
  s = TableState{};
  int local = room.localSlot();
  // An explicit myPos wins over the 'L' seat, with slot 0 as the last resort. The owner and dummy
  // slots below fall back on this value, so it is worked out first.
  int me = room.myPos >= 0 ? room.myPos : (local >= 0 ? local : 0);
  for (int slot = 0; slot < kSlots; ++slot) {
    s.seats[slot].occupied = room.seats[slot] != '-';
    s.seats[slot].is_dummy = room.seats[slot] == 'D';
  }
  s.myPos = static_cast<std::int8_t>(me);
  s.owner_pos = static_cast<std::int8_t>(room.ownerPos >= 0 ? room.ownerPos : me);
  s.dummy_play_pos = static_cast<std::int8_t>(room.dummyPlayPos >= 0 ? room.dummyPlayPos : me);
  s.dummyPlayPos = s.dummy_play_pos;
  s.win_pos = static_cast<std::int8_t>(room.winPos);
  s.is_team = room.team;
  s.is_item = room.items;
  s.channelIdx = static_cast<std::int8_t>(room.channel);
  s.coin = room.fee;
  table.characterPosition();
}

namespace {

bool startTable(GameTable& table, const RoomSetup& room, const Card deck[kDeckSize],
                std::string* error) {
  std::string why = room.validate();
  if (why.empty()) {
    bool seen[kDeckSize + 1] = {};
    for (int i = 0; i < kDeckSize && why.empty(); ++i) {
      // isCard guards the index into seen. With kDeckSize entries, all valid and none repeated, no
      // code can be absent, so gaps need no check of their own.
      if (!isCard(deck[i]) || seen[deck[i]])
        why = "the deck must be a permutation of 1-54";
      else
        seen[deck[i]] = true;
    }
  }
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  setupRoom(table, room);
  table.gameStart();
  table.getCards(deck);
  return true;
}

}  // namespace

ClientDriver::ClientDriver() : table_(this) {}

bool ClientDriver::start(const RoomSetup& room, const Card deck[kDeckSize], std::string* error) {
  for (char c : room.seats) {
    if (c == 'H') {
      if (error) *error = "the driver moves only L and D seats; H needs a replica";
      return false;
    }
  }
  // Cleared before the deal because callbacks made during it may set timers, which a later reset
  // would wipe. cap_ and reports_ carry over from one game to the next.
  now_ = 0;
  aiDue_ = moveDue_ = suitDue_ = itemDue_ = -1;
  cardMoves_ = itemUses_ = 0;
  capHit_ = over_ = left_ = false;
  result_ = GameResult{};
  if (!startTable(table_, room, deck, error)) return false;
  finishAnimations();
  return true;
}

void ClientDriver::finishAnimations() {
  while (table_.animating()) table_.effectFinished();
}

ClientDriver::Outcome ClientDriver::outcome() const {
  if (over_) return Outcome::Won;
  if (capHit_) return Outcome::MoveCap;
  if (left_) return Outcome::Stalled;
  if (itemDue_ < 0 && aiDue_ < 0 && moveDue_ < 0 && suitDue_ < 0) return Outcome::Stalled;
  return Outcome::Running;
}

ClientDriver::Outcome ClientDriver::step() {
  Outcome o = outcome();
  if (o != Outcome::Running) return o;
  // Ties cannot happen (one timer runs at a time); the order only makes that explicit.
  std::int64_t* next = nullptr;
  for (std::int64_t* t : {&itemDue_, &aiDue_, &moveDue_, &suitDue_})
    if (*t >= 0 && (!next || *t < *next)) next = t;
  // The clock moves and the timer is disarmed before the table is called, so a callback can set
  // the same timer again and count from this event: a computer move at 1500 that schedules 1.5 s
  // ahead lands at 3000.
  now_ = *next;
  *next = -1;
  if (next == &aiDue_)
    table_.computerAI(table_.turnPos());
  else if (next == &itemDue_)
    table_.itemUseEffectDone();
  else
    table_.turnTimeUp();
  finishAnimations();
  return outcome();
}

// capHit_ is cleared only by start(), so after MoveCap another run() with a larger cap returns at
// once.
ClientDriver::Outcome ClientDriver::run(int maxCardMoves) {
  cap_ = maxCardMoves;
  Outcome o;
  while ((o = step()) == Outcome::Running) {
  }
  return o;
}

void ClientDriver::scheduleComputer(float seconds) {
  // Adding 0.5 before the cast rounds to the nearest millisecond: 1.5 s gives 1500.5, cut to 1500.
  aiDue_ = now_ + static_cast<std::int64_t>(seconds * 1000.0f + 0.5f);
}
void ClientDriver::localTurnStarted() { moveDue_ = now_ + 5000; }
void ClientDriver::showSuitChooser() {
  moveDue_ = -1;
  suitDue_ = now_ + 5000;
}
void ClientDriver::hideSuitChooser() { suitDue_ = -1; }
void ClientDriver::restartTurnTimer() {
  // Restarts a running timer only; once the suit chooser has switched it off, it stays off.
  if (moveDue_ >= 0) moveDue_ = now_ + 5000;
}
void ClientDriver::itemEffect(int /*slot*/, int item) {
  if (item == kItemEye1 || item == kItemEye2) return;  // a particle effect; nothing follows it
  itemDue_ = now_ + (item >= kItemTwoExchange ? 300 : 1000);
}

void ClientDriver::reportMove(int seq, int slot, int card, int suit) {
  // With cap_ at 2, the third move only sets capHit_, and outcome() then stops step().
  if (cardMoves_ >= cap_) {
    capHit_ = true;
    return;
  }
  ++cardMoves_;
  if (reports_) {
    Report r;
    r.seq = seq, r.slot = slot, r.card = card, r.suit = suit;
    r.isDummy = table_.seat(slot).is_dummy;
    reports_->push_back(r);
  }
}

void ClientDriver::reportItemUse(int seq, int slot, int item, int card0, int card1, bool isDummy) {
  if (capHit_) return;
  ++itemUses_;
  if (reports_) {
    Report r;
    r.isItem = true;
    r.seq = seq, r.slot = slot, r.item = item, r.card0 = card0, r.card1 = card1;
    r.isDummy = isDummy;
    reports_->push_back(r);
  }
}

void ClientDriver::gameOver(int winnerSlot, int experience) {
  over_ = true;
  const TableState& s = static_cast<const GameTable&>(table_).state();
  result_.winner = winnerSlot;
  result_.pot = s.pot;
  result_.experience = experience;
  for (int slot = 0; slot < kSlots; ++slot) result_.penalty[slot] = s.seats[slot].penalty;
  std::memcpy(result_.hands, s.hands, sizeof result_.hands);
  aiDue_ = moveDue_ = suitDue_ = -1;
}

bool Replica::start(const RoomSetup& room, const Card deck[kDeckSize], std::string* error) {
  if (!startTable(table_, room, deck, error)) return false;
  table_.settle();
  return true;
}

MoveError Replica::applyAsClient(const Report& move) {
  if (move.seq != table_.hitSeq() + 1) return MoveError::OutOfSequence;
  const Arrival a = table_.enter(move.slot, move.move(), Door::Arrival, move.seq).arrival;
  // enter() has queued the move; left there, it would stay in the table although the caller is
  // told it was not applied.
  if (a == Arrival::Queued) {
    // Not its mover's turn here: a client would hold it; a replay reports it instead.
    table_.clearHitQueue();
    return MoveError::NotYourTurn;
  }
  table_.settle();
  return a == Arrival::Applied ? MoveError::Ok : MoveError::BadCard;
}

MoveError Replica::apply(const Report& move) {
  return table_.enter(move.slot, move.move(), Door::Authority, move.seq).error;
}

}  // namespace game
