/*
 * Keeps one asynchronous accept pending and passes each admitted socket on with a ticket that
 * holds its place in the counts. After success, refusal or error alike, onAccept() starts the next
 * accept, until stop() sets stopped_. The constructor already listens and reads back the real
 * port, so port() is right before run(), even for port 0.
 */
#include "server/listener.h"

#include <boost/asio/strand.hpp>
#include <functional>

#include "server/connection.h"
#include "server/log.h"
#include "server/server.h"

namespace server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

Listener::Listener(Server& server, const tcp::endpoint& at, net::ssl::context* tls)
    : server_(server), acceptor_(server.io()), tls_(tls) {
  acceptor_.open(at.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(at);
  acceptor_.listen(net::socket_base::max_listen_connections);
  port_ = acceptor_.local_endpoint().port();
}

void Listener::run() { accept(); }

void Listener::stop() {
  stopped_ = true;
  boost::system::error_code ec;
  acceptor_.close(ec);
}

void Listener::accept() {
  // The captured shared_ptr keeps the listener alive while an accept is pending.
  acceptor_.async_accept(
      [self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
        self->onAccept(ec, std::move(socket));
      });
}

namespace {

struct Ticket {
  std::function<void()> release;
  ~Ticket() { release(); }
};

}  // namespace

std::shared_ptr<const void> Listener::admit(const net::ip::address& from) {
  Counts& c = *counts_;
  // Loopback clients count towards the total only. With max_per_address 2, a third connection from
  // one other address gets nullptr.
  const bool capped = !from.is_loopback();
  if (c.total >= server_.settings().max_connections) return nullptr;
  if (capped && c.byAddress[from] >= server_.settings().max_per_address) return nullptr;
  ++c.total;
  if (capped) ++c.byAddress[from];
  auto t = std::make_shared<Ticket>();
  // Holds the counts, not the listener, so a ticket may outlive it. Erasing at zero stops the map
  // growing with every address seen.
  t->release = [counts = counts_, from, capped] {
    --counts->total;
    if (!capped) return;
    auto it = counts->byAddress.find(from);
    if (it != counts->byAddress.end() && --it->second <= 0) counts->byAddress.erase(it);
  };
  return t;
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket) {
  // Closing the acceptor completes the pending accept with an error; returning before accept()
  // ends the loop.
  if (stopped_) return;
  if (ec) {
    // Running out of descriptors must not end the accept loop.
    if (ec != net::error::operation_aborted) logf("accept: %s", ec.message().c_str());
  } else {
    boost::system::error_code ignored;
    auto from = socket.remote_endpoint(ignored);
    auto ticket = ignored ? nullptr : admit(from.address());
    if (!ticket) {
      // Over a limit (or the peer already gone): refuse before any byte is read.
      socket.close(ignored);
    } else {
      socket.set_option(tcp::no_delay(true), ignored);
      serveConnection(server_, std::move(socket), tls_, std::move(ticket));
    }
  }
  accept();
}

}  // namespace server
