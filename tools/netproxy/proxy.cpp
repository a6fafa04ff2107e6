/*
 * Relays each accepted connection through a Session that runs two Pipes, one each way. In a pipe,
 * read takes a chunk, onRead gives it a due time and queues it, pump waits for that time or
 * writes, and onWritten removes the chunk and starts pump and read again. Settings, totals, the
 * random generator and the list of sessions sit in one ProxyState that handlers keep alive. A
 * Session is owned by its pending handlers: closing it makes them finish, and the last reference
 * to go destroys it. Nothing is locked, so all of it has to run on one thread.
 */
#include "tools/netproxy/proxy.h"

#include <algorithm>
#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <random>
#include <unordered_map>
#include <vector>

namespace netproxy {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr std::size_t kReadSize = 16 * 1024;
constexpr auto kDropTick = std::chrono::milliseconds(100);

Clock::duration millis(double ms) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The minimum starts at 0, so the first chunk has to replace it, and chunks may only be counted
// after that test. Delays of 30 and 50 give min 30, max 50 and sum 80, hence a mean of 40.
void note(Report::Way& w, std::size_t bytes, double delayMs) {
  w.minDelayMs = w.chunks == 0 ? delayMs : std::min(w.minDelayMs, delayMs);
  w.maxDelayMs = std::max(w.maxDelayMs, delayMs);
  w.sumDelayMs += delayMs;
  w.bytes += bytes;
  ++w.chunks;
}

class Session;

}  // namespace

struct ProxyState {
  ProxyState(net::io_context& io, Options o)
      : io(io), opt(std::move(o)), acceptor(io), tick(io), rng(opt.seed) {}

  // Draws from the generator that also decides the random cuts, so a seed repeats a run only if
  // chunks and ticks come in the same order. Without jitter nothing is drawn.
  double jitter(const Delay& d) {
    return d.jitterMs > 0 ? std::uniform_real_distribution<double>(0, d.jitterMs)(rng) : 0;
  }

  net::io_context& io;
  Options opt;
  tcp::acceptor acceptor;
  tcp::endpoint target;
  net::steady_timer tick;
  std::mt19937_64 rng;
  Report report;
  bool stopped = false;
  // Open sessions, for the random cuts and stop(); a session takes itself out when it ends.
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
};

namespace {

// One connection: the client's socket, the target's, and a pipe each way.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The pipes keep references to both sockets and into px_, so those members have to stay declared
  // before up_ and down_.
  Session(std::shared_ptr<ProxyState> px, tcp::socket client)
      : px_(std::move(px)),
        client_(std::move(client)),
        target_(px_->io),
        up_(px_->io, client_, target_, px_->opt.up, px_->report.up),
        down_(px_->io, target_, client_, px_->opt.down, px_->report.down) {}

  // Changes the session map, so code that walks the map must not let a session die meanwhile.
  ~Session() {
    px_->sessions.erase(this);
    --px_->report.open;
  }

  void start() {
    px_->sessions[this] = weak_from_this();
    ++px_->report.open;
    target_.async_connect(px_->target, [self = shared_from_this()](const error_code& ec) {
      if (ec) {
        ++self->px_->report.targetRefused;
        self->close(false);
        return;
      }
      // With Nagle's algorithm off, small chunks are not held back by the kernel on top of the
      // configured delay.
      error_code ignored;
      self->client_.set_option(tcp::no_delay(true), ignored);
      self->target_.set_option(tcp::no_delay(true), ignored);
      self->read(self->up_);
      self->read(self->down_);
    });
  }

  // Both sockets at once; `reset` makes the peers see a connection reset, not an orderly end.
  void close(bool reset) {
    // Closing the sockets makes pending operations complete with an error; their handlers come
    // back here or to another method and stop at closed_.
    if (closed_) return;
    closed_ = true;
    for (tcp::socket* s : {&client_, &target_}) {
      error_code ignored;
      // Lingering for zero seconds discards unsent data and sends a reset on close.
      if (reset && s->is_open()) s->set_option(net::socket_base::linger(true, 0), ignored);
      s->close(ignored);
    }
    // A waiting handler holds the session, so without the cancel it would live on until the
    // chunk's due time.
    up_.timer.cancel();
    down_.timer.cancel();
  }

