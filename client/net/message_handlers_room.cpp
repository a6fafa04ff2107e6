// Room and game messages. Every one of them is dropped when the player sits in no room
// (3015 still updates the local player); a slot from the server is checked before it
// indexes a seat, and the table is handed only the JSON types it reads (an array of moves or
// cards, an object for an item use or a chat line).
#include <algorithm>

#include "client/model/session.h"
#include "client/net/custom_events.h"
#include "client/net/game_network.h"
#include "client/net/message_handlers.h"
#include "client/net/reply_read.h"
#include "engine/log.h"
#include "protocol/error_code.h"
#include "protocol/field.h"
#include "protocol/messages.h"

namespace client {

namespace err = protocol::err;
namespace field = protocol::field;

namespace {

bool validSlot(int32_t pos) { return pos >= 0 && pos < Room::kSlots; }

}  // namespace

// Passes one server message on to the table. With an arrayKey the listener gets that member, and a
// reply where it is missing or no array is dropped. With a null key it gets the whole body, which
// must be an object. An error code is shown before the room is checked, so its dialog can appear
// without a room.
void MessageHandlers::relayToTable(const std::string& data, const char* arrayKey,
                                   const char* event) {
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  if (code != err::kOk) return errorMsg(code);
  if (!session_.currentRoom || !m.IsObject()) return;
  const rapidjson::Value* value = &m;
  if (arrayKey) {
    value = reply::get(m, arrayKey);
    if (!value || !value->IsArray()) return;
  }
  // The value lives inside the local document and is gone when this method returns; the listener
  // has to take what it needs during the event. The const is cast away only because post takes a
  // plain void pointer.
  post(event, const_cast<rapidjson::Value*>(value));
}

void MessageHandlers::joinRoomPers(const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk || !session_.currentRoom) return;
  int32_t pos = reply::int32(m, field::kPos);
  if (!validSlot(pos)) return;
  UserPtr user = User::create();
  if (const rapidjson::Value* u = reply::get(m, field::kUser)) user->parse(*u);
  if (const rapidjson::Value* r = reply::get(m, field::kRoom)) session_.currentRoom->parse(*r);
  // Overwrites whatever the seat held. The event carries only an empty text, so listeners find the
  // newcomer by reading the session's room, which must be complete before the post.
  session_.currentRoom->users[pos] = user;
  post(events::kJoinRoomPers, const_cast<char*>(""));
}

void MessageHandlers::gameExit(const std::string& data) {
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  // Cleared ahead of every return, in this handler as in gameReady and gameStart, because a
  // refusal is an answer too; otherwise the flag would stay set after one.
  session_.waitingReply = false;
  // The one code that keeps the player at the table. With any other, even an unreadable envelope,
  // the exit event is posted.
  if (code == err::kAlreadyPlaying) return;
  post(events::kGameExit, nullptr);
}

void MessageHandlers::gameExitPers(const std::string& data) {
  rapidjson::Document m;
  if (parseMsg(data, m) != err::kOk || !session_.currentRoom) return;
  int32_t pos = reply::int32(m, field::kPos);
  if (!validSlot(pos)) return;
  Room& room = *session_.currentRoom;
  // Saved before the parse, which may bring a count without the leaver. If four are playing and
  // the server now says 3, the count goes back to 4 below, because the seat stays occupied until
  // the game ends. is_playing is read after the parse, so a fresh value from the server decides
  // the branch.
  int32_t userCount = room.user_count;
  if (const rapidjson::Value* r = reply::get(m, field::kRoom)) room.parse(*r);
  room.userSeqs[pos] = 0;
  if (room.is_playing) {
    // The player keeps his seat until the game ends.
    if (room.users[pos]) room.users[pos]->leftGame = true;
    room.user_count = userCount;
  } else {
    room.users[pos] = nullptr;
  }
  post(events::kGameExitPers, &pos);
}

void MessageHandlers::gameReady(const std::string& data) {
  engine::log("GameNetwork::gameReady: %s", data.c_str());
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  session_.waitingReply = false;
  if (code != err::kOk) {
    if (code != err::kAlreadyPlaying) net_.send(protocol::msg::ExitRoomRequest{});
    return;
  }
  if (!session_.currentRoom) return;
  Room& room = *session_.currentRoom;
  auto readyReply = protocol::schema::decodeLenient<protocol::msg::ReadyReply>(m);
  int32_t pos = readyReply.pos;
  bool ready = readyReply.ready;
  engine::log("GameNetwork::gameReady: %d %d", pos, ready);
  if (!validSlot(pos) || !room.users[pos]) return;
  if (room.is_playing) {
    // The server takes a ready only between its games: one that comes while this table is
    // still playing out the last game is for the next, and the owner's start waits on it.
    room.user_ready[pos] = ready;
    return;
  }
  engine::log("GameNetwork::gameReady1: %d %d", pos, ready);
  room.user_ready[pos] = ready;
  engine::log("GameNetwork::gameReady2: %d %d", pos, ready);
  post(events::kGameReady, &pos);
  engine::log("GameNetwork::gameReady3: %d %d", pos, ready);
}

void MessageHandlers::gameStart(const std::string& data) {
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  session_.waitingReply = false;
  if (code != err::kOk) {
    if (code != err::kAlreadyPlaying) errorMsg(code);
    return;
  }
  // A start with fewer than two players is dropped before anything in the room changes.
  if (!session_.currentRoom || session_.currentRoom->user_count <= 1) return;
  Room& room = *session_.currentRoom;
  room.is_playing = true;
  // Reset at the start so that the next round begins with nobody ready.
  room.user_ready.fill(false);
  // Fallback for a reply without coins, or with a list too short to reach the player's own seat.
  int32_t tickets = session_.user->coin;
  if (auto coins = protocol::schema::decodeLenient<protocol::msg::StartReply>(m).coins) {
    // The list is indexed by seat and comes from the server, so it is cut to the number of seats.
    // With coins 40 and 25 and myPos 1, seats 0 and 1 are updated, later seats keep their counts,
    // and the event carries 25.
    std::size_t n = std::min<std::size_t>(coins->size(), Room::kSlots);
    for (std::size_t i = 0; i < n; ++i) {
      int32_t coin = json_read::low32((*coins)[i]);
      if (room.users[i]) room.users[i]->coin = coin;
      if (static_cast<int32_t>(i) == session_.myPos) tickets = coin;
    }
  }
  post(events::kGameStart, &tickets);
}

void MessageHandlers::getCards(const std::string& data) {
  relayToTable(data, field::kCards, events::kGetCards);
}

void MessageHandlers::hitCard(const std::string& data) {
  engine::log("GameNetwork::hit_card %s", data.c_str());
  relayToTable(data, field::kHitCard, events::kHitCard);
}

void MessageHandlers::useItem(const std::string& data) {
  relayToTable(data, nullptr, events::kUseItem);
}

void MessageHandlers::chatting(const std::string& data) {
  relayToTable(data, nullptr, events::kChatting);
}

void MessageHandlers::gameResult(const std::string& data) {
  rapidjson::Document m;
  int32_t code = parseMsg(data, m);
  if (code != err::kOk) return errorMsg(code);
  const rapidjson::Value* winUser = reply::get(m, field::kWinUser);
  User winner;
  if (winUser) winner.parse(*winUser);
  if (winUser && winner.user_seq == session_.user->user_seq) session_.user->parse(*winUser);
  if (session_.currentRoom && reply::boolean(m, field::kIsLevelUp)) {
    int32_t seq = winner.user_seq;
    post(events::kLevelUp, &seq);
  }
}

}  // namespace client
