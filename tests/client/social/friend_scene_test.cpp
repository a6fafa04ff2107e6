// The friend list driven as a player does, against scripted replies.
#include "client/social/friend_scene.h"

#include "../screen_fixture.h"
#include "client/app/loading.h"
#include "client/model/friend.h"
#include "engine/ui/table_view.h"
#include "protocol/message_id.h"

namespace {

namespace msg = protocol::msg;

// n friends: user_seq 500 + i, nickname "f<i>", online when i is even, 1000 * (i + 1) tickets.
std::string friendsReply(int n) {
  // For n = 2 this gives 500, f0, Y, 1000 and 501, f1, N, 2000. For n = 0 the list is empty but
  // the reply is still a success.
  std::string list;
  for (int i = 0; i < n; ++i) {
    list += std::string(i ? "," : "") + R"({"user_seq":)" + std::to_string(500 + i) +
            R"(,"char_seq":3,"nickname":"f)" + std::to_string(i) + R"(","is_login":")" +
            (i % 2 == 0 ? "Y" : "N") + R"(","coin":)" + std::to_string(1000 * (i + 1)) + "}";
  }
  return R"({"err":0,"msg":{"list":[)" + list + "]}}";
}

// SetUp pushes the friend screen, so every test starts with the list request already sent and no
// reply given. A test has to script that reply before it can look at rows.
class FriendSceneTest : public HandlerScreenFixture {
 protected:
  void SetUp() override {
    HandlerScreenFixture::SetUp();
    push(Screen::Friends, &FriendScene::createScene);
  }
  FriendScene* scene() const { return dynamic_cast<FriendScene*>(mainLayer()); }
  // Null until the screen has built a table, which the tests use to tell "no table" from "table
  // with no rows".
  engine::TableView* table() const {
    for (engine::Node* child : mainLayer()->getChildren()) {
      if (auto* t = dynamic_cast<engine::TableView*>(child)) return t;
    }
    return nullptr;
  }
  bool loadingShown() const {
    engine::Node* overlay = mainLayer()->getChildByTag(screen::kLoadingTag);
    return overlay && overlay->isVisible();
  }
  // Searches the whole tree by text, so it does not depend on where the label hangs or on a tag.
  bool emptyTextShown() const {
    return host_.findNode([](const engine::Node* n) {
      auto* l = dynamic_cast<const engine::Label*>(n);
      return l && l->getString() == FriendScene::kEmptyText;
    }) != nullptr;
  }
  std::string cellText(engine::TableViewCell* cell, int tag) const {
    auto* label = cell->getChildByTag<engine::Label>(tag);
    return label ? label->getString() : "(none)";
  }
};

}  // namespace

