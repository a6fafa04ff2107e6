/*
 * Pins the text form of Engine.IO packets, one type character followed by the payload, and the
 * JSON handshake an open packet carries. The tests share no state and mostly walk tables, with
 * SCOPED_TRACE naming the row that failed. The full path of a handshake is encodeOpen, decode,
 * then parseOpen on the decoded data, since parseOpen takes the JSON without the leading type
 * digit.
 */
#include "protocol/engine_io.h"

#include <gtest/gtest.h>

namespace eio = protocol::eio;

TEST(EngineIo, DecodesEveryPacketType) {
  struct Row {
    const char* frame;
    eio::Type type;
    const char* data;
  };
  // Only the first character is taken off: "42[..." is a Message whose data still starts with 2,
  // the Socket.IO packet type left for the next layer.
  const Row rows[] = {
      {"0{\"sid\":\"a\"}", eio::Type::Open, "{\"sid\":\"a\"}"},
      {"1", eio::Type::Close, ""},
      {"2", eio::Type::Ping, ""},
      {"3probe", eio::Type::Pong, "probe"},
      {"42[\"1000\",{}]", eio::Type::Message, "2[\"1000\",{}]"},
      {"6", eio::Type::Noop, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frame);
    auto p = eio::decode(row.frame);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->type, row.type);
    EXPECT_EQ(p->data, row.data);
    EXPECT_EQ(eio::encode(p->type, p->data), row.frame);
  }
}

TEST(EngineIo, RefusesEmptyAndUnknownTypes) {
  // "7" is one past Noop, the highest type, and "b4AAA" has the "b" prefix that Engine.IO puts
  // before base64 binary, refused here like an unknown type.
  for (const char* frame : {"", "7", "x2", "b4AAA"}) {
    SCOPED_TRACE(frame);
    auto p = eio::decode(frame);
    EXPECT_FALSE(p);
    EXPECT_FALSE(p.error().empty());
  }
}

TEST(EngineIo, OpenPacketRoundTrips) {
  eio::OpenInfo info;
  // The quote inside the sid forces JSON escaping on the way out and unescaping on the way back.
  info.sid = "s\"1";
  info.pingInterval = 300;
  info.pingTimeout = 200;
  info.maxPayload = 1000000;
  std::string frame = eio::encodeOpen(info);
  EXPECT_EQ(frame,
            "0{\"sid\":\"s\\\"1\",\"upgrades\":[],\"pingInterval\":300,\"pingTimeout\":200,"
            "\"maxPayload\":1000000}");
  auto p = eio::decode(frame);
  ASSERT_TRUE(p);
  auto back = eio::parseOpen(p->data);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->sid, info.sid);
  EXPECT_EQ(back->pingInterval, 300);
  EXPECT_EQ(back->pingTimeout, 200);
  EXPECT_EQ(back->maxPayload, 1000000);
}

TEST(EngineIo, OpenPacketFields) {
  // What a peer may send and what must be refused rather than trusted.
  struct Row {
    const char* json;
    bool ok;
    int interval;
  };
  // Only "sid" is required: leaving out an interval gives its default, but one that is present
  // with a wrong type or range refuses the whole packet.
  const Row rows[] = {
      {R"({"sid":"x","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":20000})", true,
       25000},
      {R"({"sid":"x"})", true, 25000},  // defaults
      {R"({"sid":"x","pingInterval":0})", false, 0},
      {R"({"sid":"x","pingInterval":-5})", false, 0},
      {R"({"sid":"x","pingInterval":"300"})", false, 0},
      {R"({"sid":"x","pingInterval":99999999999})", false, 0},
      {R"({"sid":"x","pingTimeout":1.5})", false, 0},
      {R"({"sid":"x","maxPayload":0})", false, 0},
      {R"({"sid":"x","upgrades":"websocket"})", false, 0},
      {R"({"sid":"x","upgrades":[1]})", false, 0},
      {R"({"sid":""})", false, 0},
      {R"({"sid":5})", false, 0},
      {R"({})", false, 0},
      {R"([])", false, 0},
      {R"({"sid":"x")", false, 0},
      {"", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    auto info = eio::parseOpen(row.json);
    EXPECT_EQ(info.ok(), row.ok) << info.error();
    // The interval of a refused row is filler and is not compared.
    if (info && row.ok) EXPECT_EQ(info->pingInterval, row.interval);
  }
}
