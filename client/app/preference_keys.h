#pragma once
// Every key the game keeps in the engine's stored preferences.

namespace client {

namespace prefs {

inline constexpr const char* kSound = "sound";  ///< bool, default true: effects on
inline constexpr const char* kShop = "shop";    ///< bool: the shop is open (false at launch)
inline constexpr const char* kLevelShop = "level_shop";  ///< bool: open the shop on its level tab
inline constexpr const char* kPushId = "push_id";  ///< string: push id after first registration
inline constexpr const char* kSkin = "skin";       ///< int 0-5: the bought table skin
inline constexpr const char* kChangeNickname = "change_nickname";  ///< bool: main board refreshes

}  // namespace prefs

}  // namespace client
