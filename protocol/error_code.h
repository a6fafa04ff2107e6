// The "err" values of the reply envelope. 0 is success; the client maps the negative codes
// to its popup texts and treats any code it does not know as a system error.
#pragma once

namespace protocol::err {

inline constexpr int kOk = 0;
inline constexpr int kQuiet = -1;  // a failure the client shows no popup for
inline constexpr int kSystem = -2;
inline constexpr int kBadRequest = -3;  // malformed or unexpected request
inline constexpr int kLoginFailed = -4;
inline constexpr int kNotEnoughTickets = -5;
inline constexpr int kForbiddenWord = -6;  // the nickname holds a banned word
inline constexpr int kNicknameTaken = -7;
inline constexpr int kAlreadyPlaying = -8;
inline constexpr int kRoomFull = -9;
inline constexpr int kNoRoom = -10;
inline constexpr int kNotAllReady = -11;
inline constexpr int kNoUser = -12;
inline constexpr int kAlreadyFriend = -13;
inline constexpr int kTooManyFriends = -14;

}  // namespace protocol::err
