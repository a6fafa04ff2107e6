#include "tools/netproxy/proxy.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

// Echoes each of `connections` connections back until its client ends it, then ends too.
class EchoTarget {
 public:
  explicit EchoTarget(int connections)
      : acceptor_(io_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    thread_ = std::thread([this, connections] {
      std::vector<std::thread> echoes;
      for (int i = 0; i < connections; ++i) {
        auto s = std::make_shared<tcp::socket>(acceptor_.accept());
        echoes.emplace_back([s] {
          char buf[4096];
          for (;;) {
            error_code ec;
            const std::size_t n = s->read_some(net::buffer(buf), ec);
            if (n > 0 && !net::write(*s, net::buffer(buf, n), ec)) return;
            if (ec == net::error::eof) s->shutdown(tcp::socket::shutdown_send, ec);
            if (ec) return;
          }
        });
      }
      for (auto& t : echoes) t.join();
    });
  }
  ~EchoTarget() { thread_.join(); }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

 private:
  net::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

// The relay on a thread of its own; finish() stops it and hands back what it did.
class Relay {
 public:
  explicit Relay(netproxy::Options o) : proxy_(io_, std::move(o)) {
    proxy_.start();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Relay() {
    if (thread_.joinable()) finish();
  }
  unsigned short port() const { return proxy_.port(); }
  netproxy::Report finish() {
    net::post(io_, [this] { proxy_.stop(); });
    thread_.join();  // run() returns once every session's handlers are through
    return proxy_.report();
  }

 private:
  net::io_context io_;
  netproxy::Proxy proxy_;
  std::thread thread_;
};

tcp::socket connectTo(net::io_context& io, unsigned short port) {
  tcp::socket s(io);
  s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  return s;
}

// A stream of `total` bytes that differs from connection to connection, written in chunks of
// varying size; when each chunk went out is kept by its first byte's offset.
struct Sent {
  std::string bytes;
  std::vector<std::pair<std::size_t, Clock::time_point>> chunks;
};

Sent sendStream(tcp::socket& s, int connection, std::size_t total) {
  Sent out;
  for (std::size_t i = 0; i < total; ++i)
    out.bytes +=
        static_cast<char>((i * 7 + static_cast<std::size_t>(connection) * 13 + i / 251) & 0xff);
  std::size_t at = 0;
  for (std::size_t k = 0; at < total; ++k) {
    const std::size_t n =
        std::min(total - at, 1 + (k * 389 + static_cast<std::size_t>(connection)) % 997);
    out.chunks.emplace_back(at, Clock::now());
    net::write(s, net::buffer(out.bytes.data() + at, n));
    at += n;
  }
  s.shutdown(tcp::socket::shutdown_send);
  return out;
}

// Reads until the relay ends the stream; for each read, its end offset and when it came.
struct Received {
  std::string bytes;
  std::vector<std::pair<std::size_t, Clock::time_point>> reads;
};

Received receiveAll(tcp::socket& s) {
  Received out;
  char buf[8192];
  for (;;) {
    error_code ec;
    const std::size_t n = s.read_some(net::buffer(buf), ec);
    if (n > 0) {
      out.bytes.append(buf, n);
      out.reads.emplace_back(out.bytes.size(), Clock::now());
    }
    if (ec) break;
  }
  return out;
}

// Connects and waits for a byte that never comes: how the relay ended the connection.
error_code endOfFirstRead(unsigned short port) {
  net::io_context io;
  tcp::socket s = connectTo(io, port);
  char c = 0;
  error_code ec;
  net::read(s, net::buffer(&c, 1), ec);
  return ec;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(NetProxy, JitterNeverReordersOrLosesBytesAndNoByteArrivesBeforeTheDelay) {
  constexpr int kConnections = 4;
  constexpr std::size_t kBytes = 200 * 1000;
  EchoTarget target(kConnections);
  netproxy::Options o;
  o.targetPort = target.port();
  o.up = {15, 40};
  o.down = {5, 40};
  o.maxQueuedBytes = 4096;  // small, so that reading pauses and resumes many times
  Relay relay(o);

  struct Result {
    Sent sent;
    Received got;
  };
  std::vector<std::future<Result>> runs;
  for (int c = 0; c < kConnections; ++c) {
    runs.push_back(std::async(std::launch::async, [&, c] {
      net::io_context io;
      tcp::socket s = connectTo(io, relay.port());
      Result r;
      std::thread writer([&] { r.sent = sendStream(s, c, kBytes); });
      r.got = receiveAll(s);
      writer.join();
      return r;
    }));
  }
  for (int c = 0; c < kConnections; ++c) {
    const Result r = runs[c].get();
    ASSERT_EQ(r.got.bytes.size(), r.sent.bytes.size()) << "connection " << c;
    ASSERT_TRUE(r.got.bytes == r.sent.bytes) << "connection " << c << ": bytes changed order";
    // Up and back: each chunk's first byte waited at least both fixed delays.
    std::size_t read = 0;
    for (const auto& [offset, sentAt] : r.sent.chunks) {
      while (r.got.reads[read].first <= offset) ++read;
      EXPECT_GE(ms(r.got.reads[read].second - sentAt), 20.0)
          << "connection " << c << ", the chunk at " << offset;
    }
  }
  const netproxy::Report rep = relay.finish();
  EXPECT_EQ(rep.accepted, static_cast<std::uint64_t>(kConnections));
  EXPECT_EQ(rep.up.bytes, kConnections * kBytes);
  EXPECT_EQ(rep.down.bytes, kConnections * kBytes);
  EXPECT_GE(rep.up.minDelayMs, 15.0);
  EXPECT_GE(rep.down.minDelayMs, 5.0);
  EXPECT_EQ(rep.dropped, 0u);
  EXPECT_EQ(rep.targetRefused, 0u);
}

TEST(NetProxy, ARandomCutResetsBothSides) {
  EchoTarget target(1);
  netproxy::Options o;
  o.targetPort = target.port();
  o.dropRate = 1000;  // every open connection is cut at the first look
  Relay relay(o);
  const error_code ec = endOfFirstRead(relay.port());
  EXPECT_TRUE(ec == net::error::connection_reset || ec == net::error::eof) << ec.message();
  const netproxy::Report rep = relay.finish();
  EXPECT_EQ(rep.dropped, 1u);
}

TEST(NetProxy, AClientIsLetGoWhenTheTargetDoesNotAnswer) {
  unsigned short closedPort = 0;
  {
    net::io_context io;
    tcp::acceptor a(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
    closedPort = a.local_endpoint().port();
  }
  netproxy::Options o;
  o.targetPort = closedPort;
  Relay relay(o);
  EXPECT_TRUE(endOfFirstRead(relay.port())) << "the relay kept a client whose target is not there";
  const netproxy::Report rep = relay.finish();
  EXPECT_EQ(rep.targetRefused, 1u);
  EXPECT_EQ(rep.open, 0u);
}

}  // namespace
