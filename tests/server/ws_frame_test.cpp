// Reading client frames: what a peer may send, split anywhere.
#include "server/ws_frame.h"

#include <gtest/gtest.h>

namespace server_test {
namespace {

using server::ws::Decoder;
using server::ws::Opcode;

// A client frame: masked with a fixed key.
std::string clientFrame(std::uint8_t first, std::string_view payload, bool masked = true) {
  // `first` goes out untouched as the opening byte, final bit, reserved bits and opcode together,
  // so a test can build illegal frames too: 0x81 is a whole text, 0x01 a text still to be
  // continued, 0x80 the last continuation.
  std::string f;
  f.push_back(static_cast<char>(first));
  const std::uint8_t m = masked ? 0x80 : 0;
  if (payload.size() < 126) {
    f.push_back(static_cast<char>(m | payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    // In the seven length bits 126 and 127 are markers, not lengths: a payload of 300 is written
    // as 126, then 0x01 0x2C, high byte first.
    f.push_back(static_cast<char>(m | 126));
    f.push_back(static_cast<char>(payload.size() >> 8));
    f.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    f.push_back(static_cast<char>(m | 127));
    for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((payload.size() >> s) & 0xFF));
  }
  const char key[4] = {0x11, 0x22, 0x33, 0x44};
  if (masked) f.append(key, 4);
  // The four key bytes repeat, so payload byte 4 meets key[0] again; XOR with the same key
  // restores the text.
  for (size_t i = 0; i < payload.size(); ++i)
    f.push_back(masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i]);
  return f;
}

TEST(WsFrames, DecodesWhateverWayTheBytesArrive) {
  // Above 65535, so clientFrame picks the 64-bit length, yet below the decoder's limit of 1000000.
  const std::string big(70000, 'x');
  struct Case {
    const char* name;
    std::string bytes;
    // Messages stand in the order they are completed: the ping inside the fragments comes before
    // the joined "hello".
    std::vector<std::pair<Opcode, std::string>> want;
  } cases[] = {
      {"one text", clientFrame(0x81, "42[\"1000\",{}]"), {{Opcode::Text, "42[\"1000\",{}]"}}},
      {"16-bit length",
       clientFrame(0x81, std::string(300, 'a')),
       {{Opcode::Text, std::string(300, 'a')}}},
      {"64-bit length", clientFrame(0x81, big), {{Opcode::Text, big}}},
      {"two in one read",
       clientFrame(0x81, "a") + clientFrame(0x81, "b"),
       {{Opcode::Text, "a"}, {Opcode::Text, "b"}}},
      {"fragments with a ping between",
       clientFrame(0x01, "he") + clientFrame(0x89, "p") + clientFrame(0x80, "llo"),
       {{Opcode::Ping, "p"}, {Opcode::Text, "hello"}}},
      {"close", clientFrame(0x88, "\x03\xe8"), {{Opcode::Close, "\x03\xe8"}}},
  };
  for (const auto& tc : cases) {
    // Single bytes cut every header, length and key apart; the whole buffer at once tests several
    // messages in one feed.
    for (size_t chunk : {tc.bytes.size(), size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::string(tc.name) + " in chunks of " + std::to_string(chunk));
      Decoder d(1000000);
      std::vector<std::pair<Opcode, std::string>> got;
      for (size_t i = 0; i < tc.bytes.size(); i += chunk) {
        // The last chunk may be short: the 7-byte frame of "a" goes in as 3, 3 and 1. One feed can
        // complete several messages, so next() is called until it yields none.
        d.feed(tc.bytes.data() + i, std::min(chunk, tc.bytes.size() - i));
        while (auto m = d.next()) got.emplace_back(m->op, m->payload);
      }
      // next() also comes back empty after a refusal, so only failed() tells that from waiting for
      // more bytes.
      EXPECT_FALSE(d.failed());
      EXPECT_EQ(got, tc.want);
    }
  }
}

TEST(WsFrames, RefusesWhatAClientMustNotSend) {
  struct Case {
    const char* name;
    // The handwritten frames pass their length to std::string, as a zero byte would otherwise end
    // the text. Those with a 64-bit length stop after the mask, so the header alone must get them
    // refused.
    std::string bytes;
    std::uint16_t code;
  } cases[] = {
      {"unmasked", clientFrame(0x81, "a", false), 1002},
      {"reserved bits", clientFrame(0xC1, "a"), 1002},
      {"unknown opcode", clientFrame(0x83, "a"), 1002},
      {"fragmented ping", clientFrame(0x09, "a"), 1002},
      {"continuation without a start", clientFrame(0x80, "a"), 1002},
      {"a new message inside a fragmented one", clientFrame(0x01, "a") + clientFrame(0x81, "b"),
       1002},
      {"longer than allowed", clientFrame(0x81, std::string(101, 'a')), 1009},
      {"fragments adding up to too much",
       clientFrame(0x01, std::string(60, 'a')) + clientFrame(0x80, std::string(60, 'a')), 1009},
      // Lengths must be written in the fewest bytes (one of each shown against its bound).
      {"16-bit length of 125", std::string("\x81\xFE\x00\x7D", 4) + "mask" + std::string(125, 'a'),
       1002},
      {"64-bit length of 65535",
       std::string("\x81\xFF\x00\x00\x00\x00\x00\x00\xFF\xFF", 10) + "mask", 1002},
      {"64-bit length of 1", std::string("\x81\xFF\x00\x00\x00\x00\x00\x00\x00\x01", 10) + "mask",
       1002},
      {"64-bit length with the top bit set",
       std::string("\x81\xFF\x80\x00\x00\x00\x00\x01\x00\x00", 10) + "mask", 1002},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The limit covers the joined message, not just one frame: 60 + 60 is refused though each part
    // fits. A badly written length above 100 must still give 1002, not 1009.
    Decoder d(100);
    d.feed(tc.bytes.data(), tc.bytes.size());
    while (d.next()) {
    }
    EXPECT_TRUE(d.failed());
    EXPECT_EQ(d.closeCode(), tc.code);
  }
}

TEST(WsFrames, TheAnswerToAClientsClose) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    // The first two bytes are the code, high byte first: 0x03 0xE9 is 1001. "bye" is a separate
    // literal because its b would be read as another hex digit.
    std::string payload;
    std::uint16_t answer;
  } cases[] = {
      {"no body", "", 1000},
      {"normal", "\x03\xE8", 1000},
      {"going away, with a reason",
       "\x03\xE9"
       "bye",
       1000},
      {"an application's code", "\x0F\xA0", 1000},
      {"a UTF-8 reason", "\x03\xE8\xEC\x95\x88\xEB\x85\x95", 1000},
      {"one byte", "\x03", 1002},
      {"999", "\x03\xE7", 1002},
      {"1004, reserved", "\x03\xEC", 1002},
      {"1005, never sent", "\x03\xED", 1002},
      {"1006, never sent", "\x03\xEE", 1002},
      {"1015, never sent", "\x03\xF7", 1002},
      {"2999", "\x0B\xB7", 1002},
      {"5000", "\x13\x88", 1002},
      {"0", "\x00\x00"s, 1002},
      {"a reason that is not UTF-8", "\x03\xE8\xC3\x28", 1007},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // An acceptable code is answered with 1000, not echoed.
    EXPECT_EQ(server::ws::closeReply(tc.payload), tc.answer);
  }
}

TEST(WsFrames, ServerFramesAndTheAcceptKey) {
  // Both sides of each change of length form: 125 to 126, and 65535 to 65536.
  for (size_t n : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
    SCOPED_TRACE(n);
    const std::string payload(n, 'z');
    const std::string frame = server::ws::encode(Opcode::Text, payload);
    // Where char is signed, 0x81 would compare as a negative number without the cast.
    EXPECT_EQ(static_cast<std::uint8_t>(frame[0]), 0x81);
    EXPECT_EQ(server::ws::payloadOf(frame), payload);
  }
  // The example handshake of RFC 6455.
  EXPECT_EQ(server::ws::acceptKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace server_test
