/*
 * Gives each effect's file name one compile-time constant and gathers them in an array, so players
 * and the preloader use the same strings.
 */
#pragma once
// The sound effects, all played through AppDelegate::playEffect.

#include <array>

namespace client {

namespace sounds {

// A new effect also needs an entry in kPreloaded and a larger array size. Too many entries fail to
// compile, while a size set too large leaves null pointers at the end.
inline constexpr const char* kCoin = "coin.wav";
inline constexpr const char* kButton = "button.wav";
inline constexpr const char* kCardInsert = "card_insert.wav";
inline constexpr const char* kCardShuffle = "card_shuffle.wav";
inline constexpr const char* kGo = "go.wav";
inline constexpr const char* kLevelUp = "levelup.wav";
inline constexpr const char* kLose = "lose.wav";
inline constexpr const char* kReady = "ready.wav";
inline constexpr const char* kUserIn = "user_in.wav";
inline constexpr const char* kUserOut = "user_out.wav";
inline constexpr const char* kWin = "win.wav";
inline constexpr const char* kMyTurn = "my_turn.wav";

// What the intro preloads, in this order.
inline constexpr std::array<const char*, 12> kPreloaded = {
    kCoin, kButton, kCardInsert, kCardShuffle, kGo,  kLevelUp,
    kLose, kReady,  kUserIn,     kUserOut,     kWin, kMyTurn,
};

}  // namespace sounds

}  // namespace client
