// The records replies carry, always whole, as the protocol's record schemas: every field the
// client reads, with its JSON type, in the client's order.
#pragma once

#include <vector>

#include "protocol/messages.h"
#include "server/storage.h"

namespace server {

// `withBlack` adds "is_black" ("Y"/"N"), which the login replies alone carry.
protocol::msg::UserRecord userRecord(const Account& a, std::int64_t freeCharge = 0,
                                     bool withBlack = false);
std::vector<protocol::msg::MyItemRecord> myItemRecords(const std::vector<OwnedItem>& items);
// In the shop's list "item_count" is the unit price.
protocol::msg::MyItemRecord catalogueRecord(const CatalogueItem& item);
protocol::msg::FriendRecord friendRecord(const FriendRow& f, bool online);
protocol::msg::RankingRecord rankingRecord(const RankRow& r);

}  // namespace server
