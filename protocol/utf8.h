// The one UTF-8 decoder of the tree: the codec's checks, the server's name and chat checks
// and the font's text handling all step through text with it, so they agree on what a
// character is. Well-formed means RFC 3629: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace protocol::utf8 {

struct Sequence {
  std::size_t length = 0;  // bytes of the sequence; 0 when it is ill-formed
  char32_t codePoint = 0;  // valid only when length > 0
};

// The sequence that starts at byte `at` of `text` (at < text.size()).
Sequence decode(std::string_view text, std::size_t at);

bool valid(std::string_view text);

// Characters in `text`, or nothing when it is not well-formed.
std::optional<std::size_t> length(std::string_view text);

}  // namespace protocol::utf8
