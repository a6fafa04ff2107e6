/*
 * Runs a card game simulator from a command line: the first argument picks a command, whose
 * handler checks its options before any game starts. A single game steps a driver until it is won,
 * capped or stalled, collects moves and departures in memory, and only then writes them as a log,
 * a trace or both. That log is what the replay side reads back, applying one line at a time to a
 * replica and comparing table hashes along the way. Timing runs reuse one driver for many shuffled
 * games. Results go to out, complaints to err, and the return value becomes the exit status.
 */
#include "tools/sim/sim_commands.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>

#include "game/game_record.h"
#include "game/shuffle.h"
#include "tools/sim/replay_format.h"

namespace sim {

using game::Card;
using game::ClientDriver;
using game::kDeckSize;
using game::kSlots;

namespace {

const char kUsage[] = R"(usage: cardhall-sim COMMAND [OPTIONS]

Plays games of the card table's rules core as one client of a room would, on a virtual
clock with every animation taken at once.

commands:
  play      play one dealt game and print its moves and result
  replay    replay a recorded game move by move, printing the table and its hash
  bench     play random games as fast as possible and print the rates

cardhall-sim COMMAND --help tells more.
)";

// The ranges and defaults quoted here are typed by hand, while parsePlayOptions and PlayOptions
// hold the real ones, so a change to either side needs the same change in the other.
const char kPlayHelp[] =
    R"(usage: cardhall-sim play (--deck C1,...,C54 | --seed S) --seats S0,S1,S2,S3 --win-pos W
                        [--team] [--items] [--channel N] [--fee F] [--max-moves M]
                        [--trace] [--names] [--log FILE] [--leave SLOT:N ...]

Plays one game as the client that moves the dummies.
  --deck       the get_cards array: 54 codes, a permutation of 1-54, dealt from its end
  --seed       instead of --deck: the deck of that seed (0 to 2^64-1), the same on any
               machine
  --seats      per slot: L this client's player (he acts only by the 5 s turn time-out:
               the first playable card or a draw; his 7's suit chooser times out to suit 0),
               D a dummy (moved by the computer player 1.5 s into its turn), - empty;
               exactly one L, at least two seats filled (all four with --team)
  --win-pos    0-3, the slot of the last game's winner, who moves first
  --team       a team room            --items    a room that allows items
  --channel    1-11 (default 1)       --fee      the entry fee (default 3; the server offers
                                                 three fees per channel, 0, 1 and 3 in 1)
  --max-moves  card moves (3003) to play before giving up (default 2000)
  --trace      print every reported move before the result
  --names      with --trace: give each card's rank and suit beside its code
  --log FILE   also write the game in the replay format (see cardhall-sim replay --help)
  --leave SLOT:N
               the seat at SLOT (a D) leaves the room once N moves (3003 and 3004) have
               been reported, at the next pause between them that is not its turn and has
               no item effect running, as when the server relays a 2016; repeatable, each
               slot once

Card codes: 1-52 are the regular cards, rank (code-1)/4 (0 ace, 1 two, ..., 9 ten, 10 jack,
11 queen, 12 king) and suit (code-1) mod 4 (suits 0-3, none special): 1-4 the aces, 25-28
the 7s, 49-52 the kings; 53 is the joker worth an attack of 5, 54 the one worth 10. In a
move, card 99 means the player drew.

Output, JSON Lines: with --trace, per reported move in hit_seq order
  {"seq":n,"slot":s,"card":c,"suit":u}                  (3003; card 99 = drew)
  {"seq":n,"slot":s,"item":i,"card0":a,"card1":b}       (3004)
  {"left":s,"dummy_play_pos":d}                         (a departure, in its place)
with --names a 3003 that plays a card also has "name":"7 of suit 2" (or "joker 5");
then {"winner":slot,"pot":p,"exp":e,"penalty":[per slot],"hands":[[per position]]}
or {"winner":null,"reason":"move cap"}.
)";

const char kBenchHelp[] = R"(usage: cardhall-sim bench [--games N] [--seed S] [--players P]

Plays N random games (default 10000) from seed S (default 1) with P seated players (2-4,
default 4): slot 0 is this client's player, the others dummies, as in play; no trace.
Game g (from 0) is dealt the deck of seed S * 2^32 + g and first moved by slot g mod P.
Prints the games played, moves/s (3003 and 3004 alike), the mean moves per game and, last,
games/s.
)";

