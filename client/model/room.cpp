#include "client/model/room.h"

#include <algorithm>

#include "client/model/json_read.h"

void Room::parse(const rapidjson::Value& json) {
  using namespace json_read;
  channel_idx = int32(json, "channel_idx");
  idx = int32(json, "idx");
  title = text(json, "title");
  char_seq = int32(json, "char_seq");
  max_user_count = int32(json, "max_user_count");
  user_count = int32(json, "user_count");
  dummy_count = int32(json, "dummy_count");
  is_playing = boolean(json, "is_playing");
  owner_pos = int32(json, "owner_pos");
  win_pos = int32(json, "win_pos");
  dummy_play_pos = int32(json, "dummy_play_pos");
  coin = int32(json, "coin");
  is_item = boolean(json, "is_item");
  is_team = boolean(json, "is_team");

  if (const rapidjson::Value* seqs = member(json, "users"); seqs && seqs->IsArray()) {
    rapidjson::SizeType n = std::min<rapidjson::SizeType>(seqs->Size(), kSlots);
    for (rapidjson::SizeType i = 0; i < n; ++i) userSeqs[i] = low32((*seqs)[i]);
  }
  if (const rapidjson::Value* ready = member(json, "user_ready"); ready && ready->IsArray()) {
    rapidjson::SizeType n = std::min<rapidjson::SizeType>(ready->Size(), kSlots);
    for (rapidjson::SizeType i = 0; i < n; ++i) user_ready[i] = boolean((*ready)[i]);
  }
}

void Room::parseUsers(const rapidjson::Value& list) {
  if (!list.IsArray()) return;
  rapidjson::SizeType n = std::min<rapidjson::SizeType>(list.Size(), kSlots);
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    const rapidjson::Value& entry = list[i];
    if (!entry.IsObject()) {
      users[i] = nullptr;
      continue;
    }
    UserPtr user = User::create();
    user->parse(entry);
    users[i] = std::move(user);
  }
}
