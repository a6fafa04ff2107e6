// What the browser's Socket.IO transport asks of its loop: work to run at the next poll, and
// timers checked there.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/net/net_loop.h"

namespace engine::net {

struct WebLoop {
  static void post(NetLoop& loop, std::function<void()> fn);
  // Runs fn at the first poll `ms` milliseconds from now; the id cancels it.
  static std::uint64_t startTimer(NetLoop& loop, int ms, std::function<void()> fn);
  static void cancelTimer(NetLoop& loop, std::uint64_t id);
};

}  // namespace engine::net
