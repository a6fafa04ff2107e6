/*
 * Checks the UTF-8 helpers on single sequences at and beyond the edges of what is allowed, then
 * counts characters in longer texts. decode looks at one sequence from an offset and reports
 * length 0 for ill-formed bytes; valid and length judge the whole text.
 */
#include "protocol/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace utf8 = protocol::utf8;

TEST(Utf8, DecodesEachLengthAndRefusesWhatRfc3629Forbids) {
  struct Row {
    const char* name;
    std::string text;
    std::size_t length;  // of the first sequence; 0 when ill-formed
    char32_t codePoint;
  };
  const Row rows[] = {
      {"ascii", "A", 1, U'A'},
      {"two bytes", "\xC3\xA9", 2, U'\u00E9'},
      {"hangul", "\xEA\xB0\x80", 3, U'\uAC00'},
      {"four bytes", "\xF0\x9F\x82\xA1", 4, U'\U0001F0A1'},
      {"largest", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF'},
      {"stray continuation", "\x80", 0, 0},
      {"truncated", "\xEA\xB0", 0, 0},
      {"missing continuation", "\xEA\x41\x80", 0, 0},
      {"overlong slash", "\xC0\xAF", 0, 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0, 0},
      {"surrogate", "\xED\xA0\x80", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    utf8::Sequence s = utf8::decode(row.text, 0);
    EXPECT_EQ(s.length, row.length);
    if (row.length) EXPECT_EQ(s.codePoint, row.codePoint);
    // No row has bytes after its first sequence, so the text is valid exactly when that sequence
    // fills it. An ill-formed row has length 0, which never equals its size.
    EXPECT_EQ(utf8::valid(row.text), row.length == row.text.size());
  }
}

TEST(Utf8, LengthCountsCharactersNotBytes) {
  EXPECT_EQ(utf8::length(""), 0u);
  // Two Hangul syllables of three bytes each, a space and a letter: 8 bytes, 4 characters.
  EXPECT_EQ(utf8::length("길동 A"), 4u);
  // Ill-formed text has no length at all, not a count of the two good characters before the bad
  // byte.
  EXPECT_EQ(utf8::length("ok\xFF"), std::nullopt);
  // A sequence cut at the end of a view is ill-formed even when the bytes go on past it.
  std::string_view cut("\xEA\xB0\x80", 2);
  EXPECT_FALSE(utf8::valid(cut));
}
