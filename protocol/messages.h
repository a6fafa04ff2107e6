// One schema per game message: the argument a client sends, the "msg" of what the server
// sends back or relays, and the records inside them. Each lists its members in wire order
// (protocol/schema.h says how), so encode() gives the message's one exact text and decode()
// checks every member's JSON type. The traps of the wire live here and nowhere else:
//   - 6001's "cnt" is a string ("5"), 7002's "cnt" a number;
//   - 2002 and 7002 write their members in a fixed order;
//   - 3004 and 3005 write "user_seq" unsigned;
//   - 3003's "hit_card" is exactly four integers [hit_seq, slot, card, suit];
//   - 3003 and 3004 from a client may add "hash", the mover's table hash before the move, for
//     the server to compare with its own; a peer that leaves it out, or sends something else
//     there, is served as before. The relay never carries it.
// A message id names the request; kReplyId the answer (0 when nothing answers the sender).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/field.h"
#include "protocol/message_id.h"
#include "protocol/schema.h"

namespace protocol::msg {

using schema::field;

// ---- Records inside replies ----------------------------------------------------------------

struct UserRecord {
  std::int64_t user_seq = 0;
  std::int64_t coin = 0;
  std::int32_t exp = 0;
  std::int32_t char_seq = 0;
  std::int32_t level_seq = 0;
  std::int32_t max_exp = 0;
  std::string nickname;
  std::int64_t free_charge = 0;
  bool is_dummy = false;
  std::optional<std::string> is_black;  // the login replies only: "Y" or "N"
  static constexpr auto fields() {
    return std::tuple{
        field(field::kUserSeq, &UserRecord::user_seq),
        field(field::kCoin, &UserRecord::coin),
        field(field::kExp, &UserRecord::exp),
        field(field::kCharSeq, &UserRecord::char_seq),
        field(field::kLevelSeq, &UserRecord::level_seq),
        field(field::kMaxExp, &UserRecord::max_exp),
        field(field::kNickname, &UserRecord::nickname),
        field(field::kFreeCharge, &UserRecord::free_charge),
        field(field::kIsDummy, &UserRecord::is_dummy),
        field(field::kIsBlack, &UserRecord::is_black),
    };
  }
};

struct MyItemRecord {
  std::int32_t item_flag = 0;
  std::int32_t item_seq = 0;
  std::int64_t item_count = 0;  // a quantity owned, or a price in the shop's list
  std::int32_t min_level = 0;
  static constexpr auto fields() {
    return std::tuple{
        field(field::kItemFlag, &MyItemRecord::item_flag),
        field(field::kItemSeq, &MyItemRecord::item_seq),
        field(field::kItemCount, &MyItemRecord::item_count),
        field(field::kMinLevel, &MyItemRecord::min_level),
    };
  }
};

struct RoomRecord {
  std::int32_t channel_idx = 0;
  std::int32_t idx = 0;
  std::string title;
  std::int32_t char_seq = 0;
  std::int32_t max_user_count = 0;
  std::int32_t user_count = 0;
  std::int32_t dummy_count = 0;
  bool is_playing = false;
  std::int32_t owner_pos = 0;
  std::int32_t win_pos = 0;
  std::int32_t dummy_play_pos = 0;
  std::int32_t coin = 0;
  bool is_item = false;
  bool is_team = false;
  // Per slot: the seated player's user_seq (0 when empty), and his ready flag. Always
  // written; optional so that a reader can tell a missing array from an empty one.
  std::optional<std::vector<std::int64_t>> users;
  std::optional<std::vector<bool>> user_ready;
  static constexpr auto fields() {
    return std::tuple{
        field(field::kChannelIdx, &RoomRecord::channel_idx),
        field(field::kIdx, &RoomRecord::idx),
        field(field::kTitle, &RoomRecord::title),
        field(field::kCharSeq, &RoomRecord::char_seq),
        field(field::kMaxUserCount, &RoomRecord::max_user_count),
        field(field::kUserCount, &RoomRecord::user_count),
        field(field::kDummyCount, &RoomRecord::dummy_count),
        field(field::kIsPlaying, &RoomRecord::is_playing),
        field(field::kOwnerPos, &RoomRecord::owner_pos),
        field(field::kWinPos, &RoomRecord::win_pos),
        field(field::kDummyPlayPos, &RoomRecord::dummy_play_pos),
        field(field::kCoin, &RoomRecord::coin),
        field(field::kIsItem, &RoomRecord::is_item),
        field(field::kIsTeam, &RoomRecord::is_team),
        field(field::kUsers, &RoomRecord::users),
        field(field::kUserReady, &RoomRecord::user_ready),
    };
  }
};

struct FriendRecord {
  std::int64_t user_seq = 0;
  std::int32_t char_seq = 0;
  std::string nickname;
  std::string is_login;  // "Y" when online
  std::int64_t coin = 0;
  static constexpr auto fields() {
    return std::tuple{
        field(field::kUserSeq, &FriendRecord::user_seq),
        field(field::kCharSeq, &FriendRecord::char_seq),
        field(field::kNickname, &FriendRecord::nickname),
        field(field::kIsLogin, &FriendRecord::is_login),
        field(field::kCoin, &FriendRecord::coin),
    };
  }
};

struct RankingRecord {
  std::string nickname;
  std::int32_t char_seq = 0;
  std::int64_t coin = 0;
  static constexpr auto fields() {
    return std::tuple{
        field(field::kNickname, &RankingRecord::nickname),
        field(field::kCharSeq, &RankingRecord::char_seq),
        field(field::kCoin, &RankingRecord::coin),
    };
  }
};

// A message with no members: sent as "{}".
template <int Id, int ReplyId>
struct Empty {
  static constexpr int kId = Id;
  static constexpr int kReplyId = ReplyId;
  static constexpr auto fields() { return std::tuple{}; }
};

// ---- What a client sends -------------------------------------------------------------------

using VersionRequest = Empty<kVersion, kVersionReply>;

struct LoginRequest {
  static constexpr int kId = kLogin;
  static constexpr int kReplyId = kLoginReply;
  std::string email;  // the device identifier
  static constexpr auto fields() { return std::tuple{field(field::kEmail, &LoginRequest::email)}; }
};

struct RegNicknameRequest {
  static constexpr int kId = kRegNickname;
  static constexpr int kReplyId = kRegNicknameReply;
  std::string nickname;  // empty: keep the current one
  std::int32_t char_seq = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kNickname, &RegNicknameRequest::nickname),
                      field(field::kCharSeq, &RegNicknameRequest::char_seq)};
  }
};

