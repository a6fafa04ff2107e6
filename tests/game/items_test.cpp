// Defence and exchange items: who may use them, what they cost and what every client replays.
#include "tests/game/table_fixture.h"

namespace game::testing {
namespace {

class Items : public TableTest {
 protected:
  // The local player (slot 0) to move under an attack of `drawCount` with `top` on the pile.
  void underAttack(int top, int drawCount) {
    seat("LH--", 0, false, /*items=*/true);
    pile({9, top});
    hand(0, {14, 18, 22});
    hand(1, {15, 19});
    drawPile({30, 31, 32, 33, 34});
    st().attackActive = drawCount > 1;
    st().drawCount = drawCount;
    table.drawEffectShow();  // the local turn starts
  }
};

TEST_F(Items, DefenceMatchesTheAttackOnTop) {
  struct Row {
    int top;
    int item;
    bool works;
  };
  const Row rows[] = {
      {5, kItemTwoDefence, true},    {5, kItemAllDefence, true},  {5, kItemAceDefence, false},
      {5, kItemJokerDefence, false}, {1, kItemAceDefence, true},  {53, kItemJokerDefence, true},
      {54, kItemAllDefence, true},   {1, kItemTwoDefence, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.top) + " / " + std::to_string(r.item));
    underAttack(r.top, 5);
    view.reports.clear();
    view.spent.clear();
    view.alerts.clear();
    TableState before = table.state();
    MoveError e = table.selectItemUse(r.item);
    table.settle();
    EXPECT_TRUE(view.alerts.empty());
    if (!r.works) {
      EXPECT_EQ(e, MoveError::ItemNotUsable);
      EXPECT_TRUE(view.spent.empty());
      EXPECT_TRUE(view.reports.empty());
      before.usingItem = static_cast<std::int8_t>(r.item);  // the attempt is remembered
      EXPECT_EQ(table.state(), before);  // input enabled again, nothing else touched
      continue;
    }
    EXPECT_EQ(e, MoveError::Ok);
    EXPECT_EQ(view.spent, std::vector<int>{r.item});
    ASSERT_EQ(view.reports.size(), 1u);
    EXPECT_EQ(lastReport(), (Report{true, 1, 0, kNoCard, kNoSuit, r.item, -1, -1, false}));
    EXPECT_FALSE(st().attackActive);
    EXPECT_EQ(st().drawCount, 1);
    EXPECT_EQ(st().turnPos, 0);  // he still moves, with an ordinary draw of one
    EXPECT_TRUE(st().inputEnabled);
  }
}

TEST_F(Items, EveryDefenceIsRefusedWithoutAnAttack) {
  for (int item = kItemTwoDefence; item <= kItemAllDefence; ++item) {
    SCOPED_TRACE(item);
    underAttack(10, 1);
    EXPECT_EQ(table.selectItemUse(item), MoveError::ItemNotUsable);
    EXPECT_TRUE(view.reports.empty());
  }
}

TEST_F(Items, OneItemPerTurn) {
  underAttack(5, 4);
  ASSERT_EQ(table.selectItemUse(kItemTwoDefence), MoveError::Ok);
  table.settle();
  EXPECT_EQ(table.selectItemUse(kItemAllDefence), MoveError::ItemAlreadyUsed);
  EXPECT_EQ(view.alerts, std::vector<std::string>{"아이템은 한 턴에 한번만 사용 가능합니다."});
}

TEST_F(Items, AnotherClientsDefenceIsReplayed) {
  seat("LH--", 0, false, true);
  pile({9, 5});
  hand(0, {14, 18});
  hand(1, {15, 19});
  drawPile({30, 31});
  st().attackActive = true;
  st().drawCount = 2;
  st().turnPos = 1;
  table.drawEffectShow();
  EXPECT_EQ(table.enter(1, Move::useItem(kItemTwoDefence, -1, -1), Door::Arrival, 1).arrival,
            Arrival::Applied);
  table.settle();
  EXPECT_FALSE(st().attackActive);
  EXPECT_EQ(st().drawCount, 1);
  EXPECT_EQ(st().hitSeq, 1);
  EXPECT_TRUE(st().itemUsedThisTurn);
}

TEST_F(Items, ExchangeNeedsTwoCardsAndAWantedCard) {
  // One card: refused with its alert, nothing spent.
  underAttack(10, 1);
  hand(0, {14});
  sort();
  EXPECT_EQ(table.selectItemUse(kItemAceExchange), MoveError::ItemNotUsable);
  EXPECT_EQ(view.alerts,
            std::vector<std::string>{"이 아이템은 카드가 두 장 이상일 경우에만 사용 가능합니다."});
  EXPECT_TRUE(view.spent.empty());

  // No ace in the draw pile above index 0: spent, reported with -1 and -1, alerted.
  underAttack(10, 1);
  drawPile({1, 30, 31});
  view.alerts.clear();
  EXPECT_EQ(table.selectItemUse(kItemAceExchange), MoveError::ItemNotUsable);
  EXPECT_EQ(view.spent, std::vector<int>{kItemAceExchange});
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport(), (Report{true, 1, 0, kNoCard, kNoSuit, kItemAceExchange, -1, -1, false}));
  EXPECT_EQ(view.alerts,
            std::vector<std::string>{"교환할 A카드가 없습니다. 아이템만 소모되었습니다."});

