/*
 * Turns the server's room JSON into a Room in two independent steps. parse sets the room's own
 * fields, the per-slot account numbers and the ready flags, while parseUsers builds the seated
 * players.
 */
#include "client/model/room.h"

#include <algorithm>

#include "client/model/json_read.h"
#include "protocol/messages.h"

namespace client {

void Room::parse(const rapidjson::Value& json) {
  auto r = protocol::schema::decodeLenient<protocol::msg::RoomRecord>(json);
  channel_idx = r.channel_idx;
  idx = r.idx;
  title = std::move(r.title);
  char_seq = r.char_seq;
  max_user_count = r.max_user_count;
  user_count = r.user_count;
  dummy_count = r.dummy_count;
  is_playing = r.is_playing;
  owner_pos = r.owner_pos;
  win_pos = r.win_pos;
  dummy_play_pos = r.dummy_play_pos;
  coin = r.coin;
  is_item = r.is_item;
  is_team = r.is_team;
  // A key that is no array leaves its slots as they were.
  if (r.users) {
    // A shorter array updates only its own slots: two elements write slots 0 and 1, and 2 and 3
    // keep their earlier values.
    std::size_t n = std::min<std::size_t>(r.users->size(), kSlots);
    for (std::size_t i = 0; i < n; ++i) userSeqs[i] = json_read::low32((*r.users)[i]);
  }
  if (r.user_ready) {
    std::size_t n = std::min<std::size_t>(r.user_ready->size(), kSlots);
    for (std::size_t i = 0; i < n; ++i) user_ready[i] = (*r.user_ready)[i];
  }
}

void Room::parseUsers(const rapidjson::Value& list) {
  if (!list.IsArray()) return;
  rapidjson::SizeType n = std::min<rapidjson::SizeType>(list.Size(), kSlots);
  for (rapidjson::SizeType i = 0; i < n; ++i) {
    const rapidjson::Value& entry = list[i];
    if (!entry.IsObject()) {
      // Clearing the slot matters on a reused room, where skipping it would leave the earlier
      // player seated.
      users[i] = nullptr;
      continue;
    }
    // A new object per entry starts the table-only fields at their defaults.
    UserPtr user = User::create();
    user->parse(entry);
    users[i] = std::move(user);
  }
}

}  // namespace client
