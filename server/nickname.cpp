/*
 * Uses utf8proc to judge nicknames by how they look. Both text functions have utf8proc_map
 * normalise into a buffer it allocates, which they release with free(). It returns a negative
 * length for invalid UTF-8, and each function turns that into its own result.
 */
#include "server/nickname.h"

#include <utf8proc.h>

#include <cstdlib>

namespace server {

// Values that are not code points at all, such as surrogates, count as invisible too.
bool invisibleCodePoint(char32_t cp) {
  const auto c = static_cast<utf8proc_int32_t>(cp);
  if (!utf8proc_codepoint_valid(c)) return true;
  return utf8proc_category(c) == UTF8PROC_CATEGORY_CF || utf8proc_get_property(c)->ignorable;
}

// Stops at the first code point that shows something. Empty or invalid text never enters the loop
// and gives true.
bool drawsNothing(std::string_view text) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                   static_cast<utf8proc_ssize_t>(text.size()), &out,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  bool nothing = true;
  for (utf8proc_ssize_t i = 0; i < n && nothing;) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(out + i, n - i, &cp);
    if (len <= 0) break;
    i += len;
    switch (utf8proc_category(cp)) {
      case UTF8PROC_CATEGORY_LU:
      case UTF8PROC_CATEGORY_LL:
      case UTF8PROC_CATEGORY_LT:
      case UTF8PROC_CATEGORY_LM:
      case UTF8PROC_CATEGORY_LO:
      case UTF8PROC_CATEGORY_ND:
      case UTF8PROC_CATEGORY_NL:
      case UTF8PROC_CATEGORY_NO:
      case UTF8PROC_CATEGORY_PC:
      case UTF8PROC_CATEGORY_PD:
      case UTF8PROC_CATEGORY_PS:
      case UTF8PROC_CATEGORY_PE:
      case UTF8PROC_CATEGORY_PI:
      case UTF8PROC_CATEGORY_PF:
      case UTF8PROC_CATEGORY_PO:
      case UTF8PROC_CATEGORY_SM:
      case UTF8PROC_CATEGORY_SC:
      case UTF8PROC_CATEGORY_SK:
      case UTF8PROC_CATEGORY_SO:
        // The category alone is not enough: U+3164, the Hangul filler, is classed as a letter but
        // is blank.
        nothing = invisibleCodePoint(static_cast<char32_t>(cp));  // a filler is Lo
        break;
      // Marks, separators and controls leave `nothing` true, so the scan goes on.
      default:
        break;
    }
  }
  std::free(out);
  return nothing;
}

// "Bob" and "bob" both give "bob". An empty nickname gives an empty key as well, the same as
// invalid text.
std::string nicknameKey(std::string_view nickname) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(nickname.data()),
      static_cast<utf8proc_ssize_t>(nickname.size()), &out,
      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  std::string key;
  if (n >= 0) key.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  std::free(out);
  return key;
}

}  // namespace server