  // An ace to take but no card worth giving (every card follows): nothing spent, nothing
  // reported, the table as it was, so it stays equal to the others'.
  underAttack(10, 1);
  drawPile({1, 30, 2, 31});
  sort();
  view.alerts.clear();
  view.spent.clear();
  view.reports.clear();
  const std::uint64_t before = st().hash();
  EXPECT_EQ(table.selectItemUse(kItemAceExchange), MoveError::ItemNotUsable);
  EXPECT_TRUE(view.spent.empty());
  EXPECT_TRUE(view.reports.empty());
  EXPECT_FALSE(st().itemUsedThisTurn);
  EXPECT_EQ(st().hash(), before);
}

TEST_F(Items, AnExchangeSwapsTheBestBlockedCardForTheFirstWantedOne) {
  underAttack(10, 1);  // top 10: 14, 18 and 22 follow by suit
  hand(0, {14, 18, 43, 36});
  drawPile({2, 30, 3, 31, 4});
  sort();
  ASSERT_EQ(table.selectItemUse(kItemAceExchange), MoveError::Ok);
  table.settle();
  // 43 (a jack, worth 12) leaves; the ace at index 2 (index 0 is never taken) comes in.
  EXPECT_EQ(handOf(0), (std::vector<int>{3, 14, 18, 36}));
  EXPECT_EQ(st().drawPile[2], 43);
  ASSERT_EQ(view.reports.size(), 1u);
  EXPECT_EQ(lastReport().card0, 3);  // the jack's index in the sorted hand 14, 18, 36, 43
  EXPECT_EQ(lastReport().card1, 2);
}

TEST_F(Items, TheAuthorityRefusesWhatACorrectClientCouldNotSend) {
  struct Row {
    const char* name;
    int slot;
    int item;
    int card0;
    int card1;
    bool attack;
    MoveError e;
  };
  const Row rows[] = {
      {"not his turn", 1, kItemTwoDefence, -1, -1, true, MoveError::NotYourTurn},
      {"no attack", 0, kItemTwoDefence, -1, -1, false, MoveError::ItemNotUsable},
      {"wrong defence", 0, kItemAceDefence, -1, -1, true, MoveError::ItemNotUsable},
      {"defence with arguments", 0, kItemTwoDefence, 1, 2, true, MoveError::BadItemArguments},
      {"an eye item is never sent", 0, kItemEye1, -1, -1, true, MoveError::ItemNotUsable},
      {"exchange at the wrong index", 0, kItemAceExchange, 0, 1, true, MoveError::BadItemArguments},
      {"unknown slot", 3, kItemTwoDefence, -1, -1, true, MoveError::BadSlot},
      {"a good defence", 0, kItemTwoDefence, -1, -1, true, MoveError::Ok},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    underAttack(5, r.attack ? 2 : 1);
    hand(0, {14, 18, 43});
    drawPile({2, 30, 3, 31});
    sort();
    TableState before = table.state();
    EXPECT_EQ(table.applyItemUse(r.slot, r.item, r.card0, r.card1), r.e);
    if (r.e != MoveError::Ok) EXPECT_EQ(table.state(), before);
  }
}

