#include "client/model/friend.h"

#include "client/model/json_read.h"
#include "protocol/field.h"

namespace client {

void Friend::parse(const rapidjson::Value& json) {
  using namespace json_read;
  namespace field = protocol::field;
  user_seq = int32(json, field::kUserSeq);
  nickname = text(json, field::kNickname);
  // Set on every parse (not only on "Y") so that a re-parsed row cannot stay online.
  is_login = text(json, field::kIsLogin) == "Y";
  coin = low32(json, field::kCoin);
  char_seq = int32(json, field::kCharSeq);
}

}  // namespace client
