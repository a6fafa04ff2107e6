#include "engine/random.h"

namespace engine {

namespace {
uint64_t splitmix(uint64_t& x) {
  uint64_t z = (x += 0x9e3779b97f4a7c15ull);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}
uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
}  // namespace

void Random::setSeed(uint64_t seed) {
  for (auto& s : state_) s = splitmix(seed);
}

// xoshiro256**
uint64_t Random::next() {
  uint64_t result = rotl(state_[1] * 5, 7) * 9;
  uint64_t t = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= t;
  state_[3] = rotl(state_[3], 45);
  return result;
}

int Random::random_int(int min, int max) {
  if (min > max) {
    int t = min;
    min = max;
    max = t;
  }
  uint64_t span = uint64_t(int64_t(max) - int64_t(min)) + 1;  // at most 2^32
  // Rejection keeps the result uniform: drop the top sliver that does not divide evenly.
  uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
  uint64_t r;
  do {
    r = next();
  } while (r >= limit);
  return static_cast<int>(int64_t(min) + int64_t(r % span));
}

float Random::random_0_1() {
  // 24 random bits: every value is exact in a float and below 1.
  return float(next() >> 40) * (1.0f / 16777216.0f);
}

float Random::random_float(float min, float max) { return min + (max - min) * random_0_1(); }

Random& defaultRandom() {
  static Random* source = new Random();
  return *source;
}

}  // namespace engine
