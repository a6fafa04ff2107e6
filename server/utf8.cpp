/*
 * Checks and decodes UTF-8 through one strict reader, next(), which moves the index only past a
 * complete, well-formed sequence. valid() drops the code points and decode() collects them; both
 * stop at the first malformed sequence, and empty text is well-formed.
 */
#include "server/utf8.h"

#include <cstdint>

namespace server::utf8 {

namespace {

// Reads one code point at `i`; advances `i`. -1 when the bytes there are not well-formed.
std::int32_t next(std::string_view text, std::size_t& i) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char c = p[i];
  std::size_t n;
  std::uint32_t cp;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return -1;
  }
  if (i + n > text.size()) return -1;
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[i + k] & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (p[i + k] & 0x3F);
  }
  // The least value per length refuses overlong forms: C0 80 yields cp 0 with n = 2, below 0x80.
  // Surrogates and values past 0x10FFFF also fit the bit patterns, so they need tests of their
  // own.
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += n;
  return static_cast<std::int32_t>(cp);
}

}  // namespace

bool valid(std::string_view text) {
  std::size_t i = 0;
  // Game traffic is nearly all ASCII: skip it eight bytes at a time.
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      std::uint64_t block;
      __builtin_memcpy(&block, text.data() + i, 8);
      if ((block & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (next(text, i) < 0) return false;
  }
  return true;
}

std::optional<std::u32string> decode(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is room enough.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t cp = next(text, i);
    if (cp < 0) return std::nullopt;
    out.push_back(static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace server::utf8
