// The catalogue and purchases: the server's prices, kinds and levels decide, and a
// refused purchase takes nothing.
#include <gtest/gtest.h>

#include "tests/server/harness.h"

namespace server_test {
namespace {

using Keys = std::vector<std::string>;

// Reads the stored balance and not the one a reply reports, so a test can tell whether a refusal
// really left it alone. The account must exist, since the result is dereferenced unchecked.
std::int64_t coinOf(TestServer& srv, std::int64_t seq) {
  return srv.call([&](server::Server& s) { return s.storage().account(seq)->coin; });
}

// The list must come in item order without gaps, so entry i holds item i + 1.
TEST(Shop, CatalogueListsEveryItemWithItsKindPriceAndLevel) {
  TestServer srv;
  TestClient c(srv.port());
  c.login("shopper");
  Reply r = c.request(7001, "{}", 7011);
  ASSERT_EQ(r.err, 0);
  const auto& list = r.msg()["list"];
  ASSERT_EQ(list.Size(), 27u);
  for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(keys(list[i]), (Keys{"item_flag", "item_seq", "item_count", "min_level"}));
    const int seq = list[i]["item_seq"].GetInt();
    EXPECT_EQ(seq, static_cast<int>(i) + 1);
    // Items 1 to 4 are kind 1, 5 to 10 kind 2, 11 to 14 kind 3 (the levels), and 15 to 27 kind 4.
    const int want = seq <= 4 ? 1 : seq <= 10 ? 2 : seq <= 14 ? 3 : 4;
    EXPECT_EQ(list[i]["item_flag"].GetInt(), want);
    EXPECT_GT(list[i]["item_count"].GetInt(), 0);
    EXPECT_GE(list[i]["min_level"].GetInt(), 1);
  }
}

TEST(Shop, BuyingChargesTheServersPriceAndAddsToTheStock) {
  TestServer srv;
  TestClient c(srv.port());
  const auto seq = c.login("shopper").msg()["user"]["user_seq"].GetInt64();
  // Taken from the store so the sums below follow the catalogue if its price changes.
  auto price = srv.call([](server::Server& s) { return s.storage().catalogueItem(15)->price; });

  // The client's idea of a price plays no part.
  Reply r = c.request(7002, R"({"item_flag":4,"item_seq":15,"cnt":2,"price":0})", 7012);
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(keys(r.msg()), (Keys{"coin", "item_flag", "item_seq", "cnt"}));
  // A first login leaves 150 tickets: 100 to start with and 50 for attendance. Two units at the
  // store's price come off that, although the request claimed a price of 0.
  EXPECT_EQ(r.msg()["coin"].GetInt64(), 150 - 2 * price);
  EXPECT_EQ(r.msg()["cnt"].GetInt(), 2);
  // Buying again adds to the stock: 2 and 3 make 5 units paid for, while cnt in a reply counts
  // this purchase alone.
  r = c.request(7002, R"({"item_flag":4,"item_seq":15,"cnt":3})", 7012);
  EXPECT_EQ(r.msg()["coin"].GetInt64(), 150 - 5 * price);
  EXPECT_EQ(coinOf(srv, seq), 150 - 5 * price);

  // The stock shows at the next login.
  TestClient again(srv.port());
  // The same device name on a second connection reaches the same account, so its items show what
  // was stored.
  Reply login = again.login("shopper");
  const auto& items = login.msg()["myitems"];
  ASSERT_EQ(items.Size(), 1u);
  EXPECT_EQ(str(items[0]), R"({"item_flag":4,"item_seq":15,"item_count":5,"min_level":1})");
}

// Attendance alone gives 100 tickets, exactly 20 units at 5 each. That puts the balance limit
// between 20 units, which are sold, and 21, which would cost 105.
TEST(Shop, RefusedPurchasesTakeNothing) {
  TestServer srv([](server::Settings& s) {
    s.start_coin = 0;
    s.attendance = 100;
  });
  TestClient c(srv.port());
  const auto seq = c.login("shopper").msg()["user"]["user_seq"].GetInt64();
  // -3 means the request itself is not allowed, -5 that only the tickets are short. A hundred
  // units would cost 500, more than the balance, yet the answer is -3: the count is judged before
  // the money.
  struct Case {
    const char* name;
    const char* json;
    int err;
  } cases[] = {
      {"an item that does not exist", R"({"item_flag":4,"item_seq":28,"cnt":1})", -3},
      {"the wrong kind for the item", R"({"item_flag":1,"item_seq":15,"cnt":1})", -3},
      {"a level item as stock", R"({"item_flag":3,"item_seq":11,"cnt":1})", -3},
      {"no units", R"({"item_flag":4,"item_seq":15,"cnt":0})", -3},
      {"more than 99 units", R"({"item_flag":4,"item_seq":15,"cnt":100})", -3},
      {"a negative count", R"({"item_flag":4,"item_seq":15,"cnt":-5})", -3},
      {"a level too low for the skin", R"({"item_flag":2,"item_seq":6,"cnt":1})", -3},
      {"more than the balance", R"({"item_flag":4,"item_seq":15,"cnt":21})", -5},
      {"a count as text", R"({"item_flag":4,"item_seq":15,"cnt":"1"})", -3},
      {"no item", R"({"item_flag":4,"cnt":1})", -3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(c.request(7002, tc.json, 7012).err, tc.err);
    // Checked inside the loop, so a refusal that charged is reported under its own case name.
    EXPECT_EQ(coinOf(srv, seq), 100);
  }
  // A balance equal to the total buys (price 5 x 20 = 100).
  Reply r = c.request(7002, R"({"item_flag":4,"item_seq":15,"cnt":20})", 7012);
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.msg()["coin"].GetInt64(), 0);
  EXPECT_EQ(c.request(7002, R"({"item_flag":4,"item_seq":15,"cnt":1})", 7012).err, -5);
  EXPECT_EQ(coinOf(srv, seq), 0);
}

// The cases share one account and run in order. 4950 tickets and 50 for attendance make 5000;
// level 20 takes 3000 of them, and the later rows expect the 2000 left.
TEST(Shop, LevelPurchases) {
  TestServer srv([](server::Settings& s) { s.start_coin = 4950; });
  TestClient c(srv.port());
  const auto seq = c.login("climber").msg()["user"]["user_seq"].GetInt64();  // 5000 tickets
  struct Case {
    const char* name;
    const char* json;
    int err;
    // The level and balance the account must have after this case, whether it was bought or
    // refused.
    int level;
    std::int64_t coin;
  } cases[] = {
      {"not a level item", R"({"item_seq":15})", -3, 1, 5000},
      {"no item", "{}", -3, 1, 5000},
      {"level 20", R"({"item_seq":12})", 0, 20, 2000},
      {"a lower level than the player has", R"({"item_seq":11})", -3, 20, 2000},
      {"the same level again", R"({"item_seq":12})", -3, 20, 2000},
      {"level 30 without the tickets", R"({"item_seq":13})", -5, 20, 2000},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Reply r = c.request(7003, tc.json, 7013);
    EXPECT_EQ(r.err, tc.err);
    // Returns a copy of the account, so the checks below do not reach into the server's storage
    // outside the call.
    auto acc = srv.call([&](server::Server& s) { return *s.storage().account(seq); });
    EXPECT_EQ(acc.level_seq, tc.level);
    EXPECT_EQ(acc.coin, tc.coin);
    if (tc.err == 0) {
      EXPECT_EQ(keys(r.msg()), (Keys{"coin", "level_seq", "exp", "max_exp"}));
      EXPECT_EQ(r.msg()["level_seq"].GetInt(), tc.level);
      // A bought level starts with no experience, and max_exp must already be the one stored for
      // the new level.
      EXPECT_EQ(r.msg()["exp"].GetInt(), 0);
      EXPECT_EQ(r.msg()["max_exp"].GetInt(), acc.max_exp);
      EXPECT_EQ(acc.exp, 0);
    }
  }
}

}  // namespace
}  // namespace server_test
