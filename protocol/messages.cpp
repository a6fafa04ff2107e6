/*
 * Builds the runtime catalogue of messages from the compile-time descriptions in the message
 * structs, and holds the non-template helpers for reading JSON integers and objects. The first
 * call to catalogue() or find() fills one shared table, which is never changed afterwards. Lookups
 * go by id and direction together, because relayed messages have an entry each way.
 */
#include "protocol/messages.h"

#include "protocol/json_detail.h"

namespace protocol {

namespace schema {

const char* typeName(JsonType type) {
  switch (type) {
    case JsonType::Int:
      return "a 32-bit integer";
    case JsonType::Unsigned:
      return "an unsigned 32-bit integer";
    case JsonType::Int64:
      return "a 64-bit integer";
    case JsonType::Bool:
      return "true or false";
    case JsonType::String:
      return "a string";
    case JsonType::Array:
      return "an array";
    case JsonType::Object:
      return "an object";
  }
  // Reached only by a value outside the enumerators handled above.
  return "?";
}

// Turns an integer of either sign into decimal text. A number with a fraction or exponent, such as
// 5.0, is held as a double and returns false, leaving `out` untouched.
bool readInteger(const rapidjson::Value& v, std::string& out) {
  if (v.IsInt64()) {
    out = std::to_string(v.GetInt64());
  } else if (v.IsUint64()) {
    out = std::to_string(v.GetUint64());
  } else {
    return false;
  }
  return true;
}

bool parseObject(std::string_view json, rapidjson::Document& doc, std::string& why) {
  if (!detail::parseJson(json, doc, why)) return false;
  // Arrays, scalars and null are well-formed JSON and pass parseJson, so they are turned away
  // here. `doc` then still holds the parsed value.
  if (!doc.IsObject()) {
    why = "not an object";
    return false;
  }
  return true;
}

}  // namespace schema

namespace msg {

namespace {

template <class T>
MessageSchema request() {
  return {T::kId, T::kReplyId, Direction::ToServer, schema::describe<T>()};
}

template <class T>
MessageSchema reply() {
  return {T::kId, 0, Direction::ToClient, schema::describe<T>()};
}

template <int Id>
MessageSchema emptyReply() {
  return {Id, 0, Direction::ToClient, {}};
}

const std::vector<MessageSchema>& table() {
  // A function-local static is initialised once, even when several threads make the first call. As
  // the vector is const, its elements never move, so the pointers and spans handed out stay good
  // until static destruction at exit.
  static const std::vector<MessageSchema> schemas = {
      request<VersionRequest>(),
      request<LoginRequest>(),
      request<RegNicknameRequest>(),
      request<RegPushIdRequest>(),
      request<AutoLoginRequest>(),
      request<RoomListRequest>(),
      request<MakeRoomRequest>(),
      request<JoinRoomRequest>(),
      request<ExitRoomRequest>(),
      request<InviteRoomRequest>(),
      request<LoginFriendListRequest>(),
      request<ExpelRequest>(),
      request<ReadyRequest>(),
      request<StartRequest>(),
      request<HitCardRequest>(),
      request<UseItemRequest>(),
      request<GameResultRequest>(),
      request<GameResultTeamRequest>(),
      request<ChattingRequest>(),
      request<MyRankRequest>(),
      request<RankListRequest>(),
      request<ItemListRequest>(),
      request<BuyItemRequest>(),
      request<BuyLevelRequest>(),
      request<FriendListRequest>(),
      request<RegFriendRequest>(),
      request<DeleteFriendRequest>(),
      request<LifeCheckRequest>(),

      reply<VersionReply>(),
      reply<LoginReply>(),
      reply<RegNicknameReply>(),
      emptyReply<kRegPushIdReply>(),
      reply<AutoLoginReply>(),
      reply<RoomListReply>(),
      reply<MakeRoomReply>(),
      reply<JoinRoomReply>(),
      reply<JoinRoomPersNotice>(),
      emptyReply<kExitRoomReply>(),
      reply<ExitRoomPersNotice>(),
      reply<InviteRoomNotice>(),
      reply<LoginFriendListReply>(),
      emptyReply<kExpelReply>(),
      {kHitCard, 0, Direction::ToClient, schema::describe<HitCard>()},
      reply<UseItemNotice>(),
      reply<ChattingNotice>(),
      reply<ReadyReply>(),
      reply<StartReply>(),
      reply<GetCardsNotice>(),
      reply<GameResultReply>(),
      reply<MyRankReply>(),
      reply<RankListReply>(),
      reply<ItemListReply>(),
      reply<BuyItemReply>(),
      reply<BuyLevelReply>(),
      reply<FriendListReply>(),
      reply<RegFriendReply>(),
      reply<DeleteFriendReply>(),
      emptyReply<kLifeCheckReply>(),
  };
  return schemas;
}

}  // namespace

std::span<const MessageSchema> catalogue() { return table(); }

const MessageSchema* find(int id, Direction direction) {
  // A linear scan over a few dozen entries. find(3003, ToServer) gives the schema with "hash",
  // find(3003, ToClient) the relayed one without it, and an id known only in the other direction
  // gives null.
  for (const MessageSchema& entry : table()) {
    if (entry.id == id && entry.direction == direction) return &entry;
  }
  return nullptr;
}

}  // namespace msg

}  // namespace protocol