// Only the head of the help: replayCommand prints replayFormatText() straight after it, so the
// description of the file format is kept with the format code.
const char kReplayHelpHead[] =
    R"(usage: cardhall-sim replay [--as-client] FILE     (FILE - reads standard input)

Replays a recorded game. Each move is checked as the server's copy of the room checks it
(in turn, held, following the pile, a suit named after a 7 that leaves cards); with
--as-client it is applied unchecked as every client applies a relayed move, and the
replay stops only where a client would hold the move (not its mover's turn) or drop it.

)";

// Returns false so that a check can report and leave in one statement, as in return fail(error,
// ...). A null error just drops the text.
bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Decimal, the whole text, within [lo, hi].
bool parseInt(const std::string& text, long lo, long hi, long* out) {
  // strtol would skip leading blanks and take a plus sign, so the first character is checked by
  // hand: " 5" and "+5" are refused, "-5" goes on to the range check.
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
    return false;
  // strtol reports overflow only through errno and does not clear it on success, so a stale value
  // from an earlier call would make a good number look bad.
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  // The end pointer must reach the end of the text, which refuses "12x" and a lone "-". *out is
  // written only on success, so a caller's default survives a bad value.
  if (errno != 0 || end != text.c_str() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Decimal digits only, the whole text, within 64 bits.
bool parseSeed(const std::string& text, std::uint64_t* out) {
  // 2^64-1 is 18446744073709551615, which has 20 digits, so longer text is refused here, even when
  // it is padded with zeros. A 20-digit number can still overflow; the errno test below catches
  // that.
  if (text.empty() || text.size() > 20) return false;
  // strtoull accepts a minus sign and wraps the result, so "-1" would become 2^64-1 if it were not
  // stopped here.
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  *out = v;
  return true;
}

// Empty parts are kept, so "1,,2" gives three parts and empty text gives one empty part. The
// callers rely on this: a doubled or trailing comma shows up as a wrong count or a bad entry
// instead of vanishing.
std::vector<std::string> splitCommas(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// Entries land in deck as they pass, so after a failure the array may be partly overwritten and
// must not be used.
bool parseDeck(const std::string& text, Card deck[kDeckSize], std::string* error) {
  std::vector<std::string> parts = splitCommas(text);
  if (parts.size() != kDeckSize)
    return fail(error, "--deck: expected 54 comma-separated card codes, got " +
                           std::to_string(parts.size()));
  // Indexed by the card code itself, hence one element more than the deck; element 0 stays unused.
  // With exactly 54 entries, each within 1-54 and none repeated, every code must be present, so no
  // separate test for missing cards is needed.
  bool seen[kDeckSize + 1] = {};
  for (int i = 0; i < kDeckSize; ++i) {
    long v = 0;
    if (!parseInt(parts[i], 1, kDeckSize, &v))
      return fail(error, "--deck: entry " + std::to_string(i + 1) + " (\"" + parts[i] +
                             "\") is not a card code 1-54");
    if (seen[v])
      return fail(error, "--deck: " + std::to_string(v) +
                             " appears twice; the deck must be a permutation of 1-54");
    seen[v] = true;
    deck[i] = static_cast<Card>(v);
  }
  return true;
}

// Checks only the count and the spelling of the seats. Whether the combination makes a room is
// left to validate() in parsePlayOptions, once all options are known.
bool parseSeats(const std::string& text, char seats[kSlots], std::string* error) {
  std::vector<std::string> parts = splitCommas(text);
  if (parts.size() != kSlots)
    return fail(error,
                "--seats: expected 4 comma-separated seats, got " + std::to_string(parts.size()));
  for (int s = 0; s < kSlots; ++s) {
    if (parts[s] != "L" && parts[s] != "D" && parts[s] != "-")
      return fail(error, "--seats: seat " + std::to_string(s) + " is \"" + parts[s] +
                             "\"; each seat is L, D or -");
    seats[s] = parts[s][0];
  }
  return true;
}

// A zero marks the end of the hand, so the list stops at the first one: a hand of 12, 7, 0, 0
// prints as [12,7]. The bound n covers a full hand, which has no zero.
std::string cardList(const Card* hand, int n) {
  std::string out = "[";
  for (int i = 0; i < n && hand[i] != 0; ++i) {
    if (i) out += ',';
    out += std::to_string(hand[i]);
  }
  out += ']';
  return out;
}

// Item uses and card moves have different keys. A name is added only when the code is a real card,
// so the 99 of a draw keeps the plain form and does not reach cardName.
std::string moveLine(const game::Report& r, bool names) {
  char buf[160];
  if (r.isItem)
    std::snprintf(buf, sizeof buf, "{\"seq\":%d,\"slot\":%d,\"item\":%d,\"card0\":%d,\"card1\":%d}",
                  r.seq, r.slot, r.item, r.card0, r.card1);
  else if (names && game::isCard(r.card))
    std::snprintf(buf, sizeof buf,
                  "{\"seq\":%d,\"slot\":%d,\"card\":%d,\"suit\":%d,\"name\":\"%s\"}", r.seq, r.slot,
                  r.card, r.suit, cardName(r.card).c_str());
  else
    std::snprintf(buf, sizeof buf, "{\"seq\":%d,\"slot\":%d,\"card\":%d,\"suit\":%d}", r.seq,
                  r.slot, r.card, r.suit);
  return buf;
}

const char kCapLine[] = "{\"winner\":null,\"reason\":\"move cap\"}";

// Writes the deal as the L seat saw it. play() puts this line first in the log because replay()
// takes the first line that is not blank as the deal.
std::string dealLineFor(const PlayOptions& o) {
  game::record::Deal d;
  for (int i = 0; i < kDeckSize; ++i) d.cards[i] = o.deck[i];
  int local = o.room.localSlot();
  for (int s = 0; s < kSlots; ++s)
    d.seats[s] = o.room.seats[s] == '-'   ? game::record::SeatKind::Empty
                 : o.room.seats[s] == 'D' ? game::record::SeatKind::Dummy
                                          : game::record::SeatKind::Player;
  // One slot fills all three roles: this client is the player at L, the room's owner and the one
  // who moves the dummies.
  d.myPos = d.ownerPos = d.dummyPlayPos = local;
  d.winPos = o.room.winPos;
  d.team = o.room.team;
  d.items = o.room.items;
  d.channel = o.room.channel;
  d.coin = o.room.fee;
  return game::record::dealLine(d);
}

int playCommand(const Args& args, std::ostream& out, std::ostream& err) {
  // Help is looked for before anything is parsed, so it is printed even when other options are
  // wrong or missing.
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      out << kPlayHelp;
      return 0;
    }
  PlayOptions options;
  std::string error;
  if (!parsePlayOptions(args, &options, &error)) {
    err << "cardhall-sim play: " << error << "\n(cardhall-sim play --help shows the options)\n";
    return 2;
  }
  // The log is opened before the game is played, so a path that cannot be written ends the command
  // with status 2 at once and not after a long game.
  std::ofstream logFile;
  if (!options.logPath.empty()) {
    logFile.open(options.logPath, std::ios::out | std::ios::trunc);
    if (!logFile) {
      err << "cardhall-sim play: cannot write --log " << options.logPath << ": "
          << std::strerror(errno) << "\n";
      return 2;
    }
  }
  int rc = play(options, out, err, logFile.is_open() ? &logFile : nullptr, nullptr);
  if (logFile.is_open()) {
    // Writes may sit in the stream's buffer, so a full disk might show only at the flush. A failed
    // log turns even a won game into status 1, since the caller asked for a file that is not
    // complete.
    logFile.flush();
    if (!logFile) {
      err << "cardhall-sim play: writing --log " << options.logPath << " failed\n";
      return 1;
    }
  }
  return rc;
}

int replayCommand(const Args& args, std::ostream& out, std::ostream& err) {
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      out << kReplayHelpHead << replayFormatText();
      return 0;
    }
  bool asClient = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--as-client")
      asClient = true;
    else if (a.size() > 1 && a[0] == '-') {
      err << "cardhall-sim replay: unknown option \"" << a << "\"\n";
      return 2;
    } else
      files.push_back(a);
  }
  if (files.size() != 1) {
    err << "cardhall-sim replay: expected exactly one FILE, got " << files.size()
        << "\n(cardhall-sim replay --help describes the file)\n";
    return 2;
  }
  if (files[0] == "-") return replay(std::cin, "<stdin>", out, err, nullptr, asClient);
  std::ifstream in(files[0]);
  if (!in) {
    err << "cardhall-sim replay: cannot open " << files[0] << ": " << std::strerror(errno) << "\n";
    return 2;
  }
  return replay(in, files[0], out, err, nullptr, asClient);
}

