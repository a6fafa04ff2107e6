#include "server/listener.h"

#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <functional>
#include <string>

#include "server/connection.h"
#include "server/log.h"
#include "server/proxy_header.h"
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
  const bool capped = !from.is_loopback();
  if (c.total >= server_.settings().max_connections) return nullptr;
  if (capped && c.byAddress[from] >= server_.settings().max_per_address) return nullptr;
  ++c.total;
  if (capped) ++c.byAddress[from];
  auto t = std::make_shared<Ticket>();
  t->release = [counts = counts_, from, capped] {
    --counts->total;
    if (!capped) return;
    auto it = counts->byAddress.find(from);
    if (it != counts->byAddress.end() && --it->second <= 0) counts->byAddress.erase(it);
  };
  return t;
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket) {
  if (stopped_) return;
  if (ec) {
    // Running out of descriptors must not end the accept loop.
    if (ec != net::error::operation_aborted) logf("accept: %s", ec.message().c_str());
  } else {
    boost::system::error_code ignored;
    auto from = socket.remote_endpoint(ignored);
    if (ignored) {
      socket.close(ignored);
    } else if (server_.settings().proxy_protocol) {
      readProxyHeader(std::move(socket), from.address());
    } else {
      serve(std::move(socket), from.address());
    }
  }
  accept();
}

void Listener::serve(tcp::socket socket, const net::ip::address& from) {
  boost::system::error_code ignored;
  auto ticket = admit(from);
  if (!ticket) {
    // Over a limit: refuse before any byte of the request is read.
    socket.close(ignored);
    return;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  serveConnection(server_, std::move(socket), tls_, std::move(ticket), from);
}

namespace {

// One connection's header on its way in; reads exactly the header, nothing behind it.
struct HeaderRead {
  explicit HeaderRead(tcp::socket s) : socket(std::move(s)), timer(socket.get_executor()) {}
  tcp::socket socket;
  net::steady_timer timer;
  std::string bytes = std::string(proxy::kFixedSize, '\0');
};

constexpr auto kHeaderTimeout = std::chrono::seconds(5);

}  // namespace

void Listener::readProxyHeader(tcp::socket socket, const net::ip::address& peer) {
  auto h = std::make_shared<HeaderRead>(std::move(socket));
  h->timer.expires_after(kHeaderTimeout);
  h->timer.async_wait([h](boost::system::error_code ec) {
    boost::system::error_code ignored;
    if (!ec) h->socket.close(ignored);
  });
  auto refuse = [h, peer](const std::string& why) {
    logf("connection from %s: PROXY header refused: %s", peer.to_string().c_str(), why.c_str());
    boost::system::error_code ignored;
    h->timer.cancel();
    h->socket.close(ignored);
  };
  net::async_read(
      h->socket, net::buffer(h->bytes),
      [self = shared_from_this(), h, peer, refuse](boost::system::error_code ec, std::size_t) {
        if (ec || self->stopped_) {
          h->timer.cancel();
          return;
        }
        auto rest = proxy::restLength(h->bytes);
        if (!rest) return refuse(rest.error());
        h->bytes.resize(proxy::kFixedSize + *rest);
        net::async_read(h->socket, net::buffer(h->bytes.data() + proxy::kFixedSize, *rest),
                        [self, h, peer, refuse](boost::system::error_code ec2, std::size_t) {
                          if (ec2 || self->stopped_) {
                            h->timer.cancel();
                            return;
                          }
                          auto header = proxy::parse(h->bytes);
                          if (!header) return refuse(header.error());
                          h->timer.cancel();
                          self->serve(std::move(h->socket),
                                      header->local || !header->source ? peer : *header->source);
                        });
      });
}

}  // namespace server
