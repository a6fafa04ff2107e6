// Message ids of the game protocol. Every game message is one Socket.IO event whose name is
// the id in decimal; a reply id is usually the request id + 10. 3003, 3004 and 3007 travel
// both ways under the same id (the server relays them to the other seats).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace protocol::msg {

// Account
inline constexpr int kVersion = 1000;
inline constexpr int kVersionReply = 1010;
inline constexpr int kLogin = 1001;  // carries the device identifier: never log its body
inline constexpr int kLoginReply = 1011;
inline constexpr int kRegNickname = 1002;
inline constexpr int kRegNicknameReply = 1012;
inline constexpr int kRegPushId = 1003;
inline constexpr int kRegPushIdReply = 1013;
inline constexpr int kAutoLogin = 1004;
inline constexpr int kAutoLoginReply = 1014;

// Lobby and rooms
inline constexpr int kRoomList = 2001;
inline constexpr int kRoomListReply = 2011;
inline constexpr int kMakeRoom = 2002;
inline constexpr int kMakeRoomReply = 2012;
inline constexpr int kJoinRoom = 2003;
inline constexpr int kJoinRoomReply = 2013;
inline constexpr int kJoinRoomPers = 2014;  // another player entered the room
inline constexpr int kExitRoom = 2005;
inline constexpr int kExitRoomReply = 2015;
inline constexpr int kExitRoomPers = 2016;  // another player left the room
inline constexpr int kInviteRoom = 2007;
inline constexpr int kInviteRoomNotice = 2017;  // delivered to the invited player
inline constexpr int kLoginFriendList = 2008;
inline constexpr int kLoginFriendListReply = 2018;
inline constexpr int kExpel = 2020;
inline constexpr int kExpelReply = 2021;

// Game
inline constexpr int kReady = 3000;
inline constexpr int kReadyReply = 3010;
inline constexpr int kStart = 3001;
inline constexpr int kStartReply = 3011;
inline constexpr int kGetCards = 3012;
inline constexpr int kHitCard = 3003;
inline constexpr int kUseItem = 3004;
inline constexpr int kGameResult = 3005;
inline constexpr int kGameResultTeam = 3006;
inline constexpr int kChatting = 3007;
inline constexpr int kGameResultReply = 3015;

// Ranking
inline constexpr int kMyRank = 6000;
inline constexpr int kMyRankReply = 6010;
inline constexpr int kRankList = 6001;
inline constexpr int kRankListReply = 6011;

// Shop
inline constexpr int kItemList = 7001;
inline constexpr int kItemListReply = 7011;
inline constexpr int kBuyItem = 7002;
inline constexpr int kBuyItemReply = 7012;
inline constexpr int kBuyLevel = 7003;
inline constexpr int kBuyLevelReply = 7013;

// Friends
inline constexpr int kFriendList = 8000;
inline constexpr int kFriendListReply = 8010;
inline constexpr int kRegFriend = 8001;
inline constexpr int kRegFriendReply = 8011;
inline constexpr int kDeleteFriend = 8002;
inline constexpr int kDeleteFriendReply = 8012;

// Heartbeat
inline constexpr int kLifeCheck = 9000;
inline constexpr int kLifeCheckReply = 9010;

// Every id a client sends, and every id a server sends, each once.
std::span<const int> clientIds();
std::span<const int> serverIds();

// The four messages a client may send before it is logged in.
bool passesBeforeLogin(int id);

// "1000" for 1000.
std::string idText(int id);

// The id an event name stands for: plain decimal digits only (no sign, no spaces, no
// leading zeros), so "1000" and " 1000" or "01000" never name the same message.
std::optional<int> parseId(std::string_view eventName);

}  // namespace protocol::msg
