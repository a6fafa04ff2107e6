#include "client/model/room.h"

#include <algorithm>

#include "client/model/json_read.h"
#include "protocol/field.h"

namespace client {

void Room::parse(const rapidjson::Value& json) {
  using namespace json_read;
  namespace field = protocol::field;
  channel_idx = int32(json, field::kChannelIdx);
  idx = int32(json, field::kIdx);
  title = text(json, field::kTitle);
  char_seq = int32(json, field::kCharSeq);
  max_user_count = int32(json, field::kMaxUserCount);
  user_count = int32(json, field::kUserCount);
  dummy_count = int32(json, field::kDummyCount);
  is_playing = boolean(json, field::kIsPlaying);
  owner_pos = int32(json, field::kOwnerPos);
  win_pos = int32(json, field::kWinPos);
  dummy_play_pos = int32(json, field::kDummyPlayPos);
  coin = int32(json, field::kCoin);
  is_item = boolean(json, field::kIsItem);
  is_team = boolean(json, field::kIsTeam);

  if (const rapidjson::Value* seqs = member(json, field::kUsers); seqs && seqs->IsArray()) {
    rapidjson::SizeType n = std::min<rapidjson::SizeType>(seqs->Size(), kSlots);
    for (rapidjson::SizeType i = 0; i < n; ++i) userSeqs[i] = low32((*seqs)[i]);
  }
  if (const rapidjson::Value* ready = member(json, field::kUserReady); ready && ready->IsArray()) {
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

}  // namespace client
