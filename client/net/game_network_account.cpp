// Replies of the account, lobby, shop and social messages.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>

#include "client/app/app_delegate.h"
#include "client/app/custom_events.h"
#include "client/app/popup_box.h"
#include "client/app/screen_tags.h"
#include "client/model/friend.h"
#include "client/model/ranking.h"
#include "client/net/game_network.h"
#include "client/net/reply_read.h"
#include "engine/director.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "protocol/error_code.h"
#include "protocol/message_id.h"

namespace {

// Text data of an event: listeners read a C string.
void* textData(const char* text) { return const_cast<char*>(text); }

// Turns the "list" member of a reply into records, in server order. A missing "list" and one that
// is not an array both give an empty vector, so a caller that must tell "no list" from "no rows"
// has to check first, as rankList does.
template <class Record>
std::vector<std::shared_ptr<Record>> parseList(const rapidjson::Value& m) {
  std::vector<std::shared_ptr<Record>> list;
  const rapidjson::Value* array = reply::get(m, "list");
  if (!array || !array->IsArray()) return list;
  for (rapidjson::SizeType i = 0; i < array->Size(); ++i) {
    auto record = Record::create();
    record->parse((*array)[i]);
    list.push_back(record);
  }
  return list;
}

// Does nothing when no scene is running, so a popup action may call it without checking.
void removeDialog() {
  if (engine::Scene* scene = engine::Director::getInstance()->getRunningScene()) {
    scene->removeChildByTag(screen::kDialogTag);
  }
}

// May be null; both popup builders below test the result before they touch the scene.
engine::Scene* runningScene() { return engine::Director::getInstance()->getRunningScene(); }

}  // namespace

// ---- Account ---------------------------------------------------------------------------------

void GameNetwork::appVersion(Client&, const std::string& data) {
  // First step of the login chain: an up-to-date client goes on to sendLoginCheck, while an older
  // one gets the upgrade popup and returns before any login is sent. An error reply ends in the
  // fatal networkError.
  engine::log("GameNetwork::appVersion: %s", data.c_str());
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  engine::log("GameNetwork::appVersion 0");
  engine::log("GameNetwork::appVersion 1 %d", err);
  if (err != 0) return networkError();
  app->notice = reply::text(m, "notice");
  std::string mine = app->activity().getAppVersion();
  // The reply carries one version per store, and the build's isOneStore flag picks which of them
  // this client is measured against.
  std::string server = reply::text(m, app->isOneStore ? "one_version" : "and_version");
  // A plain byte-wise text comparison (char_traits<char> compares as unsigned char), not a
  // numeric one: "1.0.9" is greater than "1.0.10".
  if (server.compare(mine) > 0) {
    engine::Scene* scene = runningScene();
    if (!scene) return;
    // Dialogs share one tag, so the old one is taken down before the new one is added; otherwise
    // two would stack up and a later removal by tag could hit the wrong one.
    scene->removeChildByTag(screen::kDialogTag);
    PopupBox* popup = PopupBox::create();
    popup->showMessageOk("업데이트되었습니다. 업데이트 페이지로 이동합니다.",
                         [self = engine::RefPtr<GameNetwork>(this)](engine::Ref* sender) {
                           self->moveUpgrade(sender);
                         });
    popup->setTag(screen::kDialogTag);
    scene->addChild(popup, screen::kDialogZ);
    return;
  }
  sendLoginCheck(app->activity().getUUID());
}

void GameNetwork::moveUpgrade(engine::Ref*) { app->activity().moveUpgrade(); }

// Second step of the login chain. The barred check comes before any write, so a barred account
// leaves the user, the items, the token and loggedIn as they were.
void GameNetwork::loginCheck(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0) return networkError();
  const rapidjson::Value* user = reply::get(m, "user");
  if (user && reply::text(*user, "is_black") == "Y") return barredPopup();
  if (user) app->user->parse(*user);
  // The notice is raised at 10 tickets or fewer: 10 sets the flag, 11 leaves it alone. Nothing
  // here lowers it again.
  if (app->user->coin <= 10) app->lowTicketNotice = true;
  // Emptied even when the reply has no "myitems", so items of an earlier login cannot survive into
  // this one.
  app->myItems.clear();
  if (const rapidjson::Value* items = reply::get(m, "myitems"); items && items->IsArray()) {
    parseItemList(app->myItems, *items);
  }
  resumeToken_ = reply::text(m, "token");
  // Set before the event is posted, so listeners that react to the view change already find the
  // connection logged in.
  loggedIn = true;
  // "1" reports an account that has no nickname yet, "0" one that has.
  post(events::kIntroChangeView, textData(app->user->nickname.empty() ? "1" : "0"));
}

// The event goes out on both paths, "0" for failure and "1" for success, so a listener waiting for
// the answer hears either way. On failure errorMsg runs first.
void GameNetwork::regNickname(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) {
    errorMsg(err);
    return post(events::kChangeNickname, textData("0"));
  }
  post(events::kChangeNickname, textData("1"));
}

