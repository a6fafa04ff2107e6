/*
 * Keeps the server's own replica of one game: the constructor deals it, accept checks and applies
 * each move, playerLeft applies departures, and outcome or refunds turns the table into payouts.
 * Accepted moves, and departures during play, each add a log line with the state hash after them,
 * and writeFile hands over the whole log. Moves have to arrive in sequence, because each must
 * carry the number after the table's hitSeq.
 */
#include "server/play/table_authority.h"

#include <openssl/rand.h>

#include <stdexcept>

#include "server/play/game_log.h"
#include "server/play/game_log_writer.h"

namespace server {

namespace {

// The same move, as the replica applies it: a 7's suit counts, other cards name none.
bool sameMove(const game::Report& sent, const game::Report& want) {
  if (sent.isItem != want.isItem || sent.slot != want.slot) return false;
  if (sent.isItem)
    return sent.item == want.item && sent.card0 == want.card0 && sent.card1 == want.card1;
  if (sent.card != want.card) return false;
  return game::carriedSuit(sent.card, sent.suit) == game::carriedSuit(want.card, want.suit);
}

}  // namespace

std::optional<game::Report> computerMove(const game::GameTable& table) {
  if (!table.playing() || table.animating() || table.itemEffectRunning()) return std::nullopt;
  const int pos = table.turnPos();
  const int slot = table.getRealTurnPos(pos);
  if (slot < 0 || slot >= game::kSlots || !table.seat(slot).is_dummy) return std::nullopt;
  const game::Move m = table.computerMove(pos);
  game::Report r;
  // The same number accept demands, so the result is valid only until the next move is applied.
  r.seq = table.hitSeq() + 1;
  r.slot = slot;
  if (m.isItem()) {
    r.isItem = true;
    r.item = m.item;
    r.card0 = m.card0;
    r.card1 = m.card1;
    r.isDummy = true;
  } else {
    r.card = m.wireCard();
    r.suit = m.wireSuit();
  }
  return r;
}

// Fisher-Yates from the last card down: position i swaps with a random position from 0 to i,
// itself included.
void shuffleDeck(game::Card deck[game::kDeckSize]) {
  for (int i = 0; i < game::kDeckSize; ++i) deck[i] = static_cast<game::Card>(i + 1);
  std::uint32_t pool[64];
  // Starts as if the pool were used up, so that the first draw fills it.
  int used = 64;
  auto next = [&]() {
    if (used == 64) {
      if (RAND_bytes(reinterpret_cast<unsigned char*>(pool), sizeof pool) != 1)
        throw std::runtime_error("no random bytes for the deal");
      used = 0;
    }
    return pool[used++];
  };
  for (int i = game::kDeckSize - 1; i > 0; --i) {
    const std::uint32_t n = static_cast<std::uint32_t>(i + 1);
    // Example: for n = 10 the limit is 4294967290, so the six values from there up are drawn again
    // and each remainder keeps an equal share.
    const std::uint32_t limit = UINT32_MAX - UINT32_MAX % n;  // reject the biased tail
    std::uint32_t v;
    do v = next();
    while (v >= limit);
    std::swap(deck[i], deck[v % n]);
  }
}

TableAuthority::TableAuthority(std::int64_t gameId, const game::RoomSetup& setup,
                               const game::Card deck[game::kDeckSize],
                               const std::int64_t seatSeq[4])
    : id_(gameId) {
  for (int i = 0; i < game::kDeckSize; ++i) deck_[i] = deck[i];
  // Payouts go by this copy, so they name the accounts seated at the deal whatever happens to the
  // seats later.
  for (int s = 0; s < 4; ++s) seatSeq_[s] = seatSeq[s];
  game::setupRoom(table_, setup);
  table_.gameStart();
  table_.getCards(deck_);
  table_.settle();
  log_ = gameLogDeal(table_.state(), deck_, seatSeq_, setup.channel, setup.fee);
  log_ += '\n';
}

int TableAuthority::slotToMove() const {
  if (!table_.playing()) return -1;
  return table_.getRealTurnPos(table_.turnPos());
}

// Returns null when the move was applied, otherwise the reason it was refused. `check` is filled
// before the rules run, so a refused move can still report its hash comparison.
const char* TableAuthority::accept(const game::Report& move, std::optional<std::uint64_t> reported,
                                   HashCheck* check) {
  if (!table_.playing()) return "no game running";
  if (move.seq != table_.hitSeq() + 1) return game::toString(game::MoveError::OutOfSequence);
  if (reported) {
    const HashCheck c{true, *reported, table_.state().hash()};
    // A differing hash does not refuse the move; the first one is kept until logLine writes it
    // out.
    if (c.parted() && !partedHash_) partedHash_ = c.reported;
    if (check) *check = c;
  }
  if (move.slot == slotToMove() && table_.seat(move.slot).is_dummy) {
    // The computer player is deterministic: the dummies' client may send its move only.
    // Without one (nobody may move now) the rules below give the reason.
    if (auto want = computerMove(table_); want && !sameMove(move, *want))
      return "not the computer player's move for the dummy";
  }
  const game::MoveError e = move.isItem
                                ? table_.applyItemUse(move.slot, move.item, move.card0, move.card1)
                                : table_.applyHit(move.slot, move.card, move.suit);
  if (e != game::MoveError::Ok) return game::toString(e);
  // Taken after the move, unlike the reported hash, which is compared with the state before it.
  const std::uint64_t hash = table_.state().hash();
  if (move.isItem) {
    logLine(gameLogItem(move.seq, move.slot, move.item, move.card0, move.card1,
                        table_.seat(move.slot).is_dummy, hash));
  } else {
    logLine(gameLogMove(move.seq, move.slot, move.card, appliedSuit(move.card), hash));
  }
  ++moves_;
  return nullptr;
}

void TableAuthority::logLine(std::string line) {
  if (partedHash_) line = gameLogReported(std::move(line), *partedHash_);
  partedHash_.reset();
  log_ += line;
  log_ += '\n';
}

// Reads the suit the table now holds, so it must be called after applyHit.
int TableAuthority::appliedSuit(int card) const {
  return game::carriedSuit(card, table_.state().chosenSuit);
}

// True only when this departure ended a running game; one that comes after the end returns false
// and is not logged.
bool TableAuthority::playerLeft(int slot, int newDummyPlayPos) {
  const bool wasPlaying = table_.playing();
  table_.playerLeft(slot, newDummyPlayPos);
  table_.settle();
  if (!wasPlaying) return false;
  // Logged where the replica applied it, so that a replay goes the same way.
  logLine(gameLogLeft(slot, newDummyPlayPos, table_.state().hash()));
  return !table_.playing();
}

GameSettlement TableAuthority::outcome(bool team, const std::function<bool(int)>& seated) const {
  const game::TableState& s = table_.state();
  GameSettlement out;
  out.winSlot = s.winnerSlot;
  out.exp = out.winSlot >= 0 ? table_.experience() : 0;
  out.pot = s.pot;
  out.winnerSeq = out.winSlot >= 0 ? seatSeq_[out.winSlot & 3] : 0;
  // In a team game slots of equal parity are partners: with winner slot 1, slots 1 and 3 match.
  auto sameSide = [&](int a, int b) { return a == b || (team && (a & 1) == (b & 1)); };
  for (int slot = 0; slot < 4 && out.winSlot >= 0; ++slot) {
    // A winner who has left gets no payout, though winnerSeq still names him. With no winner the
    // loop never runs and payouts stay empty.
    if (!sameSide(slot, out.winSlot) || seatSeq_[slot] == 0 || !seated(slot)) continue;
    out.payouts.push_back({seatSeq_[slot], out.pot, out.exp});
  }
  return out;
}

// Goes by the seats at the deal, so a player who left during the game is included; 0 marks a seat
// that was empty.
std::vector<Payout> TableAuthority::refunds(std::int64_t fee) const {
  std::vector<Payout> out;
  for (std::int64_t seq : seatSeq_)
    if (seq != 0) out.push_back({seq, fee, 0});
  return out;
}

void TableAuthority::writeFile(GameLogWriter& files) const { files.write(id_, log_); }

}  // namespace server
