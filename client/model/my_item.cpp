/*
 * Fills item lists from server JSON and keeps the owned quantities in them. The add, consume and
 * count functions share findItem, a linear search that stops at the first match, so they never
 * read or change a later duplicate of an item number.
 */
#include "client/model/my_item.h"

#include <algorithm>
#include <limits>

#include "client/model/json_read.h"
#include "protocol/messages.h"

namespace client {

void MyItem::parse(const rapidjson::Value& json) {
  auto r = protocol::schema::decodeLenient<protocol::msg::MyItemRecord>(json);
  item_flag = r.item_flag;
  item_seq = r.item_seq;
  // A count outside the 32-bit range becomes 0 instead of being cut to its low bits.
  item_count = json_read::fit32(r.item_count);
  min_level = r.min_level;
}

void parseItemList(MyItemList& list, const rapidjson::Value& array) {
  list.clear();
  if (!array.IsArray()) return;
  list.reserve(array.Size());
  for (const rapidjson::Value& element : array.GetArray()) {
    MyItemPtr item = MyItem::create();
    item->parse(element);
    list.push_back(std::move(item));
  }
}

static MyItem* findItem(const MyItemList& list, int32_t item_seq) {
  for (const MyItemPtr& item : list) {
    if (item && item->item_seq == item_seq) return item.get();
  }
  return nullptr;
}

void addOwnedItem(MyItemList& list, int32_t item_flag, int32_t item_seq, int32_t count) {
  if (MyItem* item = findItem(list, item_seq)) {
    // The count comes from the server: a huge one saturates instead of wrapping.
    int64_t sum = int64_t{item->item_count} + count;
    // The sum is taken in 64 bits, so 2147483647 + 1 is computed exactly and then held at
    // 2147483647.
    item->item_count = static_cast<int32_t>(std::clamp<int64_t>(
        sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    return;
  }
  MyItemPtr item = MyItem::create();
  item->item_flag = item_flag;
  item->item_seq = item_seq;
  item->item_count = count;
  list.push_back(std::move(item));
}

bool consumeOwnedItem(MyItemList& list, int32_t item_seq) {
  MyItem* item = findItem(list, item_seq);
  // An entry that has reached 0 stays in the list, and a later addOwnedItem raises that same
  // entry.
  if (!item || item->item_count <= 0) return false;
  --item->item_count;
  return true;
}

int32_t ownedCount(const MyItemList& list, int32_t item_seq) {
  const MyItem* item = findItem(list, item_seq);
  return item ? item->item_count : 0;
}

}  // namespace client