// The reply is not parsed: the intro moves on with "2" whatever the server answered about the push
// id.
void GameNetwork::regPushId(Client&, const std::string&) {
  post(events::kIntroChangeView, textData("2"));
}

// ---- Lobby -----------------------------------------------------------------------------------

void GameNetwork::roomList(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0) return post(events::kRoomList, nullptr);
  RoomList list = parseList<Room>(m);
  // The event carries the address of a local, which is gone once this handler returns; a listener
  // that wants the rows later must copy them. The other list handlers work the same way.
  post(events::kRoomList, &list);
}

void GameNetwork::makeRoom(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) {
    errorMsg(err);
    return post(events::kMakeRoom, nullptr);
  }
  RoomPtr room = Room::create();
  if (const rapidjson::Value* r = reply::get(m, "room")) room->parse(*r);
  // The maker of a room takes seat 0, so no position is read from the reply, unlike in joinRoom.
  app->myPos = 0;
  // The user is created even when the reply lacks "user", so seat 0 is not null when the listeners
  // receive the room.
  room->users[0] = User::create();
  if (const rapidjson::Value* u = reply::get(m, "user")) room->users[0]->parse(*u);
  for (int i = 1; i < Room::kSlots; ++i) room->users[i] = nullptr;
  // Listeners get the room only through this pointer; app->currentRoom is not assigned here,
  // whereas joinRoom does assign it.
  post(events::kMakeRoom, &room);
}

void GameNetwork::joinRoom(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  int32_t pos = reply::int32(m, "pos");
  // The seat is judged only when the server reported success, so a real error code is not replaced
  // by kBadRequest. Nothing in app has changed yet at this point, so a refused join leaves the
  // previous state intact.
  if (err == 0 && (pos < 0 || pos >= Room::kSlots)) {
    // A seat we cannot sit in would index every per-slot array out of range.
    engine::log("GameNetwork::joinRoom: bad pos %d", pos);
    err = protocol::err::kBadRequest;
  }
  if (err != 0) {
    errorMsg(err);
    // Failure and success post the same event with an int32_t: the error code here, 0 at the end
    // of the handler.
    return post(events::kJoinRoom, &err);
  }
  app->myPos = pos;
  RoomPtr room = Room::create();
  if (const rapidjson::Value* r = reply::get(m, "room")) room->parse(*r);
  if (const rapidjson::Value* users = reply::get(m, "user_list")) room->parseUsers(*users);
  app->currentRoom = room;
  app->currentChannelIdx = room->channel_idx;
  // Channels step by ten levels: channel 1 gives 1, channel 2 gives 11, channel 3 gives 21.
  // Channel 11 stands outside the series with 5, where the formula would give 101.
  app->currentMinLevel = room->channel_idx == 11 ? 5 : 10 * room->channel_idx - 9;
  int32_t result = 0;
  post(events::kJoinRoom, &result);
}

// ---- Invitations and friends at the table ------------------------------------------------------

std::string GameNetwork::inviteText(const std::string& nickname, int32_t coin,
                                    std::size_t bufferSize) {
  const char* format = "%s님이 방(입장권:%d)에 초대하셨습니다. 수락하시겠습니까?";
  if (bufferSize == 0) return std::string();
  // Cuts `s` to at most `limit` bytes without ending inside a UTF-8 sequence.
  auto cutAt = [](const std::string& s, std::size_t limit) {
    // A byte of the form 10xxxxxx continues a character, so the loop steps back until the cut
    // falls on the start of one. With limit 124 and a name of three-byte Hangul syllables, byte
    // 124 is inside the 42nd syllable; the cut moves to 123 and keeps 41 whole syllables.
    if (s.size() <= limit) return s;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return s.substr(0, cut);
  };
  // Measures the sentence with an empty name: given a null buffer of size 0, snprintf writes
  // nothing and returns the length without the terminator.
  int fixed = std::snprintf(nullptr, 0, format, "", coin);
  // The bytes left for the name, one being kept for the terminator. In UTF-8 the sentence takes 75
  // bytes with a one-digit coin, so a buffer of 200 leaves 124. The comparison guards the unsigned
  // subtraction, which would wrap if the sentence alone filled the buffer.
  std::size_t room = fixed >= 0 && static_cast<std::size_t>(fixed) < bufferSize
                         ? bufferSize - 1 - static_cast<std::size_t>(fixed)
                         : 0;
  // The question matters more than the whole name: the name gives way first.
  std::string name = cutAt(nickname, room);
  int needed = std::snprintf(nullptr, 0, format, name.c_str(), coin);
  // One byte more than the text, because snprintf also writes a terminator; the resize below drops
  // it again. A negative result from snprintf counts as length 0.
  std::string text(static_cast<std::size_t>(std::max(needed, 0)) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, name.c_str(), coin);
  text.resize(static_cast<std::size_t>(std::max(needed, 0)));
  // Matters only when the sentence does not fit even without a name; then its end is cut as well.
  return cutAt(text, bufferSize - 1);
}