// Game g of a bench run from seed S is dealt shuffledDeck(S * 2^32 + g).
std::uint64_t benchSeed(long seed, long game) {
  return (static_cast<std::uint64_t>(seed) << 32) + static_cast<std::uint64_t>(game);
}

int benchCommand(const Args& args, std::ostream& out, std::ostream& err) {
  long games = 10000, seed = 1, players = 4;
  // Options come in pairs of name and value, so the index moves by two and --help is recognised
  // only where a name is expected.
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      out << kBenchHelp;
      return 0;
    }
    long* target = a == "--games"     ? &games
                   : a == "--seed"    ? &seed
                   : a == "--players" ? &players
                                      : nullptr;
    if (!target) {
      err << "cardhall-sim bench: unknown option \"" << a << "\"\n";
      return 2;
    }
    // The last case of each choice is --seed. Its upper limit is 2^32-1 because benchSeed shifts
    // it up by 32 bits, and a larger value would lose its top bits.
    long lo = a == "--games" ? 1 : a == "--players" ? 2 : 0;
    long hi = a == "--games" ? 1000000000L : a == "--players" ? 4 : 4294967295L;
    if (i + 1 >= args.size() || !parseInt(args[i + 1], lo, hi, target)) {
      err << "cardhall-sim bench: " << a << " needs an integer " << lo << "-" << hi << "\n";
      return 2;
    }
  }

  game::RoomSetup room;
  room.seats[0] = 'L';
  // Filled seats are contiguous from slot 0: three players give L, D, D in slots 0-2. The choice
  // of first mover below depends on this.
  for (int s = 1; s < players; ++s) room.seats[s] = 'D';
  ClientDriver driver;
  long long moves = 0;
  long capped = 0, stalled = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (long g = 0; g < games; ++g) {
    const game::Deck deck = game::shuffledDeck(benchSeed(seed, g));
    // The first move goes round the filled seats only: with 3 players, game 4 starts at slot 1.
    room.winPos = static_cast<int>(g % players);
    if (!driver.start(room, deck.data())) {
      err << "cardhall-sim bench: the driver refused game " << g << "\n";
      return 1;
    }
    // A game that reaches this cap is counted and reported but is no failure, and its moves still
    // enter the rates. A stalled game also counts, but makes the whole run return 1 after the
    // figures are printed.
    ClientDriver::Outcome o = driver.run(2000);
    capped += o == ClientDriver::Outcome::MoveCap;
    stalled += o == ClientDriver::Outcome::Stalled;
    moves += driver.cardMoves() + driver.itemUses();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Keeps the divisions below finite if the clock shows no time passed.
  if (seconds <= 0) seconds = 1e-9;
  char buf[160];
  std::snprintf(buf, sizeof buf, "games: %ld, players: %ld, capped: %ld, seconds: %.3f\n", games,
                players, capped, seconds);
  out << buf;
  std::snprintf(buf, sizeof buf, "moves/s: %.0f\nmean moves per game: %.1f\ngames/s: %.0f\n",
                static_cast<double>(moves) / seconds,
                static_cast<double>(moves) / static_cast<double>(games),
                static_cast<double>(games) / seconds);
  out << buf;
  if (stalled) {
    err << "cardhall-sim bench: " << stalled << " games stopped with nothing left to happen\n";
    return 1;
  }
  return 0;
}

}  // namespace

