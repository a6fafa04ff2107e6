/*
 * Carries Engine.IO frames over a Boost.Beast WebSocket, plain or TLS, as a chain of asynchronous
 * steps run by the loop: resolve, connect, TLS handshake if wanted, WebSocket handshake, then
 * reads that each start the next. Outgoing frames wait in a queue, written one at a time once the
 * socket is open. Every ending goes through the base class's finish(), which sets finished_;
 * handlers completing later see the flag and return. Pending handlers hold a shared_ptr to the
 * session, so it can outlive its handle.
 */
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <type_traits>

#include "engine/log.h"
#include "engine/net/net_loop.h"
#include "engine/net/socket_io.h"
#include "engine/net/socket_io_session.h"
#include "engine/net/url.h"
#include "protocol/engine_io.h"
#include "protocol/socket_io.h"

namespace engine::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

template <bool Tls>
class WsSession final : public SocketIOClient::Session {
  using NextLayer =
      std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  WsSession(SocketIOClient* owner, NetLoop& loop)
      : Session(owner),
        io_(loop.context()),
        timer_(loop.context()),
        resolver_(loop.context()),
        ws_(makeStream(loop)) {}

  // Kept out of the constructor because shared() works only once a shared_ptr owns the session.
  // The timer is armed once for all the steps up to the server's open packet, not anew for each.
  void start(Url url) {
    url_ = std::move(url);
    armTimer(SocketIOClient::kHandshakeTimeoutMs);
    resolver_.async_resolve(url_.host, url_.port,
                            [self = shared()](beast::error_code ec, tcp::resolver::results_type r) {
                              self->onResolve(ec, std::move(r));
                            });
  }

  void sendFrame(std::string frame) override {
    if (finished_) return;
    outbox_.push_back(std::move(frame));
    // While connecting or during a write the frame just stays queued; the handshake handler or
    // onWrite() picks it up.
    if (wsOpen_ && !writing_) writeNext();
  }

  void close() override {
    if (finished_) return;
    bool wasClosing = closing_;
    closing_ = true;
    if (!wsOpen_) {
      // Still connecting. Reported from the loop, never from inside the caller's
      // disconnect(), which may be holding the very handle the close would drop.
      if (!wasClosing) asio::post(io_, [self = shared()] { self->finish(); });
      return;
    }
    // The disconnect packet goes out at most once, and only if the server had accepted us. A
    // repeated close() finds closing_ set, and so does the call from serverLeft().
    if (!wasClosing && namespaceConnected_) {
      sendFrame(
          protocol::eio::encode(protocol::eio::Type::Message, protocol::sio::encodeDisconnect()));
    }
    // From here isConnected() is false and the server's events are ignored, though the socket is
    // still open.
    namespaceConnected_ = false;
    // A peer that never answers our close frame must not hold us open.
    armTimer(2000);
    // If the packet above was sent on an idle socket, its write has just begun, so writing_ is
    // true and onWrite() does the closing after the queue drains.
    if (!writing_) closeWebSocket();
  }

 protected:
  void startTimer(int ms) override {
    // Setting a new expiry cancels the pending wait, whose handler then gets operation_aborted;
    // that must not count as silence.
    timer_.expires_after(std::chrono::milliseconds(ms));
    timer_.async_wait([self = shared()](beast::error_code ec) {
      if (ec != asio::error::operation_aborted) self->silenceExpired();
    });
  }

  void stopTimer() override { timer_.cancel(); }

  void serverLeft() override { close(); }

  void shutdownTransport() override {
    resolver_.cancel();
    beast::error_code ec;
    // Pending socket operations now complete with an error and let go of the session. No closing
    // handshake is attempted here.
    beast::get_lowest_layer(ws_).socket().close(ec);
    outbox_.clear();
  }

 private:
  std::shared_ptr<WsSession> shared() {
    return std::static_pointer_cast<WsSession>(shared_from_this());
  }

  static websocket::stream<NextLayer> makeStream(NetLoop& loop) {
    if constexpr (Tls) {
      return websocket::stream<NextLayer>(loop.context(), loop.tls());
    } else {
      return websocket::stream<NextLayer>(loop.context());
    }
  }

  void onResolve(beast::error_code ec, tcp::resolver::results_type results) {
    if (finished_) return;
    if (ec) return fail("resolve " + url_.host + ": " + ec.message());
    beast::get_lowest_layer(ws_).async_connect(
        results,
        [self = shared()](beast::error_code ec, const tcp::endpoint&) { self->onConnect(ec); });
  }

  void onConnect(beast::error_code ec) {
    if (finished_) return;
    if (ec) return fail("connect " + url_.host + ":" + url_.port + ": " + ec.message());
    if constexpr (Tls) {
      auto& ssl = ws_.next_layer();
      // Tells a server with several host names which certificate to present. This and the host
      // name check below must be set before the handshake starts.
      if (!SSL_set_tlsext_host_name(ssl.native_handle(), url_.host.c_str())) {
        return fail("TLS: cannot set server name");
      }
      ssl.set_verify_callback(asio::ssl::host_name_verification(url_.host));
      ssl.async_handshake(asio::ssl::stream_base::client, [self = shared()](beast::error_code ec) {
        if (self->finished_) return;
        if (ec) return self->fail("TLS handshake: " + ec.message());
        self->handshake();
      });
    } else {
      handshake();
    }
  }