void GameNetwork::inviteRoom(Client&, const std::string& data) {
  if (app->currentRoom) return;  // at a table: dropped without a trace
  rapidjson::Document m;
  if (parseMsg(data, m) != 0) return;
  // Kept in members because the answer comes later, when inviteOk reads them. A newer invitation
  // overwrites the pair and replaces the dialog too, so the dialog on screen matches the stored
  // room.
  inviteChannelIdx = reply::int32(m, "channel_idx");
  inviteRoomIdx = reply::int32(m, "room_idx");
  std::string text = inviteText(reply::text(m, "nickname"), reply::low32(m, "coin"));
  engine::Scene* scene = runningScene();
  if (!scene) return;
  scene->removeChildByTag(screen::kDialogTag);
  PopupBox* popup = PopupBox::create();
  // The popup may outlive a connection the app has let go of: it keeps this one alive.
  popup->showMessage(text, [self = engine::RefPtr<GameNetwork>(this)](engine::Ref* sender) {
    self->inviteOk(sender);
  });
  popup->setTag(screen::kDialogTag);
  scene->addChild(popup, screen::kDialogZ);
}

// Accepts the last stored invitation by sending a join request such as
// {"channel_idx":3,"room_idx":12}, then closes the dialog.
void GameNetwork::inviteOk(engine::Ref*) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("channel_idx");
  w.Int(inviteChannelIdx);
  w.Key("room_idx");
  w.Int(inviteRoomIdx);
  w.EndObject();
  sendData(protocol::msg::kJoinRoom, buffer.GetString());
  removeDialog();
}

void GameNetwork::loginFriendList(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0) return post(events::kLoginFriendList, nullptr);
  FriendList list = parseList<Friend>(m);
  post(events::kLoginFriendList, &list);
}

// Posts no event: the popup, or errorMsg on failure, is the whole outcome, so an open friend list
// is not told to refresh from here.
void GameNetwork::regFriend(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) return errorMsg(err);
  showPopup("친구로 등록되었습니다.");
}

// ---- Friends screen ----------------------------------------------------------------------------

void GameNetwork::friendList(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0) return post(events::kFriendList, nullptr);
  FriendList list = parseList<Friend>(m);
  post(events::kFriendList, &list);
}

void GameNetwork::deleteFriend(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) {
    errorMsg(err);
    return post(events::kDeleteFriend, textData("0"));
  }
  showPopup("삭제되었습니다.");
  post(events::kDeleteFriend, textData("1"));
}

// ---- Ranking -----------------------------------------------------------------------------------

void GameNetwork::myRanking(Client&, const std::string& data) {
  rapidjson::Document m;
  // An error is dropped silently, without even a null event, so listeners keep the rank they had.
  if (parseMsg(data, m) != 0) return;
  int32_t rank = reply::low32(m, "rank");
  post(events::kMyRank, &rank);
}

void GameNetwork::rankList(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0) {
    // A failed reply has no rows to choose a board by, so both boards are told with null.
    post(events::kRanking, nullptr);
    return post(events::kMenuRanking, nullptr);
  }
  if (!reply::has(m, "list")) return;
  // Routed by row count, not by who asked: the main board's ticker takes short lists.
  RankingList list = parseList<Ranking>(m);
  // Five rows go to kMenuRanking, six to kRanking. An empty list counts as short and goes to
  // kMenuRanking.
  post(list.size() < 6 ? events::kMenuRanking : events::kRanking, &list);
}

// ---- Shop --------------------------------------------------------------------------------------

void GameNetwork::itemList(Client&, const std::string& data) {
  rapidjson::Document m;
  // Unlike the other list replies, a failure here is fatal, since the intro's next step "3" is
  // posted only from this handler's success path.
  if (parseMsg(data, m) != 0) return networkError();
  app->shopItems.clear();
  if (const rapidjson::Value* list = reply::get(m, "list"); list && list->IsArray()) {
    parseItemList(app->shopItems, *list);
  }
  post(events::kIntroChangeView, textData("3"));
}

void GameNetwork::buyItem(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) {
    errorMsg(err);
    return post(events::kShopBuyItem, textData("0"));
  }
  // The server sends the new balance, not the price, so it is assigned rather than subtracted. On
  // an error the handler has already returned and neither coins nor items change.
  app->user->coin = reply::low32(m, "coin");
  addOwnedItem(app->myItems, reply::int32(m, "item_flag"), reply::int32(m, "item_seq"),
               reply::int32(m, "cnt"));
  showPopup("구매에 성공했습니다.");
  post(events::kShopBuyItem, textData("1"));
}

// Reports through the same kShopBuyItem event as buyItem, so a listener cannot tell from the event
// alone which kind of purchase finished.
void GameNetwork::buyLevel(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) {
    errorMsg(err);
    return post(events::kShopBuyItem, textData("0"));
  }
  app->user->coin = reply::low32(m, "coin");
  app->user->level_seq = reply::int32(m, "level_seq");
  app->user->exp = reply::int32(m, "exp");
  app->user->max_exp = reply::int32(m, "max_exp");
  showPopup("구매에 성공했습니다.");
  post(events::kShopBuyItem, textData("1"));
}
