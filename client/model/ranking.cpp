#include "client/model/ranking.h"

#include "client/model/json_read.h"

void Ranking::parse(const rapidjson::Value& json) {
  using namespace json_read;
  nickname = text(json, "nickname");
  char_seq = int32(json, "char_seq");
  coin = low32(json, "coin");
}
