// Who may read /metrics: the host itself (loopback and the addresses of its own interfaces)
// and the networks an operator allows (`--metrics-allow 10.0.0.0/8,192.168.1.7`).
#pragma once

#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace server {

struct Cidr {
  boost::asio::ip::address network;
  int prefix = 0;  // leading bits that must match
};

// A comma-separated list of CIDRs or bare addresses; nullopt when one is not valid. An empty
// text is an empty list.
std::optional<std::vector<Cidr>> parseCidrList(std::string_view text);

// An IPv4 address that arrived as IPv4-mapped IPv6 (::ffff:a.b.c.d) is compared as IPv4.
boost::asio::ip::address plainAddress(const boost::asio::ip::address& a);
bool contains(const Cidr& cidr, const boost::asio::ip::address& a);

class AddressFilter {
 public:
  // Reads the host's interface addresses now.
  explicit AddressFilter(std::vector<Cidr> allowed);
  // `local` is the address the peer reached us on: a peer that comes from it is this host.
  bool allows(const boost::asio::ip::address& from, const boost::asio::ip::address& local) const;

 private:
  std::vector<boost::asio::ip::address> own_;
  std::vector<Cidr> allowed_;
};

}  // namespace server
