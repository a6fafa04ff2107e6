// The envelope, the error texts, and the replies of the account, lobby, shop and social
// messages.
#include <algorithm>
#include <cstdio>

#include "client/model/friend.h"
#include "client/model/ranking.h"
#include "client/model/session.h"
#include "client/net/custom_events.h"
#include "client/net/game_network.h"
#include "client/net/message_handlers.h"
#include "client/net/net_presenter.h"
#include "client/net/reply_read.h"
#include "client/net/requests.h"
#include "client/platform/activity_bridge.h"
#include "engine/director.h"
#include "engine/event_dispatcher.h"
#include "engine/log.h"
#include "protocol/envelope.h"
#include "protocol/error_code.h"
#include "protocol/field.h"
#include "protocol/messages.h"

namespace client {

namespace msg = protocol::msg;
namespace err = protocol::err;
namespace field = protocol::field;

namespace {

// Text data of an event: listeners read a C string.
void* textData(const char* text) { return const_cast<char*>(text); }

// Builds one Record for each element of the reply's "list" and keeps the server's order. Record
// must offer a static create() and a parse() that takes a JSON value, so a new list type needs
// both.
template <class Record>
std::vector<std::shared_ptr<Record>> parseList(const rapidjson::Value& m) {
  std::vector<std::shared_ptr<Record>> list;
  const rapidjson::Value* array = reply::get(m, field::kList);
  // A missing or non-array list comes back as an empty vector. A listener can therefore tell "no
  // rows" from a failed request, which postList reports as null.
  if (!array || !array->IsArray()) return list;
  for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
    auto record = Record::create();
    record->parse((*array)[i]);
    list.push_back(record);
  }
  return list;
}

}  // namespace

// The shared body of the list handlers: decodes the reply and hands the rows to one event. An
// error code posts null data and shows no popup, so the listener must check the pointer before
// reading it.
template <class Record>
void MessageHandlers::postList(const std::string& data, const char* event) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk) return post(event, nullptr);
  auto list = parseList<Record>(m);
  // The data points at this function's own vector, which dies on return. A listener that keeps
  // rows must copy the vector or its shared pointers while it runs.
  post(event, &list);
}

// Pairs each message id with the member function that takes its text. Handlers from both source
// files are bound here, and a new handler is reached only once it has a row. An expel reply shares
// gameExit with the ordinary exit reply.
std::span<const MessageHandlers::Binding> MessageHandlers::bindings() {
  using H = MessageHandlers;
  // Static, because the returned span only refers to the rows and would dangle over a local array.
  static const Binding table[] = {
      {msg::kLifeCheckReply, &H::lifeCheck},
      {msg::kVersionReply, &H::appVersion},
      {msg::kLoginReply, &H::loginCheck},
      {msg::kAutoLoginReply, &H::autoLoginCheck},
      {msg::kRegNicknameReply, &H::regNickname},
      {msg::kRegPushIdReply, &H::regPushId},
      {msg::kRankListReply, &H::rankList},
      {msg::kMyRankReply, &H::myRanking},
      {msg::kItemListReply, &H::itemList},
      {msg::kBuyItemReply, &H::buyItem},
      {msg::kBuyLevelReply, &H::buyLevel},
      {msg::kFriendListReply, &H::friendList},
      {msg::kDeleteFriendReply, &H::deleteFriend},
      {msg::kRoomListReply, &H::roomList},
      {msg::kMakeRoomReply, &H::makeRoom},
      {msg::kJoinRoomReply, &H::joinRoom},
      {msg::kJoinRoomPers, &H::joinRoomPers},
      {msg::kExitRoomReply, &H::gameExit},
      {msg::kExitRoomPers, &H::gameExitPers},
      {msg::kExpelReply, &H::gameExit},
      {msg::kRegFriendReply, &H::regFriend},
      {msg::kLoginFriendListReply, &H::loginFriendList},
      {msg::kInviteRoomNotice, &H::inviteRoom},
      {msg::kReadyReply, &H::gameReady},
      {msg::kStartReply, &H::gameStart},
      {msg::kGetCards, &H::getCards},
      {msg::kHitCard, &H::hitCard},
      {msg::kUseItem, &H::useItem},
      {msg::kChatting, &H::chatting},
      {msg::kGameResultReply, &H::gameResult},
  };
  return table;
}

