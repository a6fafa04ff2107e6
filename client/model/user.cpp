#include "client/model/user.h"

#include "client/model/json_read.h"

void User::parse(const rapidjson::Value& json) {
  using namespace json_read;
  user_seq = low32(json, "user_seq");
  coin = low32(json, "coin");
  exp = int32(json, "exp");
  char_seq = int32(json, "char_seq");
  level_seq = int32(json, "level_seq");
  max_exp = int32(json, "max_exp");
  nickname = text(json, "nickname");
  free_charge = int32(json, "free_charge");
  is_dummy = boolean(json, "is_dummy");
}
