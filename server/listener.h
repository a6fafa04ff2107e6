// Accepts TCP connections and hands each to a Connection (plain, or TLS when a context
// is given). An accept that fails (out of descriptors, above all) pauses accepting for a
// while that grows as long as the failures last, so that nothing spins and the log stays
// readable; the connections waiting meanwhile are closed rather than left hanging.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>

namespace server {

class Server;
struct Settings;

// Raises the soft descriptor limit to the hard one, and lowers settings.max_connections
// (logging it) so that the connections leave descriptors for the store, logs and game
// logs. Returns the limit on connections now in force.
int fitConnectionsToDescriptors(Settings& settings);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds and listens at once; throws boost::system::system_error when it cannot.
  Listener(Server& server, const boost::asio::ip::tcp::endpoint& at,
           boost::asio::ssl::context* tls);
  ~Listener();
  void run();
  void stop();
  std::uint16_t port() const { return port_; }

 private:
  void accept();
  void onAccept(boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
  void onAcceptError(const boost::system::error_code& ec);
  // Admits and serves a connection whose player is at `from`.
  void serve(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& from);
  // --proxy-protocol: reads the PROXY header first; its source address is the player's.
  void readProxyHeader(boost::asio::ip::tcp::socket socket, const boost::asio::ip::address& peer);
  // Accepts and closes what waits in the backlog, using the spare descriptor; returns how many.
  int shedBacklog();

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
  // A descriptor held in reserve: given up when the process has none left, it lets the
  // listener accept the waiting connections just to close them.
  int spare_ = -1;
  boost::asio::steady_timer pause_;
  std::chrono::milliseconds backoff_{0};  // 0 while accepts succeed
  std::chrono::steady_clock::time_point reportedAt_{};
  std::uint64_t failures_ = 0;   // accept errors since the last report
  std::uint64_t shed_ = 0;       // waiting connections closed since the last report
  std::uint64_t failedRun_ = 0;  // errors since the last accept that worked
};

}  // namespace server
