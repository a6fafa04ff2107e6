// Each social screen leaves by its home button and by the back key.
#include "../screen_fixture.h"
#include "client/social/friend_scene.h"
#include "client/social/help_scene.h"
#include "client/social/rank_scene.h"
#include "engine/ui/label.h"
#include "engine/ui/sprite.h"
#include "engine/ui/table_view.h"
#include "engine/ui/texture.h"
#include "protocol/message_id.h"

namespace {

// Adds nothing to the fixture; it gives these tests their own suite name.
class SocialNavigationTest : public HandlerScreenFixture {};

// One screen to visit: the name goes into the failure trace, the id and factory go to push().
struct ScreenRow {
  const char* name;
  Screen screen;
  AppDelegate::SceneFactory factory;
};

const ScreenRow kScreens[] = {
    {"friends", Screen::Friends, &FriendScene::createScene},
    {"ranking", Screen::Ranking, &RankScene::createScene},
    {"help", Screen::Help, &HelpScene::createScene},
};

}  // namespace

TEST_F(SocialNavigationTest, HomeButtonAndBackKeyPopTheScreen) {
  // Three screens by two ways out make six passes. Each must end with the stack back at 1, or the
  // next pass fails at its first assertion.
  for (const ScreenRow& row : kScreens) {
    for (bool byKey : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (byKey ? " back key" : " home button"));
      push(row.screen, row.factory);
      ASSERT_EQ(stackSize(), 2u);
      // The friend list's overlay covers the screen until the list is in.
      if (row.screen == Screen::Friends) {
        // An empty list is enough here, as any list reply takes the overlay away and lets the tap
        // through.
        serverReplies(protocol::msg::kFriendListReply, R"({"err":0,"msg":{"list":[]}})");
      }
      // The home item sits at the left end of the title strip.
      if (byKey) {
        back();
      } else {
        // Taps a point instead of activating the item, so anything lying over the button would
        // make the test fail.
        host_.tap(engine::Vec2(10, 442));
        host_.step();
      }
      EXPECT_EQ(stackSize(), 1u);
    }
  }
}

TEST_F(SocialNavigationTest, HelpShowsTheRulesPictureUnderTheTitle) {
  for (int x : {0, 26}) {
    SCOPED_TRACE(x);
    app_->session().xOffset = x;
    push(Screen::Help, &HelpScene::createScene);
    // Found by texture name. The null check comes first, since a sprite may have no texture.
    auto* rules = dynamic_cast<engine::Sprite*>(host_.findNode([](const engine::Node* n) {
      auto* s = dynamic_cast<const engine::Sprite*>(n);
      return s && s->getTexture() && s->getTexture()->getName() == "help.png";
    }));
    ASSERT_NE(rules, nullptr);
    // The anchor is the middle of the bottom edge, so x + 400 is the picture's centre: 400 on a
    // normal screen and 426 on a wide one.
    EXPECT_EQ(rules->getPosition(), engine::Vec2(x + 400, 20));
    EXPECT_EQ(rules->getAnchorPoint(), engine::Vec2(0.5f, 0));
    leave();
  }
}

TEST_F(SocialNavigationTest, RepliesAfterLeavingReachNoScreen) {
  struct Row {
    const char* name;
    Screen screen;
    AppDelegate::SceneFactory factory;
    int replyId;
    std::string reply;
  };
  // One entry plus five from the loop make a ranking of six.
  std::string six = R"({"nickname":"a"})";
  for (int i = 0; i < 5; ++i) six += R"(,{"nickname":"a"})";
  const Row rows[] = {
      {"friend list", Screen::Friends, &FriendScene::createScene, protocol::msg::kFriendListReply,
       R"({"err":0,"msg":{"list":[{"user_seq":1,"nickname":"a"}]}})"},
      {"delete", Screen::Friends, &FriendScene::createScene, protocol::msg::kDeleteFriendReply,
       R"({"err":0,"msg":{}})"},
      {"ranking", Screen::Ranking, &RankScene::createScene, protocol::msg::kRankListReply,
       R"({"err":0,"msg":{"list":[)" + six + "]}}"},
      {"my rank", Screen::Ranking, &RankScene::createScene, protocol::msg::kMyRankReply,
       R"({"err":0,"msg":{"rank":3}})"},
  };
  net->connected = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    push(row.screen, row.factory);
    // Leaves before any reply is in. Unlike a pending shop purchase, a pending friend list does
    // not hold the back key.
    back();
    ASSERT_EQ(stackSize(), 1u);
    serverReplies(row.replyId, row.reply);
    closePopups();
    // The layer left on top starts without children, so a late reply that still built rows or
    // labels there would raise the count. Popups are closed first to keep them out of it.
    EXPECT_EQ(mainLayer()->getChildrenCount(), 0u);
  }
}

TEST_F(SocialNavigationTest, OnAWideScreenTheTitleAndTheListsMoveRightBy26) {
  // The offset is set before the push, because the screen works out its layout as it is created.
  app_->session().xOffset = 26;
  push(Screen::Friends, &FriendScene::createScene);
  serverReplies(protocol::msg::kFriendListReply,
                R"({"err":0,"msg":{"list":[{"user_seq":1,"nickname":"a"}]}})");
  auto* table = dynamic_cast<engine::TableView*>(host_.findNode(
      [](const engine::Node* n) { return dynamic_cast<const engine::TableView*>(n) != nullptr; }));
  ASSERT_NE(table, nullptr);
  // 50 plus the offset of 26. The view keeps its size, so the list is shifted and not widened as
  // the shop rows are.
  EXPECT_EQ(table->getPosition(), engine::Vec2(76, 26));
  EXPECT_EQ(table->getViewSize(), engine::Size(700, 350));
  auto* title = dynamic_cast<engine::Label*>(host_.findNode([](const engine::Node* n) {
    auto* l = dynamic_cast<const engine::Label*>(n);
    return l && l->getString() == "친구 목록";
  }));
  ASSERT_NE(title, nullptr);
  // 400 plus 26, the same shift as the table's, which keeps title and list aligned.
  EXPECT_EQ(title->getPosition(), engine::Vec2(426, 442));
  // A wide screen takes its own background picture, so finding this name shows that the right one
  // was chosen.
  auto* bg = dynamic_cast<engine::Sprite*>(host_.findNode([](const engine::Node* n) {
    auto* s = dynamic_cast<const engine::Sprite*>(n);
    return s && s->getTexture() && s->getTexture()->getName() == "channel_bg_hd.png";
  }));
  EXPECT_NE(bg, nullptr);
}