// The code must be a real card. For code 27, (27-1)/4 is 6 and (27-1) mod 4 is 2, which gives "7
// of suit 2".
std::string cardName(int code) {
  static const char* const kRanks[] = {"ace", "2", "3",  "4",    "5",     "6",   "7",
                                       "8",   "9", "10", "jack", "queen", "king"};
  // Jokers must be taken out first: by the same arithmetic code 53 would give rank 13, one past
  // the end of the 13 names.
  if (game::isJoker(code)) return code == game::kJoker5 ? "joker 5" : "joker 10";
  return std::string(kRanks[game::getCardNumber(code)]) + " of suit " +
         std::to_string(game::getCardColor(code));
}

// Options may come in any order and a repeated one replaces the earlier value, except --leave,
// which adds up. Rules that tie options together wait until the loop is done. *out is reset first
// and may be half filled when false is returned.
bool parsePlayOptions(const Args& args, PlayOptions* out, std::string* error) {
  *out = PlayOptions{};
  // These record that an option was given, which the values alone cannot tell, since a default may
  // look like a legal choice.
  bool haveDeck = false, haveSeed = false, haveSeats = false, haveWin = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--team")
      out->room.team = true;
    else if (a == "--items")
      out->room.items = true;
    else if (a == "--trace")
      out->trace = true;
    else if (a == "--names")
      out->names = true;
    else if (a == "--deck" || a == "--seed" || a == "--seats" || a == "--win-pos" ||
             a == "--channel" || a == "--fee" || a == "--max-moves" || a == "--log" ||
             a == "--leave") {
      // The value is the next argument whatever it looks like: a seat list may begin with '-'.
      if (i + 1 >= args.size()) return fail(error, a + " needs a value");
      const std::string& v = args[++i];
      long n = 0;
      if (a == "--deck") {
        if (!parseDeck(v, out->deck, error)) return false;
        haveDeck = true;
      } else if (a == "--seed") {
        std::uint64_t seed = 0;
        if (!parseSeed(v, &seed))
          return fail(error, "--seed must be a whole number 0 to 2^64-1, not \"" + v + "\"");
        const game::Deck deck = game::shuffledDeck(seed);
        std::copy(deck.begin(), deck.end(), out->deck);
        haveSeed = true;
      } else if (a == "--seats") {
        if (!parseSeats(v, out->room.seats, error)) return false;
        haveSeats = true;
      } else if (a == "--win-pos") {
        if (!parseInt(v, 0, kSlots - 1, &n))
          return fail(error, "--win-pos must be 0-3, not \"" + v + "\"");
        out->room.winPos = static_cast<int>(n);
        haveWin = true;
      } else if (a == "--channel") {
        if (!parseInt(v, 1, 11, &n))
          return fail(error, "--channel must be 1-11, not \"" + v + "\"");
        out->room.channel = static_cast<int>(n);
      } else if (a == "--fee") {
        // The limit is 536870911, so even four fees added together, 2147483644, fit in a 32-bit
        // int.
        if (!parseInt(v, 0, INT32_MAX / kSlots, &n))
          return fail(error, "--fee must be a whole number of tickets, not \"" + v + "\"");
        out->room.fee = static_cast<int>(n);
      } else if (a == "--max-moves") {
        if (!parseInt(v, 0, 100000000L, &n))
          return fail(error, "--max-moves must be 0-100000000, not \"" + v + "\"");
        out->maxMoves = static_cast<int>(n);
      } else if (a == "--leave") {
        // Split at the first colon: "2:10" is slot 2 after 10 moves. In "2:3:4" the second part is
        // "3:4", which parseInt refuses.
        size_t colon = v.find(':');
        long slot = 0, after = 0;
        if (colon == std::string::npos || !parseInt(v.substr(0, colon), 0, kSlots - 1, &slot) ||
            !parseInt(v.substr(colon + 1), 0, 100000000L, &after))
          return fail(error,
                      "--leave must be SLOT:N (slot 0-3, N moves 0-100000000), not \"" + v + "\"");
        for (const PlannedLeave& l : out->leaves)
          if (l.slot == slot)
            return fail(error, "--leave: slot " + std::to_string(slot) + " leaves twice");
        out->leaves.push_back({static_cast<int>(slot), static_cast<int>(after)});
      } else {
        if (v.empty()) return fail(error, "--log needs a file name");
        out->logPath = v;
      }
    } else {
      return fail(error, "unknown argument \"" + a + "\"");
    }
  }
  if (haveDeck && haveSeed) return fail(error, "--deck and --seed each name a deck: give one");
  if (!haveDeck && !haveSeed) return fail(error, "--deck or --seed is required");
  if (!haveSeats) return fail(error, "--seats is required");
  if (!haveWin) return fail(error, "--win-pos is required");
  // The room is judged only now because --team may follow --seats and changes which seats are
  // acceptable. The departures are checked after it for a like reason: --leave may come before
  // --seats.
  std::string why = out->room.validate();
  if (!why.empty()) return fail(error, "--seats: " + why);
  // The L seat is this client, which goes on moving the dummies.
  for (const PlannedLeave& l : out->leaves)
    if (out->room.seats[l.slot] != 'D')
      return fail(error,
                  "--leave: slot " + std::to_string(l.slot) + " is " +
                      (out->room.seats[l.slot] == 'L' ? "this client's player" : "an empty seat") +
                      "; only a D seat can leave");
  return true;
}

