// What stands on the table around a game: the room buttons only between games, the item board
// never over a running game, the face-down stack the deal flies from, a table cleared when the
// result board closes, and the between-games buttons back for every player.
#include "tests/client/table/table_fixture.h"

namespace {

class BetweenGamesTest : public TableTest {
 protected:
  void ownItems() {
    for (int item : {15, 21}) {
      MyItemPtr m = MyItem::create();
      m->item_flag = 4;
      m->item_seq = item;
      m->item_count = 1;
      session().myItems.push_back(m);
    }
  }
  static bool menuShown(GamePlayScene* table) {
    return table->getChildByTag(GamePlayScene::kButtonMenuTag)->isVisible();
  }
  // Every card sprite face down on the stack, in the order given (by code when empty).
  static void expectStacked(GamePlayScene* table, const game::Deck* order) {
    const Vec2 deck(228, 260);
    for (int j = 0; j < game::kDeckSize; ++j) {
      const int code = order ? (*order)[static_cast<std::size_t>(j)] : j + 1;
      const float k = static_cast<float>(order ? j : code);
      SCOPED_TRACE("card " + std::to_string(code));
      for (engine::Node* n : {table->card(code), table->back(code)}) {
        EXPECT_NEAR(n->getPositionX(), deck.x + 0.3f * k, 0.01f);
        EXPECT_NEAR(n->getPositionY(), deck.y + 0.3f * k, 0.01f);
        EXPECT_EQ(n->getLocalZOrder(), 940 + static_cast<int>(k));
      }
      // The back covers the face.
      const auto& children = table->getChildren();
      EXPECT_LT(std::find(children.begin(), children.end(), table->card(code)),
                std::find(children.begin(), children.end(), table->back(code)));
    }
  }
};

TEST_F(BetweenGamesTest, NoRoomButtonDuringAGameWhateverIsClosed) {
  seat("LD--", 0, 0);
  session().currentRoom->is_item = true;
  ownItems();
  GamePlayScene* table = open();
  table->hideItemSelectBoard();
  startGame(game::shuffledDeck(5));
  ASSERT_FALSE(menuShown(table));
  // The board and the invitation, opened over the game by whatever path, close onto the game.
  table->showItemSelectBoard();
  table->hideItemSelectBoard();
  EXPECT_FALSE(menuShown(table)) << "the item board's OK";
  table->showItemSelectBoard();
  back();
  EXPECT_FALSE(menuShown(table)) << "the back key on the item board";
  table->showInviteLayer();
  table->hideInviteLayer();
  EXPECT_FALSE(menuShown(table)) << "the invitation's close";
  net_->calls.clear();
  back();
  EXPECT_TRUE(sent("send 2005").empty());
  // Between games they come back.
  ASSERT_TRUE(runUntilOver(table));
  back();
  table->hideItemSelectBoard();
  EXPECT_TRUE(menuShown(table));
}

TEST_F(BetweenGamesTest, TheItemBoardNeverStandsOverARunningGame) {
  // On the dummies' client the automatic start waits for the board.
  seat("LD--", 0, 0);
  session().currentRoom->is_item = true;
  ownItems();
  GamePlayScene* table = open();
  ASSERT_TRUE(table->itemBoard()->isVisible());
  net_->calls.clear();
  session().currentRoom->user_ready[1] = true;
  int slot = 1;
  post(events::kGameReady, &slot);
  EXPECT_TRUE(sent("send 3001").empty()) << "the player is still choosing";
  table->hideItemSelectBoard();
  EXPECT_EQ(sent("send 3001").size(), 1u);

  // After a result board it opens again and again holds the start.
  startGame(game::shuffledDeck(5));
  ASSERT_TRUE(runUntilOver(table));
  net_->calls.clear();
  back();
  ASSERT_TRUE(table->itemBoard()->isVisible());
  EXPECT_TRUE(sent("send 3001").empty());

  // A start from elsewhere (the owner, another dummies' client) closes it onto the game.
  startGame(game::shuffledDeck(6));
  EXPECT_FALSE(table->itemBoard()->isVisible());
  EXPECT_TRUE(table->itemPanel()->isVisible());
  EXPECT_FALSE(menuShown(table));
}

TEST_F(BetweenGamesTest, TheDealFliesFromTheStackAndTheTableIsClearedAfterTheBoard) {
  seat("LD--", 0, 0);
  GamePlayScene* table = open();
  expectStacked(table, nullptr);

  const game::Deck deck = game::shuffledDeck(9);
  int tickets = session().user->coin - 10;
  post(events::kGameStart, &tickets);
  rapidjson::Document cards;
  cards.SetArray();
  for (game::Card c : deck) cards.PushBack(static_cast<int>(c), cards.GetAllocator());
  // The first card dealt leaves from the top of the stack, not from off screen.
  const int first = deck[game::kDeckSize - 1];
  post(events::kGetCards, &cards);
  host_.step(0.05f);
  // A third of the way from the stack's top (244, 276) to a hand at (400, 60) or (440, 415).
  engine::Node* moving =
      table->card(first)->getPositionY() < 500 ? table->card(first) : table->back(first);
  EXPECT_GT(moving->getPositionX(), 244) << "it left from the stack";
  EXPECT_LT(moving->getPositionX(), 440);
  EXPECT_GT(moving->getPositionY(), 60);
  EXPECT_LT(moving->getPositionY(), 415);

  ASSERT_TRUE(runUntilOver(table));
  back();
  ASSERT_FALSE(table->scoreBoardShown());
  expectStacked(table, nullptr);
  // Nothing of the finished game stays face up, and the back key still leaves.
  net_->calls.clear();
  back();
  EXPECT_EQ(sent("send 2005").size(), 1u);
}

TEST_F(BetweenGamesTest, AGuestWhoWasReadyGetsTheInviteButtonBack) {
  seat("LHD-", 1, 0);
  session().currentRoom->owner_pos = 0;
  GamePlayScene* table = open();
  session().currentRoom->user_ready[1] = true;
  int me = 1;
  post(events::kGameReady, &me);
  ASSERT_FALSE(table->button(GamePlayScene::kInviteButton)->isVisible());
  startGame(game::shuffledDeck(11));
  table->table().observer().gameOver(0, 10);
  EXPECT_TRUE(table->button(GamePlayScene::kInviteButton)->isVisible());
  EXPECT_TRUE(table->button(GamePlayScene::kExitButton)->isVisible());
  EXPECT_TRUE(table->button(GamePlayScene::kReadyButton)->isVisible());
}

}  // namespace

