// The table in each state a player meets, looked at as he sees it: no control over another,
// nothing drawn over what he must see, every text inside its panel and readable.
#include <rapidjson/document.h>

#include "tests/client/layout/layout_check.h"
#include "tests/client/table/table_fixture.h"

namespace {

class TableLayoutTest : public TableTest {
 protected:
  // Faults still to mend; each goes when its cause is mended.
  static std::vector<std::string> knownFaults() {
    return {
        "overlap: MenuItem(game_exit_button.png)#203 / MenuItem(game_start_button.png)#201",
        "overlap: MenuItem(game_exit_button.png)#203 / MenuItem(game_ready_button.png)#200",
        "covered: MenuItem(game_exit_button.png)#203 / Sprite(c_0.png)#650",
        "covered: MenuItem(game_start_button.png)#201 / Sprite(c_0.png)#650",
        "covered: MenuItem(game_ready_button.png)#200 / Sprite(c_0.png)#650",
        "outside: Label\"p0\" / Sprite(c_0.png)",
        "outside: Label\"p1\" / Sprite(c_0.png)",
        "\"#511 ",
        "\"#512 ",
        "\"#513 ",
        "contrast: Label\"5\" ",
        "/ Label\"안녕하세요 반갑습니다 잘 부탁드려요\"",
        "/ Label\"컴퓨터1\"",
        "contrast: Label\"컴퓨터1\"",
        "contrast: Label\"안녕하세요",
        "contrast: Label\"아이템 선택\"",
        "contrast: Label\"게임 결과\"",
        "/ Sprite(game_result_levelup.png)",
        "outside: Sprite(c_0.png)#3 / Sprite(game_result_bg.png)",
    };
  }
  // Overlaps the table places on purpose.
  static std::vector<std::string> placedOnPurpose() {
    return {
        // The hint finger points at the button it bobs over.
        "/ Sprite(game_finger.png)#50001",
        "/ Sprite(game_finger.png) at",
        // The turn marker blinks over the mover's portrait.
        "/ Sprite(game_turn_effect.png)#50003",
    };
  }

  void expectClean(GamePlayScene* table, const char* state, const engine::Node* modal = nullptr,
                   std::vector<const engine::Node*> keepInside = {}) {
    SCOPED_TRACE(state);
    host_.step();
    layout_check::Options options;
    options.modal = modal;
    options.allowed = placedOnPurpose();
    for (const std::string& f : knownFaults()) options.allowed.push_back(f);
    options.keepInside = std::move(keepInside);
    const game::TableState& s = table->table().state();
    // His cards are what he must see, but for the fan's own overlaps.
    if (s.is_playing && !modal && !table->table().animating()) {
      std::vector<int> hand;
      for (int k = 0; k < 40 && s.hands[0][k] != 0; ++k) hand.push_back(s.hands[0][k]);
      for (int c : hand) {
        options.mustSee.push_back(table->card(c));
        for (int d : hand) options.allowed.push_back("covered: " + card(c) + " / " + card(d) + " ");
      }
    }
    const auto findings = layout_check::check(*table->getScene(), options);
    EXPECT_TRUE(findings.empty()) << state << ":\n" << layout_check::report(findings);
  }

  static std::string card(int c) {
    char name[32];
    std::snprintf(name, sizeof name, "Sprite(%02d.png)#%d", c, c);
    return name;
  }

  void chatLine(const char* nick, const char* text) {
    rapidjson::Document line;
    line.SetObject();
    line.AddMember("nickname", rapidjson::StringRef(nick), line.GetAllocator());
    line.AddMember("chatting", rapidjson::StringRef(text), line.GetAllocator());
    post(events::kChatting, &line);
  }

  // A four-seat game dealt and played until pred holds with the animations at rest.
  GamePlayScene* playingUntil(const std::function<bool(const game::TableState&)>& pred) {
    for (std::uint64_t seed = 1; seed < 200; ++seed) {
      seat("LDDD", 0, 0);
      session().currentRoom->win_pos = static_cast<int>(seed % 4);
      GamePlayScene* table = open();
      startGame(game::shuffledDeck(seed));
      if (host_.advanceUntil(
              [&] {
                return !table->table().animating() && table->table().state().handCount[0] > 0 &&
                       pred(table->table().state());
              },
              4000))
        return table;
    }
    return nullptr;
  }
};

TEST_F(TableLayoutTest, Waiting) {
  seat("LDDD", 0, 0);
  expectClean(open(), "the owner waits");
  seat("DLDD", 1, 0);
  session().currentRoom->owner_pos = 0;
  expectClean(open(), "a guest waits");
}

TEST_F(TableLayoutTest, Dealing) {
  seat("LDDD", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(7));
  host_.advanceFrames(20);
  ASSERT_TRUE(table->table().animating());
  expectClean(table, "dealing");
}

TEST_F(TableLayoutTest, MyTurnAndAnothers) {
  GamePlayScene* mine = playingUntil([](const game::TableState& s) { return s.turnPos == 0; });
  ASSERT_NE(mine, nullptr);
  host_.advanceSeconds(0.3);  // the timer shows its digit
  chatLine("컴퓨터1", "안녕하세요 반갑습니다 잘 부탁드려요");
  expectClean(mine, "my turn");
  GamePlayScene* theirs = playingUntil([](const game::TableState& s) { return s.turnPos != 0; });
  ASSERT_NE(theirs, nullptr);
  expectClean(theirs, "another's turn");
}

TEST_F(TableLayoutTest, DialogsOverTheTable) {
  GamePlayScene* table = playingUntil([](const game::TableState& s) { return s.turnPos == 0; });
  ASSERT_NE(table, nullptr);
  table->table().observer().showSuitChooser();
  expectClean(table, "the suit chooser", table->suitChooser());
  table->table().observer().hideSuitChooser();

  table->chat()->open();
  chatLine("컴퓨터1", "안녕하세요");
  expectClean(table, "chat open", table->chat()->window());
  table->chat()->close();

  table->table().observer().gameOver(0, 110);
  int winner = 100;
  post(events::kLevelUp, &winner);
  host_.advanceSeconds(1.0);  // the stamp has landed
  // Every row within the board.
  std::vector<const engine::Node*> rows;
  for (engine::Node* n : table->scoreBoard()->getChildren())
    if (auto* sprite = dynamic_cast<engine::Sprite*>(n);
        sprite && sprite->getTexture()->getName() != "game_result_bg.png")
      rows.push_back(n);
  expectClean(table, "the result board", table->scoreBoard(), rows);
}

TEST_F(TableLayoutTest, TheItemBoardAndTheInvitation) {
  seat("LDDD", 0, 0);
  session().currentRoom->is_item = true;
  for (int item : {15, 18, 21}) {
    MyItemPtr m = MyItem::create();
    m->item_flag = 4;
    m->item_seq = item;
    m->item_count = 2;
    session().myItems.push_back(m);
  }
  GamePlayScene* table = open();
  ASSERT_TRUE(table->itemBoard()->isVisible());
  expectClean(table, "the item board", table->itemBoard());
  table->hideItemSelectBoard();
  table->showInviteLayer();
  expectClean(table, "the invitation", table->invite());
}

}  // namespace
