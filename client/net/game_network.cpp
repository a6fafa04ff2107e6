// The connection itself: connect, the send queue, the heartbeat, the re-login, closes and
// the error popups. The message handlers live in game_network_account.cpp (account, lobby,
// shop, social) and game_network_room.cpp (rooms and games).
#include "client/net/game_network.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdlib>

#include "client/app/app_delegate.h"
#include "client/app/loading.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "client/net/reply_read.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/log.h"
#include "engine/net/net_loop.h"
#include "engine/scene.h"
#include "engine/scheduler.h"
#include "protocol/envelope.h"
#include "protocol/error_code.h"
#include "protocol/message_id.h"

namespace msg = protocol::msg;

namespace {

constexpr float kLifeCheckInterval = 10.0f;
constexpr const char* kLifeCheckKey = "GameNetwork::sendLifeCheck";
constexpr const char* kNetworkErrorText = "네트워크 오류가 발생했습니다. 잠시 후 실행하세요.";

}  // namespace

std::string GameNetwork::defaultServerUrl() {
  const char* url = std::getenv("CARDHALL_SERVER_URL");
  return url && *url ? url : "ws://127.0.0.1:3003";
}

GameNetwork* GameNetwork::create(AppDelegate* app, const std::string& url,
                                 engine::net::Connector connector, engine::net::NetLoop* loop) {
  auto* network = new GameNetwork(app, url, std::move(connector), loop);
  network->autorelease();
  return network;
}

