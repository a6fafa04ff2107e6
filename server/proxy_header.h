// The PROXY protocol, version 2 (what HAProxy's send-proxy-v2 writes first on a connection it
// passes on): the player's address as the balancer saw it. Pure parsing, no I/O.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/result.h"

namespace server::proxy {

// The signature, the version and command, the family, and the length of the rest.
inline constexpr std::size_t kFixedSize = 16;
// Addresses and the TLVs after them; HAProxy's fit in far less.
inline constexpr std::size_t kMaxRest = 2048;

// True when `bytes` (at least its first few) could be the start of a PROXY header of either
// version: what a server not expecting one refuses.
bool looksLikeHeader(std::string_view bytes);

// From the first kFixedSize bytes: how many follow.
protocol::Result<std::size_t> restLength(std::string_view fixed);

struct Header {
  // The balancer's own connection (a health check), or an address it could not name: the
  // connection's own peer address stands.
  bool local = false;
  std::optional<boost::asio::ip::address> source;
  std::uint16_t sourcePort = 0;
};

// The whole header: kFixedSize bytes and the rest restLength() gave.
protocol::Result<Header> parse(std::string_view header);

}  // namespace server::proxy