MessageHandlers::MessageHandlers(GameNetwork& net, Session& session, ActivityBridge& activity,
                                 NetPresenter& presenter)
    : net_(net), session_(session), activity_(activity), presenter_(presenter) {}

// ---- Envelope and errors -----------------------------------------------------------------------

int32_t MessageHandlers::parseMsg(const std::string& text, rapidjson::Document& m) {
  // Starts from null so that every path without a readable "msg" leaves the same null document,
  // whatever the caller passed in.
  m.SetNull();
  auto envelope = protocol::parseEnvelope(text);
  if (!envelope) {
    engine::log("parseMsg: %s", envelope.error().c_str());
    engine::log("err: %d", err::kBadRequest);
    return err::kBadRequest;
  }
  // An error is logged but does not stop the parse: the body is still decoded, and a caller may
  // read members next to a non-zero code.
  if (envelope->err != err::kOk) engine::log("err: %d", envelope->err);
  if (!envelope->msg.empty()) {
    // Iterative: the parse never recurses as deep as the server nests.
    m.Parse<rapidjson::kParseIterativeFlag>(envelope->msg.c_str(), envelope->msg.size());
    // A body that does not parse leaves m null while the envelope's own code is still returned. A
    // caller can thus see kOk with a null document and must read members through the lenient
    // helpers, not index m directly.
    if (m.HasParseError()) m.SetNull();
  }
  return envelope->err;
}

// Maps a server code to the text the player sees. kOk has no case and would fall to the general
// system error, so callers test for success first.
std::string MessageHandlers::errorText(int32_t code) {
  switch (code) {
    case err::kTooManyFriends:
      return "친구는 Max 50명까지 등록 가능합니다. 친구를 삭제 후, 등록하세요.";
    case err::kAlreadyFriend:
      return "이미 친구로 등록되어 있습니다.";
    case err::kNoUser:
      return "사용자가 없습니다.";
    case err::kNotAllReady:
      return "Ready를 안한 사용자가 있습니다.";
    case err::kNoRoom:
      return "방이 존재하지 않습니다.";
    case err::kRoomFull:
      return "방에 인원이 가득 찼습니다.";
    case err::kAlreadyPlaying:
      return "이미 게임 중입니다.";
    case err::kNicknameTaken:
      return "이미 사용되고 있는 닉네임입니다.";
    case err::kForbiddenWord:
      return "닉네임에 금칙어가 포함되어 있습니다.";
    case err::kNotEnoughTickets:
      return "입장권이 부족합니다.";
    case err::kLoginFailed:
      return "로그인에 실패했습니다.";
    // The empty text is a signal to errorMsg to show no popup at all.
    case err::kQuiet:
      return "";
    // Takes every code not listed above, including the kBadRequest that parseMsg gives for an
    // unreadable envelope.
    default:
      return "시스템 오류가 발생했습니다. 잠시 후 실행하세요.";
  }
}

// Returns true when the reply failed and has been dealt with, so the caller only has to return.
// The event is posted even when the code has no popup text, which lets a waiting screen go on.
bool MessageHandlers::failedWithPopup(int32_t code, const char* event, void* failure) {
  if (code == err::kOk) return false;
  errorMsg(code);
  post(event, failure);
  return true;
}

void MessageHandlers::errorMsg(int32_t code) {
  std::string text = errorText(code);
  if (!text.empty()) showPopup(text);
}

void MessageHandlers::showPopup(const std::string& text) { presenter_.showMessage(text); }

