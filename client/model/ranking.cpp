/*
 * Copies one ranking row from server JSON; a ticket total past 32 bits wraps, so 4294967297
 * becomes 1.
 */
#include "client/model/ranking.h"

#include "client/model/json_read.h"
#include "protocol/messages.h"

namespace client {

void Ranking::parse(const rapidjson::Value& json) {
  auto r = protocol::schema::decodeLenient<protocol::msg::RankingRecord>(json);
  nickname = std::move(r.nickname);
  char_seq = r.char_seq;
  coin = json_read::low32(r.coin);
}

}  // namespace client
