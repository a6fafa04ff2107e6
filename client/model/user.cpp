#include "client/model/user.h"

#include "client/model/json_read.h"
#include "protocol/field.h"

namespace client {

void User::parse(const rapidjson::Value& json) {
  using namespace json_read;
  namespace field = protocol::field;
  user_seq = low32(json, field::kUserSeq);
  coin = low32(json, field::kCoin);
  exp = int32(json, field::kExp);
  char_seq = int32(json, field::kCharSeq);
  level_seq = int32(json, field::kLevelSeq);
  max_exp = int32(json, field::kMaxExp);
  nickname = text(json, field::kNickname);
  free_charge = int32(json, field::kFreeCharge);
  is_dummy = boolean(json, field::kIsDummy);
}

}  // namespace client
