#pragma once
// The one connection to the game server: binds a handler to every message the server sends,
// sends the client's messages (holding back what must wait for a login), keeps the heartbeat,
// logs in again by itself after a reconnect, and turns server errors and lost connections
// into popups.
//
// Data of the custom events the handlers post (valid only while the listeners run):
//   text events ("intro_changeview", "change_nickname", "delete_friend", "shop_buyitem",
//     "join_room_pers")                      const char*
//   "room_list"                              RoomList*, null after an error
//   "friend_list", "login_friend_list"       FriendList*, null after an error
//   "menu_ranking", "ranking"                RankingList*, null after an error
//   "make_room"                              RoomPtr*, null after an error
//   "join_room", "myrank", "game_exit_pers", "game_ready", "game_start", "levelup"
//                                            int32_t*
//   "get_cards", "hit_card", "use_item", "chatting"
//                                            const rapidjson::Value*: the array, or the
//                                            object "msg"; never another JSON type
//   "game_exit"                              null

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>

#include "client/app/network_link.h"
#include "client/net/packet.h"
#include "engine/net/socket_io.h"

class AppDelegate;

namespace engine::net {
class NetLoop;
}

class GameNetwork : public NetworkLink, public engine::net::SocketIODelegate {
 public:
  // The server's URL unless told otherwise: $CARDHALL_SERVER_URL, else the local server.
  static std::string defaultServerUrl();

  // Autoreleased. Without a connector, real sockets on the shared loop, which the director
  // polls every frame from now on.
  static GameNetwork* create(AppDelegate* app, const std::string& url = defaultServerUrl(),
                             engine::net::Connector connector = {},
                             engine::net::NetLoop* loop = nullptr);
  ~GameNetwork() override;

  // ---- NetworkLink -------------------------------------------------------------------------
  void connect() override;
  void disconnect() override;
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

  // ---- Envelope and errors -----------------------------------------------------------------
  // Reads the envelope of `text` (the object, or a JSON string holding it); returns "err" and
  // leaves "msg" in `msg` (null when absent). A reply that is no envelope counts as -3.
  int32_t parseMsg(const std::string& text, rapidjson::Document& msg);
  // The popup text for an error code; empty for -1, which shows nothing.
  static std::string errorText(int32_t code);
  void errorMsg(int32_t code);
  void networkError();
  void showPopup(const std::string& text);

  // Popup actions.
  void inviteOk(engine::Ref* sender);
  void moveUpgrade(engine::Ref* sender);

  // ---- SocketIODelegate ----------------------------------------------------------------------
  void onClose(engine::net::SocketIO& client) override;
  void onError(engine::net::SocketIO& client, const std::string& error) override;

  // ---- Handlers, one per event (client, JSON text of the argument) ---------------------------
  using Client = engine::net::SocketIO;
  // The delegate's onConnect does nothing here: the "connect" event below does the work.
  using engine::net::SocketIODelegate::onConnect;
  void onConnect(Client& c, const std::string& data);
  void onDisconnect(Client& c, const std::string& data);
  void lifeCheck(Client& c, const std::string& data);
  void appVersion(Client& c, const std::string& data);
  void loginCheck(Client& c, const std::string& data);
  void autoLoginCheck(Client& c, const std::string& data);
  void regNickname(Client& c, const std::string& data);
  void regPushId(Client& c, const std::string& data);
  void rankList(Client& c, const std::string& data);
  void myRanking(Client& c, const std::string& data);
  void itemList(Client& c, const std::string& data);
  void buyItem(Client& c, const std::string& data);
  void buyLevel(Client& c, const std::string& data);
  void friendList(Client& c, const std::string& data);
  void deleteFriend(Client& c, const std::string& data);
  void roomList(Client& c, const std::string& data);
  void makeRoom(Client& c, const std::string& data);
  void joinRoom(Client& c, const std::string& data);
  void joinRoomPers(Client& c, const std::string& data);
  void gameExit(Client& c, const std::string& data);
  void gameExitPers(Client& c, const std::string& data);
  void regFriend(Client& c, const std::string& data);
  void loginFriendList(Client& c, const std::string& data);
  void inviteRoom(Client& c, const std::string& data);
  void gameReady(Client& c, const std::string& data);
  void gameStart(Client& c, const std::string& data);
  void getCards(Client& c, const std::string& data);
  void hitCard(Client& c, const std::string& data);
  void useItem(Client& c, const std::string& data);
  void chatting(Client& c, const std::string& data);
  void gameResult(Client& c, const std::string& data);
  void gameResultT(Client& c, const std::string& data);

  // The invitation text, shortening the nickname (at a character boundary) so the whole text
  // fits a buffer of `bufferSize` bytes with its terminator.
  static std::string inviteText(const std::string& nickname, int32_t coin,
                                std::size_t bufferSize = 200);

  bool isConnected() const { return connected; }
  bool isLoggedIn() const { return loggedIn; }
  const PacketList& getQueue() const { return queue; }

  // ---- Fields, in order -------------------------------------------------------------------
  std::unique_ptr<engine::net::SocketIO> client;  ///< the open connection; null when closed
  engine::EventDispatcher* dispatcher = nullptr;
  int32_t connectState = kStateNormal;
  bool connected = false;
  bool loggedIn = false;
  PacketList queue;  ///< held until loggedIn
  AppDelegate* app = nullptr;
  int32_t inviteChannelIdx = 0;
  int32_t inviteRoomIdx = 0;

 private:
  GameNetwork(AppDelegate* app, std::string url, engine::net::Connector connector,
              engine::net::NetLoop* loop);
  void emitNow(const std::string& id, const std::string& json);
  void closed(engine::net::SocketIO& c, const char* what);
  void post(const char* event, void* data);
  void barredPopup();

  std::string url_;
  engine::net::Connector connector_;
  std::string pollerId_;
  // A connection we asked to close, kept until it reports its close.
  std::unique_ptr<engine::net::SocketIO> retired_;
  // Issued by the server with the login reply; proves the re-login. Memory only, never logged.
  std::string resumeToken_;
  // The last network-error popup, to show it once. Held, so that its address cannot be
  // taken by a later dialog and mistaken for it.
  engine::RefPtr<engine::Ref> networkPopup_;
};
