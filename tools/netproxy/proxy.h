// A TCP relay for loopback tests: every accepted connection is forwarded to one target, each
// direction with a delay of its own (a fixed part and a random jitter on top). A chunk never
// leaves before the one read ahead of it, so jitter stretches a stream but never reorders
// it. Optionally cuts connections at random, as a failing network would.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace netproxy {

// The delay of one direction: each chunk waits delayMs plus a uniform share of jitterMs.
struct Delay {
  double delayMs = 0;
  double jitterMs = 0;
};

struct Options {
  std::string listenHost = "127.0.0.1";
  unsigned short listenPort = 0;  // 0: any free port (see Proxy::port)
  std::string targetHost = "127.0.0.1";
  unsigned short targetPort = 0;
  Delay up;    // client to target
  Delay down;  // target to client
  // The chance per second that an open connection is cut (both sides reset); 0 never.
  double dropRate = 0;
  std::uint64_t seed = 1;
  // Reading from a side stops while this much waits to be written to the other.
  std::size_t maxQueuedBytes = 4 << 20;
};

// What the relay did. Delays are from a chunk's read to the start of its write.
struct Report {
  struct Way {
    std::uint64_t bytes = 0;
    std::uint64_t chunks = 0;
    double minDelayMs = 0;
    double maxDelayMs = 0;
    double sumDelayMs = 0;
  };
  std::uint64_t accepted = 0;
  std::uint64_t targetRefused = 0;  // connections closed because the target did not answer
  std::uint64_t dropped = 0;        // cut at random
  std::uint64_t open = 0;
  Way up, down;
  std::string text() const;
};

// The relay's state, shared with its connections so that they may outlive stop().
struct ProxyState;

class Proxy {
 public:
  // Binds and listens at once (throws boost::system::system_error when it cannot).
  Proxy(boost::asio::io_context& io, Options options);
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  unsigned short port() const;
  // Accepts from now on; everything runs on the io_context's thread.
  void start();
  // Closes the listener and every connection; pending handlers finish on their own.
  void stop();
  // Read on the io_context's thread, or once it no longer runs.
  const Report& report() const;

 private:
  std::shared_ptr<ProxyState> impl_;
};

}  // namespace netproxy