struct RegPushIdRequest {
  static constexpr int kId = kRegPushId;
  static constexpr int kReplyId = kRegPushIdReply;
  std::string os;  // "A", or "S" on the ONE store build
  std::string push_id;
  static constexpr auto fields() {
    return std::tuple{field(field::kOs, &RegPushIdRequest::os),
                      field(field::kPushId, &RegPushIdRequest::push_id)};
  }
};

struct AutoLoginRequest {
  static constexpr int kId = kAutoLogin;
  static constexpr int kReplyId = kAutoLoginReply;
  std::int64_t user_seq = 0;
  std::string token;  // from the login reply: proves the re-login
  static constexpr auto fields() {
    return std::tuple{field(field::kUserSeq, &AutoLoginRequest::user_seq),
                      field(field::kToken, &AutoLoginRequest::token)};
  }
};

struct RoomListRequest {
  static constexpr int kId = kRoomList;
  static constexpr int kReplyId = kRoomListReply;
  std::int32_t channel_idx = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kChannelIdx, &RoomListRequest::channel_idx)};
  }
};

struct MakeRoomRequest {
  static constexpr int kId = kMakeRoom;
  static constexpr int kReplyId = kMakeRoomReply;
  std::int32_t channel_idx = 0;
  std::int32_t coin = 0;  // the entry fee
  bool is_item = false;
  bool is_team = false;
  std::int32_t max_user_count = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kChannelIdx, &MakeRoomRequest::channel_idx),
                      field(field::kCoin, &MakeRoomRequest::coin),
                      field(field::kIsItem, &MakeRoomRequest::is_item),
                      field(field::kIsTeam, &MakeRoomRequest::is_team),
                      field(field::kMaxUserCount, &MakeRoomRequest::max_user_count)};
  }
};

