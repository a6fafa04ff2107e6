#pragma once
// An item record: in the owned list `item_count` is the quantity, in the shop's list it
// is the unit price. The helpers below are the list operations the replies and the table
// perform on the owned list.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace client {

class MyItem {
 public:
  static std::shared_ptr<MyItem> create() { return std::make_shared<MyItem>(); }

  // Reads "item_flag", "item_seq", "item_count", "min_level"; a missing or non-integer
  // member gives 0.
  void parse(const rapidjson::Value& json);

  int32_t item_flag = 0;   ///< kind (ItemKind)
  int32_t item_seq = 0;    ///< item number 1-27
  int32_t item_count = 0;  ///< quantity owned, or price in the shop's list
  int32_t min_level = 0;   ///< lowest level that may buy it (shop's list only)
};

using MyItemPtr = std::shared_ptr<MyItem>;
using MyItemList = std::vector<MyItemPtr>;

// Empties list and parses one record per element of array, in order (a non-array leaves
// the list empty; a non-object element becomes an all-zero record, as the server numbered it).
void parseItemList(MyItemList& list, const rapidjson::Value& array);

// A purchase: adds count to the first entry with item_seq, or appends a new entry.
void addOwnedItem(MyItemList& list, int32_t item_flag, int32_t item_seq, int32_t count);

// A use at the table: lowers the first entry with item_seq by one, never below 0. Returns
// false when the player owns none. Entries are never removed.
bool consumeOwnedItem(MyItemList& list, int32_t item_seq);

// Quantity owned of item_seq (0 when absent).
int32_t ownedCount(const MyItemList& list, int32_t item_seq);

}  // namespace client
