// Room and game messages. Every one of them is dropped when the player sits in no room
// (3015 still updates the local player); a slot from the server is checked before it
// indexes a seat, and the table is handed only the JSON types it reads (an array of moves or
// cards, an object for an item use or a chat line).
#include "client/app/app_delegate.h"
#include "client/app/custom_events.h"
#include "client/net/game_network.h"
#include "client/net/reply_read.h"
#include "engine/log.h"
#include "protocol/error_code.h"
#include "protocol/message_id.h"

namespace {

// Guards both ends, since a slot is a signed number from the server: -1 and Room::kSlots are both
// refused, and the last valid slot is kSlots - 1.
bool validSlot(int32_t pos) { return pos >= 0 && pos < Room::kSlots; }

}  // namespace

void GameNetwork::joinRoomPers(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0 || !app->currentRoom) return;
  int32_t pos = reply::int32(m, "pos");
  if (!validSlot(pos)) return;
  UserPtr user = User::create();
  // A reply without "user" still seats a freshly created User, so the slot counts as taken.
  if (const rapidjson::Value* u = reply::get(m, "user")) user->parse(*u);
  if (const rapidjson::Value* r = reply::get(m, "room")) app->currentRoom->parse(*r);
  // Written after the room has been parsed, so the newcomer holds the seat whatever the parse did
  // to the room.
  app->currentRoom->users[pos] = user;
  post(events::kJoinRoomPers, const_cast<char*>(""));
}

void GameNetwork::gameExit(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  // Cleared before the result is looked at, so a refused request does not leave the client
  // waiting. gameReady and gameStart do the same.
  app->waitingReply = false;
  // The game is running, so the player stays and no event is posted. Any other result, errors
  // included, posts kGameExit.
  if (err == protocol::err::kAlreadyPlaying) return;
  post(events::kGameExit, nullptr);
}

void GameNetwork::gameExitPers(Client&, const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != 0 || !app->currentRoom) return;
  int32_t pos = reply::int32(m, "pos");
  if (!validSlot(pos)) return;
  Room& room = *app->currentRoom;
  // Saved before the parse, which may overwrite it with a count that no longer includes the
  // leaver.
  int32_t userCount = room.user_count;
  if (const rapidjson::Value* r = reply::get(m, "room")) room.parse(*r);
  room.userSeqs[pos] = 0;
  if (room.is_playing) {
    // The player keeps his seat until the game ends.
    if (room.users[pos]) room.users[pos]->leftGame = true;
    // Mid-game the leaver still counts: if three were seated and the reply says two, the count
    // goes back to three. Outside a game the server's number stands and the seat is emptied.
    room.user_count = userCount;
  } else {
    room.users[pos] = nullptr;
  }
  post(events::kGameExitPers, &pos);
}

void GameNetwork::gameReady(Client&, const std::string& data) {
  engine::log("GameNetwork::gameReady: %s", data.c_str());
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  app->waitingReply = false;
  if (err != 0) {
    // A refused ready makes the client leave the room, except when the game has already begun.
    if (err != protocol::err::kAlreadyPlaying) sendData(protocol::msg::kExitRoom, "{}");
    return;
  }
  if (!app->currentRoom) return;
  Room& room = *app->currentRoom;
  int32_t pos = reply::int32(m, "pos");
  bool ready = reply::boolean(m, "ready");
  engine::log("GameNetwork::gameReady: %d %d", pos, ready);
  // Late replies are dropped: once is_playing is set, gameStart has cleared the ready flags and
  // this must not set one again. An empty seat cannot be ready either.
  if (!validSlot(pos) || room.is_playing || !room.users[pos]) return;
  engine::log("GameNetwork::gameReady1: %d %d", pos, ready);
  room.user_ready[pos] = ready;
  engine::log("GameNetwork::gameReady2: %d %d", pos, ready);
  // The event carries only the seat, so user_ready has to be stored first for listeners to find
  // the new state there.
  post(events::kGameReady, &pos);
  engine::log("GameNetwork::gameReady3: %d %d", pos, ready);
}

