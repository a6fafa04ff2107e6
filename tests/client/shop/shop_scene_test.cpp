// The shop driven as a player does: tabs, rows, the detail panel, the checks and the
// purchases, against scripted replies.
#include "client/shop/shop_scene.h"

#include "../screen_fixture.h"
#include "client/app/preference_keys.h"
#include "client/net/custom_events.h"
#include "engine/menu.h"
#include "engine/preferences.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/table_view.h"
#include "engine/ui/texture.h"
#include "protocol/message_id.h"

namespace {

namespace msg = protocol::msg;

// One scripted stock row. minLevel defaults to 0, so tests that are not about levels can leave it
// out.
struct Entry {
  int32_t flag;
  int32_t seq;
  int32_t price;
  int32_t minLevel = 0;
};

class ShopSceneTest : public HandlerScreenFixture {
 protected:
  // Preferences are a process-wide singleton, so the flags and the stored skin are reset here; a
  // value left by another test would otherwise change which tab opens or what the skin checks
  // find. Level 10 and 1000 coins are the defaults that tests override before open().
  void SetUp() override {
    HandlerScreenFixture::SetUp();
    prefs().setBoolForKey(prefs::kShop, false);
    prefs().setBoolForKey(prefs::kLevelShop, false);
    prefs().deleteValueForKey(prefs::kSkin);
    player().level_seq = 10;
    player().coin = 1000;
  }
  // The header callbacks are static on ShopScene and outlive a single test. One test's refresh
  // callback holds a reference to a local vector, so they are dropped before the base teardown can
  // run anything else.
  void TearDown() override {
    ShopScene::setHeader({});
    HandlerScreenFixture::TearDown();
  }

  static engine::Preferences& prefs() { return *engine::Preferences::getInstance(); }
  User& player() { return *app_->session().user; }

  // Replaces the whole session list, so a table-driven test can call it once per row without
  // leftovers. The tests call it before open(). The price goes into item_count, which is the field
  // the shop shows and charges as the price.
  void stock(const std::vector<Entry>& entries) {
    app_->session().shopItems.clear();
    for (const Entry& e : entries) {
      MyItemPtr item = MyItem::create();
      item->item_flag = e.flag;
      item->item_seq = e.seq;
      item->item_count = e.price;
      item->min_level = e.minLevel;
      app_->session().shopItems.push_back(item);
    }
  }
  void open() { push(Screen::Shop, &ShopScene::createScene); }

  // Null when the main layer is not a shop, for example after leaving, so call it only while the
  // shop is on top.
  ShopScene* shop() const { return dynamic_cast<ShopScene*>(mainLayer()); }
  static std::vector<int32_t> seqs(const std::vector<MyItem*>& row) {
    std::vector<int32_t> out;
    for (const MyItem* item : row) out.push_back(item->item_seq);
    return out;
  }
  // The tags of the visible tab items: one per tab, odd when the tab is selected.
  std::vector<int> visibleTabs() const {
    std::vector<int> out;
    // Each tab has two items on neighbouring tags, the even one for idle and the odd one for
    // selected. With the tags running from 100 to 107, the first tab selected reads 101, 102, 104,
    // 106. Two visible items for one tab, or none, would show up as a wrong list.
    for (int tag = ShopScene::kItemTabTag; tag <= ShopScene::kLevelTabTag + 1; ++tag) {
      if (visibleItem(tag)) out.push_back(tag);
    }
    return out;
  }
  void tapTab(int tag) { tap(visibleItem(tag)); }
  // The "(none)" text keeps a missing label distinct from a label with an empty string.
  std::string detail(int tag) const {
    auto* label = shop()->detailPanel()->getChildByTag<engine::Label>(tag);
    return label ? label->getString() : "(none)";
  }
  // Index 0 is buy, 1 is plus and 2 is minus. Buy has no tag to look for, so it is found as the
  // menu that is not the count menu.
  engine::MenuItem* detailButton(int index) const {
    // Buy is the only item of its menu; plus then minus share the count menu.
    engine::Node* panel = shop()->detailPanel();
    if (index == 0) {
      for (engine::Node* child : panel->getChildren()) {
        if (child->getTag() != ShopScene::kCountMenuTag && dynamic_cast<engine::Menu*>(child)) {
          return dynamic_cast<engine::MenuItem*>(child->getChildren().front());
        }
      }
      return nullptr;
    }
    // The count menu's children start at 0, hence index - 1: plus is child 0 and minus is child 1.
    // A change in the order in which the shop adds them would swap the two helpers.
    return dynamic_cast<engine::MenuItem*>(
        panel->getChildByTag(ShopScene::kCountMenuTag)->getChildren().at(index - 1));
  }
  void buy() { tap(detailButton(0)); }
  void plus() { tap(detailButton(1)); }
  void minus() { tap(detailButton(2)); }
  // Reads the overlay without a null check, so the overlay has to be a child of the main layer
  // already, shown or hidden.
  bool loadingShown() const { return mainLayer()->getChildByTag(screen::kLoadingTag)->isVisible(); }
};

}  // namespace

