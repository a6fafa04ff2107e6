// What makes two nicknames the same player to the eye. Chat lines, room titles and
// invitations show nicknames as text, so "bob", "Bob", "bo\u200bb" and "b\u202eob" must not
// belong to four accounts.
#pragma once

#include <string>
#include <string_view>

namespace server {

// True for a code point that draws nothing or turns the text around: the format characters
// (general category Cf: zero-width spaces and joiners, direction marks and overrides) and
// the other default-ignorable code points (variation selectors, fillers, ...).
bool invisibleCodePoint(char32_t cp);

// True when the text, composed (NFC), holds no letter, digit, punctuation or symbol: only
// combining marks, blanks and the like, which draw nothing of their own (or pile onto the
// text before them).
bool drawsNothing(std::string_view text);

// The key under which a nickname is unique: NFC after case folding. Empty for text that is
// not valid UTF-8.
std::string nicknameKey(std::string_view nickname);

}  // namespace server
