/*
 * Judges single code points and folds whole nicknames with utf8proc. The key keeps invisible
 * characters, so invisibleCodePoint() has to be asked separately.
 */
#include "server/nickname.h"

#include <utf8proc.h>

#include <cstdlib>

namespace server {

bool invisibleCodePoint(char32_t cp) {
  const auto c = static_cast<utf8proc_int32_t>(cp);
  if (!utf8proc_codepoint_valid(c)) return true;
  return utf8proc_category(c) == UTF8PROC_CATEGORY_CF || utf8proc_get_property(c)->ignorable;
}

std::string nicknameKey(std::string_view nickname) {
  utf8proc_uint8_t* out = nullptr;
  // Allocates the result with malloc, hence the free below. A negative return means failure and
  // leaves the key empty.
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
