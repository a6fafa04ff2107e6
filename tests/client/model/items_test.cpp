/*
 * Checks the lookups of item texts and kinds by item number, and the list of items a player owns.
 * The list is filled either from server JSON, which replaces its contents, or by purchases, which
 * merge into it; using an item then lowers its count. Bad input is expected to give neutral
 * values, empty texts or clamped counts instead of errors.
 */
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "client/model/item_catalogue.h"
#include "client/model/my_item.h"

using namespace client;

namespace {

// Expects well-formed JSON, as a parse error is not reported here.
rapidjson::Document json(const char* text) {
  rapidjson::Document doc;
  doc.Parse(text);
  return doc;
}

TEST(ItemCatalogue, TextsAreIndexedFromItemOne) {
  EXPECT_STREQ(itemName(1), "원 클로버");
  // Item numbers start at 1 and the array at 0, so item n is found at itemNames[n - 1].
  EXPECT_STREQ(itemNames[0], "원 클로버");
  EXPECT_STREQ(itemDescription(27), "자신의 카드와 뒤집혀진 카드를 모두 섞은 후, 카드 받음");
  EXPECT_STREQ(itemName(18), "All 방어");
  EXPECT_STREQ(itemDescription(18), "이전 사용자가 낸 카드 2,A,Joker를 방어");
  // 0 and 28 lie just outside the range of 1 to 27. The result is an empty string and not a null
  // pointer, which EXPECT_STREQ would tell apart.
  for (int32_t seq : {0, 28, -1, 1000}) {
    SCOPED_TRACE(seq);
    EXPECT_STREQ(itemName(seq), "");
    EXPECT_STREQ(itemDescription(seq), "");
  }
  for (int32_t seq = kSkinItemFirst; seq <= kSkinItemLast; ++seq) {
    EXPECT_STREQ(itemName(seq), "배경");
    EXPECT_STREQ(itemDescription(seq), "게임 플레이 배경입니다.");
  }
}

TEST(ItemCatalogue, KindsAndSkinIndexes) {
  // Takes both ends of each range, where an off-by-one would show. Skin indexes count from the
  // first skin: item 5 gives 0 and item 10 gives 5, and other kinds give -1.
  struct Row {
    int32_t seq;
    ItemKind kind;
    int32_t skin;
  } rows[] = {
      {0, ItemKind::None, -1},   {1, ItemKind::Luck, -1},  {4, ItemKind::Luck, -1},
      {5, ItemKind::Skin, 0},    {10, ItemKind::Skin, 5},  {11, ItemKind::Level, -1},
      {14, ItemKind::Level, -1}, {15, ItemKind::Play, -1}, {27, ItemKind::Play, -1},
      {28, ItemKind::None, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seq);
    EXPECT_EQ(itemKindOf(row.seq), row.kind);
    EXPECT_EQ(skinIndexOf(row.seq), row.skin);
  }
}

TEST(MyItem, ParseAndNeutralValues) {
  MyItem item;
  EXPECT_EQ(item.item_flag + item.item_seq + item.item_count + item.min_level, 0);
  item.parse(json(R"({"item_flag":4,"item_seq":15,"item_count":3,"min_level":7})"));
  EXPECT_EQ(item.item_flag, 4);
  EXPECT_EQ(item.item_seq, 15);
  EXPECT_EQ(item.item_count, 3);
  EXPECT_EQ(item.min_level, 7);
  // A string, a missing key and a number too wide for 32 bits each become 0. The earlier 15 does
  // not survive, and 4294967297 is not cut down to 1.
  item.parse(json(R"({"item_flag":"4","item_count":4294967297})"));
  EXPECT_EQ(item.item_flag, 0);
  EXPECT_EQ(item.item_seq, 0);
  EXPECT_EQ(item.item_count, 0);
}

TEST(MyItemList, ParseReplacesTheListInOrder) {
  MyItemList list;
  addOwnedItem(list, 1, 1, 9);
  // The entry added before is gone. An array element that is not an object still takes a place,
  // with zeros, and 28 is kept although the catalogue has no such item.
  parseItemList(list, json(R"([{"item_seq":20},{"item_seq":28},7])"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]->item_seq, 20);
  EXPECT_EQ(list[1]->item_seq, 28);
  EXPECT_EQ(list[2]->item_seq, 0);
  // Anything but an array empties the list.
  parseItemList(list, json(R"({"item_seq":20})"));
  EXPECT_TRUE(list.empty());
}

TEST(MyItemList, PurchasesAddToTheFirstEntryOrAppend) {
  MyItemList list;
  addOwnedItem(list, 4, 16, 2);
  addOwnedItem(list, 4, 16, 3);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->item_count, 5);
  addOwnedItem(list, 1, 2, 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]->item_flag, 1);
  EXPECT_EQ(list[1]->item_seq, 2);
  EXPECT_EQ(list[1]->item_count, 1);
  EXPECT_EQ(list[1]->min_level, 0);

  // The server's count is outside input: the sum saturates instead of overflowing.
  addOwnedItem(list, 4, 16, INT32_MAX);
  EXPECT_EQ(list[0]->item_count, INT32_MAX);
  // The first call gives 1 + INT32_MIN, which still fits. Only the second goes below the range and
  // is clamped.
  addOwnedItem(list, 1, 2, INT32_MIN);
  addOwnedItem(list, 1, 2, INT32_MIN);
  EXPECT_EQ(list[1]->item_count, INT32_MIN);
}

TEST(MyItemList, UseNeverGoesBelowZeroAndKeepsTheEntry) {
  MyItemList list;
  addOwnedItem(list, 4, 21, 1);
  // The single item is used up, so the second call fails, as does asking for an item not owned.
  // The entry stays with a count of 0.
  EXPECT_TRUE(consumeOwnedItem(list, 21));
  EXPECT_FALSE(consumeOwnedItem(list, 21));
  EXPECT_FALSE(consumeOwnedItem(list, 22));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(ownedCount(list, 21), 0);
}

}  // namespace