void MessageHandlers::barredPopup() {
  presenter_.showFatal("비정상적인 게임이용으로 이용제한되었습니다.");
}

// Data is untyped: each event name fixes what the pointer means, and sender and listener must
// agree on it. Several handlers pass the address of a local, so it is good only during the
// dispatch. Without a dispatcher the event is dropped.
void MessageHandlers::post(const char* event, void* data) {
  if (engine::EventDispatcher* dispatcher = net_.getEventDispatcher()) {
    dispatcher->dispatchCustomEvent(event, data);
  }
}

// Deliberately empty: the reply is bound like the others, but nothing in it is acted on.
void MessageHandlers::lifeCheck(const std::string&) {}

// ---- Account ---------------------------------------------------------------------------------

void MessageHandlers::appVersion(const std::string& data) {
  engine::log("GameNetwork::appVersion: %s", data.c_str());
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  engine::log("GameNetwork::appVersion 0");
  engine::log("GameNetwork::appVersion 1 %d", code);
  // Without a good version reply the login is not attempted; the connection's error path takes
  // over.
  if (code != err::kOk) return net_.networkError();
  auto version = protocol::schema::decodeLenient<msg::VersionReply>(m);
  session_.notice = version.notice;
  std::string mine = activity_.getAppVersion();
  // Each store has its own published version, so the build is compared only with the one for its
  // own store.
  const std::string& server = session_.isOneStore ? version.one_version : version.and_version;
  // A plain byte-wise text comparison (char_traits<char> compares as unsigned char), not a
  // numeric one: "1.0.9" is greater than "1.0.10".
  if (server.compare(mine) > 0) {
    // Returns before the login is sent, so an outdated build stops here. The notice stays up after
    // its button is pressed, and the player can open the update page again.
    return presenter_.showNotice("업데이트되었습니다. 업데이트 페이지로 이동합니다.",
                                 [this] { moveUpgrade(); });
  }
  // Reached when the server's version is equal or lower: "1.2.0" against "1.2.0" compares as 0 and
  // goes on to log in.
  net_.sendLoginCheck(activity_.getUUID());
}

void MessageHandlers::moveUpgrade() { activity_.moveUpgrade(); }

// The part shared by the first login and the automatic one: checks the reply's player and loads it
// into the session. On false the player or the connection has already been told, so the caller
// must return without reporting again.
bool MessageHandlers::takeLogin(const rapidjson::Value& m) {
  const rapidjson::Value* user = reply::get(m, field::kUser);
  if (!user || !user->IsObject()) {
    // Not a new account: a reply that says nothing about the player is broken.
    engine::log("GameNetwork: a login reply without \"user\"");
    net_.networkError();
    return false;
  }
  // Tested before the parse, so a barred account leaves the session's player untouched.
  if (reply::text(*user, field::kIsBlack) == "Y") {
    barredPopup();
    return false;
  }
  // Parses into the existing User object instead of replacing it, so code that already holds a
  // pointer to it sees the new values.
  session_.user->parse(*user);
  return true;
}

// Handles the first login. Player, items and token are all stored before the intro screen is told
// to move on, so its listener finds a complete session.
void MessageHandlers::loginCheck(const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk) return net_.networkError();
  if (!takeLogin(m)) return;
  // Only ever raises the flag: 10 tickets set it, 11 leave it as it was.
  if (session_.user->coin <= 10) session_.lowTicketNotice = true;
  // Cleared even when the reply carries no item list, so nothing owned in an earlier login
  // survives.
  session_.myItems.clear();
  if (const rapidjson::Value* items = reply::get(m, field::kMyItems); items && items->IsArray()) {
    parseItemList(session_.myItems, *items);
  }
  net_.loginSucceeded(reply::text(m, field::kToken));
  // The intro event carries a step as text: "1" when the player has no nickname yet, "0" when
  // there is one. The push id and item list handlers post the same event with "2" and "3".
  post(events::kIntroChangeView, textData(session_.user->nickname.empty() ? "1" : "0"));
}

