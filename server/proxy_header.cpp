/*
 * Reads a PROXY header from bytes the caller already holds, with no state kept between calls.
 * restLength() checks the fixed part and says how many bytes follow; parse() runs it again on the
 * whole header, then takes the player's address and port from the rest. looksLikeHeader() stands
 * apart and only compares opening bytes. Bad input comes back as a protocol::Error.
 */
#include "server/proxy_header.h"

#include <algorithm>
#include <cstring>

namespace server::proxy {

namespace {

constexpr char kSignature[12] = {'\r', '\n', '\r', '\n', '\0', '\r',
                                 '\n', 'Q',  'U',  'I',  'T',  '\n'};

// Unsigned, so that a byte of 0x80 or more does not turn negative where char is signed and spoil
// the shifts below.
std::uint8_t byte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

}  // namespace

bool looksLikeHeader(std::string_view bytes) {
  if (bytes.empty()) return false;
  auto startsAs = [&](std::string_view signature) {
    // Compares only as much as both have: a lone "P" already counts as a possible header, "PO"
    // does not. Empty input would match everything, so it is turned away above.
    const std::size_t n = std::min(bytes.size(), signature.size());
    return bytes.substr(0, n) == signature.substr(0, n);
  };
  return startsAs(std::string_view(kSignature, sizeof kSignature)) || startsAs("PROXY ");
}

protocol::Result<std::size_t> restLength(std::string_view fixed) {
  if (fixed.size() < kFixedSize) return protocol::Error{"short header"};
  if (std::memcmp(fixed.data(), kSignature, sizeof kSignature) != 0)
    return protocol::Error{"no PROXY protocol v2 signature"};
  if ((byte(fixed, 12) >> 4) != 2) return protocol::Error{"not version 2"};
  // Most significant byte first: 0x01 then 0x2C gives 300.
  const std::size_t rest = (std::size_t{byte(fixed, 14)} << 8) | byte(fixed, 15);
  if (rest > kMaxRest) return protocol::Error{"header too long"};
  return rest;
}

protocol::Result<Header> parse(std::string_view header) {
  auto rest = restLength(header);
  if (!rest) return protocol::Error{rest.error()};
  if (header.size() != kFixedSize + *rest) return protocol::Error{"length does not match"};
  const int command = byte(header, 12) & 0x0F;
  const int family = byte(header, 13) >> 4, transport = byte(header, 13) & 0x0F;
  Header out;
  if (command == 0) {
    out.local = true;
    return out;
  }
  if (command != 1) return protocol::Error{"unknown command"};
  const std::string_view a = header.substr(kFixedSize);
  if (family == 0 || family == 3) {
    // Unspecified or a Unix socket: nothing to stand for the player.
    out.local = true;
    return out;
  }
  // Checked only after the families above, which count as local whatever their transport.
  if (transport != 1) return protocol::Error{"not a stream connection"};
  if (family == 1) {
    // Two addresses of 4 bytes, then two ports of 2, the source first in each pair, so the source
    // port is at 8. Bytes past 12 are ignored.
    if (a.size() < 12) return protocol::Error{"IPv4 addresses cut short"};
    boost::asio::ip::address_v4::bytes_type b;
    std::memcpy(b.data(), a.data(), 4);
    out.source = boost::asio::ip::address_v4(b);
    out.sourcePort = static_cast<std::uint16_t>((byte(a, 8) << 8) | byte(a, 9));
    return out;
  }
  if (family == 2) {
    // The same layout with 16-byte addresses puts the ports at 32.
    if (a.size() < 36) return protocol::Error{"IPv6 addresses cut short"};
    boost::asio::ip::address_v6::bytes_type b;
    std::memcpy(b.data(), a.data(), 16);
    const boost::asio::ip::address_v6 v6(b);
    // An IPv4 player behind a balancer listening on IPv6 is still that IPv4 address.
    if (v6.is_v4_mapped()) {
      out.source = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6);
    } else {
      out.source = v6;
    }
    out.sourcePort = static_cast<std::uint16_t>((byte(a, 32) << 8) | byte(a, 33));
    return out;
  }
  return protocol::Error{"unknown address family"};
}

}  // namespace server::proxy
