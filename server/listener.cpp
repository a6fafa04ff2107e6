/*
 * Accepts TCP connections and passes the admitted ones to serveConnection. run starts a loop with
 * one accept pending: onAccept sends the socket to serve, directly or by way of readProxyHeader,
 * and accepts again, while a failure goes to onAcceptError, which waits on pause_ before the next
 * try. admit counts a connection in and returns a ticket that counts it out when destroyed. The
 * callbacks use shared_from_this, so a shared_ptr must own the listener before run is called.
 */
#include "server/listener.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>

#include "server/connection.h"
#include "server/log.h"
#include "server/proxy_header.h"
#include "server/server.h"
#include "server/settings.h"

namespace server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kFirstPause{100};
constexpr std::chrono::milliseconds kLongestPause{1000};
constexpr auto kReportEvery = std::chrono::seconds(1);
// Bounds the time one shedding pass keeps the I/O thread.
constexpr int kShedAtOnce = 1024;

}  // namespace

// Only ever lowers max_connections. If the limit cannot be read or is infinite, the setting stays
// as it is.
int fitConnectionsToDescriptors(Settings& settings) {
  rlimit lim{};
  if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return settings.max_connections;
  // Thousands of players need thousands of descriptors; the soft limit is often 1024.
  if (lim.rlim_cur < lim.rlim_max) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max;
    // If raising fails, lim keeps the old soft limit, so the sums below use the limit really in
    // force.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) lim = raised;
  }
  if (lim.rlim_cur == RLIM_INFINITY) return settings.max_connections;
  const auto files = static_cast<long long>(lim.rlim_cur);
  // The store's connections and files, the log, the game-log files, Redis, timers and the
  // I/O context's own descriptors come out of the same limit.
  const long long reserve = std::clamp(files / 16, 32LL, 512LL);
  // With 1024 files the reserve is 64 and fit is 960; with 256 the lower bound of 32 applies and
  // fit is 224; with 65536 the upper bound of 512 leaves 65024.
  const int fit = static_cast<int>(std::max(1LL, files - reserve));
  if (settings.max_connections > fit) {
    logf(
        "max-connections lowered from %d to %d: the process may open %lld files and keeps %lld "
        "for the store and logs (raise ulimit -n to serve more)",
        settings.max_connections, fit, files, reserve);
    settings.max_connections = fit;
  }
  return settings.max_connections;
}

Listener::Listener(Server& server, const tcp::endpoint& at, net::ssl::context* tls)
    : server_(server), acceptor_(server.io()), tls_(tls), pause_(server.io()) {
  // These calls throw on failure, so a listener that exists is bound and listening. The reuse
  // option has to be set before bind to have an effect on it.
  acceptor_.open(at.protocol());
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(at);
  acceptor_.listen(net::socket_base::max_listen_connections);
  // Read back from the socket, because binding to port 0 lets the system choose the port.
  port_ = acceptor_.local_endpoint().port();
  // Held in reserve so that shedBacklog has a descriptor to give up when the process has run out.
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

Listener::~Listener() {
  if (spare_ >= 0) ::close(spare_);
}

void Listener::run() { accept(); }

void Listener::stop() {
  // Set before the cancel and the close, so the callbacks they trigger see it and do not accept
  // again.
  stopped_ = true;
  pause_.cancel();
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

// release must be set before a ticket dies: calling an empty std::function throws, and a throw out
// of a destructor ends the program.
struct Ticket {
  std::function<void()> release;
  ~Ticket() { release(); }
};

}  // namespace

// Returns null when a limit is reached, with total left as it was. Loopback addresses count
// towards the total but have no cap of their own. The ticket's destructor still runs through the
// shared_ptr<const void>, since the deleter is fixed when the Ticket is made.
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
    // Dropping an address at zero keeps the map from growing with addresses that have no
    // connection left.
    if (it != counts->byAddress.end() && --it->second <= 0) counts->byAddress.erase(it);
  };
  return t;
}