TEST_F(ShopSceneTest, OpensOnTheLevelTabOnlyWhenTheHeaderAsked) {
  struct Row {
    const char* name;
    bool levelShop;
    int selectedTag;
    int32_t kind;
  };
  // The numbers at the end are the kind expected on the tab, which matches the item_flag of the
  // stock: 4 for the first tab, 3 for the level tab.
  const Row rows[] = {
      {"from the main board", false, ShopScene::kItemTabTag + 1, 4},
      {"from the level button", true, ShopScene::kLevelTabTag + 1, 3},
  };
  stock({{4, 15, 30}, {3, 11, 500}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    prefs().setBoolForKey(prefs::kLevelShop, row.levelShop);
    open();
    EXPECT_EQ(shop()->kind(), row.kind);
    std::vector<int> tabs = {100, 102, 104, 106};
    // The comparison adds 1 to the idle tag of the selected tab. For selectedTag 107 only 106
    // changes, giving 100, 102, 104, 107.
    for (int& t : tabs) t += (t + 1 == row.selectedTag);
    EXPECT_EQ(visibleTabs(), tabs);
    // The level request is used up by opening, so the next visit starts on the first tab unless it
    // is asked for again. The open flag, in contrast, has to stay set until the shop goes.
    EXPECT_FALSE(prefs().getBoolForKey(prefs::kLevelShop));
    EXPECT_TRUE(prefs().getBoolForKey(prefs::kShop));
    tap(homeItem());
    EXPECT_EQ(stackSize(), 1u);
    EXPECT_FALSE(prefs().getBoolForKey(prefs::kShop));
  }
}

TEST_F(ShopSceneTest, RowsReadColumnByColumnAndSkipItem28AndOtherKinds) {
  struct Row {
    const char* name;
    std::vector<Entry> stock;
    std::vector<int32_t> upper, lower;
  };
  // Items are dealt alternately to the upper and lower row after filtering. In the second case 28
  // and the kinds 1 and 9 drop out first, leaving 15, 16, 17, so 16 lands below and 17 above.
  // Filtering after dealing would leave holes and shift the rows.
  const Row rows[] = {
      {"five items",
       {{4, 15, 1}, {4, 16, 1}, {4, 17, 1}, {4, 18, 1}, {4, 19, 1}},
       {15, 17, 19},
       {16, 18}},
      {"28 takes no place",
       {{4, 15, 1}, {4, 28, 1}, {1, 2, 1}, {4, 16, 1}, {4, 17, 1}, {9, 20, 1}},
       {15, 17},
       {16}},
      {"empty tab", {{1, 1, 1}}, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    stock(row.stock);
    open();
    EXPECT_EQ(seqs(shop()->upperItems()), row.upper);
    EXPECT_EQ(seqs(shop()->lowerItems()), row.lower);
    // Tag 1000 is the table of the upper row and 1001 that of the lower one.
    auto* upper = dynamic_cast<engine::TableView*>(mainLayer()->getChildByTag(1000));
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(upper->numberOfCells(), static_cast<ssize_t>(row.upper.size()));
    // With nothing to sell on the tab there is no selected item, and buy has to cope with that
    // null. Otherwise the first upper item is selected without a touch.
    if (row.upper.empty()) {
      EXPECT_EQ(shop()->selectedItem(), nullptr);
      buy();  // does nothing
      EXPECT_TRUE(takeSent().empty());
    } else {
      EXPECT_EQ(shop()->selectedItem()->item_seq, row.upper.front());
    }
    leave();
  }
}

TEST_F(ShopSceneTest, DetailShowsTheTouchedCellAndCountsOnlyLuckAndPlayItems) {
  // The two kind 4 items become cell 0 of the upper row and cell 0 of the lower row. The skin asks
  // for level 20 while the player has 10, which sets up the lock check at the end.
  stock({{4, 15, 30}, {4, 16, 40}, {2, 7, 300, 20}});
  open();
  EXPECT_EQ(detail(ShopScene::kNameTag), "2 방어");
  EXPECT_EQ(detail(ShopScene::kPriceTag), "입장권 : 30");
  EXPECT_EQ(detail(ShopScene::kCountTag), "1");

  auto* lower = dynamic_cast<engine::TableView*>(mainLayer()->getChildByTag(1001));
  // A real touch on the cell, so this covers the path from the table to the selection and on to
  // the panel, not just a setter.
  tap(lower->cellAtIndex(0));
  EXPECT_EQ(shop()->selectedItem()->item_seq, 16);
  EXPECT_EQ(detail(ShopScene::kDescriptionTag), "이전 사용자가 낸 카드 A를 방어");
  EXPECT_TRUE(shop()->detailPanel()->getChildByTag(ShopScene::kCountMenuTag)->isVisible());

  tapTab(ShopScene::kSkinTabTag);
  EXPECT_EQ(shop()->kind(), 2);
  EXPECT_EQ(detail(ShopScene::kNameTag), "배경");
  // Skins are bought singly, so the count and its buttons are hidden, not removed; the nodes must
  // still be found by tag.
  EXPECT_FALSE(shop()->detailPanel()->getChildByTag(ShopScene::kCountMenuTag)->isVisible());
  EXPECT_FALSE(shop()->detailPanel()->getChildByTag(ShopScene::kCountTag)->isVisible());
  EXPECT_EQ(shop()->detailPanel()->getChildByTag(ShopScene::kPriceTag)->getPosition(),
            engine::Vec2(107, 80));
  // Level 10 is below the skin's 20: the cell is locked.
  auto* upper = dynamic_cast<engine::TableView*>(mainLayer()->getChildByTag(1000));
  engine::TableViewCell* cell = upper->cellAtIndex(0);
  EXPECT_TRUE(cell->getChildByTag(ShopScene::kCellLockTag)->isVisible());
  EXPECT_EQ(cell->getChildByTag<engine::Label>(ShopScene::kCellLevelTag)->getString(), "Lv. 20");
}

TEST_F(ShopSceneTest, PlusStopsAtWhatTheBalanceBuysAndMinusAtOne) {
  struct Row {
    const char* name;
    int32_t coin;
    int32_t price;
    int pluses, minuses;
    int32_t expected;
  };
  // The count is the largest n with n * price <= coin, but at least 1. For 100 coins at 30 that is
  // 3, since 90 fits and 120 does not. In the last case two units cost 3,000,000,000, which in 32
  // bits would wrap to -1,294,967,296 and look affordable, so the total needs a wider type.
  const Row rows[] = {
      {"100 tickets, price 30: plus stops at 3", 100, 30, 5, 0, 3},
      {"minus stops at 1", 100, 30, 2, 5, 1},
      {"a total equal to the balance is allowed", 90, 30, 5, 0, 3},
      {"one unit not affordable stays 1", 20, 30, 3, 0, 1},
      {"a huge total does not wrap", 2000000000, 1500000000, 4, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    player().coin = row.coin;
    stock({{4, 15, row.price}});
    open();
    // The taps go past the limit on purpose: five pluses must end on 3, and five minuses after two
    // pluses on 1.
    for (int i = 0; i < row.pluses; ++i) plus();
    for (int i = 0; i < row.minuses; ++i) minus();
    EXPECT_EQ(shop()->buyCount(), row.expected);
    // The panel's label is checked beside the stored count, as the two could drift apart.
    EXPECT_EQ(detail(ShopScene::kCountTag), std::to_string(row.expected));
    leave();
  }
}

TEST_F(ShopSceneTest, TheTicketCheckBuysAnExactBalance) {
  struct Row {
    const char* name;
    int32_t coin;
    std::vector<std::string> sent;
    const char* popup;
  };
  // A sent message reads as its id, a space and the JSON body. The pair 30 and 29 against a price
  // of 30 pins the comparison: equal is enough, one less is refused on the client and nothing is
  // sent.
  const Row rows[] = {
      {"balance 30", 30, {R"(7002 {"item_flag":4,"item_seq":15,"cnt":1})"}, ""},
      {"balance 29", 29, {}, "입장권가 부족합니다."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    player().coin = row.coin;
    stock({{4, 15, 30}});
    open();
    buy();
    EXPECT_EQ(takeSent(), row.sent);
    EXPECT_EQ(popupText(), row.popup);
    // The overlay belongs to a request in flight. Showing it after a local refusal would block the
    // screen with no reply coming to remove it.
    EXPECT_EQ(loadingShown(), row.sent.size() == 1);
    closePopups();
    leave();
  }
}

TEST_F(ShopSceneTest, ALevelTooLowIsRefusedOnTheLevelTabWithoutWritingTheSkin) {
  player().level_seq = 1;
  // The skin costs 10 of 1000 coins, so the level, 1 against 5, is the only thing that can refuse
  // it. The kind 3 item gives the level tab something to select after the switch.
  stock({{2, 7, 10, 5}, {3, 11, 100}});
  open();
  tapTab(ShopScene::kSkinTabTag);
  buy();
  EXPECT_EQ(popupText(), "레벨이 낮아 구매하실 수 없습니다.");
  EXPECT_TRUE(takeSent().empty());
  // SetUp deleted this key, so its absence shows that the level check runs before the skin is
  // written.
  EXPECT_FALSE(prefs().hasKey(prefs::kSkin));
  EXPECT_EQ(shop()->kind(), 3);
  EXPECT_EQ(visibleTabs(), (std::vector<int>{100, 102, 104, 107}));
  EXPECT_EQ(shop()->selectedItem()->item_seq, 11);
}

TEST_F(ShopSceneTest, ASkinIsStoredBeforeTheReplyAndStaysAfterARefusal) {
  stock({{2, 8, 10}});
  open();
  tapTab(ShopScene::kSkinTabTag);
  buy();
  // The default of -1 tells a missing key from a stored value. No reply has arrived at this point,
  // so the write comes from the tap itself.
  EXPECT_EQ(prefs().getIntegerForKey(prefs::kSkin, -1), 3);
  EXPECT_EQ(takeSent(), (std::vector<std::string>{R"(7002 {"item_flag":2,"item_seq":8,"cnt":1})"}));
  serverReplies(msg::kBuyItemReply, R"({"err":-5})");
  EXPECT_EQ(popupText(), "입장권이 부족합니다.");
  EXPECT_FALSE(loadingShown());
  // The refusal clears the overlay and reports the error but does not roll the skin back. The
  // balance is still 1000 because the client does not deduct the price when it sends.
  EXPECT_EQ(prefs().getIntegerForKey(prefs::kSkin, -1), 3);
  EXPECT_EQ(player().coin, 1000);
}

TEST_F(ShopSceneTest, ALevelPurchaseRefreshesTheHeaderOnSuccess) {
  std::vector<int32_t> shown;  // the coin each refresh of the header showed
  // Has to be set before open(), since the shop builds its header on creation. The second callback
  // records the balance it is handed, which turns refreshes into a list that can be compared.
  ShopScene::setHeader({[] { return engine::Layer::create(); },
                        [&shown](engine::Node*, const User& u) { shown.push_back(u.coin); }});
  stock({{3, 11, 100}});
  prefs().setBoolForKey(prefs::kLevelShop, true);
  open();
  engine::Node* header = nullptr;
  // The header made by the callback carries no tag, so it is recognised by the position the shop
  // gives it.
  for (engine::Node* child : mainLayer()->getChildren()) {
    if (child->getPosition() == engine::Vec2(76, 400)) header = child;
  }
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(shown, (std::vector<int32_t>{1000, 1000}));  // at creation and on entry

  buy();
  // A level purchase has its own message, 7003, which carries just the item and no kind or count.
  EXPECT_EQ(takeSent(), (std::vector<std::string>{R"(7003 {"item_seq":11})"}));
  // The reply brings the new balance, 900 after paying 100 from 1000. The header must show this
  // figure, so the user record has to be updated before the refresh.
  serverReplies(msg::kBuyLevelReply,
                R"({"err":0,"msg":{"coin":900,"level_seq":10,"exp":0,"max_exp":100}})");
  EXPECT_EQ(popupText(), "구매에 성공했습니다.");
  EXPECT_FALSE(loadingShown());
  // Looks at the last refresh only, so extra refreshes after the reply do not break the test.
  EXPECT_EQ(shown.back(), 900);
}

TEST_F(ShopSceneTest, WhileAPurchaseIsPendingTheBackKeyWaitsAndTheHomeButtonLeaves) {
  stock({{4, 15, 30}});
  open();
  buy();
  ASSERT_TRUE(loadingShown());
  // While the overlay is up the back key is swallowed: the stack stays at two scenes, board and
  // shop, and the open flag stays set.
  back();
  EXPECT_EQ(stackSize(), 2u);
  EXPECT_TRUE(prefs().getBoolForKey(prefs::kShop));
  // The overlay covers the screen, so the home item is reached directly.
  engine::MenuItem* home = homeItem();
  ASSERT_NE(home, nullptr);
  home->activate();
  // Runs a frame so the scene change is done before the stack is read.
  host_.step();
  EXPECT_EQ(stackSize(), 1u);
  EXPECT_FALSE(prefs().getBoolForKey(prefs::kShop));
}

TEST_F(ShopSceneTest, TheBackKeyLeavesWhenIdle) {
  stock({{4, 15, 30}});
  open();
  back();
  EXPECT_EQ(stackSize(), 1u);
  EXPECT_FALSE(prefs().getBoolForKey(prefs::kShop));
}

TEST_F(ShopSceneTest, MoveLevelTapSwitchesToTheLevelTabWithoutASecondShop) {
  stock({{4, 15, 30}, {3, 12, 200}});
  open();
  // The event stands for a tap made outside the shop's own tabs. A handler that pushed a shop
  // without checking for an open one would make the stack 3.
  net->getEventDispatcher()->dispatchCustomEvent(events::kMoveLevelTap);
  host_.step();
  EXPECT_EQ(stackSize(), 2u);
  EXPECT_EQ(shop()->kind(), 3);
  EXPECT_EQ(visibleTabs(), (std::vector<int>{100, 102, 104, 107}));
  EXPECT_EQ(shop()->selectedItem()->item_seq, 12);
}

TEST_F(ShopSceneTest, LayoutOnNormalAndWideScreens) {
  // The refresh callback is left null, so the shop has to check it before calling.
  ShopScene::setHeader({[] { return engine::Layer::create(); }, nullptr});
  stock({{4, 15, 30}});
  // xOffset is 0 on a normal screen and 26 on a wide one. The extra width, twice the offset, goes
  // to the rows: 474 becomes 526, and the panel moves from 540 to 592.
  for (int x : {0, 26}) {
    SCOPED_TRACE(x);
    app_->session().xOffset = x;
    open();
    EXPECT_EQ(shop()->detailPanel()->getPosition(), engine::Vec2(2 * x + 540, 30));
    EXPECT_EQ(shop()->detailPanel()->getContentSize(), engine::Size(215, 340));
    for (auto [tag, y] : {std::pair{1000, 174.0f}, std::pair{1001, 14.0f}}) {
      auto* row = dynamic_cast<engine::TableView*>(mainLayer()->getChildByTag(tag));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(row->getPosition(), engine::Vec2(0, y));
      EXPECT_EQ(row->getViewSize(), engine::Size(2 * x + 474, 150));
    }
    // The tabs stay where they are on both.
    const float tabX[] = {60, 176, 292, 408};
    for (int t = 0; t < 4; ++t) {
      // The shop opens on the first tab, so that one is looked up by its odd, selected tag and the
      // other three by their even ones.
      engine::MenuItem* tab = visibleItem(ShopScene::kItemTabTag + 2 * t + (t == 0));
      ASSERT_NE(tab, nullptr);
      EXPECT_EQ(tab->getPosition(), engine::Vec2(tabX[t], 358));
    }
    // Collected in child order, so the comparison also fixes which background is added first. The
    // wide screen uses one picture in place of two.
    std::vector<std::string> backgrounds;
    for (engine::Node* child : mainLayer()->getChildren()) {
      auto* s = dynamic_cast<engine::Sprite*>(child);
      if (s && s->getTexture()) backgrounds.push_back(s->getTexture()->getName());
    }
    const std::vector<std::string> expected =
        x == 0 ? std::vector<std::string>{"shop_deco.png", "shop_bg.png"}
               : std::vector<std::string>{"shop_bg_hd.png"};
    EXPECT_EQ(backgrounds, expected);
    int headers = 0;
    for (engine::Node* child : mainLayer()->getChildren()) {
      // Adds 1 for each child at the header's place. The position does not depend on x, and a
      // total other than 1 means a missing or doubled header.
      headers += child->getPosition() == engine::Vec2(76, 400);
    }
    EXPECT_EQ(headers, 1);
    leave();
  }
}

TEST_F(ShopSceneTest, TheShopIsNoLongerOpenWhenItGoesWithAPopToTheRoot) {
  stock({{4, 15, 30}});
  open();
  ASSERT_TRUE(prefs().getBoolForKey(prefs::kShop));
  // As the main board does for a joined room.
  engine::Director::getInstance()->popToRootScene();
  host_.step();
  EXPECT_EQ(stackSize(), 1u);
  EXPECT_FALSE(prefs().getBoolForKey(prefs::kShop));
}
