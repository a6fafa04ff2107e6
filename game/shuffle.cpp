#include "game/shuffle.h"

#include <utility>

namespace game {

namespace {

// 2^64 mod n for every n a shuffle draws from: values below it would make some indexes likelier.
struct Floors {
  std::uint64_t of[kDeckSize + 1] = {};
  constexpr Floors() {
    for (std::uint64_t n = 1; n <= kDeckSize; ++n) of[n] = (0 - n) % n;
  }
};
constexpr Floors kFloors;

struct SplitMix64 {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
};

}  // namespace

Deck shuffledDeck(std::uint64_t seed) {
  Deck deck;
  for (int i = 0; i < kDeckSize; ++i) deck[i] = static_cast<Card>(i + 1);
  SplitMix64 rng{seed};
  for (int i = kDeckSize - 1; i > 0; --i) {
    const std::uint64_t n = static_cast<std::uint64_t>(i) + 1;
    const std::uint64_t floor = kFloors.of[n];
    std::uint64_t v;
    do v = rng.next();
    while (v < floor);
    std::swap(deck[i], deck[v % n]);
  }
  return deck;
}

}  // namespace game