struct JoinRoomRequest {
  static constexpr int kId = kJoinRoom;
  static constexpr int kReplyId = kJoinRoomReply;
  std::int32_t channel_idx = 0;
  std::int32_t room_idx = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kChannelIdx, &JoinRoomRequest::channel_idx),
                      field(field::kRoomIdx, &JoinRoomRequest::room_idx)};
  }
};

using ExitRoomRequest = Empty<kExitRoom, kExitRoomReply>;

// Answered by a 2017 to the invited player, not to the sender.
struct InviteRoomRequest {
  static constexpr int kId = kInviteRoom;
  static constexpr int kReplyId = kInviteRoomNotice;
  std::int64_t user_seq = 0;  // the invited friend
  // The inviter and the room's entry fee: the client sends them, the server goes by its own.
  std::optional<std::string> nickname;
  std::optional<std::int32_t> coin;
  static constexpr auto fields() {
    return std::tuple{field(field::kUserSeq, &InviteRoomRequest::user_seq),
                      field(field::kNickname, &InviteRoomRequest::nickname),
                      field(field::kCoin, &InviteRoomRequest::coin)};
  }
};

struct LoginFriendListRequest {
  static constexpr int kId = kLoginFriendList;
  static constexpr int kReplyId = kLoginFriendListReply;
  // Absent: the level of the sender's room's channel.
  std::optional<std::int32_t> lv_min;
  static constexpr auto fields() {
    return std::tuple{field(field::kLvMin, &LoginFriendListRequest::lv_min)};
  }
};

struct ExpelRequest {
  static constexpr int kId = kExpel;
  static constexpr int kReplyId = kExpelReply;
  std::int64_t user_seq = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kUserSeq, &ExpelRequest::user_seq)};
  }
};

struct ReadyRequest {
  static constexpr int kId = kReady;
  static constexpr int kReplyId = kReadyReply;
  std::int32_t pos = 0;
  bool ready = false;
  static constexpr auto fields() {
    return std::tuple{field(field::kPos, &ReadyRequest::pos),
                      field(field::kReady, &ReadyRequest::ready)};
  }
};

using StartRequest = Empty<kStart, kStartReply>;

// A move, as the server relays it to the others (and as a peer that adds no hash sends it).
struct HitCard {
  static constexpr int kId = kHitCard;
  static constexpr int kReplyId = kHitCard;
  std::array<std::int32_t, 4> hit_card{};  // hit_seq, slot, card (99: drew), suit (5: none)
  static constexpr auto fields() { return std::tuple{field(field::kHitCard, &HitCard::hit_card)}; }
};

// A move as the mover's client sends it: the relayed members and the sender's table hash.
struct HitCardRequest {
  static constexpr int kId = kHitCard;
  static constexpr int kReplyId = kHitCard;
  std::array<std::int32_t, 4> hit_card{};
  schema::Tolerated<std::string> hash;
  static constexpr auto fields() {
    return std::tuple{field(field::kHitCard, &HitCardRequest::hit_card),
                      field(field::kHash, &HitCardRequest::hash)};
  }
};

struct UseItemRequest {
  static constexpr int kId = kUseItem;
  static constexpr int kReplyId = kUseItem;
  bool is_dummy = false;
  std::uint32_t user_seq = 0;
  std::int32_t pos = 0;
  std::int32_t item_seq = 0;
  std::int32_t card0 = -1;  // -1 when the item takes no card
  std::int32_t card1 = -1;
  std::int32_t hit_seq = 0;
  schema::Tolerated<std::string> hash;
  static constexpr auto fields() {
    return std::tuple{field(field::kIsDummy, &UseItemRequest::is_dummy),
                      field(field::kUserSeq, &UseItemRequest::user_seq),
                      field(field::kPos, &UseItemRequest::pos),
                      field(field::kItemSeq, &UseItemRequest::item_seq),
                      field(field::kCard0, &UseItemRequest::card0),
                      field(field::kCard1, &UseItemRequest::card1),
                      field(field::kHitSeq, &UseItemRequest::hit_seq),
                      field(field::kHash, &UseItemRequest::hash)};
  }
};

