// The authority over one room's running game: the server's replica of the rules core, the
// deck it dealt, who sat where when it started, and the game's log. accept() takes a move
// from the wire and says why when it refuses one; outcome() is the result the store commits.
// It knows nothing of connections: who may send a move for a seat is the room's question.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/driver.h"
#include "game/game_table.h"
#include "server/storage.h"

namespace server {

class GameLogWriter;

// The move the computer player makes now for the dummy to move, as the dummies' client
// reports it (a card, a draw or a defence item); nullopt when no dummy can move.
std::optional<game::Report> computerMove(const game::GameTable& table);

// A uniform shuffle of 1-54 from the operating system's cryptographic generator, so that no
// client can predict a deal from earlier ones. Throws when the generator fails.
void shuffleDeck(game::Card deck[game::kDeckSize]);

// What accept() made of the table hash a client sent with its move: the hash of his table
// before the move, against the replica's before it applies it.
struct HashCheck {
  bool compared = false;  // the move came with a hash and was the next one
  std::uint64_t reported = 0;
  std::uint64_t replica = 0;
  // His table had parted from the room's by then.
  bool parted() const { return compared && reported != replica; }
};

// The replica's result: what the store is to commit (finishGame with `payouts`), and what
// the 3015 announces.
struct GameSettlement {
  int winSlot = -1;
  std::int64_t winnerSeq = 0;
  std::int64_t pot = 0;
  int exp = 0;
  std::vector<Payout> payouts;
};

class TableAuthority {
 public:
  // Deals `deck` to a replica of the room `setup` describes; seatSeq is who sits where.
  // The setup must have passed validate().
  TableAuthority(std::int64_t gameId, const game::RoomSetup& setup,
                 const game::Card deck[game::kDeckSize], const std::int64_t seatSeq[4]);

  std::int64_t id() const { return id_; }
  const game::GameTable& table() const { return table_; }
  const game::Card* deck() const { return deck_; }
  std::int64_t seatSeq(int slot) const { return seatSeq_[slot & 3]; }
  std::int64_t moves() const { return moves_; }
  const std::string& log() const { return log_; }
  bool over() const { return !table_.playing(); }
  // The slot to move, -1 when the game is over.
  int slotToMove() const;

  // Applies a move from the wire and logs it, or refuses it unchanged: the reason, or null
  // when it was applied. In order: the next hit_seq, for a dummy the computer player's own
  // move and no other, then the rules. A 7's suit is the one the replica applied (a client
  // may write anything there for a card that names none). A `reported` hash is compared once
  // the sequence is right, whatever the rules then say, into *check; a hash that differs goes
  // on the log's next line, which is this move's or, when it is refused, whatever comes next
  // (the replica stands as it was compared until then).
  const char* accept(const game::Report& move, std::optional<std::uint64_t> reported = std::nullopt,
                     HashCheck* check = nullptr);
  // The suit relayed with a card move just accepted.
  int appliedSuit(int card) const;

  // A seat removed while the game runs: the replica eliminates him where the departure falls
  // among the moves, and the log records it there. True when that ended the game.
  bool playerLeft(int slot, int newDummyPlayPos);

  // The result to commit: the winning side that is still seated (`seated(slot)`: the player
  // who sat there at the start is still at the table; a leaver forfeits) is paid the pot and
  // the experience.
  GameSettlement outcome(bool team, const std::function<bool(int)>& seated) const;
  // Every stake given back: a game the server cannot let finish.
  std::vector<Payout> refunds(std::int64_t fee) const;
  // Queues the game's log file.
  void writeFile(GameLogWriter& files) const;

 private:
  // Appends one line after the deal, with the first differing hash reported since the last.
  void logLine(std::string line);

  std::int64_t id_;
  game::GameTable table_;
  game::Card deck_[game::kDeckSize] = {};
  std::int64_t seatSeq_[4] = {0, 0, 0, 0};  // who sat where when it started
  std::string log_;
  std::int64_t moves_ = 0;
  std::optional<std::uint64_t> partedHash_;  // a differing hash the log has not written yet
};

}  // namespace server