 private:
  struct Chunk {
    std::vector<char> data;
    Clock::time_point readAt;
    Clock::time_point due;
  };

  struct Pipe {
    Pipe(net::io_context& io, tcp::socket& from, tcp::socket& to, const Delay& delay,
         Report::Way& way)
        : from(from), to(to), delay(delay), way(way), timer(io) {}
    tcp::socket& from;
    tcp::socket& to;
    const Delay& delay;
    Report::Way& way;
    net::steady_timer timer;
    std::deque<Chunk> queue;
    std::size_t queued = 0;
    Clock::time_point lastDue{};
    std::array<char, kReadSize> buf{};
    // The first three flags each guard one outstanding operation. ended means the source has sent
    // its last byte, done that this end was passed on.
    bool reading = false, writing = false, waiting = false, ended = false, done = false;
  };

  void read(Pipe& p) {
    // The limit is tested before the read, so it can be passed by almost one buffer: with 4194303
    // bytes queued another 16384 may still arrive. onWritten calls read again once there is room.
    if (closed_ || p.reading || p.ended || p.queued >= px_->opt.maxQueuedBytes) return;
    p.reading = true;
    p.from.async_read_some(net::buffer(p.buf),
                           [self = shared_from_this(), &p](const error_code& ec, std::size_t n) {
                             p.reading = false;
                             self->onRead(p, ec, n);
                           });
  }

  void onRead(Pipe& p, const error_code& ec, std::size_t n) {
    if (closed_) return;
    if (n > 0) {
      Chunk c;
      c.data.assign(p.buf.begin(), p.buf.begin() + static_cast<long>(n));
      // With a delay of 50 ms, a chunk read at 0 with jitter 18 is due at 68; the next, read at 5
      // with jitter 2, would be due at 57 and is moved to 68.
      c.readAt = Clock::now();
      // Never before the chunk ahead: jitter must not reorder the stream.
      c.due = std::max(c.readAt + millis(p.delay.delayMs + px_->jitter(p.delay)), p.lastDue);
      p.lastDue = c.due;
      p.queued += n;
      p.queue.push_back(std::move(c));
    }
    if (ec) {
      // An orderly end lets the queue drain and the other direction go on; another error drops
      // what is queued both ways.
      if (ec != net::error::eof) return close(false);
      p.ended = true;
    }
    pump(p);
    read(p);
  }

  // Writes the front chunk once it is due; one write or one wait at a time per pipe.
  void pump(Pipe& p) {
    if (closed_ || p.writing || p.waiting) return;
    if (p.queue.empty()) {
      if (p.ended && !p.done) finish(p);
      return;
    }
    Chunk& c = p.queue.front();
    // Later chunks are never due before the front one, so a timer already set needs no change when
    // they arrive.
    if (Clock::now() < c.due) {
      p.waiting = true;
      p.timer.expires_at(c.due);
      p.timer.async_wait([self = shared_from_this(), &p](const error_code& ec) {
        p.waiting = false;
        if (!ec) self->pump(p);
      });
      return;
    }
    note(p.way, c.data.size(), msSince(c.readAt));
    p.writing = true;
    // The write uses the chunk's own memory, so the chunk stays at the front until onWritten;
    // adding to the back of a deque does not move it.
    net::async_write(p.to, net::buffer(c.data),
                     [self = shared_from_this(), &p](const error_code& ec, std::size_t) {
                       p.writing = false;
                       self->onWritten(p, ec);
                     });
  }

  void onWritten(Pipe& p, const error_code& ec) {
    if (closed_) return;
    if (ec) return close(false);
    p.queued -= p.queue.front().data.size();
    p.queue.pop_front();
    pump(p);
    read(p);
  }

  // The source ended and all it sent is through: pass the end on, and close once both are.
  void finish(Pipe& p) {
    p.done = true;
    error_code ignored;
    // Only the sending side is shut, so a client that has finished its request can still receive
    // the answer.
    p.to.shutdown(tcp::socket::shutdown_send, ignored);
    if (up_.done && down_.done) close(false);
  }

