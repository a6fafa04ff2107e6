/*
 * Lists the ids for each direction and converts between an id and its event name. The lists are
 * kept by hand beside the schema table in messages.cpp, in the same order, so a new message needs
 * an entry in both places.
 */
#include "protocol/message_id.h"

#include <array>

namespace protocol::msg {

namespace {

constexpr std::array kClientIds{
    kVersion,  kLogin,    kRegNickname, kRegPushId,       kAutoLogin, kRoomList,     kMakeRoom,
    kJoinRoom, kExitRoom, kInviteRoom,  kLoginFriendList, kExpel,     kReady,        kStart,
    kHitCard,  kUseItem,  kGameResult,  kGameResultTeam,  kChatting,  kMyRank,       kRankList,
    kItemList, kBuyItem,  kBuyLevel,    kFriendList,      kRegFriend, kDeleteFriend, kLifeCheck,
};

constexpr std::array kServerIds{
    kVersionReply,    kLoginReply,       kRegNicknameReply,     kRegPushIdReply,    kAutoLoginReply,
    kRoomListReply,   kMakeRoomReply,    kJoinRoomReply,        kJoinRoomPers,      kExitRoomReply,
    kExitRoomPers,    kInviteRoomNotice, kLoginFriendListReply, kExpelReply,        kHitCard,
    kUseItem,         kChatting,         kReadyReply,           kStartReply,        kGetCards,
    kGameResultReply, kMyRankReply,      kRankListReply,        kItemListReply,     kBuyItemReply,
    kBuyLevelReply,   kFriendListReply,  kRegFriendReply,       kDeleteFriendReply, kLifeCheckReply,
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const int> clientIds() { return kClientIds; }
std::span<const int> serverIds() { return kServerIds; }

bool passesBeforeLogin(int id) {
  return id == kVersion || id == kLogin || id == kAutoLogin || id == kLifeCheck;
}

std::string idText(int id) { return std::to_string(id); }

std::optional<int> parseId(std::string_view eventName) {
  // Nine digits reach at most 999999999, below the 32-bit int maximum of 2147483647, so the loop
  // below cannot overflow.
  if (eventName.empty() || eventName.size() > 9) return std::nullopt;
  // The length test lets "0" itself through while "01" is refused.
  if (eventName.size() > 1 && eventName[0] == '0') return std::nullopt;
  int value = 0;
  for (char c : eventName) {
    if (c < '0' || c > '9') return std::nullopt;
    // "1000" builds up as 1, 10, 100, 1000. The result need not be a known message id.
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace protocol::msg
