#include "engine/net/net_loop.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

namespace engine::net {

struct NetLoop::Impl {
  boost::asio::io_context io;
  boost::asio::ssl::context tls{boost::asio::ssl::context::tls_client};
};

NetLoop::NetLoop() : impl_(std::make_unique<Impl>()) {
  boost::system::error_code ec;
  impl_->tls.set_default_verify_paths(ec);  // no system store just means wss fails to verify
  impl_->tls.set_verify_mode(boost::asio::ssl::verify_peer);
}

NetLoop::~NetLoop() = default;

NetLoop& NetLoop::shared() {
  static NetLoop loop;
  return loop;
}

std::size_t NetLoop::poll() {
  // poll() leaves the context stopped once it runs out of work; a later connection must
  // still be served.
  if (impl_->io.stopped()) impl_->io.restart();
  return impl_->io.poll();
}

std::size_t NetLoop::runOneFor(std::chrono::milliseconds limit) {
  if (impl_->io.stopped()) impl_->io.restart();
  return impl_->io.run_one_for(limit);
}

bool NetLoop::addCertificateAuthority(const std::string& pemPath, std::string* error) {
  boost::system::error_code ec;
  impl_->tls.load_verify_file(pemPath, ec);
  if (ec && error) *error = ec.message();
  return !ec;
}

boost::asio::io_context& NetLoop::context() { return impl_->io; }
boost::asio::ssl::context& NetLoop::tls() { return impl_->tls; }

}  // namespace engine::net
