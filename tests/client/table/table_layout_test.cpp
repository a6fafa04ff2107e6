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
        // The item panel's first button (y 175) reaches over the right seat's name (y 200):
        // both places are the layout's, and no picture size separates them.
        "covered: Label\"컴퓨터3\" / MenuItem(item_",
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

  // Names as long as they come: ten characters for a person, the computers' own.
  void seatNamed(const std::string& seats, int myPos, int dummyPlayPos) {
    seat(seats, myPos, dummyPlayPos);
    for (int slot = 0; slot < Room::kSlots; ++slot)
      if (UserPtr u = session().currentRoom->users[slot])
        u->nickname = slot == myPos ? "apb3prp44d" : "컴퓨터" + std::to_string(slot);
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
    // His cards are what he must see, but for the fan's own overlaps; the blocked row's lower
    // half lies under the chat bar (its line, the count), its corners above it.
    if (s.is_playing && !modal && !table->table().animating()) {
      std::vector<int> hand;
      for (int k = 0; k < 40 && s.hands[0][k] != 0; ++k) hand.push_back(s.hands[0][k]);
      const game::TableState::Split mine = s.split(0);
      const engine::Node* count = table->getChildByTag(GamePlayScene::kCharacterLayerTag)
                                      ->getChildByTag(GamePlayScene::kCountLabelTagBase);
      for (int c : hand) {
        options.mustSee.push_back(table->card(c));
        for (int d : hand) options.allowed.push_back("covered: " + card(c) + " / " + card(d) + " ");
      }
      for (int i = 0; i < mine.blockedN; ++i)
        for (const engine::Node* over :
             {static_cast<const engine::Node*>(table->chat()->lastLine()),
              static_cast<const engine::Node*>(table->chat()->lastNick()), count})
          options.allowed.push_back("covered: " + card(mine.blocked[i]) + " / " +
                                    layout_check::describe(over) + " ");
      for (int i = 0; i < mine.blockedN; ++i)
        options.allowed.push_back("covered: " + card(mine.blocked[i]) +
                                  " / Sprite(game_card_count_bg.png) ");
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
      seatNamed("LDDD", 0, 0);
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
  seatNamed("LDDD", 0, 0);
  expectClean(open(), "the owner waits");
  seatNamed("DLDD", 1, 0);
  session().currentRoom->owner_pos = 0;
  expectClean(open(), "a guest waits");
}

TEST_F(TableLayoutTest, Dealing) {
  seatNamed("LDDD", 0, 0);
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
  seatNamed("LDDD", 0, 0);
  session().currentRoom->is_item = true;
  for (int item : {15, 18, 21}) {
    MyItemPtr m = MyItem::create();
    m->item_flag = 4;
    m->item_seq = item;
    m->item_count = 2;
    session().myItems.push_back(m);
  }
  MyItemPtr luck = MyItem::create();
  luck->item_flag = 1;
  luck->item_seq = 3;
  luck->item_count = 1;
  session().myItems.push_back(luck);
  GamePlayScene* table = open();
  ASSERT_TRUE(table->itemBoard()->isVisible());
  for (std::size_t i = 0; i < 3; ++i) table->items()->choose(i);
  expectClean(table, "the item board", table->itemBoard());
  // Three chosen items and the luck icon in the panel, over a game at rest.
  table->hideItemSelectBoard();
  startGame(game::shuffledDeck(21));
  ASSERT_TRUE(host_.advanceUntil([&] { return !table->table().animating(); }, 1000));
  expectClean(table, "the item panel in a game");
  table->table().state().is_playing = false;  // between games again, for the invitation
  table->hideItemSelectBoard();
  table->showInviteLayer();
  expectClean(table, "the invitation", table->invite());
}

}  // namespace
