// A whole game through the driver allocates nothing once it has started.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "game/driver.h"
#include "game/shuffle.h"

namespace {
// While this is set, the replaced operator new below counts each call, which limits the count to
// the driver's work and leaves out the deck shuffle and gtest's own allocations.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would be taken for exhausted memory, so zero bytes become
  // one.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace game {
namespace {

TEST(Allocation, AGameMakesNoHeapAllocation) {
  RoomSetup room;
  room.seats[0] = 'L';
  room.seats[1] = room.seats[2] = room.seats[3] = 'D';
  room.items = true;
  room.channel = 6;
  ClientDriver driver;
  for (int g = 0; g < 50; ++g) {
    const Deck deck = shuffledDeck(5000 + g);
    allocations = 0;
    counting = true;
    bool started = driver.start(room, deck.data());
    driver.run(2000);
    // Counting stops before the assertions; start is inside the window along with the moves.
    counting = false;
    ASSERT_TRUE(started);
    EXPECT_EQ(allocations.load(), 0) << "game " << g;
  }
}

}  // namespace
}  // namespace game
