// The Socket.IO client the game talks to its server with: Engine.IO v4 over a WebSocket
// (Boost.Beast), main namespace only, events with one JSON argument.
//
// SocketIO is the interface callers hold, so they can be driven by something other than a
// real socket in tests; SocketIOClient is the real one. Callbacks run inside
// NetLoop::poll(), on the thread that polls. A handler may call disconnect(), emit(), or
// destroy the client it was called for.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace engine::net {

class NetLoop;
class SocketIO;

// What a connection reports. For each connect() there is exactly one onClose, last; it
// follows onError, a close by the server, a ping timeout, and disconnect() too.
class SocketIODelegate {
 public:
  virtual ~SocketIODelegate() = default;
  // The main namespace accepted us: emits go out from now on.
  virtual void onConnect(SocketIO& client) { (void)client; }
  // A "message" event: the game does not use it.
  virtual void onMessage(SocketIO& client, const std::string& data) {
    (void)client;
    (void)data;
  }
  virtual void onClose(SocketIO& client) = 0;
  // The connection failed or broke: resolve, connect, handshake, refused namespace,
  // ping timeout, a broken open packet. Not reported for a close the caller asked for.
  virtual void onError(SocketIO& client, const std::string& error) = 0;
};

class SocketIO {
 public:
  // The argument is the event's first argument as JSON text ("" when it had none).
  using Handler = std::function<void(SocketIO& client, const std::string& argJson)>;

  virtual ~SocketIO() = default;

  // One handler per name; registering a name again replaces it. "connect" runs after
  // onConnect; "disconnect" when the server leaves the namespace.
  void on(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }
  // Sends an event; `argJson` must be one JSON value ("" for none). Emits made before the
  // namespace is connected are held and sent once it is; after a close they are dropped.
  virtual void emit(const std::string& name, const std::string& argJson) = 0;
  // Leaves the namespace and closes the socket; onClose follows.
  virtual void disconnect() = 0;
  virtual bool isConnected() const = 0;

  void setTag(std::string tag) { tag_ = std::move(tag); }
  const std::string& getTag() const { return tag_; }

  // For implementations: calls the handler registered for `name`, if any. The handler is
  // copied first, so it may replace itself or destroy this object.
  void fire(const std::string& name, const std::string& argJson);

 private:
  std::map<std::string, Handler> handlers_;
  std::string tag_;
};

// Makes a connection; GameNetwork takes one of these so tests can hand it their own.
using Connector =
    std::function<std::unique_ptr<SocketIO>(const std::string& url, SocketIODelegate& delegate)>;

class SocketIOClient final : public SocketIO {
 public:
  // Starts connecting at once (asynchronously); errors, including a bad URL, reach the
  // delegate from a later poll(), never from inside this constructor.
  SocketIOClient(NetLoop& loop, const std::string& url, SocketIODelegate& delegate);
  // Drops the connection without further callbacks.
  ~SocketIOClient() override;

  void emit(const std::string& name, const std::string& argJson) override;
  void disconnect() override;
  bool isConnected() const override;

  // Milliseconds of silence after which the connection counts as dead before the server's
  // open packet has said otherwise (covers resolve, connect and the handshakes).
  static constexpr int kHandshakeTimeoutMs = 20000;

  class Session;  // the connection itself; outlives this handle while it closes

 private:
  friend class Session;
  void deliverConnect();
  void deliverClose();
  void deliverError(const std::string& error);
  void deliverEvent(const std::string& name, const std::string& argJson);

  SocketIODelegate* delegate_;
  std::shared_ptr<Session> session_;
};

// The connector for real sockets on `loop`.
Connector socketConnector(NetLoop& loop);

}  // namespace engine::net