namespace {

// Two people: the other one wins with his last relayed card; this table ends the game too,
// clears itself when the board closes, and the back key then leaves.
TEST_F(BetweenGamesTest, TheLosersTableEndsTheGameAndIsCleared) {
  int checked = 0;
  for (std::uint64_t seed = 700; seed < 760 && checked < 3; ++seed) {
    const game::Deck deck = game::shuffledDeck(seed);
    int winner = -1;
    const std::vector<Played> expected = driverGame("LD--", 0, deck, &winner);
    if (winner != 1) continue;
    SCOPED_TRACE("seed " + std::to_string(seed));
    ++checked;
    seat("LD--", 0, 1);
    GamePlayScene* table = open();
    startGame(deck);
    std::size_t next = 0;
    for (int frame = 0; frame < 40000 && !table->scoreBoardShown(); ++frame) {
      while (next < expected.size() && expected[next].seq <= table->table().hitSeq() + 1) {
        const game::Report& r = expected[next++];
        if (r.slot != 0) hit(r.seq, r.slot, r.card, r.suit);
      }
      host_.step(kFrame);
    }
    ASSERT_TRUE(table->scoreBoardShown()) << table->table().state().dump();
    host_.advanceSeconds(3.5);
    ASSERT_FALSE(table->scoreBoardShown()) << "the board's own timer closed it";
    expectStacked(table, nullptr);
    EXPECT_EQ(table->table().state().handCount[0], 0);
    net_->calls.clear();
    back();
    EXPECT_EQ(sent("send 2005").size(), 1u);
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