// The two arrays are indexed differently: penalty goes by slot, hands by position at the table, as
// the result holds them.
std::string resultLine(const game::GameResult& r) {
  std::string out = "{\"winner\":" + std::to_string(r.winner) +
                    ",\"pot\":" + std::to_string(r.pot) +
                    ",\"exp\":" + std::to_string(r.experience) + ",\"penalty\":[";
  for (int s = 0; s < kSlots; ++s) out += (s ? "," : "") + std::to_string(r.penalty[s]);
  out += "],\"hands\":[";
  for (int p = 0; p < kSlots; ++p) out += (p ? "," : "") + cardList(r.hands[p], game::kHandSlots);
  out += "]}";
  return out;
}

std::string stateLine(const game::TableState& s) {
  int top = 0;
  // The pile is filled from the front and unused places are zero, so the last nonzero entry is the
  // top card: 5, 12, 0, 0 gives 12. An empty pile prints 0.
  for (int i = game::kPileSlots - 1; i >= 0 && top == 0; --i) top = s.pile[i];
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "{\"seq\":%d,\"turn\":%d,\"top\":%d,\"suit\":%d,\"attack\":%s,\"draw\":%d,"
                "\"forward\":%s,\"hands\":[",
                s.hitSeq, s.getRealTurnPos(s.turnPos), top, s.chosenSuit,
                s.attackActive ? "true" : "false", s.drawCount, s.playForward ? "true" : "false");
  std::string out = buf;
  for (int slot = 0; slot < kSlots; ++slot) {
    if (slot) out += ',';
    // Hands are stored by position but printed by slot, so each seat's position is looked up
    // first. An empty seat, or one without a valid position, prints [] so that the list still has
    // one entry per slot.
    int p = s.seats[slot].position;
    if (s.seats[slot].occupied && p >= 0 && p < kSlots)
      out += cardList(s.hands[p], game::kHandSlots);
    else
      out += "[]";
  }
  out += "],\"lost\":[";
  // The separator cannot depend on the slot number here, as it does for the hands, because the
  // first lost seat may be at any slot.
  bool first = true;
  for (int slot = 0; slot < kSlots; ++slot)
    if (s.seats[slot].occupied && s.seats[slot].lost) {
      out += (first ? "" : ",") + std::to_string(slot);
      first = false;
    }
  std::snprintf(buf, sizeof buf, "],\"drawPile\":%d,\"hash\":\"%016llx\"}", s.drawPileCount,
                static_cast<unsigned long long>(s.hash()));
  out += buf;
  return out;
}

