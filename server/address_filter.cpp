/*
 * Decides whether a peer's address belongs to this host or to an allowed network. parseCidrList
 * turns the operator's text into networks, the AddressFilter constructor adds the host's own
 * addresses, and allows() tests a peer against both. Every address goes through plainAddress
 * before a comparison, so an IPv4 peer matches whichever form it arrived in. Both lists are filled
 * only at construction.
 */
#include "server/address_filter.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <string>

namespace server {

namespace ip = boost::asio::ip;

ip::address plainAddress(const ip::address& a) {
  // The is_v6 test comes first because to_v6() throws on an IPv4 address.
  if (a.is_v6() && a.to_v6().is_v4_mapped()) return ip::make_address_v4(ip::v4_mapped, a.to_v6());
  return a;
}

std::optional<std::vector<Cidr>> parseCidrList(std::string_view text) {
  std::vector<Cidr> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    // One empty item, as in "a,,b", refuses the whole list instead of being skipped.
    if (item.empty()) return std::nullopt;
    const auto slash = item.find('/');
    boost::system::error_code ec;
    Cidr c;
    c.network = plainAddress(ip::make_address(std::string(item.substr(0, slash)), ec));
    if (ec) return std::nullopt;
    const int bits = c.network.is_v4() ? 32 : 128;
    c.prefix = bits;
    if (slash != std::string_view::npos) {
      std::string_view p = item.substr(slash + 1);
      auto [end, err] = std::from_chars(p.data(), p.data() + p.size(), c.prefix);
      if (err != std::errc() || end != p.data() + p.size() || c.prefix < 0 || c.prefix > bits)
        return std::nullopt;
    }
    out.push_back(c);
  }
  return out;
}

bool contains(const Cidr& cidr, const ip::address& address) {
  const ip::address a = plainAddress(address);
  // The families must agree before the byte comparison, as to_v4() and to_v6() throw on the other
  // kind.
  if (a.is_v4() != cidr.network.is_v4()) return false;
  auto match = [&](const auto& x, const auto& y) {
    int left = cidr.prefix;
    for (std::size_t i = 0; i < x.size() && left > 0; ++i, left -= 8) {
      const unsigned mask = left >= 8 ? 0xFFu : (0xFFu << (8 - left)) & 0xFFu;
      if ((x[i] & mask) != (y[i] & mask)) return false;
    }
    return true;
  };
  if (a.is_v4()) return match(a.to_v4().to_bytes(), cidr.network.to_v4().to_bytes());
  return match(a.to_v6().to_bytes(), cidr.network.to_v6().to_bytes());
}

AddressFilter::AddressFilter(std::vector<Cidr> allowed) : allowed_(std::move(allowed)) {
  ifaddrs* list = nullptr;
  // Without the interface list, loopback, `local` and the allowed networks still work.
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface can be listed without an address.
    if (!i->ifa_addr) continue;
    if (i->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      // address_v4 takes host byte order, while the socket structure holds network order.
      own_.push_back(ip::address_v4(ntohl(in->sin_addr.s_addr)));
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      const auto* in = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
      ip::address_v6::bytes_type b;
      std::copy(in->sin6_addr.s6_addr, in->sin6_addr.s6_addr + 16, b.begin());
      own_.push_back(ip::address_v6(b));
    }
  }
  freeifaddrs(list);
}

bool AddressFilter::allows(const ip::address& from, const ip::address& local) const {
  const ip::address a = plainAddress(from);
  // Comparing with `local` also covers an address the host gained after own_ was filled.
  if (a.is_loopback() || a == plainAddress(local)) return true;
  if (std::find(own_.begin(), own_.end(), a) != own_.end()) return true;
  return std::any_of(allowed_.begin(), allowed_.end(),
                     [&](const Cidr& c) { return contains(c, a); });
}

}  // namespace server
