// The PROXY protocol v2 header a balancer puts before a connection: parsed, used for the
// per-address cap and the /metrics allow-list with --proxy-protocol, refused without it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <string>

#include "server/proxy_header.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

const std::string kSig("\r\n\r\n\0\r\nQUIT\n", 12);

// A header: version/command byte, family byte, then the address block.
std::string header(unsigned char verCmd, unsigned char family, const std::string& block) {
  std::string h = kSig;
  h += static_cast<char>(verCmd);
  h += static_cast<char>(family);
  h += static_cast<char>(block.size() >> 8);
  h += static_cast<char>(block.size() & 0xFF);
  return h + block;
}

// TCP over IPv4 from a.b.c.d:port to 10.0.0.1:3003.
std::string fromV4(unsigned char a, unsigned char b, unsigned char c, unsigned char d,
                   int port = 40000) {
  std::string block{static_cast<char>(a),
                    static_cast<char>(b),
                    static_cast<char>(c),
                    static_cast<char>(d),
                    10,
                    0,
                    0,
                    1};
  block += static_cast<char>(port >> 8);
  block += static_cast<char>(port & 0xFF);
  block += std::string("\x0b\xbb", 2);
  return header(0x21, 0x11, block);
}

TEST(ProxyHeader, ParsesWhatABalancerSendsAndRefusesTheRest) {
  std::string v6block(16, '\0');
  v6block[0] = 0x20, v6block[1] = 0x01, v6block[2] = 0x0d, v6block[3] = static_cast<char>(0xb8);
  v6block[15] = 0x05;
  v6block += std::string(16, '\0') + "\x9c\x40" + "\x0b\xbb";
  std::string mapped(10, '\0');
  mapped += "\xff\xff";
  mapped += std::string{static_cast<char>(198), 51, 100, 9};
  mapped += std::string(16, '\0') + std::string("\x00\x50\x0b\xbb", 4);
  const std::string tlv = std::string("\x04\x00\x02", 3) + "ab";  // a TLV after the addresses

  const struct {
    const char* what;
    std::string bytes;
    const char* source;  // nullptr: refused; "": local (the socket's own peer stands)
    int port;
  } cases[] = {
      {"IPv4 proxy", fromV4(203, 0, 113, 7, 51000), "203.0.113.7", 51000},
      {"IPv4 with a TLV", header(0x21, 0x11, fromV4(1, 2, 3, 4).substr(16) + tlv), "1.2.3.4",
       40000},
      {"IPv6 proxy", header(0x21, 0x21, v6block), "2001:db8::5", 40000},
      {"IPv4-mapped IPv6", header(0x21, 0x21, mapped), "198.51.100.9", 80},
      {"local (a health check)", header(0x20, 0x00, ""), "", 0},
      {"unspecified family", header(0x21, 0x00, ""), "", 0},
      {"version 1", header(0x11, 0x11, fromV4(1, 2, 3, 4).substr(16)), nullptr, 0},
      {"unknown command", header(0x22, 0x11, fromV4(1, 2, 3, 4).substr(16)), nullptr, 0},
      {"UDP", header(0x21, 0x12, fromV4(1, 2, 3, 4).substr(16)), nullptr, 0},
      {"IPv4 block cut short", header(0x21, 0x11, "\x01\x02\x03"), nullptr, 0},
      {"IPv6 block cut short", header(0x21, 0x21, std::string(20, '\0')), nullptr, 0},
      {"bad signature", "\r\n\r\n\0\r\nQUIX\n" + std::string("\x21\x11\x00\x00", 4), nullptr, 0},
      {"HTTP instead", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", nullptr, 0},
      {"too long", header(0x21, 0x11, std::string(server::proxy::kMaxRest + 1, '\0')), nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = server::proxy::parse(c.bytes);
    if (!c.source) {
      EXPECT_FALSE(got.ok());
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    if (!*c.source) {
      EXPECT_TRUE(got->local);
      continue;
    }
    ASSERT_TRUE(got->source.has_value());
    EXPECT_EQ(got->source->to_string(), c.source);
    EXPECT_EQ(got->sourcePort, c.port);
  }
  EXPECT_TRUE(server::proxy::looksLikeHeader(kSig.substr(0, 5)));
  EXPECT_TRUE(server::proxy::looksLikeHeader("PROXY TCP4 1.2.3.4 5.6.7.8 1 2\r\n"));
  EXPECT_FALSE(server::proxy::looksLikeHeader("GET /healthz HTTP/1.1\r\n"));
  EXPECT_FALSE(server::proxy::looksLikeHeader(""));
}

// A raw connection to the server; what it answers.
class Raw {
 public:
  explicit Raw(std::uint16_t port) : s_(io_) {
    s_.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    timeval tv{3, 0};
    setsockopt(s_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // Sends `bytes`, then reads until a whole HTTP head arrived or the server closed: what
  // came, "" for a close with nothing.
  std::string exchange(const std::string& bytes) {
    boost::system::error_code ec;
    net::write(s_, net::buffer(bytes), ec);
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(s_.native_handle(), buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  net::io_context io_;
  tcp::socket s_;
};

const std::string kHealth = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
const std::string kMetrics = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";

bool ok(const std::string& head) { return head.rfind("HTTP/1.1 200", 0) == 0; }

TEST(ProxyProtocol, ThePlayersAddressCountsForTheCapAndTheMetricsAllowList) {
  TestServer srv([](server::Settings& s) {
    s.proxy_protocol = true;
    s.max_per_address = 1;
  });
  // One connection from 203.0.113.7 is all it may hold; another address is another count.
  Raw first(srv.port());
  EXPECT_TRUE(ok(first.exchange(fromV4(203, 0, 113, 7) + kHealth)));
  Raw second(srv.port());
  EXPECT_EQ(second.exchange(fromV4(203, 0, 113, 7) + kHealth), "");
  Raw other(srv.port());
  EXPECT_TRUE(ok(other.exchange(fromV4(203, 0, 113, 8) + kHealth)));
  // /metrics: not for a player out there, though the balancer is on this host.
  EXPECT_EQ(Raw(srv.port()).exchange(fromV4(198, 51, 100, 1) + kMetrics).rfind("HTTP/1.1 403", 0),
            0u);
  // The balancer's own health check (LOCAL) is the socket's peer: loopback, allowed.
  EXPECT_TRUE(ok(Raw(srv.port()).exchange(header(0x20, 0x00, "") + kMetrics)));
  // Malformed, or no header at all: closed unanswered.
  EXPECT_EQ(Raw(srv.port()).exchange(header(0x11, 0x11, "") + kHealth), "");
  EXPECT_EQ(Raw(srv.port()).exchange(kHealth), "");
}

TEST(ProxyProtocol, AHeaderIsRefusedWithoutTheSetting) {
  TestServer srv;
  EXPECT_EQ(Raw(srv.port()).exchange(fromV4(203, 0, 113, 7) + kHealth), "");
  EXPECT_TRUE(ok(Raw(srv.port()).exchange(kHealth)));
}

}  // namespace
}  // namespace server_test
