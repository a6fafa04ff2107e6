#include "client/model/friend.h"

#include "client/model/json_read.h"
#include "protocol/messages.h"

namespace client {

void Friend::parse(const rapidjson::Value& json) {
  auto r = protocol::schema::decodeLenient<protocol::msg::FriendRecord>(json);
  user_seq = json_read::fit32(r.user_seq);
  nickname = std::move(r.nickname);
  // Set on every parse (not only on "Y") so that a re-parsed row cannot stay online.
  is_login = r.is_login == "Y";
  coin = json_read::low32(r.coin);
  char_seq = r.char_seq;
}

}  // namespace client
