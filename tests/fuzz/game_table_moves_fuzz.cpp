// Whatever arrives from the wire, in whatever order, and whatever the local player taps: the
// table never indexes out of range and its cards stay where the invariants say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/driver.h"
#include "tests/fuzz/fuzz_inputs.h"

namespace {

// Reads past the end give 0 and leave the pointer alone, so an input of any length still yields a
// full room and deck.
struct Bytes {
  const std::uint8_t* p;
  size_t n;
  int next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int signedSmall() { return next() - 8; }  // -8..247: covers the edges of every range
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace game;
  Bytes in{data, size};
  RoomSetup room;
  int flags = in.next();
  room.seats[0] = 'L';
  // Seat s takes bits 2s and 2s+1: with flags 0x20, seat 2 gets (0x20 >> 4) & 3 = 2, which is '-'.
  for (int s = 1; s < kSlots; ++s) room.seats[s] = fuzzin::kSeatKinds[(flags >> (2 * s)) & 3];
  // Each outcome is 'D', so seat 1 is never empty and the room has at least two occupied seats.
  room.seats[1] = room.seats[1] == '-' ? 'D' : room.seats[1] == 'L' ? 'D' : room.seats[1];
  room.team = (flags & 1) && room.seats[2] != '-' && room.seats[3] != '-';
  room.items = (flags & 2) != 0;
  room.winPos = in.next() & 3;
  room.channel = in.next() % 12;
  room.myPos = in.next() & 3;
  // Seat 0 is set to 'L' above, so falling back to it gives an occupied seat.
  if (room.seats[room.myPos] == '-') room.myPos = 0;
  room.dummyPlayPos = room.myPos;

  Card deck[kDeckSize];
  for (int i = 0; i < kDeckSize; ++i) deck[i] = static_cast<Card>(i + 1);
  // Swapping keeps the deck a permutation of 1..kDeckSize whatever the bytes are; once they run
  // out, j is 0 and the swaps go on.
  for (int i = kDeckSize - 1; i > 0; --i) {
    int j = in.next() % (i + 1);
    Card t = deck[i];
    deck[i] = deck[j];
    deck[j] = t;
  }
  Replica replica;
  if (!replica.start(room, deck)) return 0;
  GameTable& t = replica.table();
  int steps = 0;
  // A step reads six bytes, and one that starts near the end is filled out with zeros. The cap
  // bounds the time a long input can take.
  while (in.n > 0 && steps++ < 400) {
    int op = in.next() % 13;
    int a = in.signedSmall(), b = in.signedSmall(), c = in.signedSmall(), d = in.signedSmall();
    // Taken before the operation runs, from 0 to 3 ahead of the table's current hitSeq.
    int seq = t.state().hitSeq + (in.next() % 4);
    switch (op) {
      case 0:
        // The mask lets slots 4 to 7 through as well as real seats.
        t.enter(a & 7, Move::fromWire(b == 91 ? 99 : b, c), Door::Arrival, seq);
        break;
      case 1:
        t.enter(a & 7, Move::useItem(b, c, d), Door::Arrival, seq);
        break;
      case 2:
        t.computerAI(t.turnPos());
        break;
      case 3:
        t.turnTimeUp();
        break;
      case 4:
        t.tapCard(b);
        break;
      case 5:
        t.colorCallback(c);
        break;
      case 6:
        t.backCardGet();
        break;
      case 7:
        t.selectItemUse(b);
        break;
      case 8: {
        Report r;
        r.isItem = (a & 1) != 0;
        r.seq = seq, r.slot = b & 3, r.card = c == 91 ? 99 : c, r.suit = d, r.item = c;
        r.card0 = d, r.card1 = a;
        replica.apply(r);
        break;
      }
      case 9:
        // Only a multiple of 16 passes, 16 of the 256 byte values, so departures stay rare and
        // games last longer.
        if ((a & 15) == 0 && t.state().is_playing) {
          int slot = b & 3;
          if (t.state().seats[slot].occupied) {
            // The seat is marked as left before playerLeft runs, so the table sees the flag during
            // that call.
            t.state().seats[slot].leftGame = true;
            t.playerLeft(slot, c & 3);
          }
        }
        break;
      case 10:
        t.effectFinished();
        break;
      case 11:
        t.itemUseEffectDone();
        break;
      default:
        t.settle();
        break;
    }
    if (std::getenv("FUZZ_TRACE"))
      std::fprintf(stderr, "op %d a=%d b=%d c=%d d=%d seq=%d -> seq %d turn %d top %d\n", op, a, b,
                   c, d, seq, t.state().hitSeq, t.turnPos(), t.state().pile[0]);
    // Checked after every operation, so a failure points at the step that caused it; abort makes
    // the fuzzer report the input.
    std::string broken = t.state().check_invariants();
    if (!broken.empty()) {
      std::fprintf(stderr, "%s\n%s", broken.c_str(), t.state().dump().c_str());
      std::abort();
    }
  }
  return 0;
}
