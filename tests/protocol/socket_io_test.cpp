/*
 * Pins the text form of Socket.IO packets in both directions. Literal packet texts go through
 * decode, which must give the expected fields or a refusal with a reason, and the encode functions
 * are compared with exact expected strings. The later tests join the two directions: what
 * encodeEvent writes is fed to decode, so that the event name and the raw text of the argument are
 * seen to come back as they went in. The tests share no state and can run in any order.
 */
#include "protocol/socket_io.h"

#include <gtest/gtest.h>

#include <string>

namespace sio = protocol::sio;

TEST(SocketIo, DecodesValidPackets) {
  struct Row {
    std::string text;
    sio::Type type;
    // Runs from the slash to the comma, or to the end of the text when nothing follows, so
    // "0/admin," and "0/admin" both give "/admin". Without a slash it is "/".
    std::string nsp;
    // The digits between the type or namespace and the payload: "212[...]" is type 2 with id 12,
    // and "35[]" is type 3 with id 5.
    std::optional<std::uint64_t> ack;
    std::string event;
    // Raw text of the first value after the event name, not a parsed value. A string argument
    // therefore keeps its quotes and escapes, and of ["x",1,2,3] just "1" is kept. Empty means
    // that the event had no argument.
    std::string arg;
    // Set for connect errors, whose payload may be an object with a message member or a bare JSON
    // string.
    std::string message;
  };
  const Row rows[] = {
      {"0", sio::Type::Connect, "/", {}, "", "", ""},
      {"0{\"sid\":\"abc\"}", sio::Type::Connect, "/", {}, "", "", ""},
      {"0/admin,", sio::Type::Connect, "/admin", {}, "", "", ""},
      {"0/admin", sio::Type::Connect, "/admin", {}, "", "", ""},
      {"1", sio::Type::Disconnect, "/", {}, "", "", ""},
      {"2[\"2001\",{\"channel_idx\":3}]",
       sio::Type::Event,
       "/",
       {},
       "2001",
       "{\"channel_idx\":3}",
       ""},
      {"2[\"9000\"]", sio::Type::Event, "/", {}, "9000", "", ""},
      {"2[\"x\",\"{\\\"a\\\":1}\"]", sio::Type::Event, "/", {}, "x", "\"{\\\"a\\\":1}\"", ""},
      {"2[\"x\",1,2,3]", sio::Type::Event, "/", {}, "x", "1", ""},
      {"212[\"x\",{}]", sio::Type::Event, "/", 12u, "x", "{}", ""},
      {"2/chat,7[\"x\",null]", sio::Type::Event, "/chat", 7u, "x", "null", ""},
      // The argument is passed on exactly as written.
      {"2 [\"x\", {\"a\" : [1, \"],\\\"\"]} ]",
       sio::Type::Event,
       "/",
       {},
       "x",
       "{\"a\" : [1, \"],\\\"\"]}",
       ""},
      {"2[\"x\",3888888888888848888888888848888888888666]",
       sio::Type::Event,
       "/",
       {},
       "x",
       "3888888888888848888888888848888888888666",
       ""},
      {"35[]", sio::Type::Ack, "/", 5u, "", "", ""},
      {"4{\"message\":\"Invalid namespace\"}",
       sio::Type::ConnectError,
       "/",
       {},
       "",
       "",
       "Invalid namespace"},
      {"4\"Not authorized\"", sio::Type::ConnectError, "/", {}, "", "", "Not authorized"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    auto p = sio::decode(row.text);
    // An ASSERT, because the lines below dereference the packet and must not run after a failed
    // decode.
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->type, row.type);
    EXPECT_EQ(p->nsp, row.nsp);
    EXPECT_EQ(p->ackId, row.ack);
    EXPECT_EQ(p->event, row.event);
    EXPECT_EQ(p->arg, row.arg);
    EXPECT_EQ(p->message, row.message);
  }
}

TEST(SocketIo, RefusesMalformedPackets) {
  const std::string rows[] = {
      "",
      "9",
      "a",
      "0[]",                   // connect data must be an object
      "0{",                    // broken JSON
      "1garbage",              // disconnect carries nothing
      "2",                     // event without payload
      "2{}",                   // payload is not an array
      "2[]",                   // no name
      "2[1,{}]",               // name is not a string
      "2[\"x\",{}] trailing",  // text after the value
      "2[\"x\",{}",            // unterminated
      "2[\"\xff\",{}]",        // not UTF-8
      "2[\"\\udc00\",{}]",     // a lone surrogate escape
      "2[\"\\ud800\",{}]",
      "3[]",                                           // ack without id
      "31{}",                                          // ack payload not an array
      "4",                                             // connect error without payload
      "4{\"code\":1}",                                 // connect error without message
      "51-[\"x\",{\"_placeholder\":true,\"num\":0}]",  // binary
      "6",
      "299999999999999999999999[\"x\"]",                    // ack id overflows 64 bits
      "2" + std::string(100, '[') + std::string(100, ']'),  // nested too deep
  };
  for (const std::string& text : rows) {
    SCOPED_TRACE(text);
    auto p = sio::decode(text);
    EXPECT_FALSE(p);
    // A refusal must carry a reason as well; the other tests print it when a decode fails
    // unexpectedly.
    EXPECT_FALSE(p.error().empty());
  }
}

