#pragma once
// The one connection to the game server: opens it, binds the message handlers to every id
// the server sends, sends the client's messages (holding back what must wait for a login),
// keeps the heartbeat, and logs in again by itself after a reconnect. What the replies do
// to the client's data is MessageHandlers'; what the player sees of failures goes through
// the NetPresenter the application hands in.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "client/net/network_link.h"
#include "client/net/packet.h"
#include "engine/net/socket_io.h"

namespace engine::net {
class NetLoop;
}

namespace client {

class ActivityBridge;
class MessageHandlers;
class NetPresenter;
struct Session;

class GameNetwork : public NetworkLink, public engine::net::SocketIODelegate {
 public:
  using Client = engine::net::SocketIO;

  // The server's URL unless told otherwise: $CARDHALL_SERVER_URL, else the local server.
  static std::string defaultServerUrl();

  // Autoreleased. Without a connector, real sockets on the shared loop, which the director
  // polls every frame from now on. The three references must outlive the connection.
  static GameNetwork* create(Session& session, ActivityBridge& activity, NetPresenter& presenter,
                             const std::string& url = defaultServerUrl(),
                             engine::net::Connector connector = {},
                             engine::net::NetLoop* loop = nullptr);
  ~GameNetwork() override;

  // ---- NetworkLink -------------------------------------------------------------------------
  void connect() override;
  void disconnect() override;
  void finishSending(std::chrono::milliseconds limit) override;
  void sendData(const std::string& id, const std::string& json) override;
  using NetworkLink::sendData;
  int32_t getConnectState() const override { return connectState; }
  void setConnectState(int32_t state) override { connectState = state; }
  engine::EventDispatcher* getEventDispatcher() override { return dispatcher; }

  // ---- Sends -------------------------------------------------------------------------------
  void sendAutoLogin();
  void sendLifeCheck(float elapsed);
  // The device login; the identifier is the account's login and is never logged.
  void sendLoginCheck(const std::string& deviceId);

  // ---- What the login replies tell the connection ----------------------------------------------
  // The first login of the run succeeded; `token` proves the later re-logins.
  void loginSucceeded(std::string token);
  // The re-login succeeded: back to the normal state, and the held messages go out in order.
  void reloginSucceeded(std::optional<std::string> token);
  // The fatal popup of a lost connection or a fatal reply.
  void networkError();

  MessageHandlers& handlers() { return *handlers_; }
  const MessageHandlers& handlers() const { return *handlers_; }

  // ---- SocketIODelegate ----------------------------------------------------------------------
  void onClose(Client& client) override;
  void onError(Client& client, const std::string& error) override;
  // The delegate's onConnect does nothing here: the "connect" event below does the work.
  using engine::net::SocketIODelegate::onConnect;
  void onConnect(Client& c, const std::string& data);
  void onDisconnect(Client& c, const std::string& data);

  bool isConnected() const override { return connected; }
  bool isLoggedIn() const { return loggedIn; }
  const PacketList& getQueue() const { return queue; }

  static constexpr float kLifeCheckInterval = 10.0f;  ///< seconds between heartbeats
  static constexpr const char* kLifeCheckKey = "GameNetwork::sendLifeCheck";

  // ---- Fields, in order -------------------------------------------------------------------
  std::unique_ptr<Client> client;  ///< the open connection; null when closed
  engine::EventDispatcher* dispatcher = nullptr;
  int32_t connectState = kStateNormal;
  bool connected = false;
  bool loggedIn = false;
  PacketList queue;  ///< held until loggedIn

 private:
  GameNetwork(Session& session, ActivityBridge& activity, NetPresenter& presenter, std::string url,
              engine::net::Connector connector, engine::net::NetLoop* loop);
  void emitNow(const std::string& id, const std::string& json);
  void closed(Client& c, const char* what);

  Session& session_;
  NetPresenter& presenter_;
  std::unique_ptr<MessageHandlers> handlers_;
  std::string url_;
  engine::net::Connector connector_;
  engine::net::NetLoop* loop_ = nullptr;
  std::string pollerId_;
  // A connection we asked to close, kept until it reports its close.
  std::unique_ptr<Client> retired_;
  // Issued by the server with the login reply; proves the re-login. Memory only, never logged.
  // Empty until the first login of the run: a reconnect before it starts the chain again.
  std::string resumeToken_;
  bool everLoggedIn_ = false;
};

}  // namespace client