struct GameResultRequest {
  static constexpr int kId = kGameResult;
  static constexpr int kReplyId = kGameResultReply;
  std::uint32_t user_seq = 0;  // the winner
  bool is_dummy = false;
  std::int32_t win_pos = 0;
  std::int32_t win_coin = 0;
  std::int32_t win_exp = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kUserSeq, &GameResultRequest::user_seq),
                      field(field::kIsDummy, &GameResultRequest::is_dummy),
                      field(field::kWinPos, &GameResultRequest::win_pos),
                      field(field::kWinCoin, &GameResultRequest::win_coin),
                      field(field::kWinExp, &GameResultRequest::win_exp)};
  }
};

struct GameResultTeamRequest {
  static constexpr int kId = kGameResultTeam;
  static constexpr int kReplyId = kGameResultReply;
  std::int32_t win_coin = 0;
  std::int32_t win_exp = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kWinCoin, &GameResultTeamRequest::win_coin),
                      field(field::kWinExp, &GameResultTeamRequest::win_exp)};
  }
};

struct ChattingRequest {
  static constexpr int kId = kChatting;
  static constexpr int kReplyId = kChatting;
  std::string nickname;
  std::string chatting;
  std::optional<std::int64_t> user_seq;  // 0 or absent: to everybody; else the team partner
  static constexpr auto fields() {
    return std::tuple{field(field::kNickname, &ChattingRequest::nickname),
                      field(field::kChatting, &ChattingRequest::chatting),
                      field(field::kUserSeq, &ChattingRequest::user_seq)};
  }
};

using MyRankRequest = Empty<kMyRank, kMyRankReply>;

struct RankListRequest {
  static constexpr int kId = kRankList;
  static constexpr int kReplyId = kRankListReply;
  schema::TextOrInteger cnt;  // the row count as text: "5", "20" (a number is read too)
  static constexpr auto fields() { return std::tuple{field(field::kCnt, &RankListRequest::cnt)}; }
};

using ItemListRequest = Empty<kItemList, kItemListReply>;

struct BuyItemRequest {
  static constexpr int kId = kBuyItem;
  static constexpr int kReplyId = kBuyItemReply;
  std::int32_t item_flag = 0;
  std::int32_t item_seq = 0;
  std::int32_t cnt = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kItemFlag, &BuyItemRequest::item_flag),
                      field(field::kItemSeq, &BuyItemRequest::item_seq),
                      field(field::kCnt, &BuyItemRequest::cnt)};
  }
};

struct BuyLevelRequest {
  static constexpr int kId = kBuyLevel;
  static constexpr int kReplyId = kBuyLevelReply;
  std::int32_t item_seq = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kItemSeq, &BuyLevelRequest::item_seq)};
  }
};

using FriendListRequest = Empty<kFriendList, kFriendListReply>;

struct RegFriendRequest {
  static constexpr int kId = kRegFriend;
  static constexpr int kReplyId = kRegFriendReply;
  std::int64_t friend_seq = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kFriendSeq, &RegFriendRequest::friend_seq)};
  }
};

struct DeleteFriendRequest {
  static constexpr int kId = kDeleteFriend;
  static constexpr int kReplyId = kDeleteFriendReply;
  std::int64_t friend_seq = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kFriendSeq, &DeleteFriendRequest::friend_seq)};
  }
};

using LifeCheckRequest = Empty<kLifeCheck, kLifeCheckReply>;

// ---- What a server sends (the reply's "msg", or a relayed message) -------------------------

struct VersionReply {
  static constexpr int kId = kVersionReply;
  std::string notice;
  std::string and_version;
  std::string one_version;
  static constexpr auto fields() {
    return std::tuple{field(field::kNotice, &VersionReply::notice),
                      field(field::kAndVersion, &VersionReply::and_version),
                      field(field::kOneVersion, &VersionReply::one_version)};
  }
};

