#pragma once
// The Engine.IO and Socket.IO side of one connection, whatever carries its frames: the desktop
// build's Beast WebSocket and the browser's WebSocket derive from this and supply the
// transport and the silence timer.
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "engine/log.h"
#include "engine/net/socket_io.h"
#include "protocol/engine_io.h"
#include "protocol/socket_io.h"

namespace engine::net {

// It lives as long as an asynchronous operation holds it, and talks to its handle through
// `owner_`, which the handle clears when it goes away.
class SocketIOClient::Session : public std::enable_shared_from_this<Session> {
 public:
  virtual ~Session() = default;

  // Leaves the namespace, closes the transport, then reports onClose.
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
    // Reported only for a connection nobody asked to close.
    if (!closing_ && owner_) owner_->deliverError(what);
    finish();
  }

  // The silence timer ran out.
  void silenceExpired() {
    if (finished_) return;
    fail(opened_ ? "ping timeout" : "handshake timeout");
  }

 protected:
  explicit Session(SocketIOClient* owner) : owner_(owner) {}

  // Sends one Engine.IO frame once the transport is open (frames are queued meanwhile).
  virtual void sendFrame(std::string frame) = 0;
  // Stops the transport for good; the timer is already stopped.
  virtual void shutdownTransport() = 0;
  // (Re)starts the silence timer: silenceExpired() after `ms` unless started again or stopped.
  virtual void startTimer(int ms) = 0;
  virtual void stopTimer() = 0;
  // The server left the namespace: the transport goes too, closing_ already set.
  virtual void serverLeft() = 0;

  // The one place a connection ends: stop everything, then tell the owner once.
  void finish() {
    if (finished_) return;
    finished_ = true;
    namespaceConnected_ = false;
    stopTimer();
    shutdownTransport();
    if (owner_) owner_->deliverClose();
  }

  // Silence past `ms` means the peer is gone.
  void armTimer(int ms) {
    if (!finished_) startTimer(ms);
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
        closing_ = true;
        return serverLeft();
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
  std::deque<std::string> heldEmits_;
  int silenceMs_ = SocketIOClient::kHandshakeTimeoutMs;
  bool opened_ = false;              // the Engine.IO open packet arrived
  bool namespaceConnected_ = false;  // the server answered our CONNECT
  bool closing_ = false;             // close() was asked for
  bool finished_ = false;
};

}  // namespace engine::net