  std::shared_ptr<ProxyState> px_;
  tcp::socket client_;
  tcp::socket target_;
  Pipe up_;
  Pipe down_;
  bool closed_ = false;
};

void accept(const std::shared_ptr<ProxyState>& px) {
  px->acceptor.async_accept([px](const error_code& ec, tcp::socket s) {
    // Closing the acceptor completes this wait with an error; without the test accept would arm
    // itself again without end.
    if (px->stopped) return;
    if (!ec) {
      ++px->report.accepted;
      std::make_shared<Session>(px, std::move(s))->start();
    }
    accept(px);
  });
}

void armDrops(const std::shared_ptr<ProxyState>& px) {
  px->tick.expires_after(kDropTick);
  px->tick.async_wait([px](const error_code& ec) {
    if (ec || px->stopped) return;
    const double tickSeconds = std::chrono::duration<double>(kDropTick).count();
    // Turns the rate into a chance per 100 ms tick: a rate of 0.5 gives 1 - e^-0.05, about 4.9%,
    // so a connection survives ten ticks with e^-0.5, about 61%.
    std::bernoulli_distribution cut(1 - std::exp(-px->opt.dropRate * tickSeconds));
    // Holding the victims here keeps them alive until the walk is over, since a dying session
    // erases itself from the map.
    std::vector<std::shared_ptr<Session>> victims;
    for (auto& [raw, weak] : px->sessions)
      if (auto s = weak.lock(); s && cut(px->rng)) victims.push_back(std::move(s));
    px->report.dropped += victims.size();
    for (auto& s : victims) s->close(true);
    armDrops(px);
  });
}

void appendWay(std::string& out, const char* name, const Report::Way& w) {
  char line[256];
  std::snprintf(
      line, sizeof line, "; %s %llu bytes in %llu chunks, delay min %.1f mean %.1f max %.1f ms",
      name, static_cast<unsigned long long>(w.bytes), static_cast<unsigned long long>(w.chunks),
      w.minDelayMs, w.chunks ? w.sumDelayMs / static_cast<double>(w.chunks) : 0.0, w.maxDelayMs);
  out += line;
}

}  // namespace

std::string Report::text() const {
  char head[256];
  std::snprintf(head, sizeof head,
                "%llu connections (%llu open, %llu cut at random, %llu refused by the target)",
                static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(open),
                static_cast<unsigned long long>(dropped),
                static_cast<unsigned long long>(targetRefused));
  std::string out = head;
  appendWay(out, "up", up);
  appendWay(out, "down", down);
  return out;
}

Proxy::Proxy(net::io_context& io, Options options)
    : impl_(std::make_shared<ProxyState>(io, std::move(options))) {
  ProxyState& px = *impl_;
  tcp::resolver resolver(io);
  // Resolves once, blocking, and keeps the first address. The listen host is not resolved: it has
  // to be a numeric address, so "localhost" throws there.
  px.target = *resolver.resolve(px.opt.targetHost, std::to_string(px.opt.targetPort)).begin();
  const tcp::endpoint listen(net::ip::make_address(px.opt.listenHost), px.opt.listenPort);
  px.acceptor.open(listen.protocol());
  px.acceptor.set_option(tcp::acceptor::reuse_address(true));
  px.acceptor.bind(listen);
  px.acceptor.listen(net::socket_base::max_listen_connections);
}

Proxy::~Proxy() = default;

// Asks the socket, so it gives the real port when listenPort is 0; it throws once stop() has
// closed the acceptor.
unsigned short Proxy::port() const { return impl_->acceptor.local_endpoint().port(); }

void Proxy::start() {
  accept(impl_);
  if (impl_->opt.dropRate > 0) armDrops(impl_);
}

void Proxy::stop() {
  ProxyState& px = *impl_;
  // Set first because a handler already queued with success can no longer be cancelled and has to
  // see the flag.
  px.stopped = true;
  error_code ignored;
  px.acceptor.close(ignored);
  px.tick.cancel();
  std::vector<std::shared_ptr<Session>> open;
  for (auto& [raw, weak] : px.sessions)
    if (auto s = weak.lock()) open.push_back(std::move(s));
  for (auto& s : open) s->close(false);
}

const Report& Proxy::report() const { return impl_->report; }

}  // namespace netproxy