// 1011, and 1014 (where "myitems" may be absent: the owned items are then kept).
template <int Id>
struct LoginReplyOf {
  static constexpr int kId = Id;
  UserRecord user;
  std::optional<std::vector<MyItemRecord>> myitems;
  std::optional<std::string> token;
  static constexpr auto fields() {
    return std::tuple{field(field::kUser, &LoginReplyOf::user),
                      field(field::kMyItems, &LoginReplyOf::myitems),
                      field(field::kToken, &LoginReplyOf::token)};
  }
};
using LoginReply = LoginReplyOf<kLoginReply>;
using AutoLoginReply = LoginReplyOf<kAutoLoginReply>;

struct RegNicknameReply {
  static constexpr int kId = kRegNicknameReply;
  std::optional<UserRecord> user;  // not read by the client
  static constexpr auto fields() {
    return std::tuple{field(field::kUser, &RegNicknameReply::user)};
  }
};

template <int Id, class Row>
struct ListReply {
  static constexpr int kId = Id;
  std::vector<Row> list;
  static constexpr auto fields() { return std::tuple{field(field::kList, &ListReply::list)}; }
};
using RoomListReply = ListReply<kRoomListReply, RoomRecord>;
using LoginFriendListReply = ListReply<kLoginFriendListReply, FriendRecord>;
using FriendListReply = ListReply<kFriendListReply, FriendRecord>;
using RankListReply = ListReply<kRankListReply, RankingRecord>;
using ItemListReply = ListReply<kItemListReply, MyItemRecord>;

struct MakeRoomReply {
  static constexpr int kId = kMakeRoomReply;
  RoomRecord room;
  UserRecord user;  // the creator, who sits in slot 0
  static constexpr auto fields() {
    return std::tuple{field(field::kRoom, &MakeRoomReply::room),
                      field(field::kUser, &MakeRoomReply::user)};
  }
};

struct JoinRoomReply {
  static constexpr int kId = kJoinRoomReply;
  std::int32_t pos = 0;
  RoomRecord room;
  std::vector<std::optional<UserRecord>> user_list;  // per slot; null for an empty seat
  static constexpr auto fields() {
    return std::tuple{field(field::kPos, &JoinRoomReply::pos),
                      field(field::kRoom, &JoinRoomReply::room),
                      field(field::kUserList, &JoinRoomReply::user_list)};
  }
};

struct JoinRoomPersNotice {
  static constexpr int kId = kJoinRoomPers;
  std::int32_t pos = 0;
  UserRecord user;
  RoomRecord room;
  static constexpr auto fields() {
    return std::tuple{field(field::kPos, &JoinRoomPersNotice::pos),
                      field(field::kUser, &JoinRoomPersNotice::user),
                      field(field::kRoom, &JoinRoomPersNotice::room)};
  }
};

struct ExitRoomPersNotice {
  static constexpr int kId = kExitRoomPers;
  std::int32_t pos = 0;
  RoomRecord room;
  static constexpr auto fields() {
    return std::tuple{field(field::kPos, &ExitRoomPersNotice::pos),
                      field(field::kRoom, &ExitRoomPersNotice::room)};
  }
};

struct InviteRoomNotice {
  static constexpr int kId = kInviteRoomNotice;
  std::string nickname;   // who invites
  std::int64_t coin = 0;  // the room's fee
  std::int32_t channel_idx = 0;
  std::int32_t room_idx = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kNickname, &InviteRoomNotice::nickname),
                      field(field::kCoin, &InviteRoomNotice::coin),
                      field(field::kChannelIdx, &InviteRoomNotice::channel_idx),
                      field(field::kRoomIdx, &InviteRoomNotice::room_idx)};
  }
};

struct ReadyReply {
  static constexpr int kId = kReadyReply;
  std::int32_t pos = 0;
  bool ready = false;
  static constexpr auto fields() {
    return std::tuple{field(field::kPos, &ReadyReply::pos),
                      field(field::kReady, &ReadyReply::ready)};
  }
};

struct StartReply {
  static constexpr int kId = kStartReply;
  std::optional<std::vector<std::int64_t>> coins;  // per slot: tickets after the entry fee
  static constexpr auto fields() { return std::tuple{field(field::kCoins, &StartReply::coins)}; }
};

struct GetCardsNotice {
  static constexpr int kId = kGetCards;
  std::vector<std::int32_t> cards;  // 54 card codes in dealing order
  static constexpr auto fields() {
    return std::tuple{field(field::kCards, &GetCardsNotice::cards)};
  }
};

