/*
 * Compares the results of the text, number, JSON and clock helpers with literal expectations.
 * Number formatting and replacement run through tables of rows, each traced so that a failure
 * names its input; the rest are direct calls.
 */
#include "client/app/game_util.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <ctime>

using namespace client;

namespace {

TEST(GameUtil, IntegersToText) {
  EXPECT_EQ(GameUtil::intToStr(0), "0");
  EXPECT_EQ(GameUtil::intToStr(-15), "-15");
  EXPECT_EQ(GameUtil::intToStr(1234), "1234");
  EXPECT_EQ(GameUtil::intToStr(INT32_MIN), "-2147483648");
  // This is 2^53 + 1, the first integer a double cannot hold, so a detour through floating point
  // would change the last digit.
  EXPECT_EQ(GameUtil::longToStr(9007199254740993L), "9007199254740993");
}

TEST(GameUtil, NumberFormat) {
  struct Row {
    long n;
    const char* text;
  } rows[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {123456, "123,456"},
      {1234567, "1,234,567"},
      {-1000, "-1,000"},
      {-999, "-999"},
      {-123456, "-123,456"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    // Called once with int32_t and once with long: both argument types must give the same text.
    EXPECT_EQ(GameUtil::numberFormat(static_cast<int32_t>(row.n)), row.text);
    EXPECT_EQ(GameUtil::numberFormat(row.n), row.text);
  }
  // INT32_MIN has no positive counterpart in 32 bits, so negating it before grouping would
  // overflow.
  EXPECT_EQ(GameUtil::numberFormat(INT32_MIN), "-2,147,483,648");
  EXPECT_EQ(GameUtil::numberFormat(1000000000000L), "1,000,000,000,000");
}

TEST(GameUtil, ReplaceStr) {
  // Matches are taken left to right without overlap: "aaaa" holds two of "aa", each becoming "a".
  // An empty search text leaves the source unchanged.
  struct Row {
    const char* source;
    const char* search;
    const char* replacement;
    const char* result;
  } rows[] = {
      {"aba", "a", "aa", "aabaa"},  // inserted text is not searched again
      {"aba", "", "x", "aba"},
      {"", "a", "b", ""},
      {"aaaa", "aa", "a", "aa"},
      {"abcabc", "bc", "", "aa"},
      {"입장권 %d장", "%d", "10", "입장권 10장"},
      {"abc", "abcd", "x", "abc"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " / " + row.search);
    EXPECT_EQ(GameUtil::replaceStr(row.source, row.search, row.replacement), row.result);
  }
}

TEST(GameUtil, JsonToStrIsCompactAndKeepsMemberOrder) {
  rapidjson::Document doc;
  doc.SetObject();
  doc.AddMember("cnt", "5", doc.GetAllocator());
  // Old content must be replaced, not appended to.
  std::string out = "stale";
  GameUtil::jsonToStr(doc, out);
  EXPECT_EQ(out, R"({"cnt":"5"})");

  rapidjson::Document ordered;
  ordered.Parse(R"({ "z" : 1,  "a" : [ true , null ], "m" : "한글" })");
  GameUtil::jsonToStr(ordered, out);
  EXPECT_EQ(out, R"({"z":1,"a":[true,null],"m":"한글"})");
}

TEST(GameUtil, CurrSecIsWallClock) {
  // Reading the clock on both sides of the call brackets the result, so a second ticking over does
  // not fail the test.
  long before = static_cast<long>(std::time(nullptr));
  long now = GameUtil::getCurrSec();
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<long>(std::time(nullptr)));
}

}  // namespace
