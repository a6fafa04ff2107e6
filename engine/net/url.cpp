/*
 * Parses a server address from left to right: scheme, then host and port, then path and query.
 * Defaults fill what the address omits, and the pieces become the host and port to connect to and
 * the target of the WebSocket handshake. Bad input comes back as a protocol::Error, so a Url is
 * returned only once the checks have passed.
 */
#include "engine/net/url.h"

namespace engine::net {

protocol::Result<Url> parseUrl(std::string_view url) {
  Url out;
  std::string_view rest;
  if (url.substr(0, 5) == "ws://") {
    rest = url.substr(5);
  } else if (url.substr(0, 6) == "wss://") {
    out.tls = true;
    rest = url.substr(6);
  } else {
    return protocol::Error{"URL must start with ws:// or wss://: " + std::string(url)};
  }

  std::size_t pathStart = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view target = pathStart == std::string_view::npos ? "" : rest.substr(pathStart);
  if (authority.find('@') != std::string_view::npos) {
    return protocol::Error{"URL must not carry credentials"};
  }

  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {  // [v6 address]:port
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return protocol::Error{"unclosed [ in URL host"};
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return protocol::Error{"junk after ] in URL host"};
      port = after.substr(1);
    }
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return protocol::Error{"URL has no host: " + std::string(url)};
  if (port.empty()) {
    port = out.tls ? "443" : "80";
  } else {
    // Five digits keep the sum below at 99999 or less, so it cannot overflow.
    if (port.size() > 5) return protocol::Error{"bad port in URL: " + std::string(port)};
    unsigned value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return protocol::Error{"bad port in URL: " + std::string(port)};
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
      return protocol::Error{"port out of range in URL: " + std::string(port)};
    }
  }
  out.host.assign(host);
  out.port.assign(port);

  std::string path(target.substr(0, target.find('?')));
  std::string query;
  if (std::size_t q = target.find('?'); q != std::string_view::npos) {
    query.assign(target.substr(q + 1));
  }
  if (path.empty() || path == "/") path = "/socket.io/";
  if (query.find("EIO=") == std::string::npos) {
    query = query.empty() ? "EIO=4&transport=websocket" : query + "&EIO=4&transport=websocket";
  }
  out.target = path + "?" + query;
  return out;
}

}  // namespace engine::net
