// Drives a NetLoop from the test thread until a condition holds, as the director would
// once a frame.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "engine/net/net_loop.h"

namespace testnet {

inline bool pumpUntil(engine::net::NetLoop& loop, const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (loop.poll() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline void pumpFor(engine::net::NetLoop& loop, std::chrono::milliseconds span) {
  pumpUntil(
      loop, [] { return false; }, span);
}

}  // namespace testnet