// Handles the login repeated with a stored token. It refreshes the player but posts no screen
// event, since the player may be anywhere in the application.
void MessageHandlers::autoLoginCheck(const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk) return net_.networkError();
  if (!takeLogin(m)) return;
  // Without "myitems" the owned items stay as they are.
  if (const rapidjson::Value* items = reply::get(m, field::kMyItems); items && items->IsArray()) {
    parseItemList(session_.myItems, *items);
  }
  // Optional, to keep "no token in the reply" apart from a token that is present; loginCheck makes
  // no such difference and passes empty text.
  std::optional<std::string> token;
  if (reply::has(m, field::kToken)) token = reply::text(m, field::kToken);
  net_.reloginSucceeded(std::move(token));
}

// The listener gets "0" for a refused nickname, after the popup with the reason, and "1" for an
// accepted one.
void MessageHandlers::regNickname(const std::string& data) {
  rapidjson::Document m;
  if (failedWithPopup(parseMsg(data, m), events::kChangeNickname, textData("0"))) return;
  post(events::kChangeNickname, textData("1"));
}

// The reply is not read, not even its error code: the intro goes on to step "2" whether or not the
// push id was registered.
void MessageHandlers::regPushId(const std::string&) {
  post(events::kIntroChangeView, textData("2"));
}

// ---- Lobby -----------------------------------------------------------------------------------

void MessageHandlers::roomList(const std::string& data) { postList<Room>(data, events::kRoomList); }

// Builds the new room around its creator, who takes seat 0. session_.currentRoom is not set here,
// unlike in joinRoom; the listener receives the room and must copy the pointer to keep it.
void MessageHandlers::makeRoom(const std::string& data) {
  rapidjson::Document m;
  if (failedWithPopup(parseMsg(data, m), events::kMakeRoom, nullptr)) return;
  RoomPtr room = Room::create();
  if (const rapidjson::Value* r = reply::get(m, field::kRoom)) room->parse(*r);
  session_.myPos = 0;
  room->users[0] = User::create();
  if (const rapidjson::Value* u = reply::get(m, field::kUser)) room->users[0]->parse(*u);
  // The other seats are emptied explicitly, so a room that has just been made holds its creator
  // alone.
  for (int i = 1; i < Room::kSlots; ++i) room->users[i] = nullptr;
  post(events::kMakeRoom, &room);
}

// Posts the same event for success and failure, with an int32_t as data: 0 when seated, otherwise
// the error code. The session changes only after both the code and the seat have passed.
void MessageHandlers::joinRoom(const std::string& data) {
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  // Read before the code is checked, which is harmless: a null document gives 0, and the value is
  // used only when the code is kOk.
  int32_t pos = reply::int32(m, field::kPos);
  if (code == err::kOk && (pos < 0 || pos >= Room::kSlots)) {
    // A seat we cannot sit in would index every per-slot array out of range.
    engine::log("GameNetwork::joinRoom: bad pos %d", pos);
    code = err::kBadRequest;
  }
  // Takes server errors and the bad seat found above alike, so both end in a popup and the event.
  if (code != err::kOk) {
    errorMsg(code);
    return post(events::kJoinRoom, &code);
  }
  session_.myPos = pos;
  RoomPtr room = Room::create();
  if (const rapidjson::Value* r = reply::get(m, field::kRoom)) room->parse(*r);
  if (const rapidjson::Value* users = reply::get(m, field::kUserList)) room->parseUsers(*users);
  session_.currentRoom = room;
  session_.currentChannelIdx = room->channel_idx;
  // Channel 11 has its own minimum level of 5. The others climb in steps of ten: channel 1 gives
  // 10 * 1 - 9 = 1, channel 2 gives 11, channel 3 gives 21. The online friend request sends this
  // value.
  session_.currentMinLevel = room->channel_idx == 11 ? 5 : 10 * room->channel_idx - 9;
  int32_t result = 0;
  post(events::kJoinRoom, &result);
}

