// The I/O context every Socket.IO client runs on. It is never run on a thread of its own:
// the owner calls poll() once a frame on the main thread, so all network callbacks happen
// there and nothing needs a lock. It outlives the clients so that a connection being
// closed can finish its goodbye after its handle is gone.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}  // namespace boost::asio

namespace engine::net {

class NetLoop {
 public:
  NetLoop();
  ~NetLoop();
  NetLoop(const NetLoop&) = delete;
  NetLoop& operator=(const NetLoop&) = delete;

  // The loop the game uses; polled from the director's frame poller.
  static NetLoop& shared();

  // Runs every handler that is ready, without waiting; returns how many ran.
  std::size_t poll();
  // Runs one handler, waiting for it at most `limit`; returns how many ran (0 or 1). For a
  // caller that must see its writes out while no frames run (the app going to the
  // background).
  std::size_t runOneFor(std::chrono::milliseconds limit);

  // TLS settings for wss: the system's trust store, peer and host name verified. A test
  // may add a certificate authority of its own (PEM file).
  bool addCertificateAuthority(const std::string& pemPath, std::string* error = nullptr);

  boost::asio::io_context& context();
  boost::asio::ssl::context& tls();

 private:
  friend struct WebLoop;  // the browser build's transport queues its work on the loop
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine::net
