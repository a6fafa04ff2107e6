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
#include "engine/net/socket_io_session.h"
#include "engine/net/url.h"
#include "engine/web/net/web_loop.h"
#include "protocol/engine_io.h"
#include "protocol/socket_io.h"

namespace engine::net {

namespace {

// The connection over the page's WebSocket. Open sockets are kept in a table by the page's
// socket id, which the WebSocket's callbacks carry, so a callback for a connection already
// gone finds nothing.
class WebSession final : public SocketIOClient::Session {
 public:
  WebSession(SocketIOClient* owner, NetLoop& loop) : Session(owner), loop_(loop) {}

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
    sockets()[socket_] = shared();
    void* id = reinterpret_cast<void*>(static_cast<std::intptr_t>(socket_));
    emscripten_websocket_set_onopen_callback(socket_, id, &WebSession::onOpen);
    emscripten_websocket_set_onmessage_callback(socket_, id, &WebSession::onMessage);
    emscripten_websocket_set_onerror_callback(socket_, id, &WebSession::onError);
    emscripten_websocket_set_onclose_callback(socket_, id, &WebSession::onClosed);
  }

  // Leaves the namespace, closes the WebSocket; onClose follows from the loop.
  void close() override {
    if (finished_) return;
    const bool wasClosing = closing_;
    closing_ = true;
    if (wsOpen_ && namespaceConnected_)
      sendFrame(
          protocol::eio::encode(protocol::eio::Type::Message, protocol::sio::encodeDisconnect()));
    // The browser sends what was queued before the close frame.
    if (!wasClosing) WebLoop::post(loop_, [self = shared()] { self->finish(); });
  }

 protected:
  void sendFrame(std::string frame) override {
    if (finished_ || !socket_) return;
    if (!wsOpen_) {
      outbox_.push_back(std::move(frame));
      return;
    }
    emscripten_websocket_send_utf8_text(socket_, frame.c_str());
  }

  void shutdownTransport() override {
    if (!socket_) return;
    emscripten_websocket_close(socket_, 1000, "");
    emscripten_websocket_delete(socket_);
    // Kept until this turn of the loop is over: a caller up the stack may still hold it.
    auto self = shared();
    sockets().erase(socket_);
    socket_ = 0;
    WebLoop::post(loop_, [self] {});
  }

  void startTimer(int ms) override {
    stopTimer();
    std::weak_ptr<WebSession> weak = shared();
    timer_ = WebLoop::startTimer(loop_, ms, [weak] {
      auto self = weak.lock();
      if (!self) return;
      self->timer_ = 0;
      self->silenceExpired();
    });
  }

  void stopTimer() override {
    if (timer_) WebLoop::cancelTimer(loop_, timer_);
    timer_ = 0;
  }

  // The browser's close needs no answer from us: done at once.
  void serverLeft() override { finish(); }

 private:
  std::shared_ptr<WebSession> shared() {
    return std::static_pointer_cast<WebSession>(shared_from_this());
  }

  static std::map<int, std::shared_ptr<WebSession>>& sockets() {
    static std::map<int, std::shared_ptr<WebSession>> table;
    return table;
  }

  static std::shared_ptr<WebSession> find(void* userData) {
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

  NetLoop& loop_;
  int socket_ = 0;
  std::uint64_t timer_ = 0;
  std::deque<std::string> outbox_;  // frames made before the WebSocket opened
  bool wsOpen_ = false;
};

}  // namespace

SocketIOClient::SocketIOClient(NetLoop& loop, const std::string& url, SocketIODelegate& delegate)
    : delegate_(&delegate) {
  auto session = std::make_shared<WebSession>(this, loop);
  session_ = session;
  auto parsed = parseUrl(url);
  if (!parsed) {
    std::string why = parsed.error();
    WebLoop::post(loop, [session, why] { session->fail(why); });
    return;
  }
  Url target = std::move(parsed.value());
  WebLoop::post(loop, [session, target] { session->start(target); });
}

}  // namespace engine::net
