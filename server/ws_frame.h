// WebSocket framing (RFC 6455) after the HTTP upgrade. We frame ourselves rather than use
// a stream object so that every frame queued for a connection leaves in one gathered
// write, and a broadcast builds its frame once for all receivers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace server::ws {

enum class Opcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

// Close codes we send.
inline constexpr std::uint16_t kCloseNormal = 1000;
inline constexpr std::uint16_t kCloseGoingAway = 1001;
inline constexpr std::uint16_t kCloseProtocolError = 1002;
inline constexpr std::uint16_t kCloseUnsupported = 1003;
inline constexpr std::uint16_t kCloseInvalidData = 1007;
inline constexpr std::uint16_t kClosePolicy = 1008;
inline constexpr std::uint16_t kCloseTooBig = 1009;

// A whole frame as it goes on the wire, shared by every connection it is sent to.
using Frame = std::shared_ptr<const std::string>;

// A server-to-client frame (never masked, always final).
std::string encode(Opcode op, std::string_view payload);
Frame makeFrame(Opcode op, std::string_view payload);
Frame makeText(std::string_view payload);
// A text frame whose payload is `parts` one after another, built in one allocation.
Frame makeText(std::initializer_list<std::string_view> parts);
Frame makeClose(std::uint16_t code);

// The payload of a frame made by encode(); for tests and fake peers.
std::string_view payloadOf(const std::string& frame);

struct Message {
  Opcode op = Opcode::Text;  // Text, Binary, Close, Ping or Pong
  std::string payload;
};

// Incremental reader of client frames: feed what the socket gave, then take messages until
// none is left. Fragments are joined; control frames come out as they arrive. After an
// error the decoder stays failed and closeCode() says why.
class Decoder {
 public:
  explicit Decoder(std::size_t maxMessage) : maxMessage_(maxMessage) {}

  void feed(const char* data, std::size_t size);
  std::optional<Message> next();
  // Changes the largest message accepted from now on (a message already open included).
  void setMaxMessage(std::size_t maxMessage) { maxMessage_ = maxMessage; }
  bool failed() const { return closeCode_ != 0; }
  // Bytes fed but not yet taken out as messages (a partial frame or message included).
  std::size_t buffered() const { return buf_.size() - pos_ + partial_.size(); }
  std::uint16_t closeCode() const { return closeCode_; }

 private:
  std::size_t maxMessage_;
  std::string buf_;
  std::size_t pos_ = 0;
  std::string partial_;  // a fragmented message so far
  std::optional<Opcode> partialOp_;
  std::uint16_t closeCode_ = 0;
};

// The code to answer a client's close frame with: 1000, or 1002 for a body of one byte or
// a code no endpoint may send, 1007 for a reason that is not UTF-8.
std::uint16_t closeReply(std::string_view payload);

// The Sec-WebSocket-Accept value for a client's key.
std::string acceptKey(std::string_view clientKey);

}  // namespace server::ws