void GameNetwork::gameStart(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  app->waitingReply = false;
  if (err != 0) {
    if (err != protocol::err::kAlreadyPlaying) errorMsg(err);
    return;
  }
  // A start is ignored unless at least two players are counted in the room.
  if (!app->currentRoom || app->currentRoom->user_count <= 1) return;
  Room& room = *app->currentRoom;
  room.is_playing = true;
  room.user_ready.fill(false);
  // The fallback when "coins" is missing or too short to reach the player's own seat.
  int32_t tickets = app->user->coin;
  if (const rapidjson::Value* coins = reply::get(m, "coins"); coins && coins->IsArray()) {
    // Entries are matched to seats by index, and those beyond kSlots are ignored. With coins [30,
    // 25] and myPos 1, seat 0 gets 30, seat 1 gets 25 and the event carries 25; with only [30],
    // the event carries app->user->coin.
    rapidjson::SizeType n = std::min<rapidjson::SizeType>(coins->Size(), Room::kSlots);
    for (rapidjson::SizeType i = 0; i < n; ++i) {
      int32_t coin = json_read::low32((*coins)[i]);
      if (room.users[i]) room.users[i]->coin = coin;
      if (static_cast<int32_t>(i) == app->myPos) tickets = coin;
    }
  }
  post(events::kGameStart, &tickets);
}

void GameNetwork::getCards(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) return errorMsg(err);
  const rapidjson::Value* cards = reply::get(m, "cards");
  if (!app->currentRoom || !cards || !cards->IsArray()) return;
  // Points into the local document, which is destroyed on return, so the table must copy whatever
  // cards it keeps.
  post(events::kGetCards, const_cast<rapidjson::Value*>(cards));
}

void GameNetwork::hitCard(Client&, const std::string& data) {
  engine::log("GameNetwork::hit_card %s", data.c_str());
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  // Tested before the room, so the error is reported even to a player who has already left the
  // table.
  if (err != 0) return errorMsg(err);
  const rapidjson::Value* hit = reply::get(m, "hit_card");
  if (!app->currentRoom || !hit || !hit->IsArray()) return;
  post(events::kHitCard, const_cast<rapidjson::Value*>(hit));
}

void GameNetwork::useItem(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) return errorMsg(err);
  if (!app->currentRoom || !m.IsObject()) return;
  // The cast matters: event data travels as void*, and listeners read it back as a Value, so the
  // pointer must be taken as the base type, not as a Document.
  post(events::kUseItem, static_cast<rapidjson::Value*>(&m));
}

void GameNetwork::chatting(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) return errorMsg(err);
  if (!app->currentRoom || !m.IsObject()) return;
  post(events::kChatting, static_cast<rapidjson::Value*>(&m));
}

// Bound to 3015 first and then replaced by gameResultT; both do the same.
void GameNetwork::gameResult(Client& c, const std::string& data) { gameResultT(c, data); }

// Takes the winner's record from "win_user" and copies it into the local user only if the player
// is that winner. This part runs with or without a room; the level-up event needs one.
void GameNetwork::gameResultT(Client&, const std::string& data) {
  rapidjson::Document m;
  int32_t err = parseMsg(data, m);
  if (err != 0) return errorMsg(err);
  const rapidjson::Value* winUser = reply::get(m, "win_user");
  User winner;
  if (winUser) winner.parse(*winUser);
  // Compares only when "win_user" was sent, so a default-constructed winner is never taken for the
  // local player.
  if (winUser && winner.user_seq == app->user->user_seq) app->user->parse(*winUser);
  if (app->currentRoom && reply::boolean(m, "is_levelup")) {
    int32_t seq = winner.user_seq;
    post(events::kLevelUp, &seq);
  }
}
