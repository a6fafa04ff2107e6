// Small helpers shared by the cardhall-sim tests.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game/card.h"
#include "game/shuffle.h"
#include "tools/sim/sim_commands.h"

namespace sim::testing {

struct CliRun {
  int rc = 0;
  std::string out, err;
};

// Runs the command in-process, with string streams in place of the console, so a test can check
// exit code, output and errors together.
inline CliRun runArgs(const Args& args) {
  std::ostringstream out, err;
  CliRun r;
  r.rc = runSim(args, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

// A final newline adds no extra entry, but blank lines inside are kept: "a\n\nb\n" gives three
// strings, and empty text gives none.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

inline std::string deckText(const game::Card deck[game::kDeckSize]) {
  std::string s;
  for (int i = 0; i < game::kDeckSize; ++i) s += (i ? "," : "") + std::to_string(deck[i]);
  return s;
}

// The qualified call reaches the game's own shuffle; the caller's array needs room for kDeckSize
// cards.
inline void shuffledDeck(std::uint64_t seed, game::Card deck[game::kDeckSize]) {
  const game::Deck d = game::shuffledDeck(seed);
  std::copy(d.begin(), d.end(), deck);
}

}  // namespace sim::testing
