#include "client/model/ranking.h"

#include "client/model/json_read.h"
#include "protocol/field.h"

namespace client {

void Ranking::parse(const rapidjson::Value& json) {
  using namespace json_read;
  namespace field = protocol::field;
  nickname = text(json, field::kNickname);
  char_seq = int32(json, field::kCharSeq);
  coin = low32(json, field::kCoin);
}

}  // namespace client
