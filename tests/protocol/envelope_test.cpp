/*
 * Covers the JSON wrapper that holds an "err" code and an optional "msg", the unwrapping of
 * request arguments, and the reading of event names as message ids. Envelope and request arguments
 * may come as JSON or as one JSON string holding that JSON. The payload stays raw text throughout,
 * so what is compared is the exact characters, not a parsed value.
 */
#include "protocol/envelope.h"

#include <gtest/gtest.h>

#include "protocol/error_code.h"
#include "protocol/message_id.h"

TEST(Envelope, Parses) {
  struct Row {
    const char* arg;
    bool ok;
    int err;
    const char* msg;
  };
  // A missing "msg" gives empty text while an explicit null gives "null", so a reader can tell
  // them apart. "err" must be an integer that fits an int: 4294967296 is 2^32 and is refused, not
  // cut down to 0.
  const Row rows[] = {
      {R"({"err":0,"msg":{"rank":3}})", true, 0, R"({"rank":3})"},
      {R"({"err":-8})", true, -8, ""},
      {R"({"msg":{},"err":7})", true, 7, "{}"},
      {R"({"err":0,"msg":null})", true, 0, "null"},
      {R"("{\"err\":0,\"msg\":{\"a\":1}}")", true, 0, R"({"a":1})"},  // double-encoded
      {R"({"msg":{}})", false, 0, ""},
      {R"({"err":"0"})", false, 0, ""},
      {R"({"err":1.5})", false, 0, ""},
      {R"({"err":4294967296})", false, 0, ""},
      {R"([0])", false, 0, ""},
      {R"("not json")", false, 0, ""},
      {R"("\"{}\"")", false, 0, ""},  // a string inside a string is not unwrapped twice
      {"", false, 0, ""},
      {"{", false, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    auto e = protocol::parseEnvelope(row.arg);
    ASSERT_EQ(e.ok(), row.ok) << e.error();
    // A refused result holds no value, so the row ends before e-> is used.
    if (!row.ok) continue;
    EXPECT_EQ(e->err, row.err);
    EXPECT_EQ(e->msg, row.msg);
  }
}

TEST(Envelope, Encodes) {
  auto full = protocol::encodeEnvelope(0, R"({"rank":3})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full, R"({"err":0,"msg":{"rank":3}})");
  auto bare = protocol::encodeEnvelope(protocol::err::kAlreadyPlaying);
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, R"({"err":-8})");
  // The payload is spliced in as text, so one that is not valid JSON has to be refused or it would
  // spoil the whole envelope.
  EXPECT_FALSE(protocol::encodeEnvelope(0, "{oops"));
}

TEST(Envelope, RequestObjectAcceptsObjectOrStringHoldingOne) {
  struct Row {
    const char* arg;
    const char* object;  // null when refused
  };
  // Spaces around the object go, but those inside it and the last zero of 1.10 stay, which parsing
  // and writing it again would not keep.
  const Row rows[] = {
      {R"({"channel_idx":3})", R"({"channel_idx":3})"},
      {R"("{\"channel_idx\":3}")", R"({"channel_idx":3})"},
      {R"({})", "{}"},
      {" {\"a\" : 1.10} ", "{\"a\" : 1.10}"},  // passed on as written
      {R"("[]")", nullptr},
      {R"([])", nullptr},
      {R"(3)", nullptr},
      {R"("")", nullptr},
      {"", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.arg);
    auto o = protocol::requestObject(row.arg);
    ASSERT_EQ(o.ok(), row.object != nullptr) << o.error();
    if (row.object) EXPECT_EQ(*o, row.object);
  }
}

TEST(MessageId, ParsesOnlyPlainDecimalNames) {
  struct Row {
    const char* name;
    std::optional<int> id;
  };
  // The ten digits of 1234567890 would fit a 32-bit int and are still refused, so the limit is
  // tighter than overflow. Leading zeros are refused too, which leaves an id a single spelling.
  const Row rows[] = {
      {"1000", 1000},
      {"9010", 9010},
      {"0", 0},
      {"", std::nullopt},
      {"01000", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1000", std::nullopt},
      {"1000 ", std::nullopt},
      {"10a0", std::nullopt},
      {"1234567890", std::nullopt},
      {"connect", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(protocol::msg::parseId(row.name), row.id);
  }
}

TEST(MessageId, ReplyTablesAreDistinctAndLoginBypassIsTheFourPreLoginMessages) {
  using namespace protocol::msg;
  // Each table is checked against itself only; the same id may stand in both, once for each
  // direction.
  for (auto ids : {clientIds(), serverIds()}) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
    }
  }
  std::vector<int> bypass;
  for (int id : clientIds()) {
    if (passesBeforeLogin(id)) bypass.push_back(id);
  }
  // The comparison includes order, which comes from clientIds(), so reordering that table fails
  // here even when the set of ids is unchanged.
  EXPECT_EQ(bypass, (std::vector<int>{kVersion, kLogin, kAutoLogin, kLifeCheck}));
  EXPECT_EQ(idText(kRankList), "6001");
}
