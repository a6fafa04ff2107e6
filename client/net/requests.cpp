/*
 * Turns the session's state and a screen's input into request messages, one function per message,
 * returned by value. Nothing is sent or changed here: the session is only read, and the caller
 * passes the result on to the connection. Most builders fill the message by position in a brace
 * list, so the order of values must follow the order of members in the schema. Those that name a
 * player by seat look him up through one checked helper. session.user is dereferenced without a
 * test and must be set.
 */
#include "client/net/requests.h"

#include "client/model/session.h"
#include "game/card.h"
#include "game/game_record.h"

namespace client::requests {

namespace {

// The player in `slot` of the current room, or null.
const User* seated(const Session& session, int32_t slot) {
  // The range test comes before the cast and the index, so a negative slot cannot turn into a huge
  // one. A valid but empty seat also gives null, so callers need only one check.
  if (!session.currentRoom || slot < 0 || slot >= Room::kSlots) return nullptr;
  // A borrowed pointer: the room still owns the player, so use it at once and do not store it.
  return session.currentRoom->users[static_cast<std::size_t>(slot)].get();
}

}  // namespace

msg::LoginRequest login(const std::string& deviceId) { return {deviceId}; }

msg::RegNicknameRequest regNickname(const std::string& nickname, int32_t charSeq) {
  return {nickname, charSeq};
}

msg::RegPushIdRequest regPushId(const Session& session, const std::string& pushId) {
  return {session.isOneStore ? "S" : "A", pushId};
}

msg::AutoLoginRequest autoLogin(const Session& session, const std::string& token) {
  return {session.user->user_seq, token};
}

// joinRoom's reply handler also sets this channel, so after joining through an invitation the list
// follows that room's channel.
msg::RoomListRequest roomList(const Session& session) { return {session.currentChannelIdx}; }

// items and team are neighbouring bools, and a swap at the call would compile without a warning.
msg::MakeRoomRequest makeRoom(const Session& session, int32_t fee, bool items, bool team,
                              int32_t seats) {
  return {session.currentChannelIdx, fee, items, team, seats};
}

msg::JoinRoomRequest joinRoom(int32_t channelIdx, int32_t roomIdx) { return {channelIdx, roomIdx}; }

msg::InviteRoomRequest inviteRoom(const Session& session, int32_t friendSeq) {
  // Outside a room the ticket count goes out as 0.
  return {friendSeq, session.user->nickname, session.currentRoom ? session.currentRoom->coin : 0};
}

msg::LoginFriendListRequest loginFriendList(const Session& session) {
  // The minimum level of the chosen channel, for example 21 for channel 3.
  return {session.currentMinLevel};
}

msg::ExpelRequest expel(int32_t userSeq) { return {userSeq}; }

msg::ReadyRequest ready(const Session& session, bool on) { return {session.myPos, on}; }

msg::HitCardRequest hitCard(int32_t hitSeq, int32_t slot, int32_t card, int32_t chosenSuit,
                            std::uint64_t tableHash) {
  // The inner braces are the move itself; the table hash stands beside it as text.
  return {{hitSeq, slot, card, game::carriedSuit(card, chosenSuit)},
          game::record::hashText(tableHash)};
}

msg::UseItemRequest useItem(const Session& session, int32_t slot, int32_t itemSeq, int32_t card0,
                            int32_t card1, int32_t hitSeq, std::uint64_t tableHash) {
  msg::UseItemRequest m;
  // With nobody in the seat, is_dummy and user_seq keep the message's defaults, while the slot,
  // item and cards below are still sent.
  if (const User* user = seated(session, slot)) {
    m.is_dummy = user->is_dummy;
    // The session holds the number signed and the message unsigned; the cast keeps the bits.
    m.user_seq = static_cast<uint32_t>(user->user_seq);
  }
  m.pos = slot;
  m.item_seq = itemSeq;
  m.card0 = card0;
  m.card1 = card1;
  m.hit_seq = hitSeq;
  m.hash = game::record::hashText(tableHash);
  return m;
}

// Describes the winner by seat, as useItem does: his number and dummy flag come from the current
// room, so build the message before the room is left or the seat emptied.
msg::GameResultRequest gameResult(const Session& session, int32_t winnerSlot, int32_t pot,
                                  int32_t exp) {
  msg::GameResultRequest m;
  if (const User* winner = seated(session, winnerSlot)) {
    m.user_seq = static_cast<uint32_t>(winner->user_seq);
    m.is_dummy = winner->is_dummy;
  }
  m.win_pos = winnerSlot;
  m.win_coin = pot;
  m.win_exp = exp;
  return m;
}

msg::GameResultTeamRequest gameResultTeam(int32_t pot, int32_t exp) { return {pot, exp}; }

msg::ChattingRequest chatting(const Session& session, const std::string& text, bool toPartner) {
  // 0 addresses the whole table; a private line puts the partner's user number here.
  int32_t to = 0;
  if (toPartner) {
    // The partner sits two seats on, and the modulo wraps past the last seat: with four slots,
    // seat 3 gives (3 + 2) % 4 = 1.
    if (const User* partner = seated(session, (session.myPos + 2) % Room::kSlots)) {
      to = partner->user_seq;
    }
  }
  return {session.user->nickname, text, to};
}

// The row count travels as decimal text, not as a number.
msg::RankListRequest rankList(int32_t rows) { return {std::to_string(rows)}; }

msg::BuyItemRequest buyItem(int32_t itemFlag, int32_t itemSeq, int32_t count) {
  return {itemFlag, itemSeq, count};
}

msg::BuyLevelRequest buyLevel(int32_t itemSeq) { return {itemSeq}; }

msg::RegFriendRequest regFriend(int32_t userSeq) { return {userSeq}; }

msg::DeleteFriendRequest deleteFriend(int32_t userSeq) { return {userSeq}; }

}  // namespace client::requests
