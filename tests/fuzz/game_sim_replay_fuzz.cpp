// The replay reader and the replica under arbitrary logs: nothing a log holds may crash it.
// Mode 0 feeds the bytes as the whole file; mode 1 puts them after a good deal line; mode 2
// turns them into well-formed moves and departures so that the table's own checks are what
// gets exercised; a flag bit applies them as a client would, unchecked.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "game/game_record.h"
#include "tools/sim/sim_commands.h"

namespace {

std::string dealLine(std::uint8_t flags) {
  game::record::Deal d;
  for (int i = 0; i < 54; ++i) d.cards[i] = (i * 17) % 54 + 1;  // a fixed permutation
  d.seats[0] = game::record::SeatKind::Player;
  d.seats[1] = game::record::SeatKind::Dummy;
  d.seats[2] = (flags & 1) ? game::record::SeatKind::Player : game::record::SeatKind::Empty;
  d.seats[3] = game::record::SeatKind::Dummy;
  d.winPos = (flags >> 1) & 3;
  d.items = true;
  d.channel = (flags & 8) ? 7 : 2;
  return game::record::dealLine(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string text;
  const int mode = data[0] % 3;
  const std::uint8_t flags = data[1];
  data += 2;
  size -= 2;
  if (mode == 0) {
    text.assign(reinterpret_cast<const char*>(data), size);
  } else if (mode == 1) {
    text = dealLine(flags) + "\n" + std::string(reinterpret_cast<const char*>(data), size);
  } else {
    text = dealLine(flags) + "\n";
    int seq = 1;
    for (std::size_t i = 0; i + 4 <= size; i += 4, ++seq) {
      const std::uint8_t* b = data + i;
      int s = (b[3] & 0x80) ? seq + static_cast<int>(b[3] & 3) - 1 : seq;
      if ((b[0] & 0x7c) == 0x7c) {
        text += game::record::leftLine(b[1] & 3, b[2] & 3);
      } else if (b[0] & 0x80) {
        text +=
            game::record::useItemLine(s, b[0] & 3, 14 + b[1] % 12, static_cast<int>(b[2] % 42) - 1,
                                      static_cast<int>(b[3] % 56) - 1, false);
      } else {
        int card = b[1] % 56;
        text += game::record::hitCardLine(s, b[0] & 3, card == 55 ? 99 : card, b[2] % 7);
      }
      text += '\n';
    }
  }
  std::istringstream in(text);
  std::ostringstream out, err;
  sim::replay(in, "fuzz", out, err, nullptr, (flags & 16) != 0);
  return 0;
}
