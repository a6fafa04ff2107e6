// Arbitrary bytes from a client into the WebSocket frame reader, split at a point the
// input chooses: no crash, no message larger than allowed, and a failed reader stays failed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "server/ws_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t limit = 1 + data[0] * 16;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  const size_t split = n ? data[0] % (n + 1) : 0;
  server::ws::Decoder d(limit);
  d.feed(bytes, split);
  while (auto m = d.next())
    if (m->payload.size() > limit) std::abort();
  d.feed(bytes + split, n - split);
  while (auto m = d.next())
    if (m->payload.size() > limit) std::abort();
  if (d.failed()) {
    d.feed(bytes, n);
    if (d.next() || !d.failed()) std::abort();
  }
  return 0;
}
