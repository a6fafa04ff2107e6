/*
 * Writes server frames and reads client ones. Outgoing frames are a header followed by the
 * unmasked payload. Incoming bytes collect in the decoder's buffer, and next() consumes a frame
 * only once it is whole, unmasking it and joining fragments until the final one. Any breach sets
 * the close code, after which feed() and next() do nothing. Text is handed out without a UTF-8
 * check, which is left to the caller.
 */
#include "server/ws_frame.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "protocol/utf8.h"

namespace server::ws {

namespace {

// The first byte is the final-frame bit and the opcode, 0x81 for text. Lengths below 126 fit the
// second byte; 300 is written as 126, 1, 44 (1 * 256 + 44), and anything over 65535 as 127 and
// eight bytes, highest first.
void appendHeader(std::string& out, Opcode op, std::size_t n) {
  out.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(op)));
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(126);
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xFF));
  }
}

}  // namespace

std::string encode(Opcode op, std::string_view payload) {
  std::string out;
  // 10 is the longest header: two bytes and a 64-bit length.
  out.reserve(payload.size() + 10);
  appendHeader(out, op, payload.size());
  out.append(payload);
  return out;
}

Frame makeFrame(Opcode op, std::string_view payload) {
  return std::make_shared<const std::string>(encode(op, payload));
}
Frame makeText(std::string_view payload) { return makeFrame(Opcode::Text, payload); }

Frame makeText(std::initializer_list<std::string_view> parts) {
  // The total is needed first, since the header that states it goes ahead of the parts.
  std::size_t n = 0;
  for (auto p : parts) n += p.size();
  auto out = std::make_shared<std::string>();
  out->reserve(n + 10);
  appendHeader(*out, Opcode::Text, n);
  for (auto p : parts) out->append(p);
  return out;
}

