// Accepts TCP connections and hands each to a Connection (plain, or TLS when a context
// is given).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <map>
#include <memory>

namespace server {

class Server;

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds and listens at once; throws boost::system::system_error when it cannot.
  Listener(Server& server, const boost::asio::ip::tcp::endpoint& at,
           boost::asio::ssl::context* tls);
  void run();
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  void accept();
  void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  // Admits and serves a connection whose player is at `from`.
  void serve(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& from);
  // --proxy-protocol: reads the PROXY header first; its source address is the player's.
  void readProxyHeader(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& peer);

  // Live connections, in total and per address. Each connection holds a ticket that
  // gives its place back when the connection object goes.
  struct Counts {
    int total = 0;
    std::map<boost::asio::ip::address, int> byAddress;
  };
  std::shared_ptr<const void> admit(const boost::asio::ip::address& from);
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();

  Server& server_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ssl::context* tls_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
};

}  // namespace server
