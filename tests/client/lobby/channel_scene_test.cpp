// The channel choice driven by touch: the locks by level, choosing a channel, the level shop
// offered for a locked one, and leaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/app/preference_keys.h"
#include "engine/preferences.h"
#include "engine/ui/sprite.h"
#include "lobby_fixture.h"

using namespace client;

namespace {

using engine::Size;
using engine::Vec2;

// One card's size serves twice: its width is the scrolling step in shownLocks, and its middle is
// the point tapCard touches.
const Size kCell(ChannelScene::kCellWidth, ChannelScene::kCellHeight);

class ChannelSceneTest : public LobbyTest {
 protected:
  // Looked up anew on each call, because open() builds a new scene and a kept pointer would refer
  // to the table of an earlier one. The predicate accepts only a TableView, so the static_cast
  // needs no check of its own.
  engine::TableView* table() {
    return static_cast<engine::TableView*>(host_.findNode(
        [](const engine::Node* n) { return dynamic_cast<const engine::TableView*>(n); }));
  }
  // The lock overlay of every card as the table shows it, scrolling from one end to the other.
  std::vector<bool> shownLocks() {
    std::vector<bool> locks(Channel::kCount, false);
    // Tells a card found unlocked from one never brought into view; both would otherwise read as
    // false in locks.
    std::vector<bool> seen(Channel::kCount, false);
    engine::TableView* t = table();
    const float end = t->minContainerOffset().x;
    // The loop runs one card width past the end and clamps, so the last stop is exactly the far
    // end even when the range is no multiple of the width. With a width of 100 and offsets from 0
    // to -250, x takes 0, -100, -200 and -300, and the table is set to 0, -100, -200 and -250.
    for (float x = t->maxContainerOffset().x; x >= end - kCell.width; x -= kCell.width) {
      t->setContentOffset(Vec2(std::max(x, end), 0));
      host_.step();
      for (engine::TableViewCell* cell : t->getUsedCells()) {
        auto i = static_cast<std::size_t>(cell->getIdx());
        // A card in view at several stops is written each time, so the state at its last stop is
        // the one returned.
        locks[i] = cell->getChildByTag(ChannelScene::kLockTag)->isVisible();
        seen[i] = true;
      }
    }
    for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "card " << i;
    return locks;
  }
  // The texts of the dialogs the scene opened over its cards.
  static std::vector<std::string> dialogs(const engine::Node* layer) {
    std::vector<std::string> out;
    // Only direct children of the layer and of each box are visited, so a box contributes the
    // labels it holds itself and none nested deeper.
    for (engine::Node* child : layer->getChildren()) {
      if (!dynamic_cast<PopupBox*>(child)) continue;
      for (engine::Node* part : child->getChildren()) {
        if (auto* label = dynamic_cast<engine::Label*>(part)) out.push_back(label->getString());
      }
    }
    return out;
  }
  // Taps the card at a display position (0-3 are on screen at first).
  void tapCard(int position) { tapCell(table()->cellAtIndex(position), kCell); }
};

// Display order is not numeric order: channel 11 comes second. Position 2, for example, is channel
// 2 with minimum level 11 and the text "Lv. 11 ~".
TEST_F(ChannelSceneTest, CardsComeInDisplayOrderWithTheirLevelBands) {
  ScriptedServer server;
  loggedIn(server, 1);
  open(Screen::Channels);
  const auto& channels = screenLayer<ChannelScene>()->channels();
  // An assertion rather than an expectation, since the loop below indexes two arrays of eleven
  // entries by the list's length.
  ASSERT_EQ(channels.size(), 11u);
  const int numbers[] = {1, 11, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const int minLevels[] = {1, 5, 11, 21, 31, 41, 51, 61, 71, 81, 91};
  for (std::size_t p = 0; p < channels.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(channels[p]->channelIdx, numbers[p]);
    EXPECT_EQ(channels[p]->minLevel, minLevels[p]);
    EXPECT_EQ(channels[p]->levelText, "Lv. " + std::to_string(minLevels[p]) + " ~");
  }
  // Position 1 holds channel 11, so the picture's name proves that the card is drawn from the
  // channel number and not from its position.
  engine::TableViewCell* second = table()->cellAtIndex(1);
  EXPECT_EQ(second->getChildByTag<engine::Sprite>(ChannelScene::kCardTag)->getTexture()->getName(),
            "channel_ch_11.png");
  EXPECT_EQ(labelText(second, ChannelScene::kLevelTextTag), "Lv. 5 ~");
  EXPECT_EQ(platformCount("showAd"), 1);
}

TEST_F(ChannelSceneTest, LocksFollowTheLevel) {
  struct Row {
    int level;
    std::vector<bool> locked;  // by display position: channels 1, 11, 2, ..., 10
  };
  const Row rows[] = {
      {1, {false, true, true, true, true, true, true, true, true, true, true}},
      {5, {false, false, true, true, true, true, true, true, true, true, true}},
      // D = 1 opens channel 2, labelled from level 11.
      {10, {false, false, false, true, true, true, true, true, true, true, true}},
      {95, {false, false, false, false, false, false, false, false, false, false, false}},
  };
  ScriptedServer server;
  loggedIn(server);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // The level changes before open(), which drops the previous channel scene, so each row is
    // judged on a newly created one.
    app_->session().user->level_seq = row.level;
    open(Screen::Channels);
    // The flags in the model and the overlays on the cards are compared separately, which catches
    // a card drawn out of step with its channel.
    std::vector<bool> model;
    for (const auto& c : screenLayer<ChannelScene>()->channels()) model.push_back(c->isLock);
    EXPECT_EQ(model, row.locked);
    EXPECT_EQ(shownLocks(), row.locked);
  }
}

TEST_F(ChannelSceneTest, ChoosingTheSecondCardOpensTheBeginnersRooms) {
  ScriptedServer server;
  loggedIn(server, 5);
  open(Screen::Channels);
  // Position 1 is channel 11, whose minimum of 5 the player's level just meets. In the resulting
  // stack the rooms stand in place of the channels, not above them.
  tapCard(1);
  host_.step();
  EXPECT_EQ(app_->session().currentChannelIdx, 11);
  EXPECT_EQ(app_->session().currentMinLevel, 5);
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "rooms"}));
}

