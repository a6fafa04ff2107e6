// The rules core's hot paths: the hand sort and split that runs before every turn, one
// computer decision, the table hash every reported move carries, and whole four-seat games
// as cardhall-sim bench plays them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/driver.h"
#include "game/shuffle.h"

namespace {

using namespace game;

RoomSetup fourSeats() {
  RoomSetup room;
  room.seats[0] = 'L';
  room.seats[1] = room.seats[2] = room.seats[3] = 'D';
  return room;
}

// Tables taken a few moves into seeded games, so that hands are mixed and the pile is live.
std::vector<GameTable> midGameTables(int count) {
  std::vector<GameTable> out;
  std::mt19937 rng(7);
  while (static_cast<int>(out.size()) < count) {
    const Deck deck = shuffledDeck(rng());
    ClientDriver d;
    d.start(fourSeats(), deck.data());
    d.setMoveCap(6 + static_cast<int>(rng() % 10));
    while (d.step() == ClientDriver::Outcome::Running) {
    }
    if (!d.table().state().is_playing) continue;
    GameTable t = d.table();
    t.setObserver(nullptr);
    out.push_back(t);
  }
  return out;
}

void BM_userCardSort(benchmark::State& state) {
  std::vector<GameTable> tables = midGameTables(64);
  size_t i = 0;
  for (auto _ : state) {
    GameTable& t = tables[i++ & 63];
    t.userCardSort();
    benchmark::DoNotOptimize(t.state().followsAtSort);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_userCardSort);

// One decision on a copy of the table, with the move it makes applied (pile, turn, report);
// the copy is part of the figure and is measured alone below.
void BM_computerAI(benchmark::State& state) {
  std::vector<GameTable> tables = midGameTables(64);
  size_t i = 0;
  for (auto _ : state) {
    GameTable t = tables[i++ & 63];
    t.computerAI(t.state().turnPos);
    benchmark::DoNotOptimize(t.state().hitSeq);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_computerAI);

// What every client adds to each move it reports, and the server to each move it receives.
void BM_hash(benchmark::State& state) {
  std::vector<GameTable> tables = midGameTables(64);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(tables[i++ & 63].state().hash());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_hash);

void BM_tableCopy(benchmark::State& state) {
  std::vector<GameTable> tables = midGameTables(64);
  size_t i = 0;
  for (auto _ : state) {
    GameTable t = tables[i++ & 63];
    benchmark::DoNotOptimize(t.state().hitSeq);
  }
}
BENCHMARK(BM_tableCopy);

void BM_wholeGame(benchmark::State& state) {
  std::vector<Deck> decks;
  for (std::uint64_t seed = 42000; decks.size() < 256; ++seed) decks.push_back(shuffledDeck(seed));
  ClientDriver driver;
  long moves = 0;
  size_t g = 0;
  for (auto _ : state) {
    driver.start(fourSeats(), decks[g++ & 255].data());
    driver.run(2000);
    moves += driver.cardMoves() + driver.itemUses();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["moves/s"] =
      benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
  state.counters["moves/game"] =
      benchmark::Counter(static_cast<double>(moves) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_wholeGame);

}  // namespace

BENCHMARK_MAIN();
