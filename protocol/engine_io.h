// Engine.IO v4 packets as they travel in WebSocket text frames: one type digit followed
// by the payload. Only the text transport is spoken; binary frames are not part of the
// game protocol and callers should reject them before decoding.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/result.h"

namespace protocol::eio {

enum class Type : char {
  Open = '0',
  Close = '1',
  Ping = '2',
  Pong = '3',
  Message = '4',
  Upgrade = '5',
  Noop = '6',
};

struct Packet {
  Type type = Type::Noop;
  std::string data;  // everything after the type digit
};

// The handshake the server sends first.
struct OpenInfo {
  std::string sid;
  std::vector<std::string> upgrades;
  int pingInterval = 25000;  // ms
  int pingTimeout = 20000;   // ms
  std::int64_t maxPayload = 1000000;
};

Result<Packet> decode(std::string_view frame);
std::string encode(Type type, std::string_view data = {});

// The open packet's JSON. Missing numbers keep their defaults; values that are present
// but of the wrong type or out of range (negative or beyond an hour) are an error.
Result<OpenInfo> parseOpen(std::string_view json);
std::string encodeOpen(const OpenInfo& info);  // the whole frame, "0{...}"

}  // namespace protocol::eio