TEST_F(ChannelSceneTest, LockedCardOffersTheLevelShop) {
  ScriptedServer server;
  loggedIn(server, 1);
  // Starts false so that the true found after confirming can only come from this choice.
  engine::Preferences::getInstance()->setBoolForKey(prefs::kLevelShop, false);
  open(Screen::Channels);
  const Vec2 c(400, 240);  // the dialog's buttons sit 120 either side below the middle

  // Declining leaves everything as it was.
  tapCard(2);
  // tapCard runs no frame, so the dialog must already be there when the tap returns.
  EXPECT_EQ(dialogs(screenLayer<ChannelScene>()),
            (std::vector<std::string>{ChannelScene::kLowLevelText}));
  // Heights count upwards, so this is (520, 120), the cancel button; confirm lies at (280, 120).
  host_.tap(Vec2(c.x + 120, c.y - 120));
  host_.step();
  EXPECT_TRUE(dialogs(screenLayer<ChannelScene>()).empty());
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "channels"}));
  EXPECT_EQ(app_->session().currentChannelIdx, -1);

  // Confirming opens the shop on its level tab, without the dialog.
  tapCard(2);
  host_.tap(Vec2(c.x - 120, c.y - 120));
  host_.step();
  EXPECT_TRUE(engine::Preferences::getInstance()->getBoolForKey(prefs::kLevelShop));
  EXPECT_EQ(stack(), (std::vector<std::string>{"main", "channels", "shop"}));
  EXPECT_EQ(app_->session().currentChannelIdx, -1);
  // The shop is now the running scene, so screenLayer() would look there; the channel scene is
  // fetched by its place in the stack, one above the root.
  EXPECT_TRUE(
      dialogs(engine::Director::getInstance()->getSceneAt(1)->getChildByTag(screen::kMainLayerTag))
          .empty());

  // Back from the shop at a higher level, the cards open at once.
  app_->session().user->level_seq = 10;
  // Position 2 is labelled from level 11 but already opens at 10. Popping returns to the existing
  // scene, so both the flag and the overlay have to be refreshed on entry.
  engine::Director::getInstance()->popScene();
  host_.step();
  EXPECT_FALSE(screenLayer<ChannelScene>()->channels()[2]->isLock);
  EXPECT_FALSE(table()->cellAtIndex(2)->getChildByTag(ChannelScene::kLockTag)->isVisible());
}

TEST_F(ChannelSceneTest, HomeAndBackKeyReturnToTheMainBoard) {
  ScriptedServer server;
  loggedIn(server);
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "back key" : "home");
    open(Screen::Channels);
    if (key) {
      host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    } else {
      host_.tap(Vec2(10, 442));
    }
    host_.step();
    EXPECT_EQ(stack(), (std::vector<std::string>{"main"}));
    // The loop opens the scene twice within one app, so the two counts are compared with each
    // other instead of with a fixed number.
    EXPECT_EQ(platformCount("hideAd"), platformCount("showAd"));
  }
}

}  // namespace

namespace {

TEST_F(ChannelSceneTest, WideScreenWidensTheTableOnly) {
  ScriptedServer server;
  loggedIn(server, 7);
  // The offset is put straight into the session without changing the frame. The table's width
  // grows by twice the offset, 744 to 796, while its position stays put.
  for (int x : {0, 26}) {
    SCOPED_TRACE(x);
    app_->session().xOffset = x;
    open(Screen::Channels);
    ChannelScene* layer = screenLayer<ChannelScene>();
    auto* bg = dynamic_cast<engine::Sprite*>(layer->getChildren().front());
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->getTexture()->getName(), x ? "channel_bg_hd.png" : "channel_bg.jpg");
    EXPECT_EQ(table()->getViewSize().width, 2 * x + 744);
    EXPECT_EQ(table()->getPosition(), Vec2(27, 100));
    // The header is filled on entry.
    EXPECT_EQ(host_.findByTag(10000)->getPosition(), Vec2(107, 40));
    // The 7 is the level passed to loggedIn().
    EXPECT_EQ(labelText(host_.findByTag(10000)->getParent(), 10000), "7");
  }
}

}  // namespace
