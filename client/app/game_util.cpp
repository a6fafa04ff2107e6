/*
 * Stateless helpers that turn numbers and JSON into text, replace substrings and read the clock.
 * Both numberFormat overloads make plain decimal text first and share one grouping routine.
 */
#include "client/app/game_util.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <chrono>

namespace client {

std::string GameUtil::intToStr(int32_t n) { return std::to_string(n); }

std::string GameUtil::longToStr(long n) { return std::to_string(n); }

static std::string groupThousands(std::string s) {
  // Group the digits only, so a minus sign never gets a comma after it.
  std::string::size_type start = (!s.empty() && s[0] == '-') ? 1 : 0;
  // Working from the right keeps the positions still to come valid. "1234567" gets commas at 4 and
  // then 1; "-100" starts at 1, which is not past the sign, so it gets none.
  for (long p = static_cast<long>(s.size()) - 3; p > static_cast<long>(start); p -= 3) {
    s.insert(static_cast<std::string::size_type>(p), 1, ',');
  }
  return s;
}

std::string GameUtil::numberFormat(int32_t n) { return groupThousands(intToStr(n)); }

std::string GameUtil::numberFormat(long n) { return groupThousands(longToStr(n)); }

void GameUtil::jsonToStr(const rapidjson::Value& doc, std::string& out) {
  rapidjson::StringBuffer buffer(nullptr, 256);
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  out.assign(buffer.GetString(), buffer.GetSize());
}

std::string GameUtil::replaceStr(const std::string& source, const std::string& search,
                                 const std::string& replacement) {
  std::string result = source;
  // An empty search matches at every position, so the loop below would never end.
  if (search.empty()) return result;
  std::string::size_type p = 0;
  while ((p = result.find(search, p)) != std::string::npos) {
    result.replace(p, search.size(), replacement);
    // Skips the inserted text, so replacing "a" with "aa" ends.
    p += replacement.size();
  }
  return result;
}

long GameUtil::getCurrSec() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

}  // namespace client
