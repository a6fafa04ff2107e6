#pragma once
// The table of decoders: one handler per message id the server sends. Each reads the
// envelope, follows its error policy, writes what the reply carries into the session and
// posts its custom event. Failures reach the player through the NetPresenter.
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
#include <span>
#include <string>

namespace client {

class ActivityBridge;
class GameNetwork;
class NetPresenter;
struct Session;

class MessageHandlers {
 public:
  using Handler = void (MessageHandlers::*)(const std::string& data);
  struct Binding {
    int id;
    Handler handler;
  };
  // The reply and notice handlers, each id once: the connection keeps only the last
  // handler bound to a name.
  static std::span<const Binding> bindings();

  MessageHandlers(GameNetwork& net, Session& session, ActivityBridge& activity,
                  NetPresenter& presenter);

  // ---- Envelope and errors -----------------------------------------------------------------
  // Reads the envelope of `text` (the object, or a JSON string holding it); returns "err" and
  // leaves "msg" in `msg` (null when absent). A reply that is no envelope counts as -3.
  int32_t parseMsg(const std::string& text, rapidjson::Document& msg);
  // The popup text for an error code; empty for -1, which shows nothing.
  static std::string errorText(int32_t code);
  void errorMsg(int32_t code);
  void showPopup(const std::string& text);

  // Popup actions.
  void inviteOk();
  void moveUpgrade();

  // The invitation text, shortening the nickname (at a character boundary) so the whole text
  // fits a buffer of `bufferSize` bytes with its terminator.
  static std::string inviteText(const std::string& nickname, int32_t coin,
                                std::size_t bufferSize = 200);

  // ---- Handlers, one per message (JSON text of the event's argument) -------------------------
  void lifeCheck(const std::string& data);
  void appVersion(const std::string& data);
  void loginCheck(const std::string& data);
  void autoLoginCheck(const std::string& data);
  void regNickname(const std::string& data);
  void regPushId(const std::string& data);
  void rankList(const std::string& data);
  void myRanking(const std::string& data);
  void itemList(const std::string& data);
  void buyItem(const std::string& data);
  void buyLevel(const std::string& data);
  void friendList(const std::string& data);
  void deleteFriend(const std::string& data);
  void roomList(const std::string& data);
  void makeRoom(const std::string& data);
  void joinRoom(const std::string& data);
  void joinRoomPers(const std::string& data);
  void gameExit(const std::string& data);
  void gameExitPers(const std::string& data);
  void regFriend(const std::string& data);
  void loginFriendList(const std::string& data);
  void inviteRoom(const std::string& data);
  void gameReady(const std::string& data);
  void gameStart(const std::string& data);
  void getCards(const std::string& data);
  void hitCard(const std::string& data);
  void useItem(const std::string& data);
  void chatting(const std::string& data);
  void gameResult(const std::string& data);

  int32_t inviteChannelIdx = 0;  ///< "channel_idx" of the last invitation
  int32_t inviteRoomIdx = 0;     ///< "room_idx" of the last invitation

 private:
  void post(const char* event, void* data);
  // The quiet policy of a list reply: its "list" as records, or null after an error.
  template <class Record>
  void postList(const std::string& data, const char* event);
  // A move, an item use or a chat line for the table: errors show errorMsg's text, and
  // nothing reaches the table outside a room. Posts the member `arrayKey` when it is an
  // array, or the whole "msg" object when arrayKey is null.
  void relayToTable(const std::string& data, const char* arrayKey, const char* event);
  // The popup policy: on an error, errorMsg's text and the failure event; true then.
  bool failedWithPopup(int32_t code, const char* event, void* failure);
  void barredPopup();
  // The shared tail of both login replies: false when the reply is malformed or barred
  // (the popup is up then).
  bool takeLogin(const rapidjson::Value& msg);

  GameNetwork& net_;
  Session& session_;
  ActivityBridge& activity_;
  NetPresenter& presenter_;
};

}  // namespace client
