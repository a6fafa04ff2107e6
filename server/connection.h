// One client connection: the HTTP request first (health, metrics, or the WebSocket
// upgrade), then WebSocket frames carrying Engine.IO v4 and Socket.IO v5. Outgoing frames
// wait in a queue; one gathered write is in flight at a time and takes everything queued,
// so a burst of events to one client costs one system call.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>

namespace server {

class Server;

// Starts serving an accepted socket; TLS when `tls` is not null. The connection keeps
// `ticket` (the listener's count of it) until it is gone. `from` is the player's address (the
// socket's peer, or what a PROXY header named).
void serveConnection(Server& server, boost::asio::ip::tcp::socket socket,
                     boost::asio::ssl::context* tls, std::shared_ptr<const void> ticket,
                     const boost::asio::ip::address& from);

}  // namespace server
