// The one way a deck is shuffled from a seed, so that a seed names the same deck under any
// standard library (std::shuffle's permutation is each library's own choice).
//
// The algorithm, fully: a SplitMix64 stream started at the seed; the deck starts as 1-54 in
// order; for i from 53 down to 1, with n = i + 1, draw values until one is at least
// 2^64 mod n (so that every index is equally likely), take j = value mod n and swap entries
// i and j.
//
// The server does not use it: it deals from the operating system's cryptographic generator,
// so that no client can search a deal from a small seed.
#pragma once

#include <array>
#include <cstdint>

#include "game/card.h"

namespace game {

using Deck = std::array<Card, kDeckSize>;

Deck shuffledDeck(std::uint64_t seed);

}  // namespace game
