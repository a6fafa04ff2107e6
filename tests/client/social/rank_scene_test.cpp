// The ranking driven as a player does, against scripted replies.
#include "client/social/rank_scene.h"

#include "../screen_fixture.h"
#include "engine/ui/scroll_view.h"
#include "protocol/message_id.h"

namespace {

namespace msg = protocol::msg;

// Builds the JSON of a successful list reply with n rows. Names count up from p1 and coins count
// down from 100000, so rankingReply(2) holds p1 with 100000 and p2 with 99999, and a row can be
// recognised by its name or by its amount. With n at 0 the list is an empty array.
std::string rankingReply(int n) {
  std::string list;
  for (int i = 0; i < n; ++i) {
    // The comma goes before a row and is left out for the first one, so the array is valid JSON
    // for a single row too.
    list += std::string(i ? "," : "") + R"({"nickname":"p)" + std::to_string(i + 1) +
            R"(","char_seq":2,"coin":)" + std::to_string(100000 - i) + "}";
  }
  return R"({"err":0,"msg":{"list":[)" + list + "]}}";
}

class RankSceneTest : public HandlerScreenFixture {
 protected:
  void open(bool connectionUp = true) {
    // The link state has to be set before the push, because the scene decides on entry whether to
    // send its requests.
    net->connected = connectionUp;
    push(Screen::Ranking, &RankScene::createScene);
  }
  RankScene* scene() const { return dynamic_cast<RankScene*>(mainLayer()); }
  bool overlayShown() const { return mainLayer()->getChildByTag(RankScene::kLoadingTag); }
  // Yields the first label found whose text begins with prefix, or nullptr. The match starts at
  // the first character, so "2. p2" does not pick up "20. p20".
  const engine::Label* labelStarting(const std::string& prefix) const {
    return dynamic_cast<const engine::Label*>(host_.findNode([&](const engine::Node* n) {
      auto* l = dynamic_cast<const engine::Label*>(n);
      return l && l->getString().rfind(prefix, 0) == 0;
    }));
  }
};

}  // namespace

TEST_F(RankSceneTest, AsksForTheRankAndTheTop20OnEntryWhenConnected) {
  app_->session().user->nickname = "나";
  app_->session().user->level_seq = 7;
  app_->session().user->coin = 12345;
  open();
  EXPECT_EQ(takeSent(), (std::vector<std::string>{"6000 {}", R"(6001 {"cnt":"20"})"}));
  EXPECT_TRUE(overlayShown());
  ASSERT_NE(labelStarting("Lv. "), nullptr);
  EXPECT_EQ(labelStarting("Lv. ")->getString(), "Lv. 7");
  ASSERT_NE(labelStarting("입장권: "), nullptr);
  EXPECT_EQ(labelStarting("입장권: ")->getString(), "입장권: 12,345");
}

TEST_F(RankSceneTest, WithoutAConnectionNothingIsAskedAndNoOverlayShows) {
  open(false);
  EXPECT_TRUE(takeSent().empty());
  EXPECT_FALSE(overlayShown());
}

TEST_F(RankSceneTest, TwentyRowsFillTheListFromTheTop) {
  open();
  serverReplies(msg::kRankListReply, rankingReply(20));
  engine::ScrollView* list = scene()->list();
  ASSERT_NE(list, nullptr);
  // Twenty rows of 40 plus 20 make the height of 820. The first row lies 36 below the top, at 784,
  // and the twentieth lies 19 rows lower, at 784 - 760 = 24.
  EXPECT_EQ(list->getContentSize(), engine::Size(700, 820));
  EXPECT_EQ(list->getContentOffset(), engine::Vec2(0, -580));
  EXPECT_EQ(list->getPosition(), engine::Vec2(100, 25));
  EXPECT_EQ(list->getViewSize(), engine::Size(800, 236));
  EXPECT_FALSE(overlayShown());

  struct Row {
    const char* text;
    float y;
  };
  // The last entry is the first player's coin, which shares the height of his name.
  const Row rows[] = {{"1. p1", 784}, {"2. p2", 744}, {"20. p20", 24}, {"100,000", 784}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const engine::Label* label = labelStarting(row.text);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getParent(), list->getContainer());
    EXPECT_EQ(label->getPosition().y, row.y);
  }
}

TEST_F(RankSceneTest, TheRankLabelAndItsFailures) {
  struct Row {
    const char* name;
    std::string rankReply;
    const char* rankText;  // nullptr: no rank label
  };
  const Row rows[] = {
      {"rank 1234", R"({"err":0,"msg":{"rank":1234}})", "Rank: 1,234"},
      {"rank reply failed", R"({"err":-2})", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    open();
    serverReplies(msg::kMyRankReply, row.rankReply);
    // Popups are closed between the two replies so that one raised by a failed rank request does
    // not stay up over the list.
    closePopups();
    serverReplies(msg::kRankListReply, rankingReply(6));
    const engine::Label* rank = labelStarting("Rank: ");
    if (row.rankText) {
      ASSERT_NE(rank, nullptr);
      EXPECT_EQ(rank->getString(), row.rankText);
      EXPECT_EQ(rank->getPosition(), engine::Vec2(420, 340));
    } else {
      EXPECT_EQ(rank, nullptr);
    }
    // The list does not depend on the rank reply: it is expected in both rows.
    EXPECT_NE(scene()->list(), nullptr);
    leave();
  }
}

// With fewer players than the main board shows, the ranking's own reply is short: it is
// still this screen's list. A later reply replaces the rows instead of stacking a second list.
TEST_F(RankSceneTest, AShortListIsShownAndALaterReplyReplacesIt) {
  open();
  serverReplies(msg::kRankListReply, rankingReply(3));
  engine::ScrollView* first = scene()->list();
  ASSERT_NE(first, nullptr);
  // Three rows give 3 * 40 + 20 = 140.
  EXPECT_EQ(first->getContentSize(), engine::Size(700, 140));
  EXPECT_FALSE(overlayShown());

  serverReplies(msg::kRankListReply, rankingReply(20));
  engine::ScrollView* second = scene()->list();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->getContentSize(), engine::Size(700, 820));
  // Counts the scroll views among the layer's direct children, since list() would return a single
  // pointer even if the former list were still attached.
  int lists = 0;
  for (const engine::Node* child : mainLayer()->getChildren())
    lists += dynamic_cast<const engine::ScrollView*>(child) != nullptr;
  EXPECT_EQ(lists, 1);
}
