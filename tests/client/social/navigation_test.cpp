// Each social screen leaves by its home button and by the back key.
#include "../screen_fixture.h"
#include "client/social/friend_scene.h"
#include "client/social/help_scene.h"
#include "client/social/rank_scene.h"
#include "engine/ui/sprite.h"
#include "engine/ui/texture.h"
#include "protocol/message_id.h"

namespace {

class SocialNavigationTest : public ScreenFixture {};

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
  for (const ScreenRow& row : kScreens) {
    for (bool byKey : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (byKey ? " back key" : " home button"));
      push(row.screen, row.factory);
      ASSERT_EQ(stackSize(), 2u);
      // The friend list's overlay covers the screen until the list is in.
      if (row.screen == Screen::Friends) {
        serverReplies(protocol::msg::kFriendListReply, R"({"err":0,"msg":{"list":[]}})");
      }
      // The home item sits at the left end of the title strip.
      if (byKey) {
        back();
      } else {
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
    auto* rules = dynamic_cast<engine::Sprite*>(host_.findNode([](const engine::Node* n) {
      auto* s = dynamic_cast<const engine::Sprite*>(n);
      return s && s->getTexture() && s->getTexture()->getName() == "help.png";
    }));
    ASSERT_NE(rules, nullptr);
    EXPECT_EQ(rules->getPosition(), engine::Vec2(x + 400, 20));
    EXPECT_EQ(rules->getAnchorPoint(), engine::Vec2(0.5f, 0));
    leave();
  }
}