Frame makeClose(std::uint16_t code) {
  // High byte first: 1000 is sent as 3, 232.
  const char body[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
  return makeFrame(Opcode::Close, std::string_view(body, 2));
}

// The result points into `frame` and must not outlive it. A frame shorter than its header gives an
// empty view.
std::string_view payloadOf(const std::string& frame) {
  if (frame.size() < 2) return {};
  const auto len7 = static_cast<std::uint8_t>(frame[1]) & 0x7F;
  const std::size_t header = len7 < 126 ? 2 : len7 == 126 ? 4 : 10;
  return header <= frame.size() ? std::string_view(frame).substr(header) : std::string_view();
}

void Decoder::feed(const char* data, std::size_t size) {
  if (failed()) return;
  // Drop what was consumed before growing, so the buffer stays about one message long.
  if (pos_ > 0 && pos_ * 2 >= buf_.size()) {
    buf_.erase(0, pos_);
    pos_ = 0;
    // One large message must not keep its room for the connection's whole life.
    if (buf_.capacity() > 64 * 1024 && (buf_.size() + size) * 4 < buf_.capacity())
      buf_.shrink_to_fit();
  }
  buf_.append(data, size);
}

std::optional<Message> Decoder::next() {
  while (!failed()) {
    const std::size_t avail = buf_.size() - pos_;
    // Too few bytes is no error: pos_ has not moved, so the same header is read again after the
    // next feed().
    if (avail < 2) return std::nullopt;
    const auto* p = reinterpret_cast<const std::uint8_t*>(buf_.data() + pos_);
    const bool fin = p[0] & 0x80;
    const std::uint8_t rsv = p[0] & 0x70;
    const auto op = static_cast<Opcode>(p[0] & 0x0F);
    const bool masked = p[1] & 0x80;
    std::uint64_t len = p[1] & 0x7F;
    std::size_t header = 2;
    if (rsv || !masked) {  // no extension was negotiated; clients must mask
      closeCode_ = kCloseProtocolError;
      return std::nullopt;
    }
    // The length must take the fewest bytes that hold it, and a 64-bit one has its top
    // bit clear (RFC 6455, 5.2).
    if (len == 126) {
      if (avail < 4) return std::nullopt;
      len = (std::uint64_t{p[2]} << 8) | p[3];
      header = 4;
      if (len < 126) {
        closeCode_ = kCloseProtocolError;
        return std::nullopt;
      }
    } else if (len == 127) {
      if (avail < 10) return std::nullopt;
      len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | p[2 + i];
      header = 10;
      if (len <= 0xFFFF || (len >> 63) != 0) {
        closeCode_ = kCloseProtocolError;
        return std::nullopt;
      }
    }
    const bool control = static_cast<std::uint8_t>(op) & 0x8;
    // Control frames may come between the fragments of a message, so they must be whole and short.
    if (control && (!fin || len > 125)) {
      closeCode_ = kCloseProtocolError;
      return std::nullopt;
    }
    if (!control && op != Opcode::Continuation && op != Opcode::Text && op != Opcode::Binary) {
      closeCode_ = kCloseProtocolError;
      return std::nullopt;
    }
    if (control && op != Opcode::Close && op != Opcode::Ping && op != Opcode::Pong) {
      closeCode_ = kCloseProtocolError;
      return std::nullopt;
    }
    // Judged from the header, before the payload has arrived, so an oversized message is never
    // collected. With a limit of 1000 and 900 bytes already joined, a fragment of 200 fails.
    if (len > maxMessage_ || partial_.size() + len > maxMessage_) {
      closeCode_ = kCloseTooBig;
      return std::nullopt;
    }
    // The 4 is the mask key between header and payload; a masked text of 5 bytes takes 2 + 4 + 5 =
    // 11.
    if (avail < header + 4 + len) return std::nullopt;
    const std::uint8_t* mask = p + header;
    const char* body = reinterpret_cast<const char*>(mask + 4);
    // Copied out, so the message stays valid when feed() later shifts the buffer.
    std::string payload(body, static_cast<std::size_t>(len));
    for (std::size_t i = 0; i < payload.size(); ++i)
      payload[i] = static_cast<char>(payload[i] ^ mask[i & 3]);
    pos_ += header + 4 + static_cast<std::size_t>(len);

    // Returned without touching partial_ or partialOp_, so an open message goes on afterwards.
    if (control) return Message{op, std::move(payload)};
    if (op == Opcode::Continuation) {
      if (!partialOp_) {
        closeCode_ = kCloseProtocolError;
        return std::nullopt;
      }
      partial_ += payload;
    } else {
      if (partialOp_) {  // a new message while one is still open
        closeCode_ = kCloseProtocolError;
        return std::nullopt;
      }
      // Kept because continuation frames do not repeat the message's type.
      partialOp_ = op;
      partial_ = std::move(payload);
    }
    if (fin) {
      // Text "he" without the final bit, then a final continuation "llo", comes out as one Text
      // message "hello". The clear() is needed because a moved-from string has no specified
      // content.
      Message m{*partialOp_, std::move(partial_)};
      partial_.clear();
      partialOp_.reset();
      return m;
    }
  }
  return std::nullopt;
}

std::uint16_t closeReply(std::string_view payload) {
  if (payload.empty()) return kCloseNormal;
  if (payload.size() == 1) return kCloseProtocolError;
  // The body starts with the code, high byte first: 3, 232 is 3 * 256 + 232 = 1000. The rest is
  // the reason, which may be empty.
  const unsigned code =
      (static_cast<unsigned char>(payload[0]) << 8) | static_cast<unsigned char>(payload[1]);
  // 1004-1006 and 1015 are reserved for what an endpoint reports locally, never sends;
  // below 1000 and 1016-2999 nothing is defined; 3000-4999 are for libraries and apps.
  const bool sendable = (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
                        (code >= 3000 && code <= 4999);
  if (!sendable) return kCloseProtocolError;
  if (!protocol::utf8::valid(payload.substr(2))) return kCloseInvalidData;
  return kCloseNormal;
}

std::string acceptKey(std::string_view clientKey) {
  std::string in(clientKey);
  in += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(in.data()), in.size(), digest);
  // The 20 digest bytes make 4 * 7 = 28 base64 characters, plus one for the NUL that
  // EVP_EncodeBlock writes but does not count in n.
  unsigned char out[4 * ((SHA_DIGEST_LENGTH + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
}

}  // namespace server::ws
