// A seedable random source for animation jitter and the like. Its sequence is fixed by the seed
// on every platform (no standard-library distributions, whose results differ between
// libraries).
#pragma once

#include <cstdint>

namespace engine {

class Random {
 public:
  explicit Random(uint64_t seed = 0x5eed) { setSeed(seed); }
  void setSeed(uint64_t seed);

  uint64_t next();
  // Uniform in [min, max], both included; min > max swaps them.
  int random_int(int min, int max);
  // Uniform in [0, 1).
  float random_0_1();
  // Uniform in [min, max).
  float random_float(float min, float max);

 private:
  uint64_t state_[4];
};

// The engine's shared source.
Random& defaultRandom();
inline int random_int(int min, int max) { return defaultRandom().random_int(min, max); }
inline float random_0_1() { return defaultRandom().random_0_1(); }
inline void setRandomSeed(uint64_t seed) { defaultRandom().setSeed(seed); }

}  // namespace engine
