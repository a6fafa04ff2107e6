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
#include "engine/net/url.h"
#include "protocol/engine_io.h"
#include "protocol/socket_io.h"

namespace engine::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

void SocketIO::fire(const std::string& name, const std::string& argJson) {
  auto it = handlers_.find(name);
  if (it == handlers_.end() || !it->second) return;
  Handler handler = it->second;
  handler(*this, argJson);
}

// The connection. It lives as long as an asynchronous operation holds it, and talks to its
// handle through `owner_`, which the handle clears when it goes away.
class SocketIOClient::Session : public std::enable_shared_from_this<Session> {
 public:
  virtual ~Session() = default;

  virtual void start(Url url) = 0;
  // Sends one Engine.IO frame once the WebSocket is open (frames are queued meanwhile).
  virtual void sendFrame(std::string frame) = 0;
  // Leaves the namespace, closes the WebSocket, then reports onClose.
  virtual void close() = 0;

  void detach() { owner_ = nullptr; }
  bool namespaceConnected() const { return namespaceConnected_; }

  // Emits wait until the server has accepted the namespace.
  void emitEvent(std::string sioText) {
    if (finished_ || closing_) return;
    std::string frame = protocol::eio::encode(protocol::eio::Type::Message, sioText);
    if (namespaceConnected_) {
      sendFrame(std::move(frame));
    } else {
      heldEmits_.push_back(std::move(frame));
    }
  }

  // Reports a failure, then closes.
  void fail(const std::string& what) {
    if (finished_) return;
    if (!closing_) {
      // Reported only for a connection nobody asked to close.
      if (owner_) owner_->deliverError(what);
    }
    finish();
  }

 protected:
  explicit Session(SocketIOClient* owner, asio::io_context& io)
      : owner_(owner), io_(io), timer_(io) {}

  virtual void shutdownTransport() = 0;

  // The one place a connection ends: stop everything, then tell the owner once.
  void finish() {
    if (finished_) return;
    finished_ = true;
    namespaceConnected_ = false;
    timer_.cancel();
    shutdownTransport();
    if (owner_) owner_->deliverClose();
  }

  // Silence past `ms` means the peer is gone.
  void armTimer(int ms) {
    if (finished_) return;
    timer_.expires_after(std::chrono::milliseconds(ms));
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec == asio::error::operation_aborted || self->finished_) return;
      self->fail(self->opened_ ? "ping timeout" : "handshake timeout");
    });
  }

  // One Engine.IO text frame from the server.
  void handleFrame(std::string_view text) {
    if (opened_) armTimer(silenceMs_);
    auto packet = protocol::eio::decode(text);
    if (!packet) {
      engine::log("SocketIO: ignoring frame: %s", packet.error().c_str());
      return;
    }
    switch (packet->type) {
      case protocol::eio::Type::Open: {
        if (opened_) return;
        auto info = protocol::eio::parseOpen(packet->data);
        if (!info) return fail(info.error());
        opened_ = true;
        silenceMs_ = info->pingInterval + info->pingTimeout;
        armTimer(silenceMs_);
        sendFrame(
            protocol::eio::encode(protocol::eio::Type::Message, protocol::sio::encodeConnect()));
        return;
      }
      case protocol::eio::Type::Close:
        return finish();
      case protocol::eio::Type::Ping:
        return sendFrame(protocol::eio::encode(protocol::eio::Type::Pong));
      case protocol::eio::Type::Message:
        return handleSocketIo(packet->data);
      default:
        return;  // pong, upgrade, noop: nothing to do over a WebSocket
    }
  }

  void handleSocketIo(std::string_view text) {
    auto packet = protocol::sio::decode(text);
    if (!packet) {
      engine::log("SocketIO: ignoring packet: %s", packet.error().c_str());
      return;
    }
    if (packet->nsp != "/") return;  // we never join another namespace
    switch (packet->type) {
      case protocol::sio::Type::Connect: {
        if (namespaceConnected_) return;
        namespaceConnected_ = true;
        std::deque<std::string> held;
        held.swap(heldEmits_);
        for (auto& frame : held) sendFrame(std::move(frame));
        if (owner_) owner_->deliverConnect();
        return;
      }
      case protocol::sio::Type::ConnectError:
        return fail("connection refused: " + packet->message);
      case protocol::sio::Type::Disconnect: {
        namespaceConnected_ = false;
        auto self = shared_from_this();
        if (owner_) owner_->deliverEvent("disconnect", "");
        // The server has left us; the socket goes with it.
        closing_ = true;
        return close();
      }
      case protocol::sio::Type::Event:
        if (!namespaceConnected_ || !owner_) return;
        if (packet->event == "message") {
          if (owner_->delegate_) owner_->delegate_->onMessage(*owner_, packet->arg);
          return;
        }
        return owner_->deliverEvent(packet->event, packet->arg);
      default:
        return;  // acks: we never ask for one
    }
  }

  SocketIOClient* owner_;
  asio::io_context& io_;
  asio::steady_timer timer_;
  std::deque<std::string> heldEmits_;
  int silenceMs_ = SocketIOClient::kHandshakeTimeoutMs;
  bool opened_ = false;              // the Engine.IO open packet arrived
  bool namespaceConnected_ = false;  // the server answered our CONNECT
  bool closing_ = false;             // close() was asked for
  bool finished_ = false;
};

