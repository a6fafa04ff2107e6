// The wire name of every JSON member the game's messages and records carry, each spelled
// here once. The envelope's own two ("err", "msg") are included so that no reader of a
// reply needs a literal either.
#pragma once

namespace protocol::field {

// Envelope
inline constexpr const char* kErr = "err";
inline constexpr const char* kMsg = "msg";

// Account
inline constexpr const char* kEmail = "email";  // the device identifier: never logged
inline constexpr const char* kToken = "token";  // the resume token: never logged
inline constexpr const char* kNotice = "notice";
inline constexpr const char* kAndVersion = "and_version";
inline constexpr const char* kOneVersion = "one_version";
inline constexpr const char* kOs = "os";
inline constexpr const char* kPushId = "push_id";
inline constexpr const char* kUser = "user";
inline constexpr const char* kMyItems = "myitems";

// User
inline constexpr const char* kUserSeq = "user_seq";
inline constexpr const char* kCoin = "coin";
inline constexpr const char* kExp = "exp";
inline constexpr const char* kCharSeq = "char_seq";
inline constexpr const char* kLevelSeq = "level_seq";
inline constexpr const char* kMaxExp = "max_exp";
inline constexpr const char* kNickname = "nickname";
inline constexpr const char* kFreeCharge = "free_charge";
inline constexpr const char* kIsDummy = "is_dummy";
inline constexpr const char* kIsBlack = "is_black";  // "Y" for a barred account

// Room
inline constexpr const char* kChannelIdx = "channel_idx";
inline constexpr const char* kIdx = "idx";
inline constexpr const char* kTitle = "title";
inline constexpr const char* kMaxUserCount = "max_user_count";
inline constexpr const char* kUserCount = "user_count";
inline constexpr const char* kDummyCount = "dummy_count";
inline constexpr const char* kIsPlaying = "is_playing";
inline constexpr const char* kOwnerPos = "owner_pos";
inline constexpr const char* kWinPos = "win_pos";
inline constexpr const char* kDummyPlayPos = "dummy_play_pos";
inline constexpr const char* kIsItem = "is_item";
inline constexpr const char* kIsTeam = "is_team";
inline constexpr const char* kUsers = "users";
inline constexpr const char* kUserReady = "user_ready";
inline constexpr const char* kRoom = "room";
inline constexpr const char* kRoomIdx = "room_idx";
inline constexpr const char* kUserList = "user_list";
inline constexpr const char* kPos = "pos";
inline constexpr const char* kList = "list";
inline constexpr const char* kLvMin = "lv_min";

// Friends and ranking
inline constexpr const char* kFriendSeq = "friend_seq";
inline constexpr const char* kIsLogin = "is_login";  // "Y" when online
inline constexpr const char* kRank = "rank";
inline constexpr const char* kCnt = "cnt";

// Items
inline constexpr const char* kItemFlag = "item_flag";
inline constexpr const char* kItemSeq = "item_seq";
inline constexpr const char* kItemCount = "item_count";
inline constexpr const char* kMinLevel = "min_level";

// Game
inline constexpr const char* kReady = "ready";
inline constexpr const char* kCoins = "coins";
inline constexpr const char* kCards = "cards";
inline constexpr const char* kHitCard = "hit_card";
inline constexpr const char* kHitSeq = "hit_seq";
inline constexpr const char* kCard0 = "card0";
inline constexpr const char* kCard1 = "card1";
inline constexpr const char* kChatting = "chatting";
inline constexpr const char* kWinCoin = "win_coin";
inline constexpr const char* kWinExp = "win_exp";
inline constexpr const char* kWinUser = "win_user";
inline constexpr const char* kIsLevelUp = "is_levelup";
// The mover's table hash before his move: 16 lower-case hex digits, as the game log writes it
// (a 64-bit number would lose precision in a JavaScript peer).
inline constexpr const char* kHash = "hash";

}  // namespace protocol::field
