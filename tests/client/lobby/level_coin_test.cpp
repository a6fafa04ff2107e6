/*
 * Checks the header that shows level, coins and an experience bar, and the level button on it.
 * Each test launches the app with marker scenes, then place() hangs a header on the running
 * scene's main layer, so launch() has to come first. The bar is read by counting visible segments,
 * the layout by node positions in a narrow and a wide frame, and the button by the scene stack, a
 * preference and an event counter.
 */
#include "client/lobby/level_coin.h"

#include "client/app/preference_keys.h"
#include "client/net/custom_events.h"
#include "tests/client/app/screen_fixture.h"

namespace {

class LevelCoinTest : public ScreenFixture {
 protected:
  LevelCoin* place() {
    LevelCoin* header = LevelCoin::create();
    header->setAnchorPoint(engine::Vec2(0, 0));
    header->setPosition(engine::Vec2(76, 400));
    mainLayer()->addChild(header, 1);
    return header;
  }
  void checkLayout(engine::Size frame, float dx);
  // Gives only the number of visible segments, not which ones they are.
  static int shownSegments(LevelCoin* header) {
    int n = 0;
    for (int i = 0; i < LevelCoin::kSegments; ++i) {
      n += header->getChildByTag(LevelCoin::kSegmentTag + i)->isVisible() ? 1 : 0;
    }
    return n;
  }
};

TEST_F(LevelCoinTest, LabelsAndBarFollowTheRecord) {
  launch(Screen::Main, [](AppDelegate&) {});
  LevelCoin* header = place();
  struct Row {
    int32_t exp, maxExp, segments;
  };
  // One segment is lit from the start and one more for each full tenth: 55 of 100 gives 5 + 1 = 6.
  // A full bar would make 11 and stays at 10, and a maximum of zero or below gives 1.
  for (Row row : {Row{0, 100, 1}, Row{55, 100, 6}, Row{99, 100, 10}, Row{100, 100, 10},
                  Row{5, 0, 1}, Row{5, -3, 1}}) {
    SCOPED_TRACE(std::to_string(row.exp) + "/" + std::to_string(row.maxExp));
    User user;
    user.level_seq = 7;
    user.coin = 1234;
    user.exp = row.exp;
    user.max_exp = row.maxExp;
    // The same header takes all the rows, so going from 100/100 to 5/0 also proves that lit
    // segments are hidden again.
    header->updateUI(user);
    EXPECT_EQ(shownSegments(header), row.segments);
    // Segment 0 always shows, and the shown ones are the leftmost.
    EXPECT_TRUE(header->getChildByTag(LevelCoin::kSegmentTag)->isVisible());
    EXPECT_EQ(header->getChildByTag<engine::Label>(LevelCoin::kLevelLabelTag)->getString(), "7");
    EXPECT_EQ(header->getChildByTag<engine::Label>(LevelCoin::kCoinLabelTag)->getString(), "1234");
  }
}

// On a wide screen the ticket label, the two items and the segments move right by 2X; the
// level label and its picture stay.
void LevelCoinTest::checkLayout(engine::Size frame, float dx) {
  launch(
      Screen::Main, [](AppDelegate&) {}, frame);
  LevelCoin* header = place();
  EXPECT_FLOAT_EQ(header->getChildByTag(LevelCoin::kLevelLabelTag)->getPositionX(), 107);
  EXPECT_FLOAT_EQ(header->getChildByTag(LevelCoin::kCoinLabelTag)->getPositionX(), 600 + dx);
  // Segments are 17.4 apart from 222, which puts number 3 at 274.2, or 326.2 on the wide screen.
  EXPECT_FLOAT_EQ(header->getChildByTag(LevelCoin::kSegmentTag + 3)->getPositionX(),
                  static_cast<float>(222 + 17.4 * 3 + dx));
  EXPECT_FLOAT_EQ(findPicture("levelcoin_lv.png")->getPositionX(), 0);
  // The picture sits inside a menu item, and it is the item that the layout moves.
  EXPECT_FLOAT_EQ(findPicture("levelcoin_level.png")->getParent()->getPositionX(), 150 + dx);
  EXPECT_FLOAT_EQ(findPicture("levelcoin_coin_e_n.png")->getParent()->getPositionX(), 450 + dx);
}

TEST_F(LevelCoinTest, NarrowScreenLayout) { checkLayout({800, 480}, 0); }
TEST_F(LevelCoinTest, WideScreenMovesTheRightPartBy52) { checkLayout({1920, 1080}, 52); }

TEST_F(LevelCoinTest, LevelButtonOpensTheShopOnItsLevelTabOrTellsTheOpenShop) {
  launch(Screen::Main, [](AppDelegate&) {});
  place();
  int moves = 0;
  // This listener stands in for the open shop and counts what it would be told.
  director()->getEventDispatcher()->addCustomEventListener(events::kMoveLevelTap,
                                                           [&](engine::EventCustom*) { ++moves; });
  auto* prefs = engine::Preferences::getInstance();

  tapPicture("levelcoin_level.png");
  EXPECT_TRUE(prefs->getBoolForKey(prefs::kLevelShop));
  EXPECT_EQ(stack(), (std::vector<int>{markerTag(Screen::Main), markerTag(Screen::Shop)}));
  EXPECT_EQ(moves, 0);

  // Inside the shop: no second shop, the shop is told instead.
  director()->popScene();
  host_.step();
  // The preference alone marks the shop as open; the running scene is still the main marker.
  prefs->setBoolForKey(prefs::kShop, true);
  // Cleared after the first tap set it, so the check below shows that the second tap leaves it
  // alone.
  prefs->setBoolForKey(prefs::kLevelShop, false);
  tapPicture("levelcoin_level.png");
  EXPECT_EQ(stack(), (std::vector<int>{markerTag(Screen::Main)}));
  EXPECT_EQ(moves, 1);
  EXPECT_FALSE(prefs->getBoolForKey(prefs::kLevelShop));
  // The listener holds a reference to the local counter and must go before that does.
  director()->getEventDispatcher()->removeCustomEventListeners(events::kMoveLevelTap);
}

}  // namespace
