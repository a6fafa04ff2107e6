#include "client/model/friend.h"

#include "client/model/json_read.h"

void Friend::parse(const rapidjson::Value& json) {
  using namespace json_read;
  user_seq = int32(json, "user_seq");
  nickname = text(json, "nickname");
  // Set on every parse (not only on "Y") so that a re-parsed row cannot stay online.
  is_login = text(json, "is_login") == "Y";
  coin = low32(json, "coin");
  char_seq = int32(json, "char_seq");
}