void Listener::onAccept(boost::system::error_code ec, tcp::socket socket) {
  if (stopped_) return;
  // Cancelled although the listener was not stopped, so this is no failure and needs no pause.
  if (ec == net::error::operation_aborted) return accept();
  if (ec) return onAcceptError(ec);
  if (failedRun_ > 0) {
    logf("accepting again after %llu failed accept(s)",
         static_cast<unsigned long long>(failedRun_));
    failedRun_ = failures_ = shed_ = 0;
  }
  backoff_ = std::chrono::milliseconds(0);
  // shedBacklog may have failed to reopen the spare; a successful accept is a good time to try
  // again.
  if (spare_ < 0) spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  boost::system::error_code ignored;
  // Fails when the client has already gone; the socket is then dropped and the loop goes on.
  auto from = socket.remote_endpoint(ignored);
  if (ignored) {
    socket.close(ignored);
  } else if (server_.settings().proxy_protocol) {
    readProxyHeader(std::move(socket), from.address());
  } else {
    serve(std::move(socket), from.address());
  }
  // The header is read asynchronously, so a slow sender there does not hold up the next accept.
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

// Reads the header in two steps, the fixed part and then the rest whose length it gives. admit
// runs only after that, so the limit per address applies to the source named in the header. Both
// reads share one timeout, and the callbacks share h, which keeps the socket and buffer alive.
void Listener::readProxyHeader(tcp::socket socket, const net::ip::address& peer) {
  auto h = std::make_shared<HeaderRead>(std::move(socket));
  h->timer.expires_after(kHeaderTimeout);
  h->timer.async_wait([h](boost::system::error_code ec) {
    boost::system::error_code ignored;
    // Closing the socket makes the pending read finish with an error. A cancelled timer arrives
    // here with ec set and closes nothing.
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
          // Cancelling makes the timer's callback let go of h; when the last holder is gone, the
          // socket closes with it.
          h->timer.cancel();
          return;
        }
        auto rest = proxy::restLength(h->bytes);
        if (!rest) return refuse(rest.error());
        // The resize comes before data() is taken, since it may move the string. The second read
        // lands right behind the fixed part, so parse sees the whole header in one piece.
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
                          // A header that is marked local or carries no source leaves the peer's
                          // own address in use.
                          self->serve(std::move(h->socket),
                                      header->local || !header->source ? peer : *header->source);
                        });
      });
}

void Listener::onAcceptError(const boost::system::error_code& ec) {
  // Accepting again at once would fail again at once: one core and a log line each time.
  ++failures_;
  // failures_ starts over with each report, while failedRun_ counts on until an accept succeeds.
  ++failedRun_;
  // accept's errors are errno values.
  if (ec.value() == EMFILE || ec.value() == ENFILE)
    shed_ += static_cast<std::uint64_t>(shedBacklog());
  // Successive failures wait 100, 200, 400, 800 and then 1000 ms; a successful accept sets the
  // pause back to zero.
  backoff_ = backoff_.count() == 0 ? kFirstPause : std::min(backoff_ * 2, kLongestPause);
  const auto now = std::chrono::steady_clock::now();
  // Logs at most once a second; failures in between are added up for the next report.
  if (now - reportedAt_ >= kReportEvery) {
    logf(
        "accept: %s (%llu time(s) since the last report, %llu waiting connection(s) closed "
        "unserved); accepting again in %lld ms",
        ec.message().c_str(), static_cast<unsigned long long>(failures_),
        static_cast<unsigned long long>(shed_), static_cast<long long>(backoff_.count()));
    reportedAt_ = now;
    failures_ = shed_ = 0;
  }
  pause_.expires_after(backoff_);
  pause_.async_wait([self = shared_from_this()](const boost::system::error_code& e) {
    if (e || self->stopped_) return;
    self->accept();
  });
}

// Closing the spare frees one descriptor, which accept4 takes for a waiting connection; closing
// that connection frees it again for the next. Returns how many were closed this way.
int Listener::shedBacklog() {
  // Those waiting would otherwise hang until they give up: an answer, even a close, is kinder.
  if (spare_ < 0) return 0;
  boost::system::error_code ec;
  // Without this, accept4 would block the thread once the backlog is empty; now it fails and ends
  // the loop.
  acceptor_.native_non_blocking(true, ec);
  if (ec) return 0;
  ::close(spare_);
  int n = 0;
  for (; n < kShedAtOnce; ++n) {
    const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) break;
    ::close(fd);
  }
  // If this fails, spare_ is negative and later passes return 0 until onAccept has reopened it.
  spare_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  return n;
}

}  // namespace server
