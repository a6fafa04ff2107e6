// UTF-8 as the server reads it: text frames must be well-formed (RFC 6455 closes with 1007
// otherwise), and nicknames are checked code point by code point.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server::utf8 {

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing past U+10FFFF.
bool valid(std::string_view text);

// The code points of well-formed UTF-8; nullopt otherwise.
std::optional<std::u32string> decode(std::string_view text);

}  // namespace server::utf8
