/*
 * Turns UTF-8 bytes into code points one sequence at a time and refuses whatever is ill-formed.
 * decode() holds all the rules and signals a bad sequence by a length of 0; length() and valid()
 * walk a text with it and stop at the first such result. No state is kept between calls.
 */
#include "protocol/utf8.h"

#include <cstdint>
#include <cstring>

namespace protocol::utf8 {

Sequence decode(std::string_view text, std::size_t at) {
  // The least code point each length may carry; anything below it is an overlong form.
  static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {1, lead};
  std::size_t n;
  std::uint32_t cp;
  if ((lead & 0xE0) == 0xC0) {
    n = 2, cp = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    n = 3, cp = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    n = 4, cp = lead & 0x07u;
  } else {
    // A continuation byte (0x80-0xBF) in lead position ends up here, as do 0xF8 and above.
    return {};
  }
  if (text.size() - at < n) return {};
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (c & 0x3Fu);
  }
  // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused.
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  return {n, static_cast<char32_t>(cp)};
}

std::optional<std::size_t> length(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const std::size_t n = decode(text, i).length;
    // A length of 0 would never advance `i`, so the loop has to end here.
    if (n == 0) return std::nullopt;
    i += n;
  }
  return count;
}

bool valid(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Game traffic is nearly all ASCII: skip it eight bytes at a time.
    if (text.size() - i >= 8) {
      std::uint64_t block;
      std::memcpy(&block, text.data() + i, 8);
      // The mask picks the top bit of each byte, so the result does not depend on byte order.
      if ((block & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const std::size_t n = decode(text, i).length;
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace protocol::utf8
