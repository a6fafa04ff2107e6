// Socket.IO v5 packets, carried in the payload of an Engine.IO MESSAGE:
//   <type>[<attachments>-][<namespace>,][<ack id>][<JSON payload>]
// The game uses the main namespace "/" and events with one argument. Other namespaces are
// decoded (so a server can refuse them with CONNECT_ERROR) and callers must check `nsp`;
// binary packets are refused because the game never sends attachments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/result.h"

namespace protocol::sio {

enum class Type : int {
  Connect = 0,
  Disconnect = 1,
  Event = 2,
  Ack = 3,
  ConnectError = 4,
  BinaryEvent = 5,
  BinaryAck = 6,
};

// Deeper JSON than this is refused: no game message comes near it, and it keeps the
// recursive parser's stack use bounded whatever a peer sends.
inline constexpr int kMaxJsonDepth = 64;

struct Packet {
  Type type = Type::Connect;
  std::string nsp = "/";
  std::optional<std::uint64_t> ackId;  // present when the sender asked for an ack
  std::string data;                    // the raw JSON payload, empty when there is none
  // Event only: the name and the first argument as JSON text (empty when absent).
  // Further arguments are dropped; the game sends exactly one.
  std::string event;
  std::string arg;
  // ConnectError only: the refusal's message.
  std::string message;
};

Result<Packet> decode(std::string_view text);

// Encoders return the Socket.IO text; wrap it in an Engine.IO MESSAGE ("4" + text) to send.
std::string encodeConnect(std::string_view jsonObject = {});  // "0" or "0{...}"
std::string encodeConnectError(std::string_view message, std::string_view nsp = "/");
std::string encodeDisconnect();
// `argJson` must be one JSON value; empty sends the event with no argument.
Result<std::string> encodeEvent(std::string_view name, std::string_view argJson);
// The same for an argument that a JSON writer made, whose structure is sound by construction:
// only its encoding is checked, since a writer passes on whatever bytes its strings hold.
Result<std::string> encodeWrittenEvent(std::string_view name, std::string_view argJson);

}  // namespace protocol::sio