// ---- Invitations and friends at the table ------------------------------------------------------

std::string MessageHandlers::inviteText(const std::string& nickname, int32_t coin,
                                        std::size_t bufferSize) {
  const char* format = "%s님이 방(입장권:%d)에 초대하셨습니다. 수락하시겠습니까?";
  // bufferSize counts the terminating zero, so a size of 0 has no room even for empty text, and
  // the subtractions of 1 below would wrap around.
  if (bufferSize == 0) return std::string();
  // Cuts `s` to at most `limit` bytes without ending inside a UTF-8 sequence.
  auto cutAt = [](const std::string& s, std::size_t limit) {
    if (s.size() <= limit) return s;
    // s[cut] is the first byte dropped. While it is a continuation byte the cut moves back, so it
    // ends up in front of a whole character. For two 3-byte syllables and a limit of 4, byte 4 is
    // a continuation and byte 3 a lead byte, so 3 bytes are kept.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
  };
  // Measures the sentence with an empty name to learn what is left for the name. If it took 90
  // bytes of a 128-byte buffer, the name would get 128 - 1 - 90 = 37 bytes, which is 12 whole
  // syllables of 3 bytes.
  int fixed = std::snprintf(nullptr, 0, format, "", coin);
  std::size_t room = fixed >= 0 && static_cast<std::size_t>(fixed) < bufferSize
                         ? bufferSize - 1 - static_cast<std::size_t>(fixed)
                         : 0;
  // The question matters more than the whole name: the name gives way first.
  std::string name = cutAt(nickname, room);
  int needed = std::snprintf(nullptr, 0, format, name.c_str(), coin);
  // One byte more than measured, because snprintf also writes a terminating zero; the resize below
  // removes it again. A negative result counts as 0, so a formatting failure gives empty text, not
  // a huge size.
  std::string text(static_cast<std::size_t>(std::max(needed, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, name.c_str(), coin);
  text.resize(static_cast<std::size_t>(std::max(needed, 0)));
  // Cuts only when the sentence alone is too long for the buffer; otherwise the shortened name has
  // already made it fit.
  return cutAt(text, bufferSize - 1);
}

void MessageHandlers::inviteRoom(const std::string& data) {
  if (session_.currentRoom) return;  // at a table: dropped without a trace
  rapidjson::Document m;
  // Invitations arrive unasked, so a broken one is ignored without a popup.
  if (parseMsg(data, m) != err::kOk) return;
  auto invite = protocol::schema::decodeLenient<msg::InviteRoomNotice>(m);
  // Kept in members because the dialog's answer comes later, through inviteOk. A newer invitation
  // overwrites both values and its question replaces the open dialog, so text and target stay
  // together.
  inviteChannelIdx = invite.channel_idx;
  inviteRoomIdx = invite.room_idx;
  std::string text = inviteText(invite.nickname, json_read::low32(invite.coin));
  // The dialog may outlive a connection the app has let go of: it keeps this one alive.
  presenter_.showQuestion(
      text, [self = engine::RefPtr<GameNetwork>(&net_)] { self->handlers().inviteOk(); });
}

// Runs when the player accepts. It only sends the request; the seat is taken when the join reply
// reaches joinRoom.
void MessageHandlers::inviteOk() { net_.send(requests::joinRoom(inviteChannelIdx, inviteRoomIdx)); }

void MessageHandlers::loginFriendList(const std::string& data) {
  postList<Friend>(data, events::kLoginFriendList);
}

// Posts no event: the popup is the only sign of the outcome, and a quiet error shows nothing.
void MessageHandlers::regFriend(const std::string& data) {
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  if (code != err::kOk) return errorMsg(code);
  showPopup("친구로 등록되었습니다.");
}

// ---- Friends screen ----------------------------------------------------------------------------

void MessageHandlers::friendList(const std::string& data) {
  postList<Friend>(data, events::kFriendList);
}

// The popup comes before the event on both paths; the event's text is "1" when the friend was
// deleted and "0" when not.
void MessageHandlers::deleteFriend(const std::string& data) {
  rapidjson::Document m;
  if (failedWithPopup(parseMsg(data, m), events::kDeleteFriend, textData("0"))) return;
  showPopup("삭제되었습니다.");
  post(events::kDeleteFriend, textData("1"));
}

// ---- Ranking -----------------------------------------------------------------------------------

void MessageHandlers::myRanking(const std::string& data) {
  rapidjson::Document m;
  // A failed rank request is silent, so the listener hears nothing and keeps what it shows.
  if (parseMsg(data, m) != err::kOk) return;
  // The wire value is 64-bit and is narrowed here, because the listener reads an int32_t through
  // the pointer.
  int32_t rank = json_read::low32(protocol::schema::decodeLenient<msg::MyRankReply>(m).rank);
  post(events::kMyRank, &rank);
}

void MessageHandlers::rankList(const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk) {
    // A failed reply does not tell which board asked, so both get null data.
    post(events::kRanking, nullptr);
    return post(events::kMenuRanking, nullptr);
  }
  // A good reply without the key posts nothing. A key of another type still goes on and posts an
  // empty list.
  if (!reply::has(m, field::kList)) return;
  // Routed by row count, not by who asked: the main board's ticker takes short lists. With
  // fewer players than the main board asks for, the ranking screen's own reply is short too,
  // and the same rows: it gets them as well, or it would wait for its list forever.
  RankingList list = parseList<Ranking>(m);
  // Five rows or fewer go to both boards, six or more only to the ranking screen.
  if (list.size() < 6) post(events::kMenuRanking, &list);
  post(events::kRanking, &list);
}

// ---- Shop --------------------------------------------------------------------------------------

void MessageHandlers::itemList(const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk) return net_.networkError();
  // Emptied before the check, so a reply without a list leaves the shop empty and does not show
  // old stock.
  session_.shopItems.clear();
  if (const rapidjson::Value* list = reply::get(m, field::kList); list && list->IsArray()) {
    parseItemList(session_.shopItems, *list);
  }
  post(events::kIntroChangeView, textData("3"));
}

