#pragma once
// A player: the local player in the shared state and every seated player of a room.
// Fields are named after the server's JSON keys; the last four belong to the card table
// and are never touched by parse.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

class User {
 public:
  static std::shared_ptr<User> create() { return std::make_shared<User>(); }

  // Overwrites exactly the nine server fields; a missing or mistyped key gives 0/false/"".
  void parse(const rapidjson::Value& json);

  int32_t user_seq = 0;     ///< account number (64-bit on the wire, low 32 bits kept)
  int32_t coin = 0;         ///< tickets owned (64-bit on the wire, low 32 bits kept)
  int32_t exp = 0;          ///< experience within the current level
  int32_t char_seq = 0;     ///< character picture number ("c_%d.png")
  int32_t level_seq = 0;    ///< level
  int32_t max_exp = 0;      ///< experience that completes the current level
  std::string nickname;     ///< empty until the player registers one
  int32_t free_charge = 0;  ///< attendance tickets granted at this login
  bool is_dummy = false;    ///< computer-controlled seat

  bool lost = false;      ///< table only: eliminated in the current game
  bool leftGame = false;  ///< table only: left while a game was running
  int32_t position = 0;   ///< table only: screen position 0-3
  int32_t penalty = 0;    ///< table only: penalty points when eliminated
};

using UserPtr = std::shared_ptr<User>;

}  // namespace client
