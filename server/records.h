// The records replies carry, always whole: every field the client reads, with its JSON
// type, in the client's order. Writers emit the members of one object (braces included).
#pragma once

#include <vector>

#include "server/dispatcher.h"
#include "server/storage.h"

namespace server {

// User: user_seq, coin, exp, char_seq, level_seq, max_exp, nickname, free_charge, is_dummy;
// `withBlack` adds "is_black" ("Y"/"N") for the login replies.
void writeUser(Writer& w, const Account& a, std::int64_t freeCharge = 0, bool withBlack = false);
// MyItem: item_flag, item_seq, item_count, min_level.
void writeMyItem(Writer& w, int itemFlag, int itemSeq, std::int64_t itemCount, int minLevel);
void writeMyItems(Writer& w, const std::vector<OwnedItem>& items);  // an array
// Friend: user_seq, char_seq, nickname, is_login ("Y"/"N"), coin.
void writeFriend(Writer& w, const FriendRow& f, bool online);
// Ranking: nickname, char_seq, coin.
void writeRanking(Writer& w, const RankRow& r);

void writeString(Writer& w, std::string_view s);
void writeKey(Writer& w, const char* key);

}  // namespace server