TEST(SocketIo, DeepButAllowedNestingDecodes) {
  // The array around the event is itself one level, so kMaxJsonDepth - 1 arrays inside it bring
  // the payload to exactly the limit. A decoder that counts one level too many fails here.
  std::string arg =
      std::string(sio::kMaxJsonDepth - 1, '[') + std::string(sio::kMaxJsonDepth - 1, ']');
  auto p = sio::decode("2[\"x\"," + arg + "]");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->arg, arg);
}

TEST(SocketIo, EncodesPackets) {
  EXPECT_EQ(sio::encodeConnect(), "0");
  EXPECT_EQ(sio::encodeConnect("{\"sid\":\"a\"}"), "0{\"sid\":\"a\"}");
  EXPECT_EQ(sio::encodeDisconnect(), "1");
  EXPECT_EQ(sio::encodeConnectError("Invalid namespace"), "4{\"message\":\"Invalid namespace\"}");
  // The default namespace is left out of the text; another one is written before the payload and
  // closed by a comma.
  EXPECT_EQ(sio::encodeConnectError("no", "/admin"), "4/admin,{\"message\":\"no\"}");

  auto e = sio::encodeEvent("2001", "{\"channel_idx\":3}");
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "2[\"2001\",{\"channel_idx\":3}]");
  // An empty argument means none, so no comma follows the name. The name is given unescaped and
  // the encoder escapes it: a"b becomes a\"b.
  auto bare = sio::encodeEvent("a\"b", "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, "2[\"a\\\"b\"]");
  // Key order and spelling are kept as the caller wrote them.
  auto ordered = sio::encodeEvent("7002", "{\"item_flag\":1,\"item_seq\":2,\"cnt\":3}");
  ASSERT_TRUE(ordered);
  EXPECT_EQ(*ordered, "2[\"7002\",{\"item_flag\":1,\"item_seq\":2,\"cnt\":3}]");
}

TEST(SocketIo, RefusesToEncodeAnInvalidArgument) {
  const std::string deep =
      std::string(sio::kMaxJsonDepth + 1, '[') + std::string(sio::kMaxJsonDepth + 1, ']');
  // The braced list needs a single element type, hence c_str() on the long text; the loop variable
  // then makes a std::string of each pointer. Since deep is a named variable, its characters
  // outlive the list.
  for (const std::string arg : {"{", "{} {}", "nope", "{\"a\":}", "\"\xff\"", deep.c_str()}) {
    SCOPED_TRACE(arg);
    EXPECT_FALSE(sio::encodeEvent("1000", arg));
  }
}

// The rows are sound JSON apart from the bytes inside the string, so a refusal here can come from
// the encoding check alone. In the row that is cut short, the closing quote stands where the third
// byte of the sequence belongs.
TEST(SocketIo, AWrittenArgumentIsCheckedForItsEncodingOnly) {
  struct Case {
    const char* arg;
    bool ok;
  };
  const Case cases[] = {
      {"{\"nickname\":\"홍길동\",\"emoji\":\"\xf0\x9f\x83\x8f\"}", true},
      {"{\"a\":\"\xff\"}", false},              // not a UTF-8 byte
      {"{\"a\":\"\xc0\xaf\"}", false},          // overlong '/'
      {"{\"a\":\"\xed\xa0\x80\"}", false},      // a surrogate
      {"{\"a\":\"\xf4\x90\x80\x80\"}", false},  // past U+10FFFF
      {"{\"a\":\"\xea\xb8\"}", false},          // cut short
      {"{\"a\":\"\xea\x41\xb8\"}", false},      // a missing continuation byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    auto text = sio::encodeWrittenEvent("3007", c.arg);
    EXPECT_EQ(text.ok(), c.ok);
    // For an accepted argument both encoders must write the same packet, so a caller can switch
    // between them without changing what is sent.
    if (c.ok) EXPECT_EQ(*text, *sio::encodeEvent("3007", c.arg));
  }
}

TEST(SocketIo, EventRoundTripsThroughTheDecoder) {
  const char* args[] = {"{}", "{\"nickname\":\"홍길동\",\"chatting\":\"안녕\\n\"}",
                        "{\"hit_card\":[1,0,99,5]}", "\"{\\\"a\\\":1}\""};
  for (const char* arg : args) {
    SCOPED_TRACE(arg);
    auto text = sio::encodeEvent("3007", arg);
    ASSERT_TRUE(text);
    auto p = sio::decode(*text);
    ASSERT_TRUE(p) << p.error();
    EXPECT_EQ(p->event, "3007");
    // Compared byte for byte: the escaped newline and the string that itself holds JSON must come
    // back with their escapes, not unescaped.
    EXPECT_EQ(p->arg, arg);
  }
}

TEST(SocketIo, NumbersSurviveBeingRelayed) {
  // A server decodes an event and sends its argument on; the number must not drift.
  for (const char* number : {"3888888888888848888888888848888888888666", "0.1", "1e-300",
                             "123456789012345678901234567890", "-0.0", "9007199254740993"}) {
    SCOPED_TRACE(number);
    // The digits are put into the packet as text. Some of these values do not survive a trip
    // through a double: 9007199254740993 is 2^53 + 1 and would turn into 9007199254740992.
    auto first = sio::decode(std::string("2[\"x\",") + number + "]");
    ASSERT_TRUE(first) << first.error();
    auto relayed = sio::encodeEvent("x", first->arg);
    ASSERT_TRUE(relayed);
    auto second = sio::decode(*relayed);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->arg, first->arg);
  }
}
