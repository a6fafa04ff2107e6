#include "server/records.h"

namespace server {

void writeKey(Writer& w, const char* key) { w.Key(key); }

void writeString(Writer& w, std::string_view s) {
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
}

void writeUser(Writer& w, const Account& a, std::int64_t freeCharge, bool withBlack) {
  w.StartObject();
  w.Key("user_seq");
  w.Int64(a.user_seq);
  w.Key("coin");
  w.Int64(a.coin);
  w.Key("exp");
  w.Int(a.exp);
  w.Key("char_seq");
  w.Int(a.char_seq);
  w.Key("level_seq");
  w.Int(a.level_seq);
  w.Key("max_exp");
  w.Int(a.max_exp);
  w.Key("nickname");
  writeString(w, a.nickname);
  w.Key("free_charge");
  w.Int64(freeCharge);
  w.Key("is_dummy");
  w.Bool(a.is_dummy);
  if (withBlack) {
    w.Key("is_black");
    w.String(a.is_black ? "Y" : "N");
  }
  w.EndObject();
}

void writeMyItem(Writer& w, int itemFlag, int itemSeq, std::int64_t itemCount, int minLevel) {
  w.StartObject();
  w.Key("item_flag");
  w.Int(itemFlag);
  w.Key("item_seq");
  w.Int(itemSeq);
  w.Key("item_count");
  w.Int64(itemCount);
  w.Key("min_level");
  w.Int(minLevel);
  w.EndObject();
}

void writeMyItems(Writer& w, const std::vector<OwnedItem>& items) {
  w.StartArray();
  for (const auto& it : items) writeMyItem(w, it.item_flag, it.item_seq, it.count, it.min_level);
  w.EndArray();
}

void writeFriend(Writer& w, const FriendRow& f, bool online) {
  w.StartObject();
  w.Key("user_seq");
  w.Int64(f.user_seq);
  w.Key("char_seq");
  w.Int(f.char_seq);
  w.Key("nickname");
  writeString(w, f.nickname);
  w.Key("is_login");
  w.String(online ? "Y" : "N");
  w.Key("coin");
  w.Int64(f.coin);
  w.EndObject();
}

void writeRanking(Writer& w, const RankRow& r) {
  w.StartObject();
  w.Key("nickname");
  writeString(w, r.nickname);
  w.Key("char_seq");
  w.Int(r.char_seq);
  w.Key("coin");
  w.Int64(r.coin);
  w.EndObject();
}

}  // namespace server
