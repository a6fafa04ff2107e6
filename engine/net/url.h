// Server addresses for the Socket.IO client: ws://host[:port][/path][?query] or wss://.
#pragma once

#include <string>
#include <string_view>

#include "protocol/result.h"

namespace engine::net {

struct Url {
  bool tls = false;
  std::string host;
  std::string port;    // decimal; 80 or 443 when the URL names none
  std::string target;  // path and query sent in the WebSocket handshake
};

// A URL without a path gets the Engine.IO endpoint "/socket.io/"; a query lacking "EIO"
// gets "EIO=4&transport=websocket" added, so "ws://h:3003" is enough.
protocol::Result<Url> parseUrl(std::string_view url);

}  // namespace engine::net
