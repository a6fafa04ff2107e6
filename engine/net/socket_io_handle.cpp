// The handle of a connection and its callbacks, the same over either transport.
#include "engine/log.h"
#include "engine/net/socket_io.h"
#include "engine/net/socket_io_session.h"
#include "protocol/socket_io.h"

namespace engine::net {

void SocketIO::fire(const std::string& name, const std::string& argJson) {
  auto it = handlers_.find(name);
  // An event nobody registered for is dropped silently. An empty function counts as unregistered,
  // since calling it would throw.
  if (it == handlers_.end() || !it->second) return;
  Handler handler = it->second;
  handler(*this, argJson);
}

SocketIOClient::~SocketIOClient() {
  // Detaching comes first so that the close, whenever it finishes, has no owner left to call.
  session_->detach();
  session_->close();
}

void SocketIOClient::emit(const std::string& name, const std::string& argJson) {
  auto text = protocol::sio::encodeEvent(name, argJson);
  // An event that cannot be encoded is only logged and dropped: the connection stays up and the
  // delegate is not told.
  if (!text) {
    engine::log("SocketIO: not sending %s: %s", name.c_str(), text.error().c_str());
    return;
  }
  session_->emitEvent(std::move(*text));
}

void SocketIOClient::disconnect() { session_->close(); }

// Turns false as soon as a close is asked for, before onClose arrives.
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
  // The loop is captured by reference, so it must outlive the connector and the clients made by
  // it.
  return [&loop](const std::string& url, SocketIODelegate& delegate) -> std::unique_ptr<SocketIO> {
    return std::make_unique<SocketIOClient>(loop, url, delegate);
  };
}

}  // namespace engine::net
