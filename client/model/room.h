#pragma once
// A game room as the server lists it, with the players seated per slot 0-3.

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/model/user.h"

namespace client {

class Room {
 public:
  static constexpr int kSlots = 4;

  static std::shared_ptr<Room> create() { return std::make_shared<Room>(); }

  // Sets the scalar fields; "users" and "user_ready" fill slots 0-3 only when they are
  // arrays (a non-array leaves them as they were). `users` is not touched.
  void parse(const rapidjson::Value& json);

  // The join reply's "user_list": element i becomes the player of slot i, a null (or any
  // non-object) an empty seat. Elements past slot 3 are ignored; a non-array changes nothing.
  void parseUsers(const rapidjson::Value& list);

  int32_t channel_idx = 0;
  int32_t idx = 0;  ///< room number within the server
  std::string title;
  int32_t char_seq = 0;  ///< picture on the room's row in the room list
  int32_t max_user_count = 0;
  int32_t user_count = 0;
  int32_t dummy_count = 0;
  bool is_playing = false;
  int32_t owner_pos = 0;
  int32_t win_pos = 0;
  int32_t dummy_play_pos = 0;  ///< slot of the client that plays the dummies
  int32_t coin = 0;            ///< entry fee in tickets
  bool is_item = false;
  bool is_team = false;
  std::array<int32_t, kSlots> userSeqs{};  ///< "users": user_seq per slot
  std::array<bool, kSlots> user_ready{};   ///< ready flag per slot
  std::array<UserPtr, kSlots> users{};     ///< seated player per slot, null when empty
};

using RoomPtr = std::shared_ptr<Room>;
using RoomList = std::vector<RoomPtr>;

}  // namespace client