int play(const PlayOptions& options, std::ostream& out, std::ostream& err, std::ostream* log,
         PlayResult* result) {
  PlayResult local;
  // The rest of the function works on r whether or not the caller wants the result. It is cleared
  // first, so a PlayResult used before does not carry old moves into this game.
  PlayResult& r = result ? *result : local;
  r = PlayResult{};
  ClientDriver driver;
  // The driver appends to this vector as moves happen, so its size is the number of moves reported
  // so far. The departures below are timed by it.
  driver.keepReports(&r.reports);
  std::string error;
  if (!driver.start(options.room, options.deck, &error)) {
    err << "cardhall-sim play: " << error << "\n";
    return 2;
  }
  driver.setMoveCap(options.maxMoves);
  const int me = options.room.localSlot();
  size_t nextLeave = 0;
  // Each pass reads the outcome afresh, then does one thing: apply a planned departure, stop, or
  // let the driver take one step.
  for (;;) {
    r.outcome = driver.outcome();
    // Between two timer events, as a relayed departure arrives; this client keeps the dummies.
    // Not while an item effect runs nor on the leaver's own turn: the core's computer player
    // would then still move the dummy that has left, a move no replica accepts.
    const game::TableState& st = driver.table().state();
    // Departures are taken strictly in the order given. With 3:20 before 1:5, slot 1 waits until
    // slot 3 has left, even though its own count is reached earlier.
    if (r.outcome == ClientDriver::Outcome::Running && nextLeave < options.leaves.size() &&
        r.reports.size() >= static_cast<size_t>(options.leaves[nextLeave].afterMoves) &&
        !driver.table().itemEffectRunning() &&
        st.getRealTurnPos(st.turnPos) != options.leaves[nextLeave].slot) {
      const PlannedLeave& l = options.leaves[nextLeave++];
      // What the departure itself sets off is reported after it.
      r.departures.push_back({r.reports.size(), l.slot, me});
      game::GameTable& t = driver.table();
      // The leave may start animations. They are finished in the loop that follows, without a
      // driver step, so the table has settled before the next step.
      t.playerLeft(l.slot, me);
      while (t.animating()) t.effectFinished();
      // Goes back to the top without a step, because the departure may have ended the game or the
      // next one may already be due.
      continue;
    }
    if (r.outcome != ClientDriver::Outcome::Running) break;
    driver.step();
  }
  r.finalHash = driver.table().state().hash();

  // Moves and departures in the order they happened.
  auto eachLine = [&](auto&& emit) {
    size_t d = 0;
    // Runs one past the last move, so that departures recorded after every report are written too.
    for (size_t i = 0; i <= r.reports.size(); ++i) {
      for (; d < r.departures.size() && r.departures[d].afterReports == i; ++d)
        emit(game::record::leftLine(r.departures[d].slot, r.departures[d].dummyPlayPos), nullptr);
      if (i < r.reports.size()) emit(std::string(), &r.reports[i]);
    }
  };
  // Nothing is written while the game runs, so a game that start() refuses leaves the log empty.
  if (log) {
    *log << dealLineFor(options) << '\n';
    eachLine([&](const std::string& left, const game::Report* m) {
      if (!m)
        *log << left << '\n';
      else
        *log << (m->isItem ? game::record::useItemLine(m->seq, m->slot, m->item, m->card0, m->card1,
                                                       m->isDummy)
                           : game::record::hitCardLine(m->seq, m->slot, m->card, m->suit))
             << '\n';
    });
  }
  if (options.trace)
    eachLine([&](const std::string& left, const game::Report* m) {
      out << (m ? moveLine(*m, options.names) : left) << '\n';
    });
  // A planned departure that did not happen means the requested game was not the one played, so
  // the status is 1 even though the result is still printed.
  if (nextLeave < options.leaves.size()) {
    err << "cardhall-sim play: the game ended before slot " << options.leaves[nextLeave].slot
        << " could leave after " << options.leaves[nextLeave].afterMoves << " moves\n";
    out << (r.outcome == ClientDriver::Outcome::Won ? resultLine(driver.result())
                                                    : std::string(kCapLine))
        << '\n';
    return 1;
  }
  // Running cannot reach this point, since the loop above ends only on another outcome.
  switch (r.outcome) {
    case ClientDriver::Outcome::Won:
      out << resultLine(driver.result()) << '\n';
      return 0;
    case ClientDriver::Outcome::MoveCap:
      out << kCapLine << '\n';
      return 0;
    default:
      out << "{\"winner\":null,\"reason\":\"stalled\"}\n";
      err << "cardhall-sim play: the game stopped with nothing left to happen\n"
          << driver.table().state().dump() << "\n";
      return 1;
  }
}

