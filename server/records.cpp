/*
 * Copies storage rows into the protocol's message records without looking anything up. The values
 * are passed by position, so their order here must follow the order of each record's members.
 */
#include "server/records.h"

namespace server {

namespace msg = protocol::msg;

msg::UserRecord userRecord(const Account& a, std::int64_t freeCharge, bool withBlack) {
  // Stays empty unless asked for, which keeps "not sent" distinct from "N".
  std::optional<std::string> black;
  if (withBlack) black = a.is_black ? "Y" : "N";
  return {a.user_seq, a.coin,     a.exp,      a.char_seq, a.level_seq,
          a.max_exp,  a.nickname, freeCharge, a.is_dummy, std::move(black)};
}

std::vector<msg::MyItemRecord> myItemRecords(const std::vector<OwnedItem>& items) {
  std::vector<msg::MyItemRecord> out;
  out.reserve(items.size());
  // count is passed as stored, where catalogueRecord() puts a price in the same place.
  for (const auto& it : items) out.push_back({it.item_flag, it.item_seq, it.count, it.min_level});
  return out;
}

msg::MyItemRecord catalogueRecord(const CatalogueItem& item) {
  return {item.item_flag, item.item_seq, item.price, item.min_level};
}

msg::FriendRecord friendRecord(const FriendRow& f, bool online) {
  return {f.user_seq, f.char_seq, f.nickname, online ? "Y" : "N", f.coin};
}

msg::RankingRecord rankingRecord(const RankRow& r) { return {r.nickname, r.char_seq, r.coin}; }

}  // namespace server
