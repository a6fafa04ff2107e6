/*
 * Fills a player's server fields from JSON, narrowing the 64-bit numbers on the way.
 */
#include "client/model/user.h"

#include "client/model/json_read.h"
#include "protocol/messages.h"

namespace client {

void User::parse(const rapidjson::Value& json) {
  auto r = protocol::schema::decodeLenient<protocol::msg::UserRecord>(json);
  user_seq = json_read::low32(r.user_seq);
  coin = json_read::low32(r.coin);
  exp = r.exp;
  char_seq = r.char_seq;
  level_seq = r.level_seq;
  max_exp = r.max_exp;
  nickname = std::move(r.nickname);
  // Unlike coin, a value that does not fit becomes 0: 4294967297 gives 0 here, not 1.
  free_charge = json_read::fit32(r.free_charge);
  is_dummy = r.is_dummy;
}

}  // namespace client