namespace {

template <bool Tls>
class WsSession final : public SocketIOClient::Session {
  using NextLayer =
      std::conditional_t<Tls, beast::ssl_stream<beast::tcp_stream>, beast::tcp_stream>;

 public:
  WsSession(SocketIOClient* owner, NetLoop& loop)
      : Session(owner, loop.context()), resolver_(loop.context()), ws_(makeStream(loop)) {}

  void start(Url url) override {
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
    if (!wasClosing && namespaceConnected_) {
      sendFrame(
          protocol::eio::encode(protocol::eio::Type::Message, protocol::sio::encodeDisconnect()));
    }
    namespaceConnected_ = false;
    // A peer that never answers our close frame must not hold us open.
    armTimer(2000);
    if (!writing_) closeWebSocket();
  }

 protected:
  void shutdownTransport() override {
    resolver_.cancel();
    beast::error_code ec;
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
      if (ec == websocket::error::closed || closing_) return finish();
      return fail("read: " + ec.message());
    }
    if (!ws_.got_text()) {
      engine::log("SocketIO: ignoring a binary frame of %zu bytes", buffer_.size());
      buffer_.consume(buffer_.size());
    } else {
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      auto self = shared();  // a callback below may drop the last handle
      handleFrame(text);
    }
    if (!finished_) readNext();
  }

  void writeNext() {
    if (outbox_.empty() || finished_) return;
    writing_ = true;
    ws_.text(true);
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

  static constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;

  Url url_;
  tcp::resolver resolver_;
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  bool wsOpen_ = false;
  bool writing_ = false;
  bool closeSent_ = false;
};

}  // namespace

SocketIOClient::SocketIOClient(NetLoop& loop, const std::string& url, SocketIODelegate& delegate)
    : delegate_(&delegate) {
  auto parsed = parseUrl(url);
  if (parsed && parsed->tls) {
    session_ = std::make_shared<WsSession<true>>(this, loop);
  } else {
    session_ = std::make_shared<WsSession<false>>(this, loop);
  }
  if (!parsed) {
    // Reported from the loop like every other failure, never from the constructor.
    std::string why = parsed.error();
    asio::post(loop.context(), [session = session_, why] { session->fail(why); });
    return;
  }
  auto session = session_;
  Url target = std::move(parsed.value());
  asio::post(loop.context(), [session, target] { session->start(target); });
}

SocketIOClient::~SocketIOClient() {
  session_->detach();
  session_->close();
}

void SocketIOClient::emit(const std::string& name, const std::string& argJson) {
  auto text = protocol::sio::encodeEvent(name, argJson);
  if (!text) {
    engine::log("SocketIO: not sending %s: %s", name.c_str(), text.error().c_str());
    return;
  }
  session_->emitEvent(std::move(*text));
}

void SocketIOClient::disconnect() { session_->close(); }

bool SocketIOClient::isConnected() const { return session_->namespaceConnected(); }

void SocketIOClient::deliverConnect() {
  if (delegate_) delegate_->onConnect(*this);
  fire("connect", "");
}

void SocketIOClient::deliverClose() {
  if (delegate_) delegate_->onClose(*this);
}

void SocketIOClient::deliverError(const std::string& error) {
  if (delegate_) delegate_->onError(*this, error);
}

void SocketIOClient::deliverEvent(const std::string& name, const std::string& argJson) {
  fire(name, argJson);
}

Connector socketConnector(NetLoop& loop) {
  return [&loop](const std::string& url, SocketIODelegate& delegate) -> std::unique_ptr<SocketIO> {
    return std::make_unique<SocketIOClient>(loop, url, delegate);
  };
}

}  // namespace engine::net