// A dummy owns no items: whoever moves the dummies may send for one only the defence the
// computer player itself would use, where a person may use any item that works.
TEST_F(Items, ADummysItemUseIsOnlyWhatTheComputerPlayerWouldMake) {
  struct Row {
    const char* name;
    int slot;  // 0 the person, 1 the dummy
    int top, drawCount, channel, usesSoFar;
    std::vector<int> hand;
    int item;
    MoveError e;
  };
  const std::vector<Row> rows = {
      {"the computer's own defence", 1, 5, 6, 1, 1, {14, 18}, kItemTwoDefence, MoveError::Ok},
      {"a joker defence in a high channel",
       1,
       53,
       6,
       5,
       0,
       {14, 18},
       kItemJokerDefence,
       MoveError::Ok},
      {"the all-round defence it never picks",
       1,
       5,
       6,
       1,
       0,
       {14, 18},
       kItemAllDefence,
       MoveError::ItemNotUsable},
      {"an exchange", 1, 5, 6, 1, 0, {14, 18}, kItemTwoExchange, MoveError::ItemNotUsable},
      {"an attack of four", 1, 5, 4, 1, 0, {14, 18}, kItemTwoDefence, MoveError::ItemNotUsable},
      {"a third use in the game",
       1,
       5,
       6,
       1,
       2,
       {14, 18},
       kItemTwoDefence,
       MoveError::ItemNotUsable},
      {"holding a card that answers",
       1,
       5,
       6,
       1,
       0,
       {6, 14},
       kItemTwoDefence,
       MoveError::ItemNotUsable},
      {"a joker defence in channels 1-4",
       1,
       53,
       6,
       4,
       0,
       {14, 18},
       kItemJokerDefence,
       MoveError::ItemNotUsable},
      {"a person's all-round defence", 0, 5, 6, 1, 2, {6, 14}, kItemAllDefence, MoveError::Ok},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The draw pile has no two, ace or joker: an exchange finds nothing.
    attackScene(r.slot, r.top, r.drawCount, r.channel, r.usesSoFar);
    hand(r.slot, r.hand);
    sort();
    TableState before = table.state();
    EXPECT_EQ(table.applyItemUse(r.slot, r.item, -1, -1), r.e);
    if (r.e != MoveError::Ok) EXPECT_EQ(table.state(), before);
  }
}

TEST(ItemSlots, ASpentItemLeavesItsFirstSlotAndTheRestMoveUp) {
  struct Row {
    const char* name;
    std::int32_t slots[3];
    int item;
    bool spent;
    std::int32_t after[3];
  };
  const Row rows[] = {
      {"the first of two alike", {21, 21, 15}, 21, true, {21, 15, 0}},
      {"the middle one", {15, 21, 16}, 21, true, {15, 16, 0}},
      {"the last one", {15, 16, 21}, 21, true, {15, 16, 0}},
      {"the only one", {21, 0, 0}, 21, true, {0, 0, 0}},
      {"an item not in a slot", {15, 16, 0}, 21, false, {15, 16, 0}},
      {"the empty number", {15, 0, 0}, 0, false, {15, 0, 0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::int32_t slots[3] = {r.slots[0], r.slots[1], r.slots[2]};
    EXPECT_EQ(spendItemSlot(slots, r.item), r.spent);
    EXPECT_EQ(std::vector<std::int32_t>(slots, slots + 3),
              std::vector<std::int32_t>(r.after, r.after + 3));
  }
}

}  // namespace
}  // namespace game::testing
