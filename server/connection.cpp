#include "server/connection.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "protocol/engine_io.h"
#include "protocol/socket_io.h"
#include "protocol/utf8.h"
#include "server/log.h"
#include "server/peer.h"
#include "server/proxy_header.h"
#include "server/secrets.h"
#include "server/server.h"
#include "server/web_root.h"
#include "server/ws_frame.h"

namespace server {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

constexpr std::size_t kMaxPayload = 1000000;
// Before a login nothing a client sends is large; the advertised size is for players.
constexpr std::size_t kPreLoginPayload = 16 * 1024;
// A client that lets this much pile up unread is not keeping up; it is cut off rather
// than allowed to grow the server's memory.
constexpr std::size_t kMaxQueuedBytes = 8 * 1024 * 1024;
constexpr auto kHttpTimeout = std::chrono::seconds(30);
// A drained write queue keeps room for this many frames (between the two vectors); past it
// the room is given back, and past kReleaseQueueSlots the allocator is asked to return
// freed memory to the system.
constexpr std::size_t kKeptQueueSlots = 256;
constexpr std::size_t kReleaseQueueSlots = 64 * 1024;
// A closing connection reads (and drops) what its client still sends for this long after
// the close frame, so that the kernel does not answer unread input with a reset, which
// would destroy the replies still on their way to the client.
constexpr auto kCloseLinger = std::chrono::seconds(2);

// The errors expected when a peer goes away or the server stops are not worth a line.
void fail(beast::error_code ec, const char* what) {
  if (ec == net::error::operation_aborted || ec == net::error::eof ||
      ec == net::error::connection_reset || ec == net::error::broken_pipe ||
      ec == beast::error::timeout || ec == net::ssl::error::stream_truncated ||
      ec == http::error::end_of_stream)
    return;
  logf("%s: %s", what, ec.message().c_str());
}

std::string queryValue(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) == key)
      return std::string(eq == std::string_view::npos ? "" : pair.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

// A large buffer was freed: glibc keeps what is freed in the middle of its heap, so the
// memory of a burst would stay with the process for good unless it is asked to give it
// back. At most once a second: it walks the heap.
void releaseFreedMemory() {
  static std::chrono::steady_clock::time_point last{};
  const auto now = std::chrono::steady_clock::now();
  if (now - last < std::chrono::seconds(1)) return;
  last = now;
  malloc_trim(0);
}

template <class Stream>
class Connection final : public Peer {
  static constexpr bool kPlain = std::is_same_v<Stream, beast::tcp_stream>;

 public:
  Connection(Server& server, Stream stream, std::shared_ptr<const void> ticket)
      : Peer(server.nextPeerId()),
        server_(server),
        stream_(std::move(stream)),
        timer_(server.io()),
        deadline_(server.io()),
        resume_(server.io()),
        decoder_(kPreLoginPayload),
        ticket_(std::move(ticket)),
        tokens_(server.settings().message_burst),
        refilled_(std::chrono::steady_clock::now()) {}

  void start() {
    beast::get_lowest_layer(stream_).expires_after(kHttpTimeout);
    if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
      stream_.async_handshake(net::ssl::stream_base::server, [self = self()](beast::error_code ec) {
        if (ec) return fail(ec, "tls handshake");
        self->readRequest();
      });
    } else {
      readRequest();
    }
  }

  void deliver(const ws::Frame& frame) override {
    if (!wsOpen_ || closing_) return;
    queued_ += frame->size();
    if (queued_ > kMaxQueuedBytes) {
      logf("connection %llu (%s): %zu bytes unread, closing", static_cast<unsigned long long>(id()),
           address().to_string().c_str(), queued_);
      // Not now: the sender may be walking a room's seats, and the close changes them.
      closing_ = true;
      net::post(stream_.get_executor(), [self = self()] { self->abort(); });
      return;
    }
    queue_.push_back(frame);
    // The write starts after the handlers already due have run, so frames that several
    // of them send to this client leave together.
    if (!writing_ && !flushPosted_) {
      flushPosted_ = true;
      net::post(stream_.get_executor(), [self = self()] {
        self->flushPosted_ = false;
        // A connection cut off meanwhile has no socket left to write to.
        if (self->wsOpen_ && !self->writing_ && !self->queue_.empty()) self->flush();
      });
    }
  }

  void close() override {
    if (!wsOpen_) return abort();  // still in the HTTP request (or already gone)
    if (closing_) return;
    deliver(ws::makeText(protocol::eio::encode(protocol::eio::Type::Close)));
    closeWith(ws::kCloseNormal);
  }

  void goAway() override {
    if (!wsOpen_) return abort();
    if (closing_) return;
    if (sioConnected_) deliver(ws::makeText({"4", protocol::sio::encodeDisconnect()}));
    closeWith(ws::kCloseGoingAway);
  }

  bool open() const override { return wsOpen_ && !closing_; }

  ~Connection() override {
    // A slow reader cut off with its queue full frees it here.
    const bool large = inflight_.capacity() + queue_.capacity() > kReleaseQueueSlots;
    freeQueues();
    if (large) releaseFreedMemory();
  }

  std::size_t heldForWriting() const override {
    return (queue_.capacity() + inflight_.capacity()) * sizeof(ws::Frame) +
           buffers_.capacity() * sizeof(net::const_buffer);
  }

 private:
  std::shared_ptr<Connection> self() {
    return std::static_pointer_cast<Connection>(shared_from_this());
  }

  // ---- HTTP ----

  void readRequest() {
    parser_.emplace();
    parser_->header_limit(8 * 1024);
    parser_->body_limit(4 * 1024);
    http::async_read(
        stream_, buffer_, *parser_, [self = self()](beast::error_code ec, std::size_t) {
          if (ec) {
            auto seen = self->buffer_.data();
            if (proxy::looksLikeHeader(
                    std::string_view(static_cast<const char*>(seen.data()), seen.size())))
              return logf(
                  "connection from %s: a PROXY header, and this server was "
                  "not started with --proxy-protocol; refused",
                  self->address().to_string().c_str());
            return fail(ec, "http read");
          }
          self->onRequest(self->parser_->release());
        });
  }

  void onRequest(http::request<http::string_body> req) {
    std::string_view target(req.target().data(), req.target().size());
    auto q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query =
        q == std::string_view::npos ? std::string_view() : target.substr(q + 1);

    if (path == "/socket.io/" || path == "/socket.io") {
      if (queryValue(query, "EIO") != "4")
        return respond(req, http::status::bad_request, "application/json",
                       R"({"code":5,"message":"Unsupported protocol version"})");
      if (queryValue(query, "transport") != "websocket" || !beast::websocket::is_upgrade(req))
        return respond(req, http::status::bad_request, "application/json",
                       R"({"code":0,"message":"Transport unknown"})");
      return upgrade(req);
    }
    if (req.method() != http::verb::get && req.method() != http::verb::head)
      return respond(req, http::status::method_not_allowed, "text/plain", "method not allowed\n");
    // Liveness: restart me when it fails. Readiness: send me players while it holds.
    if (path == "/healthz") {
      if (const char* why = server_.deadReason())
        return respond(req, http::status::service_unavailable, "text/plain",
                       std::string(why) + "\n");
      return respond(req, http::status::ok, "text/plain", "ok\n");
    }
    if (path == "/readyz") {
      if (const char* why = server_.unreadyReason())
        return respond(req, http::status::service_unavailable, "text/plain",
                       std::string(why) + "\n");
      return respond(req, http::status::ok, "text/plain", "ready\n");
    }
    if (path == "/metrics") {
      // The game port may be public; what the server counts is for its operators.
      beast::error_code localEc;
      auto& sock = beast::get_lowest_layer(stream_).socket();
      const auto local = sock.local_endpoint(localEc);
      // Behind a balancer the socket's peer is the balancer; address() is the player's.
      if (localEc || !server_.metricsAllowed(address(), local.address()))
        return respond(req, http::status::forbidden, "text/plain", "forbidden\n");
      return respond(req, http::status::ok, "text/plain; version=0.0.4", server_.renderMetrics());
    }
    if (const WebRoot* root = server_.webRoot()) return serveFile(req, *root, path);
    respond(req, http::status::not_found, "text/plain", "not found\n");
  }

  void serveFile(const http::request<http::string_body>& req, const WebRoot& root,
                 std::string_view path) {
    auto header = [&req](http::field f) {
      auto v = req[f];
      return std::string_view(v.data(), v.size());
    };
    WebResponse file =
        root.lookup(path, header(http::field::accept_encoding), header(http::field::if_none_match));
    auto res = std::make_shared<http::response<http::string_body>>(
        static_cast<http::status>(file.status), req.version());
    res->set(http::field::server, "cardhall-server");
    res->set(http::field::content_type, file.contentType);
    res->set("X-Content-Type-Options", "nosniff");
    if (!file.etag.empty()) res->set(http::field::etag, file.etag);
    if (!file.cacheControl.empty()) res->set(http::field::cache_control, file.cacheControl);
    if (file.gzip) res->set(http::field::content_encoding, "gzip");
    if (file.vary) res->set(http::field::vary, "Accept-Encoding");
    res->keep_alive(req.keep_alive());
    const auto size = file.body.size();
    if (req.method() != http::verb::head) res->body() = std::move(file.body);
    res->prepare_payload();
    if (req.method() == http::verb::head && file.status == 200) res->content_length(size);
    // A large file on a slow link gets time by its size (at least 64 KiB/s).
    beast::get_lowest_layer(stream_).expires_after(
        kHttpTimeout + std::chrono::seconds(static_cast<long long>(res->body().size() / 65536)));
    http::async_write(stream_, *res, [self = self(), res](beast::error_code ec, std::size_t) {
      if (ec) return fail(ec, "http write");
      if (res->keep_alive()) return self->readRequest();
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  void respond(const http::request<http::string_body>& req, http::status status, const char* type,
               std::string body) {
    auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
    res->set(http::field::server, "cardhall-server");
    res->set(http::field::content_type, type);
    res->keep_alive(req.keep_alive());
    if (req.method() != http::verb::head) res->body() = std::move(body);
    res->prepare_payload();
    http::async_write(stream_, *res, [self = self(), res](beast::error_code ec, std::size_t) {
      if (ec) return fail(ec, "http write");
      if (res->keep_alive()) return self->readRequest();
      beast::error_code ignored;
      beast::get_lowest_layer(self->stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  void upgrade(const http::request<http::string_body>& req) {
    auto key = req[http::field::sec_websocket_key];
    if (key.empty() || req[http::field::sec_websocket_version] != "13")
      return respond(req, http::status::bad_request, "text/plain", "bad websocket handshake\n");
    auto out = std::make_shared<std::string>(
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        ws::acceptKey(std::string_view(key.data(), key.size())) + "\r\n\r\n");
    net::async_write(stream_, net::buffer(*out),
                     [self = self(), out](beast::error_code ec, std::size_t) {
                       if (ec) return fail(ec, "upgrade");
                       self->onUpgraded();
                     });
  }

  // ---- WebSocket + Engine.IO ----

  void onUpgraded() {
    beast::get_lowest_layer(stream_).expires_never();
    if constexpr (kPlain) {
      // flush() writes directly and must get "would block", not a wait, from a full socket.
      beast::error_code ec;
      beast::get_lowest_layer(stream_).socket().non_blocking(true, ec);
      if (ec) return abort();
    }
    wsOpen_ = true;
    server_.onOpen(*this);
    // Bytes the client sent right behind its request are already in the HTTP buffer.
    auto data = buffer_.data();
    if (data.size() > 0) decoder_.feed(static_cast<const char*>(data.data()), data.size());
    buffer_.consume(buffer_.size());

    protocol::eio::OpenInfo info;
    info.sid = randomHex(10);
    info.pingInterval = server_.settings().ping_interval_ms;
    info.pingTimeout = server_.settings().ping_timeout_ms;
    info.maxPayload = static_cast<std::int64_t>(kMaxPayload);
    deliver(ws::makeText(protocol::eio::encodeOpen(info)));
    schedulePing();
    armDeadlines();
    handleFrames();
    readMore();
  }

  void read() {
    reading_ = true;
    stream_.async_read_some(net::buffer(readBuf_),
                            [self = self()](beast::error_code ec, std::size_t n) {
                              self->reading_ = false;
                              if (self->lingering_) {
                                if (ec) return self->closeSocket();
                                return self->read();  // dropped: the connection is closing
                              }
                              if (ec) {
                                fail(ec, "read");
                                return self->abort();
                              }
                              self->decoder_.feed(self->readBuf_.data(), n);
                              self->handleFrames();
                              self->readMore();
                            });
  }

  // Reads on unless a message waits for the rate: then the socket is left alone, its
  // buffers fill, and TCP slows the client down.
  void readMore() {
    if (wsOpen_ && !closing_ && !held_ && !reading_) read();
  }

  // A client that neither connects its namespace nor logs in (or at least asks for the
  // versions) soon after the upgrade is not a player: it would only hold the connection's
  // buffers.
  void armDeadlines() {
    const auto& s = server_.settings();
    deadline_.expires_after(
        std::chrono::milliseconds(std::min(s.connect_timeout_ms, s.login_timeout_ms)));
    deadline_.async_wait([self = self()](beast::error_code ec) {
      if (ec || !self->wsOpen_) return;
      if (!self->sioConnected_) return self->closeWith(ws::kClosePolicy);
      const auto& st = self->server_.settings();
      self->deadline_.expires_after(std::chrono::milliseconds(
          std::max(0, st.login_timeout_ms - std::min(st.connect_timeout_ms, st.login_timeout_ms))));
      self->deadline_.async_wait([self](beast::error_code ec2) {
        if (ec2 || !self->wsOpen_) return;
        if (!self->state.loggedIn() && !self->state.asked_versions)
          self->closeWith(ws::kClosePolicy);
      });
    });
  }

  void handleFrames() {
    while (wsOpen_ && !closing_) {
      std::optional<ws::Message> m;
      if (held_) {
        m.swap(held_);
      } else {
        decoder_.setMaxMessage(state.loggedIn() ? kMaxPayload + 16 : kPreLoginPayload);
        m = decoder_.next();
        if (!m) break;
      }
      if (m->op == ws::Opcode::Text || m->op == ws::Opcode::Binary) {
        if (!takeToken()) {
          held_ = std::move(m);
          return hold();
        }
        heldCounted_ = false;
      }
      // Only Engine.IO traffic proves a live client; bare WebSocket pings cost nothing to send.
      if (m->op == ws::Opcode::Text) heard_ = true;
      switch (m->op) {
        case ws::Opcode::Text:
          // RFC 6455: a text frame that is not UTF-8 fails the connection.
          if (!protocol::utf8::valid(m->payload)) return closeWith(ws::kCloseInvalidData);
          onText(m->payload);
          break;
        case ws::Opcode::Ping:
          deliver(ws::makeFrame(ws::Opcode::Pong, m->payload));
          break;
        case ws::Opcode::Pong:
          break;
        case ws::Opcode::Close:
          return closeWith(ws::closeReply(m->payload));
        default:
          return closeWith(ws::kCloseUnsupported);  // the game speaks text only
      }
    }
    if (decoder_.failed()) return closeWith(decoder_.closeCode());
    // Everything the client sent has been handled: whatever it was, it was no flood.
    if (wsOpen_ && !closing_ && !held_ && drained()) heldRun_ = 0;
  }

  // ---- Rate limit ----
  // A token bucket per connection: a player sends a few events a second; a flood would cost
  // every other player's latency. A message over the rate is not dropped (in lockstep play
  // one lost move stops a room): it waits, and nothing more is read meanwhile. A client
  // that keeps more than `message_backlog` messages waiting in a row, with no pause in
  // which everything it sent was handled, is flooding and is closed.

  bool takeToken() {
    const Settings& set = server_.settings();
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - refilled_).count();
    tokens_ = std::min<double>(set.message_burst, tokens_ + elapsed * set.message_rate);
    refilled_ = now;
    if (tokens_ < 1) return false;
    tokens_ -= 1;
    return true;
  }

  void hold() {
    const Settings& set = server_.settings();
    if (!heldCounted_) {
      heldCounted_ = true;
      server_.metrics().delayed(heldRun_ == 0);
      if (++heldRun_ > set.message_backlog) {
        LOG_WARN("connection %llu (user %lld, %s): over %d messages waiting for the rate, closing",
                 static_cast<unsigned long long>(id()), static_cast<long long>(state.user_seq),
                 address().to_string().c_str(), set.message_backlog);
        server_.metrics().floodClosed();
        server_.events().add({.kind = "flood",
                              .room = state.room_idx,
                              .user = state.user_seq,
                              .text = "over " + std::to_string(set.message_backlog) +
                                      " messages waiting for the rate; closed"});
        held_.reset();
        return closeWith(ws::kClosePolicy);
      }
    }
    const double wait = (1 - tokens_) / set.message_rate;
    resume_.expires_after(std::chrono::microseconds(static_cast<std::int64_t>(wait * 1e6) + 1));
    resume_.async_wait([self = self()](beast::error_code ec) {
      if (ec || !self->wsOpen_ || self->closing_) return;
      self->handleFrames();
      self->readMore();
    });
  }

  // Nothing of the client's is waiting: not in the decoder, nor in the socket.
  bool drained() {
    if (decoder_.buffered() > 0) return false;
    beast::error_code ec;
    if (beast::get_lowest_layer(stream_).socket().available(ec) > 0) return false;
    if constexpr (!kPlain) {
      if (SSL_pending(stream_.native_handle()) > 0) return false;
    }
    return true;
  }

  void onText(const std::string& text) {
    auto pkt = protocol::eio::decode(text);
    if (!pkt) return closeWith(ws::kCloseInvalidData);
    using T = protocol::eio::Type;
    switch (pkt->type) {
      case T::Ping:
        deliver(ws::makeText(protocol::eio::encode(T::Pong, pkt->data)));
        break;
      case T::Pong:
        break;
      case T::Close:
        return closeWith(ws::kCloseNormal);
      case T::Message:
        onSocketIo(pkt->data);
        break;
      default:
        break;
    }
  }

  void onSocketIo(const std::string& data) {
    auto pkt = protocol::sio::decode(data);
    if (!pkt) return;  // a malformed packet is dropped; the connection stays usable
    using T = protocol::sio::Type;
    switch (pkt->type) {
      case T::Connect:
        if (pkt->nsp != "/") {
          deliver(
              ws::makeText("4" + protocol::sio::encodeConnectError("Invalid namespace", pkt->nsp)));
          break;
        }
        sioConnected_ = true;
        deliver(ws::makeText("4" +
                             protocol::sio::encodeConnect("{\"sid\":\"" + randomHex(10) + "\"}")));
        break;
      case T::Disconnect:
        if (pkt->nsp == "/") close();
        break;
      case T::Event:
        if (sioConnected_ && pkt->nsp == "/") server_.onEvent(*this, pkt->event, pkt->arg);
        break;
      default:
        break;
    }
  }

  // Sends a ping every pingInterval; no word from the client within pingTimeout of a
  // ping ends the connection.
  void schedulePing() {
    timer_.expires_after(std::chrono::milliseconds(server_.settings().ping_interval_ms));
    timer_.async_wait([self = self()](beast::error_code ec) {
      if (ec || !self->wsOpen_) return;
      self->heard_ = false;
      self->deliver(ws::makeText(protocol::eio::encode(protocol::eio::Type::Ping)));
      self->timer_.expires_after(
          std::chrono::milliseconds(self->server_.settings().ping_timeout_ms));
      self->timer_.async_wait([self](beast::error_code ec2) {
        if (ec2 || !self->wsOpen_) return;
        if (!self->heard_) return self->abort();
        self->schedulePing();
      });
    });
  }

  void flush() {
    writing_ = true;
    inflight_.swap(queue_);
    buffers_.clear();
    for (const auto& f : inflight_) buffers_.emplace_back(f->data(), f->size());
    server_.metrics().written(inflight_.size());
    std::size_t done = 0;
    if constexpr (kPlain) {
      // Most writes fit the socket's buffer: one send now costs far less than an
      // asynchronous write that starts the same send and then queues its completion.
      auto& sock = beast::get_lowest_layer(stream_).socket();
      beast::error_code ec;
      done = sock.write_some(buffers_, ec);
      if (ec == net::error::would_block || ec == net::error::try_again) {
        done = 0;
      } else if (ec) {
        writing_ = false;
        inflight_.clear();
        fail(ec, "write");
        return abort();
      }
      queued_ -= std::min(queued_, done);
      if (done == net::buffer_size(buffers_)) return wrote();
      dropWritten(done);
    }
    net::async_write(stream_, buffers_, [self = self()](beast::error_code ec, std::size_t n) {
      self->queued_ -= std::min(self->queued_, n);
      if (ec) {
        self->writing_ = false;
        self->inflight_.clear();
        fail(ec, "write");
        return self->abort();
      }
      self->wrote();
    });
  }

  // Empties the queues and gives their room back (`v = {}` would keep it).
  void freeQueues() {
    std::vector<ws::Frame>().swap(queue_);
    std::vector<ws::Frame>().swap(inflight_);
    std::vector<net::const_buffer>().swap(buffers_);
  }

  // The frames in flight are all out.
  void wrote() {
    writing_ = false;
    inflight_.clear();
    if (!queue_.empty()) return flush();
    // Drained: a burst's worth of room goes back, or every connection that ever had one
    // would keep it for life.
    if (inflight_.capacity() + queue_.capacity() > kKeptQueueSlots) {
      const bool large = inflight_.capacity() > kReleaseQueueSlots;
      freeQueues();
      if (large) releaseFreedMemory();
    }
    if (closing_) finish();
  }

  // Leaves in buffers_ only the bytes a short write did not take.
  void dropWritten(std::size_t n) {
    auto it = buffers_.begin();
    while (it != buffers_.end() && n >= it->size()) n -= (it++)->size();
    buffers_.erase(buffers_.begin(), it);
    if (!buffers_.empty()) buffers_.front() += n;
  }

  // Queues the close frame behind what is already queued; the flush that is due sends it,
  // then finish() ends the connection. A client that does not read it is cut off.
  void closeWith(std::uint16_t code) {
    if (!wsOpen_ || closing_) return;
    deliver(ws::makeClose(code));
    closing_ = true;
    held_.reset();
    resume_.cancel();
    deadline_.expires_after(kCloseLinger);
    deadline_.async_wait([self = self()](beast::error_code ec) {
      if (!ec) self->abort();
    });
  }

  // Everything, the close frame included, is written: tell the server, send FIN, and read
  // until the client closes too (or the linger runs out) before closing the socket.
  void finish() {
    forget();
    timer_.cancel();
    resume_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
    lingering_ = true;
    if (!reading_) read();
  }

  // Ends the connection now. Tells the server once.
  void abort() {
    forget();
    closing_ = true;
    timer_.cancel();
    resume_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    closeSocket();
  }

  void closeSocket() {
    deadline_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().close(ignored);
  }

  void forget() {
    if (!wsOpen_) return;
    wsOpen_ = false;
    server_.onClose(*this);
  }

  Server& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  net::steady_timer timer_;
  net::steady_timer deadline_;
  net::steady_timer resume_;  // wakes a connection held back by the rate
  ws::Decoder decoder_;
  std::shared_ptr<const void> ticket_;
  std::array<char, 16 * 1024> readBuf_{};
  std::vector<ws::Frame> queue_, inflight_;
  std::vector<net::const_buffer> buffers_;
  std::size_t queued_ = 0;
  bool writing_ = false;
  bool flushPosted_ = false;
  bool wsOpen_ = false;
  bool closing_ = false;
  bool sioConnected_ = false;
  bool heard_ = true;
  bool reading_ = false;
  bool lingering_ = false;  // closed; reading only to drop what the client still sends
  // The rate limit: tokens left, when they were last topped up, the message waiting for
  // one, whether that message was counted, and how many waited since the client last
  // paused.
  double tokens_;
  std::chrono::steady_clock::time_point refilled_;
  std::optional<ws::Message> held_;
  bool heldCounted_ = false;
  int heldRun_ = 0;
};

}  // namespace

void serveConnection(Server& server, tcp::socket socket, net::ssl::context* tls,
                     std::shared_ptr<const void> ticket, const net::ip::address& from) {
  if (tls) {
    auto c = std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
        server, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls),
        std::move(ticket));
    c->setAddress(from);
    server.track(c);
    c->start();
  } else {
    auto c = std::make_shared<Connection<beast::tcp_stream>>(
        server, beast::tcp_stream(std::move(socket)), std::move(ticket));
    c->setAddress(from);
    server.track(c);
    c->start();
  }
}

}  // namespace server
