// The Socket.IO client over the browser's WebSocket. The Engine.IO and Socket.IO handling is
// the desktop client's, on the same packet code of protocol/; only the transport differs: the
// page's WebSocket, whose events are queued on the loop and handled in its poll.
#include <emscripten/websocket.h>

#include <cstring>
#include <deque>
#include <map>
#include <memory>

#include "engine/log.h"
#include "engine/net/socket_io.h"
#include "engine/net/url.h"
#include "engine/web/net/web_loop.h"
#include "protocol/engine_io.h"
#include "protocol/socket_io.h"

namespace engine::net {

void SocketIO::fire(const std::string& name, const std::string& argJson) {
  auto it = handlers_.find(name);
  if (it == handlers_.end() || !it->second) return;
  Handler handler = it->second;
  handler(*this, argJson);
}

// The connection. Open sockets are kept in a table by the page's socket id, which the
// WebSocket's callbacks carry, so a callback for a connection already gone finds nothing.
class SocketIOClient::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(SocketIOClient* owner, NetLoop& loop) : owner_(owner), loop_(loop) {}

  void detach() { owner_ = nullptr; }
  bool namespaceConnected() const { return namespaceConnected_; }

  void start(const Url& url) {
    armTimer(SocketIOClient::kHandshakeTimeoutMs);
    std::string address =
        std::string(url.tls ? "wss://" : "ws://") + url.host + ":" + url.port + url.target;
    EmscriptenWebSocketCreateAttributes attributes;
    emscripten_websocket_init_create_attributes(&attributes);
    attributes.url = address.c_str();
    attributes.protocols = nullptr;
    attributes.createOnMainThread = EM_TRUE;
    socket_ = emscripten_websocket_new(&attributes);
    if (socket_ <= 0) {
      socket_ = 0;
      return fail("connect " + url.host + ":" + url.port + ": the browser refused the address");
    }
    sockets()[socket_] = shared_from_this();
    void* id = reinterpret_cast<void*>(static_cast<std::intptr_t>(socket_));
    emscripten_websocket_set_onopen_callback(socket_, id, &Session::onOpen);
    emscripten_websocket_set_onmessage_callback(socket_, id, &Session::onMessage);
    emscripten_websocket_set_onerror_callback(socket_, id, &Session::onError);
    emscripten_websocket_set_onclose_callback(socket_, id, &Session::onClosed);
  }

  void emitEvent(std::string sioText) {
    if (finished_ || closing_) return;
    std::string frame = protocol::eio::encode(protocol::eio::Type::Message, sioText);
    if (namespaceConnected_) {
      sendFrame(std::move(frame));
    } else {
      heldEmits_.push_back(std::move(frame));
    }
  }

  void fail(const std::string& what) {
    if (finished_) return;
    if (!closing_ && owner_) owner_->deliverError(what);
    finish();
  }

  // Leaves the namespace, closes the WebSocket; onClose follows from the loop.
  void close() {
    if (finished_) return;
    const bool wasClosing = closing_;
    closing_ = true;
    if (wsOpen_ && namespaceConnected_)
      sendFrame(
          protocol::eio::encode(protocol::eio::Type::Message, protocol::sio::encodeDisconnect()));
    // The browser sends what was queued before the close frame.
    if (!wasClosing) WebLoop::post(loop_, [self = shared_from_this()] { self->finish(); });
  }

 private:
  static std::map<int, std::shared_ptr<Session>>& sockets() {
    static std::map<int, std::shared_ptr<Session>> table;
    return table;
  }

  static std::shared_ptr<Session> find(void* userData) {
    auto it = sockets().find(static_cast<int>(reinterpret_cast<std::intptr_t>(userData)));
    return it == sockets().end() ? nullptr : it->second;
  }

  static EM_BOOL onOpen(int, const EmscriptenWebSocketOpenEvent*, void* userData) {
    if (auto self = find(userData))
      WebLoop::post(self->loop_, [self] {
        if (self->finished_) return;
        self->wsOpen_ = true;
        std::deque<std::string> out;
        out.swap(self->outbox_);
        for (auto& frame : out) self->sendFrame(std::move(frame));
      });
    return EM_TRUE;
  }