int replay(std::istream& in, const std::string& name, std::ostream& out, std::ostream& err,
           std::uint64_t* finalHash, bool asClient) {
  std::string line;
  // Blank lines are counted although they are skipped, so the number in a message matches the
  // file.
  long lineNo = 0;
  bool haveDeal = false;
  game::Replica replica;
  std::string error;
  bool parted = false;  // a line records a client whose table was not this one
  // Captures by reference, so each call gives the line being read at that moment.
  auto where = [&]() {
    return "cardhall-sim replay: " + name + ":" + std::to_string(lineNo) + ": ";
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // getline leaves the carriage return of a file with CRLF line ends, so it is removed before
    // parsing.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // The first line with content must be the deal, as no move can be applied before the replica
    // has a table. Its state is printed too, so the output starts with the table before the first
    // move.
    if (!haveDeal) {
      ReplayDeal deal;
      if (!parseDealLine(line, &deal, &error)) {
        err << where() << "the deal: " << error << "\n";
        return 2;
      }
      if (!startReplica(deal, &replica, &error)) {
        err << where() << "the deal: " << error << "\n";
        return 2;
      }
      haveDeal = true;
      out << stateLine(replica.table().state()) << '\n';
      continue;
    }
    LogLine parsed;
    // The hash the line gives for the table after it is applied. It stays empty when the line has
    // none, and then there is nothing to compare.
    std::optional<std::uint64_t> logged;
    if (!parseLogLine(line, &parsed, &error, &logged)) {
      err << where() << error << "\n";
      return 2;
    }
    // This hash describes a client's table before the line, so it must be compared before anything
    // is applied. A difference does not stop the replay; it turns a final status of 0 into 3.
    if (parsed.reportedHash && *parsed.reportedHash != replica.table().state().hash()) {
      // The log's own game goes on: the server's table was the room's.
      parted = true;
      err << where() << "a client's table had parted from this one before this line: its hash "
          << game::record::hashText(*parsed.reportedHash) << ", this table's "
          << game::record::hashText(replica.table().state().hash()) << "\n";
    }
    // Called once a line has been applied. It prints the table first, so the state that failed to
    // match is in the output, and returns true only when the log gives a hash and it differs.
    auto hashDiffers = [&]() {
      out << stateLine(replica.table().state()) << '\n';
      if (!logged || *logged == replica.table().state().hash()) return false;
      char buf[96];
      std::snprintf(buf, sizeof buf, "the table's hash is %016llx, the log's %016llx\n",
                    static_cast<unsigned long long>(replica.table().state().hash()),
                    static_cast<unsigned long long>(*logged));
      err << where() << buf << replica.table().state().dump() << "\n";
      return true;
    };
    // Departures are handled ahead of the test for a finished game, so that test applies to moves
    // only.
    if (parsed.left) {
      if (!applyDeparture(*parsed.left, &replica, &error)) {
        err << where() << error << "\n";
        return 1;
      }
      if (hashDiffers()) return 1;
      continue;
    }
    const game::Report& move = parsed.move;
    if (replica.over()) {
      err << where() << "a move after the end of the game\n";
      return 1;
    }
    game::MoveError e = asClient ? replica.applyAsClient(move) : replica.apply(move);
    if (e != game::MoveError::Ok) {
      // The wording follows the mode: for a client, a move out of turn is one it would hold and a
      // bad card one it would drop. Any other error, and every error in checked mode, is a
      // refusal.
      const char* why = !asClient                           ? "move refused: "
                        : e == game::MoveError::NotYourTurn ? "a client would hold this move: "
                        : e == game::MoveError::BadCard     ? "a client would drop this move: "
                                                            : "move refused: ";
      err << where() << why << game::toString(e) << "\n" << replica.table().state().dump() << "\n";
      return 1;
    }
    if (hashDiffers()) return 1;
  }
  // getline stops in the same way at the end of the file and on a read error; only bad() tells a
  // cut-off read from a complete log.
  if (in.bad()) {
    err << "cardhall-sim replay: " << name << ": read error\n";
    return 2;
  }
  if (!haveDeal) {
    err << "cardhall-sim replay: " << name << ": no deal line (the file is empty)\n";
    return 2;
  }
  const game::TableState& s = replica.table().state();
  // Set only when the whole log was applied; on an earlier return the caller's value is left as it
  // was.
  if (finalHash) *finalHash = s.hash();
  const int status = parted ? 3 : 0;
  // A log may stop in mid-game. That is not an error, so the status depends only on whether a
  // client's table had parted.
  if (!replica.over()) {
    out << "{\"winner\":null,\"reason\":\"end of log\"}\n";
    return status;
  }
  game::GameResult result;
  result.winner = s.winnerSlot;
  result.pot = s.pot;
  result.experience = replica.table().experience();
  for (int slot = 0; slot < kSlots; ++slot) result.penalty[slot] = s.seats[slot].penalty;
  // Copies as many bytes as the result's array holds, so both hands arrays must keep the same
  // element type and dimensions.
  std::memcpy(result.hands, s.hands, sizeof result.hands);
  out << resultLine(result) << '\n';
  return status;
}

int runSim(const Args& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    // Usage goes to err with status 2 when the command is missing or unknown, but to out with
    // status 0 when it was asked for, so that it can be piped.
    err << kUsage;
    return 2;
  }
  const std::string& cmd = args[0];
  Args rest(args.begin() + 1, args.end());
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    out << kUsage;
    return 0;
  }
  if (cmd == "play") return playCommand(rest, out, err);
  if (cmd == "replay") return replayCommand(rest, out, err);
  if (cmd == "bench") return benchCommand(rest, out, err);
  err << "cardhall-sim: unknown command \"" << cmd << "\"\n\n" << kUsage;
  return 2;
}

}  // namespace sim