GameNetwork::GameNetwork(AppDelegate* app, std::string url, engine::net::Connector connector,
                         engine::net::NetLoop* loop)
    : dispatcher(engine::Director::getInstance()->getEventDispatcher()),
      app(app),
      url_(std::move(url)),
      connector_(std::move(connector)) {
  engine::net::NetLoop* netLoop = loop ? loop : &engine::net::NetLoop::shared();
  if (!connector_) connector_ = engine::net::socketConnector(*netLoop);
  // One poller per connection object, so a second one (tests) never replaces the first.
  pollerId_ = "GameNetwork@" + std::to_string(reinterpret_cast<std::uintptr_t>(this));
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
  struct Binding {
    const char* event;
    void (GameNetwork::*handler)(Client&, const std::string&);
  };
  // In this order: 3015 is bound twice and the later binding is the one that runs.
  static const Binding bindings[] = {
      {"connect", &GameNetwork::onConnect}, {"disconnect", &GameNetwork::onDisconnect},
      {"9010", &GameNetwork::lifeCheck},    {"1010", &GameNetwork::appVersion},
      {"1011", &GameNetwork::loginCheck},   {"1014", &GameNetwork::autoLoginCheck},
      {"1012", &GameNetwork::regNickname},  {"1013", &GameNetwork::regPushId},
      {"6011", &GameNetwork::rankList},     {"6010", &GameNetwork::myRanking},
      {"7011", &GameNetwork::itemList},     {"7012", &GameNetwork::buyItem},
      {"7013", &GameNetwork::buyLevel},     {"8010", &GameNetwork::friendList},
      {"8012", &GameNetwork::deleteFriend}, {"2011", &GameNetwork::roomList},
      {"2012", &GameNetwork::makeRoom},     {"2013", &GameNetwork::joinRoom},
      {"2014", &GameNetwork::joinRoomPers}, {"2015", &GameNetwork::gameExit},
      {"2016", &GameNetwork::gameExitPers}, {"2021", &GameNetwork::gameExit},
      {"8011", &GameNetwork::regFriend},    {"2018", &GameNetwork::loginFriendList},
      {"2017", &GameNetwork::inviteRoom},   {"3010", &GameNetwork::gameReady},
      {"3011", &GameNetwork::gameStart},    {"3012", &GameNetwork::getCards},
      {"3003", &GameNetwork::hitCard},      {"3004", &GameNetwork::useItem},
      {"3007", &GameNetwork::chatting},     {"3015", &GameNetwork::gameResult},
      {"3015", &GameNetwork::gameResultT},
  };
  for (const Binding& b : bindings) {
    auto handler = b.handler;
    client->on(b.event, [this, handler](Client& c, const std::string& data) {
      // The connection object must outlive a handler that ends in a popup destroying it.
      engine::RefPtr<GameNetwork> keep(this);
      (this->*handler)(c, data);
    });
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

void GameNetwork::onConnect(Client&, const std::string&) {
  engine::log("Network::onConnect called");
  connected = true;
  if (connectState == kStateNormal) {
    sendData(msg::kVersion, "{}");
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
  if (connected && client) sendData(msg::kLifeCheck, "{}");
}

void GameNetwork::sendAutoLogin() {
  if (!connected) return;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("user_seq");
  w.Int(app->user->user_seq);
  w.Key("token");
  w.String(resumeToken_.c_str(), static_cast<rapidjson::SizeType>(resumeToken_.size()));
  w.EndObject();
  sendData(msg::kAutoLogin, buffer.GetString());
}

void GameNetwork::sendLoginCheck(const std::string& deviceId) {
  if (!connected || !client) return;
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("email");
  w.String(deviceId.c_str(), static_cast<rapidjson::SizeType>(deviceId.size()));
  w.EndObject();
  sendData(msg::kLogin, buffer.GetString());
  engine::log("sendLoginCheck: 1");
}

void GameNetwork::autoLoginCheck(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) return networkError();
  const rapidjson::Value* user = reply::get(m, "user");
  if (user && reply::text(*user, "is_black") == "Y") return barredPopup();
  if (user) app->user->parse(*user);
  if (const rapidjson::Value* items = reply::get(m, "myitems"); items && items->IsArray()) {
    parseItemList(app->myItems, *items);
  }
  // A server may hand out a fresh token with each re-login.
  if (reply::has(m, "token")) resumeToken_ = reply::text(m, "token");
  loggedIn = true;
  Loading::hideInRunningScene();
  connectState = kStateNormal;
  PacketList held;
  held.swap(queue);
  for (const auto& packet : held) sendData(packet->id, packet->data);
}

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

void GameNetwork::lifeCheck(Client&, const std::string&) {}

int32_t GameNetwork::parseMsg(const std::string& text, rapidjson::Document& m) {
  m.SetNull();
  auto envelope = protocol::parseEnvelope(text);
  if (!envelope) {
    engine::log("parseMsg: %s", envelope.error().c_str());
    engine::log("err: %d", protocol::err::kBadRequest);
    return protocol::err::kBadRequest;
  }
  if (envelope->err != 0) engine::log("err: %d", envelope->err);
  if (!envelope->msg.empty()) {
    // Iterative: the parse never recurses as deep as the server nests.
    m.Parse<rapidjson::kParseIterativeFlag>(envelope->msg.c_str(), envelope->msg.size());
    if (m.HasParseError()) m.SetNull();
  }
  return envelope->err;
}

std::string GameNetwork::errorText(int32_t code) {
  switch (code) {
    case -14:
      return "친구는 Max 50명까지 등록 가능합니다. 친구를 삭제 후, 등록하세요.";
    case -13:
      return "이미 친구로 등록되어 있습니다.";
    case -12:
      return "사용자가 없습니다.";
    case -11:
      return "Ready를 안한 사용자가 있습니다.";
    case -10:
      return "방이 존재하지 않습니다.";
    case -9:
      return "방에 인원이 가득 찼습니다.";
    case -8:
      return "이미 게임 중입니다.";
    case -7:
      return "이미 사용되고 있는 닉네임입니다.";
    case -6:
      return "닉네임에 금칙어가 포함되어 있습니다.";
    case -5:
      return "입장권이 부족합니다.";
    case -4:
      return "로그인에 실패했습니다.";
    case -1:
      return "";
    default:
      return "시스템 오류가 발생했습니다. 잠시 후 실행하세요.";
  }
}

void GameNetwork::errorMsg(int32_t code) {
  std::string text = errorText(code);
  if (!text.empty()) showPopup(text);
}

void GameNetwork::networkError() {
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  if (!scene) return;
  // An error and the close that follows it would otherwise stack two identical popups.
  if (networkPopup_ && scene->getChildByTag(screen::kDialogTag) == networkPopup_.get()) return;
  PopupBox* popup = PopupBox::create();
  popup->showMessageAndEnd(kNetworkErrorText);
  popup->setTag(screen::kDialogTag);
  scene->addChild(popup, screen::kDialogZ);
  networkPopup_ = popup;
}

void GameNetwork::showPopup(const std::string& text) {
  Loading::hideInRunningScene();
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  if (!scene) return;
  PopupBox* popup = PopupBox::create();
  popup->showMessage(text);
  popup->setTag(screen::kDialogTag);
  scene->addChild(popup, screen::kDialogZ);
}

void GameNetwork::barredPopup() {
  engine::Scene* scene = engine::Director::getInstance()->getRunningScene();
  if (!scene) return;
  PopupBox* popup = PopupBox::create();
  popup->showMessageAndEnd("비정상적인 게임이용으로 이용제한되었습니다.");
  popup->setTag(screen::kDialogTag);
  scene->addChild(popup, screen::kDialogZ);
}

void GameNetwork::post(const char* event, void* data) {
  if (dispatcher) dispatcher->dispatchCustomEvent(event, data);
}
