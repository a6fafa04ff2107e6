#pragma once
// Names of the custom events the connection and the activity post and the screens listen for.
// Their data pointers are valid only while the listeners run.

#include <array>

namespace client {

namespace events {

inline constexpr const char* kIntroChangeView = "intro_changeview";  ///< text "0".."3"
inline constexpr const char* kShowAd = "show_ad";                    ///< data unused
inline constexpr const char* kJoinRoom = "join_room";                ///< int32: 0 or the error code
inline constexpr const char* kMakeRoom = "make_room";                ///< Room, or null on failure
inline constexpr const char* kRoomList = "room_list";                ///< RoomList, or null
inline constexpr const char* kMenuRanking = "menu_ranking";          ///< RankingList, or null
inline constexpr const char* kRanking = "ranking";                   ///< RankingList, or null
inline constexpr const char* kMyRank = "myrank";                     ///< int32 rank
inline constexpr const char* kFriendList = "friend_list";            ///< FriendList, or null
inline constexpr const char* kDeleteFriend = "delete_friend";        ///< text "1" / "0"
inline constexpr const char* kChangeNickname = "change_nickname";    ///< text "1" / "0"
inline constexpr const char* kShopBuyItem = "shop_buyitem";          ///< text "1" / "0"
inline constexpr const char* kMoveLevelTap = "move_leveltap";        ///< no data
inline constexpr const char* kLoginFriendList = "login_friend_list";  ///< FriendList, or null
inline constexpr const char* kJoinRoomPers = "join_room_pers";
inline constexpr const char* kGameExit = "game_exit";
inline constexpr const char* kGameExitPers = "game_exit_pers";
inline constexpr const char* kGameReady = "game_ready";
inline constexpr const char* kGameStart = "game_start";
inline constexpr const char* kGetCards = "get_cards";
inline constexpr const char* kHitCard = "hit_card";
inline constexpr const char* kUseItem = "use_item";
inline constexpr const char* kChatting = "chatting";
inline constexpr const char* kLevelUp = "levelup";

// The card table's eleven events, in the order the foreground sequence removes them.
inline constexpr std::array<const char*, 11> kTableEvents = {
    kGameExit, kJoinRoomPers, kGameExitPers, kGameReady, kGameStart,       kGetCards,
    kHitCard,  kUseItem,      kLevelUp,      kChatting,  kLoginFriendList,
};

}  // namespace events

}  // namespace client