TEST_F(FriendSceneTest, AsksOnceAndShowsTheListOrTheEmptyText) {
  struct Row {
    const char* name;
    std::string reply;
    bool emptyText;
    bool hasTable;
  };
  const Row rows[] = {
      {"no friends", friendsReply(0), true, false},
      {"server error", R"({"err":-2})", true, false},
      {"two friends", friendsReply(2), false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each pass starts on a freshly pushed screen, the first from SetUp and the later ones from
    // the end of the loop. Comparing the whole list of sent messages shows that the request goes
    // out exactly once.
    EXPECT_EQ(takeSent(), (std::vector<std::string>{"8000 {}"}));
    EXPECT_TRUE(loadingShown());
    serverReplies(msg::kFriendListReply, row.reply);
    closePopups();
    // An error and an empty list end alike: the text, no table, and no overlay left behind.
    EXPECT_EQ(emptyTextShown(), row.emptyText);
    EXPECT_EQ(table() != nullptr, row.hasTable);
    EXPECT_FALSE(loadingShown());
    leave();
    push(Screen::Friends, &FriendScene::createScene);
  }
}

// Friend 0 is online and friend 1 offline. The second row's tickets, 1000 * 2, must come out with
// a thousands separator.
TEST_F(FriendSceneTest, RowsShowStateNameAndTickets) {
  serverReplies(msg::kFriendListReply, friendsReply(2));
  ASSERT_NE(table(), nullptr);
  engine::TableViewCell* first = table()->cellAtIndex(0);
  engine::TableViewCell* second = table()->cellAtIndex(1);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(cellText(first, 2), "[On]");
  EXPECT_EQ(cellText(second, 2), "[Off]");
  // Offline is yellow too.
  EXPECT_EQ(second->getChildByTag<engine::Label>(2)->getTextColor(),
            engine::Color4B(255, 255, 0, 255));
  EXPECT_EQ(cellText(first, FriendScene::kNameTag), "f0");
  EXPECT_EQ(cellText(second, 4), "2,000");
  // The first row is at the top of the table.
  EXPECT_GT(first->convertToWorldSpace(engine::Vec2(0, 0)).y,
            second->convertToWorldSpace(engine::Vec2(0, 0)).y);
}

TEST_F(FriendSceneTest, DeletingTheOnlyFriendLeavesAnEmptyTableWithoutTheText) {
  serverReplies(msg::kFriendListReply, friendsReply(1));
  // Drops the list request, so that the next takeSent() holds the delete message alone.
  takeSent();
  // The delete item's tag is the base plus the row index, here row 0, while the message carries
  // that friend's user_seq, 500.
  tap(visibleItem(FriendScene::kDeleteItemTagBase + 0));
  EXPECT_EQ(takeSent(), (std::vector<std::string>{R"(8002 {"friend_seq":500})"}));
  EXPECT_TRUE(loadingShown());

  serverReplies(msg::kDeleteFriendReply, R"({"err":0,"msg":{}})");
  EXPECT_EQ(popupText(), "삭제되었습니다.");
  EXPECT_TRUE(scene()->friends().empty());
  // The empty text is decided when the list reply arrives, not when the last row goes. After the
  // delete the same table stays, now with 0 cells.
  ASSERT_NE(table(), nullptr);
  EXPECT_EQ(table()->numberOfCells(), 0);
  EXPECT_FALSE(emptyTextShown());
  EXPECT_FALSE(loadingShown());
}

TEST_F(FriendSceneTest, ARefusedDeleteKeepsTheList) {
  serverReplies(msg::kFriendListReply, friendsReply(2));
  tap(visibleItem(FriendScene::kDeleteItemTagBase + 1));
  // The row may be dropped only on success, so after an error both friends are still there and the
  // overlay is gone.
  serverReplies(msg::kDeleteFriendReply, R"({"err":-12})");
  EXPECT_EQ(scene()->friends().size(), 2u);
  EXPECT_FALSE(loadingShown());
}

TEST_F(FriendSceneTest, TheDeleteItemOfAReusedCellDeletesTheRowItShows) {
  // Twelve rows are more than the view holds, which forces the table to recycle cells.
  serverReplies(msg::kFriendListReply, friendsReply(12));
  takeSent();
  engine::TableView* t = table();
  ASSERT_NE(t, nullptr);
  // Kept as a bare pointer to be compared later; it must not be read as row 0 once the table has
  // scrolled.
  engine::TableViewCell* top = t->cellAtIndex(0);
  // Scroll to the end: the first rows' cells are taken off and filled again for the last ones.
  t->setContentOffset(t->maxContainerOffset());
  host_.step();
  ASSERT_EQ(t->cellAtIndex(0), nullptr);
  engine::TableViewCell* last = t->cellAtIndex(11);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(cellText(last, FriendScene::kNameTag), "f11");
  bool reused = false;
  // Proves the precondition: the cell that showed row 0 is in use again for another row. Without
  // that, a stale delete index could go unnoticed.
  for (engine::TableViewCell* cell : t->getUsedCells()) reused = reused || cell == top;
  EXPECT_TRUE(reused) << "no cell was reused; the case does not arise";

  // Goes through the menu inside the cell, so the tap hits the item the player sees. Row 11 must
  // send 511; an index kept from the cell's earlier row would name another friend. After the reply
  // eleven remain, and f10 is last.
  tap(last->getChildByTag(FriendScene::kDeleteMenuTag)->getChildren().front());
  EXPECT_EQ(takeSent(), (std::vector<std::string>{R"(8002 {"friend_seq":511})"}));
  serverReplies(msg::kDeleteFriendReply, R"({"err":0,"msg":{}})");
  ASSERT_EQ(scene()->friends().size(), 11u);
  EXPECT_EQ(scene()->friends().back()->nickname, "f10");
}