// The relayed item use: the sender's members minus nothing the others need to check it.
struct UseItemNotice {
  static constexpr int kId = kUseItem;
  std::int32_t hit_seq = 0;
  std::int32_t pos = 0;
  std::int32_t item_seq = 0;
  std::int32_t card0 = -1;
  std::int32_t card1 = -1;
  std::optional<bool> is_dummy;
  std::optional<std::int64_t> user_seq;
  static constexpr auto fields() {
    return std::tuple{field(field::kHitSeq, &UseItemNotice::hit_seq),
                      field(field::kPos, &UseItemNotice::pos),
                      field(field::kItemSeq, &UseItemNotice::item_seq),
                      field(field::kCard0, &UseItemNotice::card0),
                      field(field::kCard1, &UseItemNotice::card1),
                      field(field::kIsDummy, &UseItemNotice::is_dummy),
                      field(field::kUserSeq, &UseItemNotice::user_seq)};
  }
};

struct ChattingNotice {
  static constexpr int kId = kChatting;
  std::string nickname;
  std::string chatting;
  std::optional<std::int64_t> user_seq;
  static constexpr auto fields() {
    return std::tuple{field(field::kNickname, &ChattingNotice::nickname),
                      field(field::kChatting, &ChattingNotice::chatting),
                      field(field::kUserSeq, &ChattingNotice::user_seq)};
  }
};

struct GameResultReply {
  static constexpr int kId = kGameResultReply;
  UserRecord win_user;
  bool is_levelup = false;
  static constexpr auto fields() {
    return std::tuple{field(field::kWinUser, &GameResultReply::win_user),
                      field(field::kIsLevelUp, &GameResultReply::is_levelup)};
  }
};

struct MyRankReply {
  static constexpr int kId = kMyRankReply;
  std::int64_t rank = 0;
  static constexpr auto fields() { return std::tuple{field(field::kRank, &MyRankReply::rank)}; }
};

struct BuyItemReply {
  static constexpr int kId = kBuyItemReply;
  std::int64_t coin = 0;
  std::int32_t item_flag = 0;
  std::int32_t item_seq = 0;
  std::int32_t cnt = 0;
  static constexpr auto fields() {
    return std::tuple{
        field(field::kCoin, &BuyItemReply::coin), field(field::kItemFlag, &BuyItemReply::item_flag),
        field(field::kItemSeq, &BuyItemReply::item_seq), field(field::kCnt, &BuyItemReply::cnt)};
  }
};

struct BuyLevelReply {
  static constexpr int kId = kBuyLevelReply;
  std::int64_t coin = 0;
  std::int32_t level_seq = 0;
  std::int32_t exp = 0;
  std::int32_t max_exp = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kCoin, &BuyLevelReply::coin),
                      field(field::kLevelSeq, &BuyLevelReply::level_seq),
                      field(field::kExp, &BuyLevelReply::exp),
                      field(field::kMaxExp, &BuyLevelReply::max_exp)};
  }
};

// 8011 and 8012: the friend added or removed.
template <int Id>
struct FriendSeqReply {
  static constexpr int kId = Id;
  std::int64_t friend_seq = 0;
  static constexpr auto fields() {
    return std::tuple{field(field::kFriendSeq, &FriendSeqReply::friend_seq)};
  }
};
using RegFriendReply = FriendSeqReply<kRegFriendReply>;
using DeleteFriendReply = FriendSeqReply<kDeleteFriendReply>;

// Replies that carry no members of their own: 1013, 2015, 2021, 9010.

// ---- The catalogue -------------------------------------------------------------------------

enum class Direction { ToServer, ToClient };

struct MessageSchema {
  int id;
  int replyId;  // for what a client sends; 0 otherwise
  Direction direction;
  std::vector<schema::FieldSchema> fields;
};

// Every message of the game, each direction once: what a client sends, then what a server
// sends. 3003, 3004 and 3007 appear in both.
std::span<const MessageSchema> catalogue();
const MessageSchema* find(int id, Direction direction);

}  // namespace protocol::msg