  static EM_BOOL onMessage(int, const EmscriptenWebSocketMessageEvent* e, void* userData) {
    auto self = find(userData);
    if (!self || !e->isText) return EM_TRUE;  // Engine.IO over a WebSocket sends text
    const char* data = reinterpret_cast<const char*>(e->data);
    std::string text(data, strnlen(data, e->numBytes));
    WebLoop::post(self->loop_, [self, text = std::move(text)] {
      if (!self->finished_) self->handleFrame(text);
    });
    return EM_TRUE;
  }

  static EM_BOOL onError(int, const EmscriptenWebSocketErrorEvent*, void* userData) {
    if (auto self = find(userData))
      WebLoop::post(self->loop_, [self] { self->fail("the connection failed"); });
    return EM_TRUE;
  }

  static EM_BOOL onClosed(int, const EmscriptenWebSocketCloseEvent* e, void* userData) {
    if (auto self = find(userData)) {
      std::string why = "closed by the server (" + std::to_string(e->code) + ")";
      WebLoop::post(self->loop_, [self, why] { self->fail(why); });
    }
    return EM_TRUE;
  }

  void sendFrame(std::string frame) {
    if (finished_ || !socket_) return;
    if (!wsOpen_) {
      outbox_.push_back(std::move(frame));
      return;
    }
    emscripten_websocket_send_utf8_text(socket_, frame.c_str());
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    namespaceConnected_ = false;
    if (timer_) WebLoop::cancelTimer(loop_, timer_);
    timer_ = 0;
    if (socket_) {
      emscripten_websocket_close(socket_, 1000, "");
      emscripten_websocket_delete(socket_);
      // Kept until this turn of the loop is over: a caller up the stack may still hold it.
      auto self = shared_from_this();
      sockets().erase(socket_);
      socket_ = 0;
      WebLoop::post(loop_, [self] {});
    }
    if (owner_) owner_->deliverClose();
  }

  void armTimer(int ms) {
    if (finished_) return;
    if (timer_) WebLoop::cancelTimer(loop_, timer_);
    std::weak_ptr<Session> weak = weak_from_this();
    timer_ = WebLoop::startTimer(loop_, ms, [weak] {
      auto self = weak.lock();
      if (!self || self->finished_) return;
      self->timer_ = 0;
      self->fail(self->opened_ ? "ping timeout" : "handshake timeout");
    });
  }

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
        return;
    }
  }

  void handleSocketIo(std::string_view text) {
    auto packet = protocol::sio::decode(text);
    if (!packet) {
      engine::log("SocketIO: ignoring packet: %s", packet.error().c_str());
      return;
    }
    if (packet->nsp != "/") return;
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
        closing_ = true;
        return finish();
      }
      case protocol::sio::Type::Event:
        if (!namespaceConnected_ || !owner_) return;
        if (packet->event == "message") {
          if (owner_->delegate_) owner_->delegate_->onMessage(*owner_, packet->arg);
          return;
        }
        return owner_->deliverEvent(packet->event, packet->arg);
      default:
        return;
    }
  }

  SocketIOClient* owner_;
  NetLoop& loop_;
  int socket_ = 0;
  std::uint64_t timer_ = 0;
  std::deque<std::string> heldEmits_;
  std::deque<std::string> outbox_;  // frames made before the WebSocket opened
  int silenceMs_ = SocketIOClient::kHandshakeTimeoutMs;
  bool wsOpen_ = false;
  bool opened_ = false;
  bool namespaceConnected_ = false;
  bool closing_ = false;
  bool finished_ = false;
};

SocketIOClient::SocketIOClient(NetLoop& loop, const std::string& url, SocketIODelegate& delegate)
    : delegate_(&delegate), session_(std::make_shared<Session>(this, loop)) {
  auto parsed = parseUrl(url);
  auto session = session_;
  if (!parsed) {
    std::string why = parsed.error();
    WebLoop::post(loop, [session, why] { session->fail(why); });
    return;
  }
  Url target = std::move(parsed.value());
  WebLoop::post(loop, [session, target] { session->start(target); });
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