  void handshake() {
    // The silence timer watches the connection from here on; Beast's own stream timeout
    // would race it.
    beast::get_lowest_layer(ws_).expires_never();
    // 20000 / 1000 gives 20 seconds for the handshake. Idle timeout and keep-alive pings are off,
    // since Engine.IO has its own pings.
    ws_.set_option(websocket::stream_base::timeout{
        std::chrono::seconds(SocketIOClient::kHandshakeTimeoutMs / 1000),
        websocket::stream_base::none(), false});
    ws_.read_message_max(kMaxMessageBytes);
    std::string host = url_.host + ":" + url_.port;
    ws_.async_handshake(host, url_.target, [self = shared()](beast::error_code ec) {
      if (self->finished_) return;
      if (ec) return self->fail("WebSocket handshake: " + ec.message());
      self->wsOpen_ = true;
      self->readNext();
      // close() may have run just before the handshake completed, with its finish() still queued
      // on the loop; with wsOpen_ now true, this call starts a proper WebSocket close.
      if (self->closing_) return self->close();
      if (!self->outbox_.empty()) self->writeNext();
    });
  }

  void readNext() {
    ws_.async_read(buffer_,
                   [self = shared()](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (finished_) return;
    if (ec) {
      // Once we are closing, any read error is the expected end, so it is not reported through
      // onError.
      if (ec == websocket::error::closed || closing_) return finish();
      return fail("read: " + ec.message());
    }
    if (!ws_.got_text()) {
      engine::log("SocketIO: ignoring a binary frame of %zu bytes", buffer_.size());
      buffer_.consume(buffer_.size());
    } else {
      // Copied before the buffer is consumed, because handleFrame() gets only a view of the text.
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      auto self = shared();  // a callback below may drop the last handle
      handleFrame(text);
    }
    // Handling the frame may have ended the connection. Reading again only now also keeps to the
    // single outstanding read Beast allows.
    if (!finished_) readNext();
  }

  void writeNext() {
    if (outbox_.empty() || finished_) return;
    writing_ = true;
    ws_.text(true);
    // Beast allows one write at a time and does not copy the bytes. push_back() on a deque leaves
    // existing elements in place, so sendFrame() can queue more meanwhile.
    ws_.async_write(asio::buffer(outbox_.front()),
                    [self = shared()](beast::error_code ec, std::size_t) { self->onWrite(ec); });
  }

  void onWrite(beast::error_code ec) {
    writing_ = false;
    if (finished_) return;
    if (ec) return fail("write: " + ec.message());
    outbox_.pop_front();
    if (!outbox_.empty()) return writeNext();
    if (closing_) closeWebSocket();
  }

  void closeWebSocket() {
    if (closeSent_ || finished_) return;
    closeSent_ = true;
    // Done once the peer has answered our close frame (or failed to); the pending read
    // then ends with `closed` and finds the session finished.
    ws_.async_close(websocket::close_code::normal,
                    [self = shared()](beast::error_code) { self->finish(); });
  }

  // 4194304 bytes; a longer message fails the read and ends the connection.
  static constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

  asio::io_context& io_;
  asio::steady_timer timer_;
  Url url_;
  tcp::resolver resolver_;
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool wsOpen_ = false;
  bool writing_ = false;
  bool closeSent_ = false;
};

// A session for `target`, started from the loop.
template <bool Tls>
std::shared_ptr<SocketIOClient::Session> started(SocketIOClient* owner, NetLoop& loop, Url target) {
  auto session = std::make_shared<WsSession<Tls>>(owner, loop);
  // Posted so that nothing can fail and call back before the client's constructor has returned.
  asio::post(loop.context(), [session, target = std::move(target)] { session->start(target); });
  return session;
}

}  // namespace

SocketIOClient::SocketIOClient(NetLoop& loop, const std::string& url, SocketIODelegate& delegate)
    : delegate_(&delegate) {
  auto parsed = parseUrl(url);
  if (!parsed) {
    // Made even for a bad URL so that session_ is never null and the handle's methods need no
    // check. It is never started, so the choice of the plain kind has no effect.
    session_ = std::make_shared<WsSession<false>>(this, loop);
    // Reported from the loop like every other failure, never from the constructor.
    std::string why = parsed.error();
    asio::post(loop.context(), [session = session_, why] { session->fail(why); });
    return;
  }
  Url target = std::move(parsed.value());
  // The condition is evaluated first, so tls is read before target is moved from.
  session_ = target.tls ? started<true>(this, loop, std::move(target))
                        : started<false>(this, loop, std::move(target));
}

}  // namespace engine::net
