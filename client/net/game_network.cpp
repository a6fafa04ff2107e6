// The connection itself: connect, the send queue, the heartbeat, the re-login and closes.
// The message handlers live in message_handlers_account.cpp (account, lobby, shop, social)
// and message_handlers_room.cpp (rooms and games).
#include "client/net/game_network.h"

#include <cstdlib>

#include "client/model/session.h"
#include "client/net/message_handlers.h"
#include "client/net/net_presenter.h"
#include "client/net/requests.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/net/net_loop.h"
#include "engine/scheduler.h"
#include "protocol/messages.h"

namespace client {

namespace msg = protocol::msg;

namespace {

constexpr const char* kNetworkErrorText = "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.";

}  // namespace

std::string GameNetwork::defaultServerUrl() {
  const char* url = std::getenv("CARDHALL_SERVER_URL");
  return url && *url ? url : "ws://127.0.0.1:3003";
}

GameNetwork* GameNetwork::create(Session& session, ActivityBridge& activity,
                                 NetPresenter& presenter, const std::string& url,
                                 engine::net::Connector connector, engine::net::NetLoop* loop) {
  auto* network = new GameNetwork(session, activity, presenter, url, std::move(connector), loop);
  network->autorelease();
  return network;
}

GameNetwork::GameNetwork(Session& session, ActivityBridge& activity, NetPresenter& presenter,
                         std::string url, engine::net::Connector connector,
                         engine::net::NetLoop* loop)
    : dispatcher(engine::Director::getInstance()->getEventDispatcher()),
      session_(session),
      presenter_(presenter),
      handlers_(std::make_unique<MessageHandlers>(*this, session, activity, presenter)),
      url_(std::move(url)),
      connector_(std::move(connector)),
      loop_(loop ? loop : &engine::net::NetLoop::shared()) {
  if (!connector_) connector_ = engine::net::socketConnector(*loop_);
  // One poller per connection object, so a second one (tests) never replaces the first.
  pollerId_ = "GameNetwork@" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
  engine::net::NetLoop* netLoop = loop_;
  engine::Director::getInstance()->addFramePoller(pollerId_, [netLoop] { netLoop->poll(); });
}

GameNetwork::~GameNetwork() {
  engine::Director* director = engine::Director::getInstance();
  director->getScheduler()->unscheduleAllForTarget(this);
  director->removeFramePoller(pollerId_);
  // Handles go without further callbacks; their sockets finish closing on the loop.
  client.reset();
  retired_.reset();
}

void GameNetwork::connect() {
  if (client) {
    // The discarded connection's login and heartbeat must not carry over to the next one.
    engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
    connected = false;
    loggedIn = false;
    client.reset();
  }
  client = connector_(url_, *this);
  if (!client) return;
  client->setTag("Game Client");
  auto bind = [this](const std::string& event, auto call) {
    client->on(event, [this, call](Client& c, const std::string& data) {
      // The connection object must outlive a handler that ends in a popup destroying it.
      engine::RefPtr<GameNetwork> keep(this);
      call(c, data);
    });
  };
  bind("connect", [this](Client& c, const std::string& d) { onConnect(c, d); });
  bind("disconnect", [this](Client& c, const std::string& d) { onDisconnect(c, d); });
  for (const MessageHandlers::Binding& b : MessageHandlers::bindings()) {
    auto handler = b.handler;
    bind(msg::idText(b.id),
         [this, handler](Client&, const std::string& d) { (handlers_.get()->*handler)(d); });
  }
}

void GameNetwork::disconnect() {
  engine::log("disconnect");
  if (!client) return;
  connected = false;
  loggedIn = false;
  engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
  client->disconnect();
  // Kept until it reports its close, so that close is told apart from the next connection's.
  retired_ = std::move(client);
}

void GameNetwork::finishSending(std::chrono::milliseconds limit) {
  // A socket writes what it holds before it closes, so a finished close means every message
  // sent before it has gone out.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (retired_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) {
      engine::log("GameNetwork::finishSending: the close did not finish in %lld ms",
                  static_cast<long long>(limit.count()));
      return;
    }
    // Nothing ran: the wait is over, or nothing is left to run.
    if (loop_->runOneFor(left) == 0) break;
  }
}

void GameNetwork::onConnect(Client&, const std::string&) {
  engine::log("Network::onConnect called");
  connected = true;
  if (connectState == kStateNormal || !everLoggedIn_) {
    // Without a first login there is nothing to resume: the whole chain starts again, and
    // the connection ends where a first login leaves it.
    connectState = kStateNormal;
    send(msg::VersionRequest{});
  } else {
    sendAutoLogin();
  }
  engine::Director::getInstance()->getScheduler()->schedule(
      [this](float dt) { sendLifeCheck(dt); }, this, kLifeCheckInterval, false, kLifeCheckKey);
}

void GameNetwork::emitNow(const std::string& id, const std::string& json) {
  // 1001 carries the device identifier and 1004 the resume token: neither goes to the log.
  std::optional<int> n = msg::parseId(id);
  bool secret = n && (*n == msg::kLogin || *n == msg::kAutoLogin);
  engine::log("sendData: %s %s", id.c_str(), secret ? "" : json.c_str());
  if (client) client->emit(id, json);
}

void GameNetwork::sendData(const std::string& id, const std::string& json) {
  if (connected && loggedIn) return emitNow(id, json);
  std::optional<int> n = msg::parseId(id);
  if (connected && n && msg::passesBeforeLogin(*n)) return emitNow(id, json);
  queue.push_back(std::make_unique<Packet>(id, json));
}

void GameNetwork::sendLifeCheck(float) {
  if (connected && client) send(msg::LifeCheckRequest{});
}

void GameNetwork::sendAutoLogin() {
  if (!connected) return;
  send(requests::autoLogin(session_, resumeToken_));
}

void GameNetwork::sendLoginCheck(const std::string& deviceId) {
  if (!connected || !client) return;
  send(requests::login(deviceId));
  engine::log("sendLoginCheck: 1");
}

void GameNetwork::loginSucceeded(std::string token) {
  resumeToken_ = std::move(token);
  everLoggedIn_ = true;
  loggedIn = true;
}

void GameNetwork::reloginSucceeded(std::optional<std::string> token) {
  // A server may hand out a fresh token with each re-login.
  if (token) resumeToken_ = std::move(*token);
  loggedIn = true;
  presenter_.hideLoading();
  connectState = kStateNormal;
  PacketList held;
  held.swap(queue);
  for (const auto& packet : held) sendData(packet->id, packet->data);
}

void GameNetwork::networkError() { presenter_.showFatal(kNetworkErrorText); }

void GameNetwork::closed(Client& c, const char* what) {
  engine::log("%s: %d", what, connectState);
  if (retired_ && &c == retired_.get()) {
    // The close we asked for; the handle may go now that it has reported.
    retired_.reset();
    return;
  }
  if (!client || &c != client.get()) return;  // already handled, or a stale connection
  engine::Director::getInstance()->getScheduler()->unscheduleAllForTarget(this);
  connected = false;
  loggedIn = false;
  // Dropping the handle inside its own callback is safe: it touches nothing after this.
  client.reset();
  if (connectState != kStateBackground) networkError();
}

void GameNetwork::onClose(Client& c) { closed(c, "Network::onClose called"); }

void GameNetwork::onDisconnect(Client& c, const std::string&) {
  closed(c, "Network::onDisconnect called");
}

void GameNetwork::onError(Client& c, const std::string& error) {
  engine::log("Network::onError: %s", error.c_str());
  if (&c != client.get() || connectState == kStateBackground) return;
  networkError();
}

}  // namespace client
