#pragma once
// Small text, number and time helpers shared by the screens and the connection.

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace client {

class GameUtil {
 public:
  GameUtil() = delete;

  static std::string intToStr(int32_t n);
  static std::string longToStr(long n);

  // Decimal text with "," every three digits from the right (1234567 -> "1,234,567").
  // A negative number keeps its sign in front of the grouped digits ("-1,000").
  static std::string numberFormat(int32_t n);
  static std::string numberFormat(long n);

  // Compact JSON (no spaces); object members keep their insertion order.
  static void jsonToStr(const rapidjson::Value& doc, std::string& out);

  // Every occurrence of search, left to right; text a replacement inserted is never
  // searched again. An empty search returns the source unchanged.
  static std::string replaceStr(const std::string& source, const std::string& search,
                                const std::string& replacement);

  // Our texts are UTF-8 throughout, so this is a copy.
  static std::string utf8Str(const std::string& text) { return text; }

  // Wall-clock seconds since the Unix epoch.
  static long getCurrSec();
};

}  // namespace client
