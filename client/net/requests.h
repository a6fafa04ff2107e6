#pragma once
// Every message the client sends, built from the session and what the screen adds, in one
// place; GameNetwork::send writes each through its schema. Messages without members (1000,
// 2005, 3001, 6000, 7001, 8000, 9000) are their schema's empty value and need no builder.

#include <cstdint>
#include <string>

#include "protocol/messages.h"

namespace client {

struct Session;

namespace requests {

namespace msg = protocol::msg;

msg::LoginRequest login(const std::string& deviceId);
// An empty nickname keeps the current one.
msg::RegNicknameRequest regNickname(const std::string& nickname, int32_t charSeq);
// "os" is "S" on the ONE store build, else "A".
msg::RegPushIdRequest regPushId(const Session& session, const std::string& pushId);
msg::AutoLoginRequest autoLogin(const Session& session, const std::string& token);

// The chosen channel's rooms.
msg::RoomListRequest roomList(const Session& session);
// A room in the chosen channel.
msg::MakeRoomRequest makeRoom(const Session& session, int32_t fee, bool items, bool team,
                              int32_t seats);
msg::JoinRoomRequest joinRoom(int32_t channelIdx, int32_t roomIdx);
// Invites a friend to the current room, in the local player's name.
msg::InviteRoomRequest inviteRoom(const Session& session, int32_t friendSeq);
// Online friends who may enter the chosen channel.
msg::LoginFriendListRequest loginFriendList(const Session& session);
msg::ExpelRequest expel(int32_t userSeq);

// The local player's ready (true) or cancel (false).
msg::ReadyRequest ready(const Session& session, bool on);
// A move: the suit travels only with a 7, else the no-suit value. tableHash is the mover's
// table before the move (TableState::hash), for the server to compare with its replica's.
msg::HitCardRequest hitCard(int32_t hitSeq, int32_t slot, int32_t card, int32_t chosenSuit,
                            std::uint64_t tableHash);
// An item use by the player in `slot` of the current room (a dummy included).
msg::UseItemRequest useItem(const Session& session, int32_t slot, int32_t itemSeq, int32_t card0,
                            int32_t card1, int32_t hitSeq, std::uint64_t tableHash);
// The winner's report, and the partner's in a team room.
msg::GameResultRequest gameResult(const Session& session, int32_t winnerSlot, int32_t pot,
                                  int32_t exp);
msg::GameResultTeamRequest gameResultTeam(int32_t pot, int32_t exp);
// A chat line to everybody, or to the team partner (the slot across the table).
msg::ChattingRequest chatting(const Session& session, const std::string& text, bool toPartner);

msg::RankListRequest rankList(int32_t rows);

msg::BuyItemRequest buyItem(int32_t itemFlag, int32_t itemSeq, int32_t count);
msg::BuyLevelRequest buyLevel(int32_t itemSeq);

msg::RegFriendRequest regFriend(int32_t userSeq);
msg::DeleteFriendRequest deleteFriend(int32_t userSeq);

}  // namespace requests

}  // namespace client