void MessageHandlers::buyItem(const std::string& data) {
  rapidjson::Document m;
  // On failure the session is untouched: tickets and items change only after the server has
  // confirmed the purchase.
  if (failedWithPopup(parseMsg(data, m), events::kShopBuyItem, textData("0"))) return;
  auto bought = protocol::schema::decodeLenient<msg::BuyItemReply>(m);
  // The balance is taken from the reply, not computed from a price, so the client follows the
  // server's count.
  session_.user->coin = json_read::low32(bought.coin);
  addOwnedItem(session_.myItems, bought.item_flag, bought.item_seq, bought.cnt);
  showPopup("구매에 성공했습니다.");
  post(events::kShopBuyItem, textData("1"));
}

// Buying a level reports through the same event as buying an item, so one listener serves both and
// cannot tell them apart by the event.
void MessageHandlers::buyLevel(const std::string& data) {
  rapidjson::Document m;
  if (failedWithPopup(parseMsg(data, m), events::kShopBuyItem, textData("0"))) return;
  // A reference to the session's own player, so the assignments below take effect in the session
  // directly.
  User& user = *session_.user;
  auto level = protocol::schema::decodeLenient<msg::BuyLevelReply>(m);
  user.coin = json_read::low32(level.coin);
  user.level_seq = level.level_seq;
  user.exp = level.exp;
  user.max_exp = level.max_exp;
  showPopup("구매에 성공했습니다.");
  post(events::kShopBuyItem, textData("1"));
}

}  // namespace client
