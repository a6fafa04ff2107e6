#pragma once
// A row of the friend lists.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

class Friend {
 public:
  static std::shared_ptr<Friend> create() { return std::make_shared<Friend>(); }

  // is_login is true exactly when the server sends the text "Y".
  void parse(const rapidjson::Value& json);

  int32_t user_seq = 0;
  int32_t char_seq = 0;
  std::string nickname;
  bool is_login = false;  ///< online now
  int32_t coin = 0;       ///< tickets (64-bit on the wire, low 32 bits kept)
};

using FriendPtr = std::shared_ptr<Friend>;
using FriendList = std::vector<FriendPtr>;

}  // namespace client
