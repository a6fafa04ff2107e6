/*
 * Plays the table screen as a user and a server would: events are posted to it, taps and keys go
 * in through the host, and the checks read the recorded calls, the table's state and its nodes.
 * The usual order is seat, then changes to the session's room, then open, then startGame. Recorded
 * calls pile up, so a test that counts sends clears them just before the step it looks at. Whole
 * games are held against the move list that driverGame gives for the same deck, while layout tests
 * write hands and piles straight into the state and have the table laid out again.
 */
#include "engine/log.h"
#include "tests/client/table/table_fixture.h"

namespace {

// ---- Whole games ----------------------------------------------------------------------------

// One row per room shape; each is its own test so that they run side by side.
struct WholeGameRow {
  // One character per slot, index 0 to 3: '-' is an empty seat and 'D' a dummy. In each row below,
  // the 'L' stands at index myPos.
  const char* seats;
  int myPos;
  // The decks are the seeds from firstSeed up to firstSeed + decks - 1, so a row with 61 and 60
  // plays 61 to 120. The rows below take ranges that do not overlap.
  std::uint64_t firstSeed;
  int decks;
  // The defaults let a plain row stop after decks. A row that wants team alone has to spell out
  // false for items first, since the values are given by position.
  bool items = false;
  bool team = false;
};

class WholeGameTest : public TableTest, public ::testing::WithParamInterface<WholeGameRow> {};

// The simulator plays each deck first, then the table plays the same deck with no input from the
// test, and both move lists must be equal. Passing myPos twice to seat also puts the dummies in
// this client's hands, so the moves of every seat are among its recorded calls. The relay test
// further down passes a different slot there.
TEST_P(WholeGameTest, AGameWithDummiesOnThisClientMakesTheSimulatorsMoves) {
  const WholeGameRow& row = GetParam();
  int itemUses = 0;
  for (std::uint64_t seed = row.firstSeed; seed < row.firstSeed + row.decks; ++seed) {
    SCOPED_TRACE(std::string(row.seats) + " seed " + std::to_string(seed));
    const game::Deck deck = game::shuffledDeck(seed);
    // The lead rotates with the seed, and a seed whose leader would be an empty seat is skipped.
    // For LD-- only remainders 0 and 1 are played, so its 40 seeds from 121 give 20 games.
    const int winPos = static_cast<int>(seed % 4);
    if (row.seats[winPos] == '-') continue;
    int winner = -1;
    std::vector<Played> expected =
        driverGame(row.seats, winPos, deck, &winner, row.items, row.team);

    seat(row.seats, row.myPos, row.myPos, row.team);
    // A fixed purse makes the final check exact: 1000 less the fee of 10 leaves 990, and the pot
    // comes on top after a win.
    session().user->coin = 1000;
    // The room must name the same leader, and below the same item setting, as driverGame was
    // given. Otherwise the two games part at the first move.
    session().currentRoom->win_pos = winPos;
    session().currentRoom->is_item = row.items;
    // Without this the moves of the previous deck would still be in the list compared below.
    net_->calls.clear();
    GamePlayScene* table = open();
    ASSERT_NE(table, nullptr);
    startGame(deck);
    ASSERT_TRUE(runUntilOver(table));
    std::vector<std::string> want;
    for (const Played& r : expected) want.push_back(moveText(r));
    std::vector<std::string> moves;
    // rfind at position 0 is a test for the start of the string. Card moves (3003) and item uses
    // (3004) are gathered in one pass, so their order relative to each other is compared too,
    // which two separate calls of sent would lose.
    for (const std::string& c : net_->calls)
      if (c.rfind("send 3003 ", 0) == 0 || c.rfind("send 3004 ", 0) == 0) moves.push_back(c);
    // An assertion here ends the whole row at the first deck that differs, as the later checks
    // mean little once the games have parted.
    ASSERT_EQ(moves, want);
    for (const game::Report& r : expected) itemUses += r.isItem;
    EXPECT_EQ(table->table().state().winnerSlot, winner);
    // The winning side takes the pot.
    const bool won = winner == row.myPos || (row.team && (winner & 1) == (row.myPos & 1));
    // Partners sit two slots apart and so share the lowest bit: with team on, winner 2 also counts
    // as a win for slot 0, whose coin must then be 990 plus the pot.
    EXPECT_EQ(session().user->coin, 990 + (won ? table->table().state().pot : 0));
    // 3006 is expected only from the winner's partner. With winner 2, (2 + 2) % 4 is 0, so slot 0
    // sends one; the winner himself, the other side and any game without teams send none.
    EXPECT_EQ(sent("send 3006 ").size(), row.team && (winner + 2) % 4 == row.myPos ? 1u : 0u);
    // The winner's client, or the dummies' client for a dummy, reports the result.
    const std::vector<std::string> results = sent("send 3005 ");
    ASSERT_EQ(results.size(), 1u);
    const bool dummy = row.seats[winner] == 'D';
    // The seated users are numbered 100 + slot, so a win by slot 2 must be reported for user 102.
    EXPECT_NE(results[0].find("\"user_seq\":" + std::to_string(100 + winner)), std::string::npos);
    EXPECT_NE(results[0].find(dummy ? "\"is_dummy\":true" : "\"is_dummy\":false"),
              std::string::npos);
  }
  // If no deck of the row led to an item use, the comparison above would pass without having
  // tested items at all.
  if (row.items) EXPECT_GT(itemUses, 0) << "these decks must exercise the dummies' items";
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, WholeGameTest,
    ::testing::Values(WholeGameRow{"LDDD", 0, 1, 60}, WholeGameRow{"LDDD", 0, 61, 60},
                      WholeGameRow{"LD--", 0, 121, 40}, WholeGameRow{"LDD-", 0, 161, 40},
                      WholeGameRow{"DLDD", 1, 201, 40}, WholeGameRow{"LDDD", 0, 241, 40, true},
                      WholeGameRow{"LDDD", 0, 281, 40, false, true}),
    [](const ::testing::TestParamInfo<WholeGameRow>& info) {
      // The test framework needs names that are unique and made of letters, digits and
      // underscores. The first seed keeps the two plain LDDD rows apart, and the dashes are
      // replaced below: LD-- becomes LD___from_121.
      std::string name = std::string(info.param.seats) + (info.param.items ? "_items" : "") +
                         (info.param.team ? "_team" : "") + "_from_" +
                         std::to_string(info.param.firstSeed);
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// The dummies move on another client: their moves arrive from the server, early and out of
// order, and this client's own time-out moves still come out as the simulator's.
TEST_F(TableTest, RelayedMovesAreAppliedInSequenceAndAtTheirTurn) {
  for (std::uint64_t seed = 500; seed < 530; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const game::Deck deck = game::shuffledDeck(seed);
    int winner = -1;
    std::vector<Played> expected = driverGame("LDDD", 0, deck, &winner);
    std::vector<game::Report> relayed;
    std::vector<Played> own;
    for (const Played& r : expected) {
      // Slot 0 is the local seat. Its moves are expected to be sent by this client; the moves of
      // the other three are fed in as if from the server.
      if (r.slot == 0)
        own.push_back(r);
      else
        relayed.push_back(r);
    }
    // Swap neighbours: 6 arrives before 5.
    for (std::size_t i = 0; i + 1 < relayed.size(); ++i) {
      // Only moves with adjacent numbers are exchanged; where a local move lies between two
      // relayed ones, the pair stays as it is. The extra increment after the swap steps over the
      // pair, so that 5, 6, 7, 8 becomes 6, 5, 8, 7 and the 5 is not carried on down the list.
      if (relayed[i + 1].seq != relayed[i].seq + 1) continue;
      std::swap(relayed[i], relayed[i + 1]);
      ++i;
    }

    seat("LDDD", 0, 1);
    net_->calls.clear();
    GamePlayScene* table = open();
    startGame(deck);
    // Each move arrives a few moves ahead of this table, as over a lagging link.
    std::size_t next = 0;
    // The frame limit turns a table that waits for ever into a failed assertion below instead of a
    // test that hangs.
    for (int frame = 0; frame < 40000 && !table->scoreBoardShown(); ++frame) {
      // Only the head of the list is tested, so a swapped pair goes in together: with hitSeq at 2
      // a leading 6 passes (6 <= 2 + 4) and the 5 behind it follows. The table then has to hold
      // both until 3 and 4 are done.
      while (next < relayed.size() && relayed[next].seq <= table->table().hitSeq() + 4) {
        const game::Report& r = relayed[next++];
        hit(r.seq, r.slot, r.card, r.suit);
      }
      host_.step(kFrame);
    }
    ASSERT_TRUE(table->scoreBoardShown())
        << table->table().state().dump() << " queued " << table->table().hitQueueSize() << " sent "
        << sent("send 3003").size() << " of " << own.size();
    std::vector<std::string> want;
    for (const Played& r : own) want.push_back(moveText(r));
    // The list must match in full, so a relayed move that this client sent on again would fail
    // here as well as a missing or different time-out move.
    EXPECT_EQ(sent("send 3003 "), want);
    EXPECT_EQ(table->table().state().winnerSlot, winner);
    // A relayed move that was queued but never applied would still be counted here after the game
    // is over.
    EXPECT_EQ(table->table().hitQueueSize(), 0);
  }
}

// Every row must leave both the queue and the state as they were. The queue matters because a bad
// move that was merely held would still be applied later.
TEST_F(TableTest, AMoveThatCouldIndexOutsideTheTableIsDropped) {
  seat("LDDD", 0, 1);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(7));
  // The hash stands in for comparing the state field by field: it is taken once after the deal and
  // must be the same after each refused message.
  const std::uint64_t before = table->table().state().hash();
  struct Row {
    const char* name;
    int slot, card;
  };
  // Card 99 is what a draw is sent as, so the first two rows can fail for their slot alone. The
  // card rows use the valid slot 1 and codes on both sides of the allowed values: 0 and -3 below,
  // 55 above, and 98 right beside the draw code.
  const Row rows[] = {{"slot 4", 4, 99},  {"slot -1", -1, 99}, {"card 0", 1, 0},
                      {"card 55", 1, 55}, {"card 98", 1, 98},  {"card -3", 1, -3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hit(1, r.slot, r.card, 5);
    EXPECT_EQ(table->table().hitQueueSize(), 0);
    EXPECT_EQ(table->table().state().hash(), before);
  }
  // Item uses come in by another event with the slot in the field pos, so the slot limits have to
  // hold on that path too.
  for (int slot : {4, -1, 100}) {
    SCOPED_TRACE("item use from slot " + std::to_string(slot));
    rapidjson::Document use;
    use.Parse(("{\"hit_seq\":1,\"pos\":" + std::to_string(slot) +
               ",\"item_seq\":15,\"card0\":-1,\"card1\":-1}")
                  .c_str());
    post(events::kUseItem, &use);
    EXPECT_EQ(table->table().hitQueueSize(), 0);
    EXPECT_EQ(table->table().state().hash(), before);
  }
}

// The session's coin drops by the whole fee at once, while the label runs after it: 1000 is
// already 999 when the game starts, somewhere between 999 and 990 after half a second, and at 990
// by one and a half seconds. The middle check uses strict bounds so that it does not depend on the
// exact frame.
TEST_F(TableTest, TheTicketCounterRunsToTheNewValue) {
  seat("LD--", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(3));
  EXPECT_EQ(session().user->coin, 990);
  EXPECT_EQ(table->coinLabel()->getString(), "999") << "one step at once";
  host_.advanceSeconds(0.5);
  const int halfway = std::stoi(table->coinLabel()->getString());
  EXPECT_LT(halfway, 999);
  EXPECT_GT(halfway, 990);
  host_.advanceSeconds(1);
  EXPECT_EQ(table->coinLabel()->getString(), "990");
}

// The event is posted twice, once during play and once with the result board open. The first must
// leave nothing behind that appears when the board opens later; only the second adds the mark.
TEST_F(TableTest, TheLevelUpMarkOnlyWhileTheBoardIsOpen) {
  seat("LD--", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(3));
  int seq = 101;
  post(events::kLevelUp, &seq);
  ASSERT_TRUE(runUntilOver(table));
  EXPECT_EQ(table->scoreBoard()->getChildByTag(GamePlayScene::kLevelUpTag), nullptr);
  post(events::kLevelUp, &seq);
  engine::Node* mark = table->scoreBoard()->getChildByTag(GamePlayScene::kLevelUpTag);
  ASSERT_NE(mark, nullptr);
  // The mark's height follows the row of the player it belongs to. User 101 is slot 1, one row of
  // 65 below 300, which gives 235.
  EXPECT_FLOAT_EQ(mark->getPositionY(), 300 - 65);
  EXPECT_EQ(mark->getLocalZOrder(), 100);
}

// ---- Leaving ----------------------------------------------------------------------------------

// What the connection does before it posts a departure during a game.
void leaveDuringGame(Room& room, int slot) { room.users[slot]->leftGame = true; }

// The first departure only marks the seat as lost, since two players are left. The second leaves
// one player, and that ends the game at once with him as the winner and with his client reporting
// the result.
TEST_F(TableTest, LeaversInAThreePlayerGameAreOutAndTheLastOneWins) {
  seat("LDD-", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(11));
  host_.advanceSeconds(6);
  Room& room = *session().currentRoom;
  int slot = 1;
  // The flag has to be set before the event is posted. The user record stays in its slot until the
  // next seating, which is why the room is checked for empty slots only after the board closes.
  leaveDuringGame(room, slot);
  post(events::kGameExitPers, &slot);
  EXPECT_TRUE(table->table().state().seats[1].lost);
  EXPECT_TRUE(table->table().state().is_playing) << "two are left";
  host_.advanceSeconds(3);
  net_->calls.clear();
  slot = 2;
  leaveDuringGame(room, slot);
  post(events::kGameExitPers, &slot);
  ASSERT_TRUE(table->scoreBoardShown());
  EXPECT_EQ(table->table().state().winnerSlot, 0);
  ASSERT_EQ(sent("send 3005").size(), 1u);
  EXPECT_NE(sent("send 3005")[0].find("\"user_seq\":100"), std::string::npos);
  // The leavers disappear at the next seating.
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  // The back key closes the result board, and the seating that follows drops the users marked as
  // gone: three players become one, with slots 1 and 2 empty.
  EXPECT_EQ(room.user_count, 1);
  EXPECT_EQ(room.users[1], nullptr);
  EXPECT_EQ(room.users[2], nullptr);
  EXPECT_FALSE(table->getChildByTag(GamePlayScene::kReadyFingerTag)->isVisible())
      << "the owner alone is pointed at nothing";
}

// The table's diagnostic lines reach the log: a held move says why it waits, and a leaver
// who was to move passes the turn on.
TEST_F(TableTest, HeldMovesAndALeaverToMoveAreLogged) {
  seat("LDDD", 0, 1);
  session().currentRoom->win_pos = 2;
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(13));
  // While the deal is still moving, the table does not take moves as it does later. Waiting for it
  // to end leaves the number and the turn as the only reasons to hold the two moves below.
  ASSERT_TRUE(host_.advanceUntil([&] { return !table->table().animating(); }, 1000));
  ASSERT_EQ(table->table().state().turnPos, 2) << "slot 2 moves first";
  engine::LogCapture log;
  hit(3, 1, 99, 5);  // moves 1 and 2 are missing
  hit(1, 3, 99, 5);  // due, but slot 3 is not to move
  // The two moves are held for different reasons and each reason has its own line, so each text
  // must appear exactly once.
  EXPECT_EQ(log.count("hit_card: pushBack0"), 1);
  EXPECT_EQ(log.count("hit_card: pushBack1"), 1);
  int slot = 2;
  leaveDuringGame(*session().currentRoom, slot);
  post(events::kGameExitPers, &slot);
  EXPECT_EQ(log.count("game_exit_pers:loseUser"), 3);
  // One line names the leaver, slot 2, and one names slot 3, the next to move.
  EXPECT_EQ(log.count("game_exit_pers:loseUser 2"), 1);
  EXPECT_EQ(log.count("game_exit_pers:loseUser 3"), 1);
}

// The same event as in a departure during a game, but with the seat already empty instead of a
// user flagged leftGame. That difference decides: the seat must not be counted as lost, and the
// hash shows that nothing else in the game moved.
TEST_F(TableTest, ASeatFreedAfterTheServersGameEndedLeavesThisTablesGameAlone) {
  seat("LDD-", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(11));
  host_.advanceSeconds(6);
  const std::uint64_t before = table->table().state().hash();
  // The server's game is over (its last move is still on its way here) and a computer player
  // makes way: the room has no one in the seat any more.
  int slot = 1;
  session().currentRoom->users[slot] = nullptr;
  post(events::kGameExitPers, &slot);
  EXPECT_FALSE(table->table().state().seats[1].lost);
  EXPECT_EQ(table->table().state().hash(), before);
}

// Slot 1, a dummy, leads, and slot 3's client is in charge of the dummies. This client must
// therefore send nothing for 12 seconds; once it has been handed the dummies, it must make the
// move that is still due.
TEST_F(TableTest, TheNewDummiesClientMovesTheDummyToMove) {
  seat("LDDH", 0, 3);
  session().currentRoom->win_pos = 1;
  open();
  startGame(game::shuffledDeck(5));
  host_.advanceSeconds(12);
  EXPECT_TRUE(sent("send 3003").empty()) << "the dummies are another client's";
  Room& room = *session().currentRoom;
  // The new charge is written to the room before the departure is posted, so that the table
  // already finds its own slot there when it handles the event.
  room.dummy_play_pos = 0;
  int slot = 3;
  leaveDuringGame(room, slot);
  post(events::kGameExitPers, &slot);
  host_.advanceSeconds(2);
  ASSERT_EQ(sent("send 3003").size(), 1u);
  // A move is sent as number, slot, card and suit. This one must be move 1 from slot 1: the game
  // has not advanced while the dummy was waiting.
  EXPECT_NE(sent("send 3003")[0].find("[1,1,"), std::string::npos);
}

// The owner is pointed at the start once every other player is ready, and a guest at his own ready
// button until he has used it. In LHH- with only slot 1 ready, slot 2 is still missing and the
// owner sees no hint; with both ready he does. An owner alone has nobody to start with.
TEST_F(TableTest, TheReadyHint) {
  struct Row {
    const char* name;
    const char* seats;
    int myPos, owner;
    std::vector<int> ready;  // slots that turn ready, in order
    bool shown;
  };
  const Row rows[] = {
      {"owner alone", "L---", 0, 0, {}, false},
      {"owner, one of two not ready", "LHH-", 0, 0, {1}, false},
      {"owner, every other ready", "LHH-", 0, 0, {1, 2}, true},
      {"guest before ready", "LH--", 0, 1, {}, true},
      {"guest after ready", "LH--", 0, 1, {0}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    seat(r.seats, r.myPos, r.myPos);
    session().currentRoom->owner_pos = r.owner;
    GamePlayScene* table = open();
    for (int s : r.ready) {
      // The flag goes into the room before the event, because the event carries no more than the
      // slot number.
      session().currentRoom->user_ready[s] = true;
      int slot = s;
      post(events::kGameReady, &slot);
    }
    table->showReadyFinger();
    EXPECT_EQ(table->getChildByTag(GamePlayScene::kReadyFingerTag)->isVisible(), r.shown);
  }
}

// ---- Chat -------------------------------------------------------------------------------------

class ChatTest : public TableTest {
 protected:
  // Setting the nickname first matters to the sending test, which compares the whole message
  // including the name. The step after the tap lets the chat window open before the caller uses
  // it.
  TableChat* openChat(const std::string& seats, bool team) {
    session().user->nickname = "나";
    seat(seats, 0, 0, team);
    GamePlayScene* table = open();
    TableChat* chat = table->chat();
    host_.tapNode(chat->openButton());
    host_.step();
    return chat;
  }
  // injectText is not told which box to write to, so the tap that makes this box the active one
  // has to come first.
  void type(TableChat* chat, const std::string& text) {
    host_.tapNode(chat->editBox());
    host_.step();
    engine::EditBox::injectText(text);
  }
};

TEST_F(ChatTest, ALineGoesToEverybodyOrToThePartner) {
  struct Row {
    const char* name;
    const char* seats;
    bool team, toggle;
    const char* sends;  // "" for nothing
  };
  // The user number in the message picks the receiver: 0 is everybody, 102 is the partner of slot
  // 0, who sits in slot 2. In LD-D that slot is empty, so a line for the partner has nowhere to go
  // and nothing is sent.
  const Row rows[] = {
      {"to all", "LDDD", false, false,
       "{\"nickname\":\"나\",\"chatting\":\"안녕\",\"user_seq\":0}"},
      {"to the partner", "LDDD", true, true,
       "{\"nickname\":\"나\",\"chatting\":\"안녕\",\"user_seq\":102}"},
      {"to an empty partner seat", "LD-D", true, true, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TableChat* chat = openChat(r.seats, r.team);
    ASSERT_TRUE(chat->window()->isVisible());
    EXPECT_EQ(chat->teamToggle()->isVisible(), r.team);
    if (r.toggle) {
      host_.tapNode(chat->teamToggle());
      host_.step();
      EXPECT_FALSE(chat->toAll());
    }
    net_->calls.clear();
    type(chat, "안녕");
    engine::EditBox::injectReturn();
    host_.step();
    const std::vector<std::string> calls = sent("send 3007 ");
    if (*r.sends) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], std::string("send 3007 ") + r.sends);
    } else {
      EXPECT_TRUE(calls.empty());
    }
    // The box is emptied in all three cases, even when the line was not sent.
    EXPECT_EQ(chat->editBox()->getText(), "");
    EXPECT_TRUE(chat->lines().empty()) << "only the server's echo fills the history";
  }
}

// The limit cuts off only what exceeds it: of 31 characters the first 30 stay, and the text as a
// whole is not rejected.
TEST_F(ChatTest, TheThirtyFirstCharacterIsRefused) {
  TableChat* chat = openChat("LD--", false);
  type(chat, std::string(31, 'a'));
  EXPECT_EQ(chat->editBox()->getText(), std::string(30, 'a'));
}

// New lines go in at the front, so after "first" and "second" index 0 holds "second". The bar
// shows the same latest line together with its sender's name.
TEST_F(ChatTest, ALineReceivedLeadsTheHistoryAndTheBar) {
  TableChat* chat = openChat("LD--", false);
  rapidjson::Document line;
  for (const char* json :
       {R"({"nickname":"p1","chatting":"first"})", R"({"nickname":"p2","chatting":"second"})"}) {
    line.Parse(json);
    post(events::kChatting, &line);
  }
  ASSERT_EQ(chat->lines().size(), 2u);
  EXPECT_EQ(chat->lines()[0]->getChat(), "second");
  EXPECT_EQ(chat->lastNick()->getString(), "p2");
  EXPECT_EQ(chat->lastLine()->getString(), "second");
}

// ---- Invitations ------------------------------------------------------------------------------

TEST_F(TableTest, EachFriendIsInvitedOncePerOpening) {
  seat("LD--", 0, 0);
  session().user->nickname = "나";
  session().currentMinLevel = 7;
  GamePlayScene* table = open();
  FriendList friends;
  for (int i = 0; i < 2; ++i) {
    FriendPtr f = std::make_shared<Friend>();
    f->user_seq = 500 + i;
    f->nickname = "f" + std::to_string(i);
    f->is_login = true;
    friends.push_back(f);
  }
  // The second round repeats everything, to show that the limit of one invitation per friend ends
  // when the window closes.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE("opening " + std::to_string(opening));
    net_->calls.clear();
    host_.tapNode(table->button(GamePlayScene::kInviteButton));
    host_.step();
    EXPECT_EQ(sent("send 2008"), std::vector<std::string>{"send 2008 {\"lv_min\":7}"});
    EXPECT_FALSE(table->getChildByTag(GamePlayScene::kButtonMenuTag)->isVisible());
    post(events::kLoginFriendList, &friends);
    TableInvite* invite = table->invite();
    ASSERT_EQ(invite->friends().size(), 2u);
    // The friends are handed in with is_login true and must be listed with it false, in the second
    // round as well, when the same list is posted again.
    for (const FriendPtr& f : invite->friends()) EXPECT_FALSE(f->is_login) << "listed afresh";
    engine::TableViewCell* cell = invite->list()->cellAtIndex(1);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getChildByTag<engine::Label>(TableInvite::kStatusTag)->getString(), "초대가능");
    // Two calls for the same row must give a single message. Row 1 is friend 501, and the status
    // text of his cell changes once he has been invited.
    invite->invite(1);
    invite->invite(1);
    EXPECT_EQ(
        sent("send 2007"),
        std::vector<std::string>{"send 2007 {\"user_seq\":501,\"nickname\":\"나\",\"coin\":10}"});
    EXPECT_EQ(invite->list()
                  ->cellAtIndex(1)
                  ->getChildByTag<engine::Label>(TableInvite::kStatusTag)
                  ->getString(),
              "초대");
    // The back key closes the window, not the table.
    host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
    EXPECT_FALSE(invite->isVisible());
    EXPECT_TRUE(table->getChildByTag(GamePlayScene::kButtonMenuTag)->isVisible());
    EXPECT_TRUE(sent("send 2005").empty());
  }
  // A list that arrives after the window closed is dropped.
  post(events::kLoginFriendList, &friends);
  EXPECT_EQ(table->invite()->friends().size(), 2u);
}

// ---- Layout ---------------------------------------------------------------------------------

class LayoutTest : public TableTest {
 protected:
  // A game in progress with the given hands (position 0 first) and pile top.
  GamePlayScene* withHands(const std::string& seats, std::vector<std::vector<int>> hands, int top,
                           int xOffset = 0) {
    // The offset is set before the scene is opened so that everything it builds is already placed
    // for that width. No deal is run: the hands are written into the state by hand, and positions
    // beyond the given list are left as they were.
    session().xOffset = xOffset;
    seat(seats, 0, 0);
    GamePlayScene* table = open();
    game::TableState& s = table->table().state();
    s.is_playing = true;
    s.pile[0] = static_cast<game::Card>(top);
    s.turnPos = 1;  // nobody local may act: the layout stays as it is laid
    for (std::size_t p = 0; p < hands.size(); ++p)
      for (std::size_t k = 0; k < hands[p].size(); ++k)
        s.hands[p][k] = static_cast<game::Card>(hands[p][k]);
    // This sorts the hands and also places the sprites, so it must come after all cards are
    // written. Afterwards a hand may be in another order than the one given, and tests have to
    // read it back from the state.
    table->table().userCardSort();
    return table;
  }
  // Sorting the positions gives the row from left to right whatever order the hand is in, so the
  // spacing can be checked without knowing which card stands where.
  static std::vector<float> xs(GamePlayScene* table, const std::vector<int>& cards) {
    std::vector<float> out;
    for (int c : cards) out.push_back(table->card(c)->getPositionX());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(LayoutTest, TheLocalRowsStepAndCap) {
  // On the 4 of suit 0 (13), suit 0 and rank 4 follow; the others are blocked.
  const std::vector<int> playable = {14, 15, 16, 17, 21, 29};
  // Codes run in groups of four, one per rank with the suits in order: 13 to 16 are the fours, and
  // 17 is the five of suit 0. That is why 21, 25, 29, 33 and 37 are missing here: they are of suit
  // 0 and could be played on 13.
  const std::vector<int> blocked = {18, 19, 20, 22, 23, 24, 30, 31, 32, 34, 35, 36, 38};
  struct Row {
    int playableN, blockedN, xOffset;
    float firstPlayable, playableStep, blockedStep;
  };
  // Up to four playable cards stand a full 100 apart, so four of them run from 214 to 514. Six are
  // drawn together to 83 and end at 214 + 5 * 83 = 629. The blocked row keeps its step of 38 for 4
  // cards as for 13, and the offset of 26 shifts both rows by just that much.
  const Row rows[] = {
      {1, 4, 0, 214, 0, 38},
      {4, 13, 0, 214, 100, 38},
      {6, 4, 0, 214, 83, 38},
      {6, 13, 26, 240, 83, 38},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.playableN) + " playable, " + std::to_string(r.blockedN) +
                 " blocked, X " + std::to_string(r.xOffset));
    std::vector<int> p(playable.begin(), playable.begin() + r.playableN);
    std::vector<int> b(blocked.begin(), blocked.begin() + r.blockedN);
    std::vector<int> hand = p;
    hand.insert(hand.end(), b.begin(), b.end());
    GamePlayScene* table = withHands("LD--", {hand, {1}}, 13, r.xOffset);
    // Checks that the hand splits as the two lists claim before any position is compared; with a
    // different split every expected number below would be wrong.
    ASSERT_EQ(table->table().state().playableCount(), r.playableN);
    std::vector<float> px = xs(table, p), bx = xs(table, b);
    for (int i = 0; i < r.playableN; ++i) {
      EXPECT_FLOAT_EQ(px[i], r.firstPlayable + r.playableStep * static_cast<float>(i));
      EXPECT_FLOAT_EQ(table->card(p[0])->getPositionY(), GamePlayScene::kPlayableRowY);
    }
    for (int i = 0; i < r.blockedN; ++i)
      EXPECT_FLOAT_EQ(bx[i],
                      200 + static_cast<float>(r.xOffset) + r.blockedStep * static_cast<float>(i));
    EXPECT_FLOAT_EQ(table->card(b[0])->getScale(), 0.64f);
    EXPECT_FLOAT_EQ(table->card(b[0])->getPositionY(), GamePlayScene::kBlockedRowY);
    // A local card shows its face, so the sprite of its back is parked off screen.
    EXPECT_FLOAT_EQ(table->back(p[0])->getPositionY(), GamePlayScene::kOffscreenY);
  }
}

TEST_F(LayoutTest, OtherPlayersFansFaceDown) {
  const std::vector<int> seven = {41, 42, 43, 44, 45, 46, 47};
  GamePlayScene* table = withHands("LDDD", {{1}, seven, {2}, {3, 4}}, 13);
  // The left seat's seven cards, in hand order after the sort.
  const game::TableState& s = table->table().state();
  for (int k = 0; k < 7; ++k) {
    SCOPED_TRACE("card " + std::to_string(k));
    // Each card of the fan is 11 lower and turned 12 degrees further than the one before: the
    // third, k = 2, stands at 298 and is turned by 69.
    engine::Node* b = table->back(s.hands[1][k]);
    EXPECT_FLOAT_EQ(b->getPositionX(), 50);
    EXPECT_FLOAT_EQ(b->getPositionY(), 320.0f - 11.0f * static_cast<float>(k));
    EXPECT_FLOAT_EQ(b->getRotation(), 12.0f * static_cast<float>(k) + 45);
    EXPECT_EQ(b->getLocalZOrder(), 1000 + k);
    // Each face lies one level below its own back, so the back covers it.
    EXPECT_EQ(table->card(s.hands[1][k])->getLocalZOrder(), 999 + k);
  }
}

// Three things react differently to an offset of 26: the fan on the right edge moves outwards, the
// local row moves by the offset itself (214 becomes 240), and the ticket label stays at its place.
TEST_F(LayoutTest, WideScreenMovesTheRightFanButNotTheTicketLabel) {
  GamePlayScene* table = withHands("LDDD", {{1}, {2}, {3}, {41, 42}}, 13, 26);
  const game::TableState& s = table->table().state();
  EXPECT_FLOAT_EQ(table->back(s.hands[3][0])->getPositionX(), 802);
  EXPECT_FLOAT_EQ(table->coinLabel()->getPositionX(), 99);
  EXPECT_FLOAT_EQ(table->card(1)->getPositionX(), 240);
}

TEST_F(LayoutTest, ThePendingAttackBadgeSitsOnTheTopStackCard) {
  GamePlayScene* table = withHands("LD--", {{1}, {2}}, 13);
  game::TableState& s = table->table().state();
  // A draw count of 1 is the ordinary single card, not an attack, so no badge may show.
  s.drawCount = 1;
  table->layoutHands();
  EXPECT_FALSE(table->penaltyBadge()->isVisible());
  // Fills indices 0 to 20 with the cards 20 to 40. With a count of 21 the top of the stack is
  // index 20, card 40, which lies 20 steps of 0.3 to the right of 228, at 234.
  for (int i = 0; i <= 20; ++i) s.drawPile[i] = static_cast<game::Card>(20 + i);
  s.drawPileCount = 21;
  s.drawCount = 7;
  // The state was changed by hand, so the layout has to be asked for again before the badge can
  // follow.
  table->layoutHands();
  ASSERT_TRUE(table->penaltyBadge()->isVisible());
  EXPECT_EQ(table->penaltyLabel()->getString(), "7");
  engine::Node* top = table->back(40);
  EXPECT_FLOAT_EQ(table->penaltyBadge()->getPositionX(), top->getPositionX() + 14);
  EXPECT_FLOAT_EQ(table->penaltyBadge()->getPositionY(), top->getPositionY() + 40);
  EXPECT_FLOAT_EQ(top->getPositionX(), static_cast<float>(228 + 0.3 * 20));
  EXPECT_EQ(table->penaltyBadge()->getLocalZOrder(), top->getLocalZOrder());
}

TEST_F(LayoutTest, TheTurnMarkerSitsAtTheMoversSeat) {
  struct Row {
    const char* seats;
    int turnPos, xOffset;
    float x, y, scale;
  };
  // With two players the other one sits on top; with three, positions 1 and 2 are left and right;
  // with four, position 2 is on top and 3 on the right. An offset of 26 moves the top place by 26
  // (405 to 431) and the right place by twice that (766 to 818).
  const Row rows[] = {
      {"LD--", 0, 0, 81, 90, 68 / 140.0f}, {"LD--", 1, 0, 405, 420, 0.5f},
      {"LDD-", 1, 0, 34, 244, 0.5f},       {"LDD-", 2, 26, 818, 244, 0.5f},
      {"LDDD", 2, 26, 431, 420, 0.5f},     {"LDDD", 3, 0, 766, 244, 0.5f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.seats) + " turn " + std::to_string(r.turnPos));
    GamePlayScene* table = withHands(r.seats, {{1}, {2}, {3}, {4}}, 13, r.xOffset);
    table->table().state().turnPos = static_cast<std::int8_t>(r.turnPos);
    // The marker is normally moved as the turn changes. Here turnPos is overwritten directly, so
    // the effect must be called for the marker to go to the new seat.
    table->playTurnEffectView();
    engine::Node* marker = table->getChildByTag(GamePlayScene::kTurnMarkerTag);
    EXPECT_TRUE(marker->isVisible());
    EXPECT_FLOAT_EQ(marker->getPositionX(), r.x);
    EXPECT_FLOAT_EQ(marker->getPositionY(), r.y);
    EXPECT_FLOAT_EQ(marker->getScale(), r.scale);
  }
}

TEST_F(LayoutTest, SeatElementsFollowThePlaceRule) {
  struct Row {
    const char* name;
    const char* seats;
    bool team;
    int slot;    // the seat looked at
    float x, y;  // its character picture
    float countX, countY;
  };
  const Row rows[] = {
      {"two players: the other sits on top", "LD--", false, 1, 405, 420, 476, 422},
      {"three players: position 2 on the right", "LDD-", false, 2, 766, 244, 766, 316},
      {"team of two facing: on top", "L-D-", true, 2, 405, 420, 476, 422},
      {"four players: position 1 on the left", "LDDD", false, 1, 34, 244, 34, 316},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    session().xOffset = 0;
    seat(r.seats, 0, 0, r.team);
    GamePlayScene* table = open();
    engine::Node* layer = table->getChildByTag(GamePlayScene::kCharacterLayerTag);
    // Slot and position are different numbers: the picture and the count label are tagged by
    // position, the status by slot. Mixing them up would look at another seat's nodes.
    const int p = session().currentRoom->users[r.slot]->position;
    engine::Node* face = layer->getChildByTag(GamePlayScene::kCharacterTagBase + p);
    ASSERT_NE(face, nullptr);
    EXPECT_FLOAT_EQ(face->getPositionX(), r.x);
    EXPECT_FLOAT_EQ(face->getPositionY(), r.y);
    EXPECT_FLOAT_EQ(face->getScale(), 0.5f);
    engine::Node* count = layer->getChildByTag(GamePlayScene::kCountLabelTagBase + p);
    ASSERT_NE(count, nullptr);
    EXPECT_FLOAT_EQ(count->getPositionX(), r.countX);
    EXPECT_FLOAT_EQ(count->getPositionY(), r.countY);
    engine::Node* status = layer->getChildByTag(GamePlayScene::kStatusTagBase + r.slot);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible()) << "between games";
  }
}

TEST_F(LayoutTest, TeamBadgesMarkEveryPlace) {
  session().xOffset = 0;
  seat("LD-D", 0, 0, true);
  GamePlayScene* table = open();
  auto* layer = table->getChildByTag(GamePlayScene::kCharacterLayerTag);
  std::vector<engine::Node*> badges;
  // The badges are picked out by their z order of 2 alone. Another child of this layer at the same
  // depth would be counted as a badge too.
  for (engine::Node* n : layer->getChildren())
    if (n->getLocalZOrder() == 2) badges.push_back(n);
  // Three players are seated, but there is one badge for each of the four places. The local one is
  // full size and the others half.
  ASSERT_EQ(badges.size(), 4u);
  EXPECT_FLOAT_EQ(badges[0]->getScale(), 1.0f);
  EXPECT_FLOAT_EQ(badges[0]->getPositionX(), 81);
  EXPECT_FLOAT_EQ(badges[2]->getScale(), 0.5f);
  EXPECT_FLOAT_EQ(badges[2]->getPositionX(), 405);  // the empty top place has one too
}

// ---- Touch ----------------------------------------------------------------------------------

TEST_F(TableTest, TheFirstTapRaisesAndTheSecondPlays) {
  // Find a deal where the local player starts and holds two playable cards.
  for (std::uint64_t seed = 1; seed < 200; ++seed) {
    seat("LD--", 0, 0);
    GamePlayScene* table = open();
    startGame(game::shuffledDeck(seed));
    // The turn timer starts to run only when a player may act, so waiting for it skips the deal
    // without relying on its length.
    host_.advanceUntil([&] { return table->turnTimer() > 0; }, 400);
    const game::TableState& s = table->table().state();
    const game::TableState::Split mine = s.split(0);
    // A deal where another player leads, or with fewer than two playable cards, cannot show one
    // raised card replacing another, so the next seed is tried.
    if (s.turnPos != 0 || mine.playableN < 2) continue;
    net_->calls.clear();
    const int first = mine.playable[0], second = mine.playable[1];
    host_.tap(table->card(first)->getPosition());
    EXPECT_FLOAT_EQ(table->card(first)->getPositionY(), GamePlayScene::kRaisedRowY);
    // The touch is 10 to the right of the middle, so it is the card's area that counts and not its
    // exact centre.
    host_.tap(table->card(second)->getPosition() + Vec2(10, 0));
    EXPECT_FLOAT_EQ(table->card(first)->getPositionY(), GamePlayScene::kPlayableRowY)
        << "the raised card goes back";
    EXPECT_FLOAT_EQ(table->card(second)->getPositionY(), GamePlayScene::kRaisedRowY);
    EXPECT_TRUE(sent("send 3003").empty());
    // The position is read again because the card now stands in the raised row. Only this second
    // touch on the same card plays it; the taps before must have sent nothing.
    host_.tap(table->card(second)->getPosition());
    host_.advanceFrames(30);
    ASSERT_EQ(sent("send 3003").size(), 1u);
    EXPECT_NE(sent("send 3003")[0].find("[1,0," + std::to_string(second) + ","), std::string::npos);
    return;
  }
  FAIL() << "no deal with two playable cards for the first mover";
}

// ---- The local turn ---------------------------------------------------------------------------

class LocalTurnTest : public TableTest {
 protected:
  // Deals decks until the local player moves first and pred holds for his playable cards.
  GamePlayScene* firstMoveWhere(const std::function<bool(const game::TableState&)>& pred) {
    // Every seed builds a fresh room and table, and the first that fits is returned with its
    // recorded calls cleared, so that callers count only what the local turn sends. If no seed
    // fits, the result is null and the caller must check it.
    for (std::uint64_t seed = 1; seed < 400; ++seed) {
      seat("LD--", 0, 0);
      GamePlayScene* table = open();
      startGame(game::shuffledDeck(seed));
      host_.advanceUntil([&] { return table->turnTimer() > 0; }, 400);
      const game::TableState& s = table->table().state();
      if (s.turnPos == 0 && pred(s)) {
        net_->calls.clear();
        return table;
      }
    }
    return nullptr;
  }
  // Both limits are included, and only cards that can be played now count. A card in the range
  // that is blocked gives false.
  static bool holdsPlayable(const game::TableState& s, int lo, int hi) {
    const game::TableState::Split mine = s.split(0);
    for (int i = 0; i < mine.playableN; ++i)
      if (mine.playable[i] >= lo && mine.playable[i] <= hi) return true;
    return false;
  }
};

TEST_F(LocalTurnTest, TheTimerCountsDownAndCutsItsBar) {
  GamePlayScene* table = firstMoveWhere([](const game::TableState&) { return true; });
  ASSERT_NE(table, nullptr);
  const float full = table->timerBar()->getTextureRect().size.width;
  host_.advanceUntil([&] { return table->turnTimer() <= 2.05f; }, 400);
  const float t = table->turnTimer();
  // Adding 0.99 before cutting off the fraction rounds up: 2.03 seconds left reads 3, and exactly
  // 2 reads 2.
  EXPECT_EQ(table->timerLabel()->getString(), std::to_string(static_cast<int>(t + 0.99f)));
  // The bar is cut from the left by the share of the 5 seconds that has passed, held back by half
  // a second. With 2 seconds left that is (5 - 2 - 0.5) / 5, half of its full width.
  EXPECT_NEAR(table->timerBar()->getTextureRect().origin.x, full * ((5 - t - 0.5f) / 5), 0.5f);
  EXPECT_TRUE(sent("send 3003").empty());
  // About two seconds were left, so another 2.5 go past the end and the time-out has to send
  // exactly one move.
  host_.advanceSeconds(2.5);
  EXPECT_EQ(sent("send 3003").size(), 1u) << "the time-out moves for him";
}

TEST_F(LocalTurnTest, TheDeckButtonDraws) {
  GamePlayScene* table = firstMoveWhere([](const game::TableState&) { return true; });
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->deckButton()->isVisible());
  host_.tap(table->deckButton()->getPosition());
  host_.advanceFrames(5);
  ASSERT_EQ(sent("send 3003").size(), 1u);
  // A draw is sent as card 99 with 5 in the place of the suit. When a seven is played, the next
  // test finds the chosen suit there.
  EXPECT_NE(sent("send 3003")[0].find("[1,0,99,5]"), std::string::npos);
}

TEST_F(LocalTurnTest, ASevenWaitsForItsSuit) {
  // The sevens are the codes 25 to 28. Holding more than one card is required so that the seven is
  // not his last, which would end the game instead of asking for a suit.
  GamePlayScene* table = firstMoveWhere(
      [](const game::TableState& s) { return holdsPlayable(s, 25, 28) && s.handCount[0] > 1; });
  ASSERT_NE(table, nullptr);
  const game::TableState::Split mine = table->table().state().split(0);
  int seven = 0;
  for (int i = 0; i < mine.playableN; ++i)
    if (mine.playable[i] >= 25 && mine.playable[i] <= 28) seven = mine.playable[i];
  // The first tap raises the seven and the second plays it. The move is held back at that point,
  // because it cannot be sent without the suit.
  host_.tap(table->card(seven)->getPosition());
  host_.tap(table->card(seven)->getPosition());
  host_.advanceSeconds(0.5);
  EXPECT_TRUE(sent("send 3003").empty()) << "the suit is still to be named";
  // The node is found by its tag whether or not the chooser is showing, so the visibility of the
  // chooser, two levels up, is checked separately before the tap.
  engine::Node* suit2 = host_.findByTag(206);
  ASSERT_NE(suit2, nullptr);
  ASSERT_TRUE(suit2->getParent()->getParent()->isVisible()) << "the chooser is open";
  host_.tapNode(suit2);
  host_.advanceSeconds(1.5);
  ASSERT_EQ(sent("send 3003").size(), 1u);
  EXPECT_NE(sent("send 3003")[0].find("[1,0," + std::to_string(seven) + ",2]"), std::string::npos);
}

// ---- Room events ----------------------------------------------------------------------------

TEST_F(TableTest, ARoomWithDummiesStartsWhenSlotsOneToThreeAreReady) {
  // The owner here is a person in slot 2, yet the start is sent by this client, which has the
  // dummies. The ready event by itself is not enough; all the flags must be set, and the empty
  // slot 3 does not hold the start back.
  seat("LDH-", 0, 0);
  session().currentRoom->owner_pos = 2;
  open();
  int slot = 2;
  post(events::kGameReady, &slot);
  EXPECT_TRUE(sent("send 3001").empty()) << "slot 1 is not ready";
  session().currentRoom->user_ready[1] = true;
  session().currentRoom->user_ready[2] = true;
  post(events::kGameReady, &slot);
  EXPECT_EQ(sent("send 3001").size(), 1u);
}

// A start that falls due under the result board is put off, not dropped: the moment the board
// closes, one 3001 must go out without another ready event.
TEST_F(TableTest, NoAutomaticStartUnderTheResultBoardButOnceItCloses) {
  seat("LD--", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(3));
  ASSERT_TRUE(runUntilOver(table));
  net_->calls.clear();
  session().currentRoom->user_ready[1] = true;
  int slot = 1;
  post(events::kGameReady, &slot);
  EXPECT_TRUE(sent("send 3001").empty()) << "the board is still shown";
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_FALSE(table->scoreBoardShown());
  EXPECT_EQ(sent("send 3001").size(), 1u);
  EXPECT_TRUE(sent("send 2005").empty()) << "the back key closed the board only";
}

// The same key does three things by turns: nothing during a game, closing the board after it, and
// leaving the room once the board is gone. The count of 2005 stays at 1 at the end because a
// request already awaiting its reply blocks another.
TEST_F(TableTest, TheBackKeyLeavesBetweenGamesOnly) {
  seat("LD--", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(3));
  host_.advanceFrames(10);
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_TRUE(sent("send 2005").empty()) << "nothing during a game";
  ASSERT_TRUE(runUntilOver(table));
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);  // closes the board
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_EQ(sent("send 2005").size(), 1u);
  session().waitingReply = true;
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_EQ(sent("send 2005").size(), 1u) << "ignored while a reply is awaited";
}

TEST_F(TableTest, TheRoomButtons) {
  struct Row {
    const char* name;
    int button;
    std::vector<int> ready;  // slots already ready
    const char* sends;       // "" for nothing
  };
  const Row rows[] = {
      {"ready", GamePlayScene::kReadyButton, {}, "send 3000 {\"pos\":0,\"ready\":true}"},
      {"cancel", GamePlayScene::kCancelButton, {}, "send 3000 {\"pos\":0,\"ready\":false}"},
      {"start with a player not ready", GamePlayScene::kStartButton, {1}, ""},
      {"start with every other ready", GamePlayScene::kStartButton, {1, 2}, "send 3001 {}"},
      {"exit", GamePlayScene::kExitButton, {}, "send 2005 {}"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    seat("LHH-", 0, 0);
    GamePlayScene* table = open();
    // The flags are set after opening and without an event, so that the table does not act on them
    // before the button is tapped.
    for (int s : r.ready) session().currentRoom->user_ready[s] = true;
    net_->calls.clear();
    // The buttons left showing by open are hidden first, so that the tap can reach only the one
    // this row is about.
    for (int tag :
         {GamePlayScene::kReadyButton, GamePlayScene::kStartButton, GamePlayScene::kCancelButton})
      table->button(tag)->setVisible(false);
    engine::Node* b = table->button(r.button);
    b->setVisible(true);
    host_.tapNode(b);
    host_.step();
    // The bare prefix collects every message, not just the expected one, so a button that also
    // sent something else would fail.
    std::vector<std::string> calls = sent("send ");
    if (*r.sends) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], r.sends);
      EXPECT_TRUE(session().waitingReply);
      // The request has set waitingReply, and while it is set a second tap must not send the same
      // thing again.
      host_.tapNode(b);
      EXPECT_EQ(sent("send ").size(), 1u) << "nothing more while the reply is awaited";
    } else {
      EXPECT_TRUE(calls.empty());
      EXPECT_FALSE(session().waitingReply);
      engine::Scene* running = engine::Director::getInstance()->getRunningScene();
      EXPECT_NE(running->getChildByTag(screen::kDialogTag), nullptr) << "the not-ready message";
    }
    // The flag belongs to the session and outlives the table. Left set, it would make the buttons
    // of the next row do nothing.
    session().waitingReply = false;
  }
}

// A guest who has become ready loses the ready and exit buttons and gets the cancel button, which
// at first is visible but does not respond. The check after 0.7 seconds leaves a margin over the
// half second.
TEST_F(TableTest, ReadyShowsTheCancelButtonDisabledForHalfASecond) {
  seat("LH--", 0, 1);
  session().currentRoom->owner_pos = 1;
  GamePlayScene* table = open();
  session().currentRoom->user_ready[0] = true;
  int slot = 0;
  post(events::kGameReady, &slot);
  auto* cancel = static_cast<engine::MenuItem*>(table->button(GamePlayScene::kCancelButton));
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_FALSE(table->button(GamePlayScene::kReadyButton)->isVisible());
  EXPECT_FALSE(table->button(GamePlayScene::kExitButton)->isVisible());
  host_.advanceSeconds(0.7);
  EXPECT_TRUE(cancel->isEnabled());
}

TEST_F(TableTest, AfterTheBoardAPlayerShortOfTheFeeLeaves) {
  seat("LD--", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(3));
  ASSERT_TRUE(runUntilOver(table));
  // Set only after the game is over, because the fee and the pot change the coin during it. With 5
  // the player cannot pay the 10 for another game, so the table must leave by itself when the
  // board closes.
  session().user->coin = 5;
  net_->calls.clear();
  host_.advanceSeconds(3.5);  // the board's own timer
  EXPECT_FALSE(table->scoreBoardShown());
  EXPECT_EQ(sent("send 2005").size(), 1u);
  EXPECT_TRUE(session().lowTicketNotice);
}

TEST_F(TableTest, AJoinerIsSeatedAndTheStartHidesTheRoomControls) {
  seat("L---", 0, 0);
  GamePlayScene* table = open();
  engine::Node* layer = table->getChildByTag(GamePlayScene::kCharacterLayerTag);
  EXPECT_EQ(layer->getChildByTag(GamePlayScene::kStatusTagBase + 1), nullptr);
  UserPtr joiner = User::create();
  joiner->user_seq = 101;
  joiner->is_dummy = true;
  // The table takes the joiner from the room, so the slot and its ready flag have to be filled in
  // before the event is posted.
  session().currentRoom->users[1] = joiner;
  session().currentRoom->user_ready[1] = true;
  post(events::kJoinRoomPers, const_cast<char*>(""));
  engine::Node* status = layer->getChildByTag(GamePlayScene::kStatusTagBase + 1);
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->isVisible());
  // The joiner came without a position; the new seating has given him one.
  EXPECT_EQ(joiner->position, 1);
  EXPECT_TRUE(table->getChildByTag(GamePlayScene::kReadyFingerTag)->isVisible())
      << "the owner is pointed at the start button";
  startGame(game::shuffledDeck(9));
  EXPECT_FALSE(table->getChildByTag(GamePlayScene::kButtonMenuTag)->isVisible());
  EXPECT_FALSE(table->getChildByTag(GamePlayScene::kReadyFingerTag)->isVisible());
  EXPECT_FALSE(layer->getChildByTag(GamePlayScene::kStatusTagBase + 1)->isVisible());
}

// The room stays open between games: the next deal is led by the last winner, as the server
// deals it, without any new room record.
TEST_F(TableTest, TheNextGameInTheRoomIsLedByTheLastWinner) {
  const std::string seats = "LDD-";
  std::uint64_t seed = 1;
  int winner = 0;
  // The increment runs once more before the loop sees that the winner is not 0. The deck that was
  // found therefore belongs to seed - 1, which is what the table is given below.
  for (; seed < 200 && winner == 0; ++seed) driverGame(seats, 0, game::shuffledDeck(seed), &winner);
  ASSERT_NE(winner, 0) << "a first deal that a computer player wins";
  seat(seats, 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(seed - 1));
  ASSERT_TRUE(runUntilOver(table));
  ASSERT_EQ(table->table().state().winnerSlot, winner);
  host_.advanceUntil([&] { return !table->scoreBoardShown(); }, 600);
  ASSERT_FALSE(table->scoreBoardShown());

  const game::Deck next = game::shuffledDeck(seed + 1000);
  int nextWinner = -1;
  std::vector<std::string> want;
  // The simulator is told the last winner as leader, while the test never touches win_pos in the
  // room. The moves can agree only if the table has taken over the lead by itself.
  for (const Played& r : driverGame(seats, winner, next, &nextWinner)) want.push_back(moveText(r));
  net_->calls.clear();
  startGame(next);
  ASSERT_TRUE(runUntilOver(table));
  std::vector<std::string> moves;
  for (const std::string& c : net_->calls)
    if (c.rfind("send 3003 ", 0) == 0 || c.rfind("send 3004 ", 0) == 0) moves.push_back(c);
  EXPECT_EQ(moves, want);
  EXPECT_EQ(table->table().state().winnerSlot, nextWinner);
}

TEST_F(TableTest, AJoinerDuringTheResultBoardIsSeatedWhenItCloses) {
  seat("LDD-", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(21));
  ASSERT_TRUE(runUntilOver(table));
  // The board is still showing the result of this game, so neither the state nor the experience
  // may change when somebody joins under it.
  const std::uint64_t ended = table->table().state().hash();
  const int experience = table->table().experience();
  // The server gives a computer's seat to a person as soon as its game is over.
  UserPtr joiner = User::create();
  joiner->user_seq = 102;
  session().currentRoom->users[2] = joiner;
  post(events::kJoinRoomPers, const_cast<char*>(""));
  EXPECT_EQ(table->table().state().hash(), ended);
  EXPECT_EQ(table->table().experience(), experience);
  for (int i = 0; i < 100 && table->scoreBoardShown(); ++i) host_.step(kFrame);
  ASSERT_FALSE(table->scoreBoardShown());
  // Seat 2 was a dummy in the finished game. It must turn into a person's seat only now, with the
  // seating that follows the closing of the board.
  EXPECT_FALSE(table->table().state().seats[2].is_dummy);
  engine::Node* layer = table->getChildByTag(GamePlayScene::kCharacterLayerTag);
  EXPECT_NE(layer->getChildByTag(GamePlayScene::kStatusTagBase + 2), nullptr);
}

TEST_F(TableTest, TheResultBoardShowsTheWinnerAndTheExperience) {
  seat("LDD-", 0, 0);
  GamePlayScene* table = open();
  startGame(game::shuffledDeck(21));
  ASSERT_TRUE(runUntilOver(table));
  const int winner = table->table().state().winnerSlot;
  const int exp = table->table().experience();
  // Each player has a row 65 below the one before, by position and not by slot: 310, 245, 180.
  const float row =
      310.0f - 65.0f * static_cast<float>(session().currentRoom->users[winner]->position);
  bool expShown = false;
  for (engine::Node* n : table->scoreBoard()->getChildren()) {
    // The label carries no tag to find it by, so the children are searched for its exact text.
    if (auto* l = dynamic_cast<engine::Label*>(n);
        l && l->getString() == "Exp: +" + std::to_string(exp)) {
      expShown = true;
      EXPECT_FLOAT_EQ(l->getPositionY(), row);
      EXPECT_FLOAT_EQ(l->getPositionX(), 600);
    }
  }
  EXPECT_TRUE(expShown);
  for (int slot = 0; slot < 3; ++slot) EXPECT_NE(table->scoreBoard()->getChildByTag(slot), nullptr);
  EXPECT_FALSE(session().currentRoom->is_playing);
  EXPECT_TRUE(table->button(GamePlayScene::kStartButton)->isVisible());

  // The winner's particles: over everything, made of his face, from his mark, gone once spent.
  auto burst = [&]() -> engine::ParticleSystem* {
    // The search is done afresh on each call and no pointer is kept, because the particles remove
    // themselves and a stored pointer would outlive them.
    for (engine::Node* n : table->getChildren())
      if (auto* p = dynamic_cast<engine::ParticleSystem*>(n)) return p;
    return nullptr;
  };
  // A moment must pass before the first particles exist; the count below would otherwise still be
  // 0.
  host_.step(0.1f);
  ASSERT_NE(burst(), nullptr);
  EXPECT_EQ(burst()->getLocalZOrder(), GamePlayScene::kWinParticleZ);
  EXPECT_GT(burst()->getParticleCount(), 0);
  ASSERT_NE(burst()->getTexture(), nullptr);
  EXPECT_EQ(burst()->getTexture()->getName(),
            "c_" + std::to_string(session().currentRoom->users[winner]->char_seq) + ".png");
  EXPECT_EQ(burst()->getPosition(), Vec2(400, row));
  for (int i = 0; i < 100 && burst(); ++i) host_.step(0.1f);
  EXPECT_EQ(burst(), nullptr);
}

TEST_F(TableTest, AnotherPlayersEyeShowsItsParticlesOverTheTable) {
  for (int item : {19, 20}) {
    SCOPED_TRACE(item);
    seat("LH--", 0, 0);
    session().currentRoom->is_item = true;
    // Slot 1 leads, so the item use with number 1 is his and is due as soon as his turn comes. It
    // is posted during the deal and has to wait in the queue until then.
    session().currentRoom->win_pos = 1;
    GamePlayScene* table = open();
    ASSERT_NE(table, nullptr);
    startGame(game::shuffledDeck(3));
    host_.step(kFrame);
    auto eye = [&]() -> engine::ParticleSystem* {
      // The whole scene is searched, not only the table's own children. The cast is sound because
      // the search accepts nothing but particle systems, and a null result stays null.
      return static_cast<engine::ParticleSystem*>(host_.findNode(
          [](const engine::Node* n) { return dynamic_cast<const engine::ParticleSystem*>(n); }));
    };
    ASSERT_EQ(eye(), nullptr);
    rapidjson::Document use;
    use.Parse(("{\"hit_seq\":1,\"pos\":1,\"item_seq\":" + std::to_string(item) +
               ",\"card0\":-1,\"card1\":-1}")
                  .c_str());
    post(events::kUseItem, &use);
    // Applied once the deal is laid out and slot 1's turn has come.
    host_.advanceUntil([&] { return eye() != nullptr; }, 400);
    ASSERT_NE(eye(), nullptr);
    EXPECT_EQ(table->table().hitQueueSize(), 0);
    EXPECT_GT(eye()->getParticleCount(), 0);
    // Compared in world coordinates, since the effect's own position is relative to the node it
    // hangs on. It must come out in the middle, at (400, 240).
    EXPECT_EQ(eye()->convertToWorldSpace(Vec2(0, 0)), Vec2(400, 240));
    for (int i = 0; i < 100 && eye(); ++i) host_.step(kFrame);
    EXPECT_EQ(eye(), nullptr) << "it goes away on its own";
  }
}

TEST_F(TableTest, GameExitGoesBackToTheRoomList) {
  seat("LD--", 0, 0);
  open();
  post(events::kGameExit, nullptr);
  // The change of scene takes effect with the next step, so the running scene is looked at only
  // after it.
  host_.step();
  EXPECT_EQ(session().currentRoom, nullptr);
  engine::Scene* running = engine::Director::getInstance()->getRunningScene();
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(running->getChildByTag<GamePlayScene>(screen::kMainLayerTag), nullptr);
}

}  // namespace

// ---- Items ------------------------------------------------------------------------------------

class ItemTest : public TableTest {
 protected:
  // In the tests below, flag 4 marks the items that can be chosen on the board and flag 1 the luck
  // items that only show as an icon. An item with a count of 0 is treated as not owned.
  struct Owned {
    int flag, seq, count;
  };
  void own(std::initializer_list<Owned> items) {
    // The list belongs to the session, so without clearing it a test that loops over rows would
    // add to the items of the row before.
    session().myItems.clear();
    for (const Owned& o : items) {
      MyItemPtr m = MyItem::create();
      m->item_flag = o.flag;
      m->item_seq = o.seq;
      m->item_count = o.count;
      session().myItems.push_back(m);
    }
  }
  GamePlayScene* openItemRoom() {
    seat("LD--", 0, 0);
    // Must be set between seat and open: it is on opening that the table looks at the room and
    // shows the item board.
    session().currentRoom->is_item = true;
    return open();
  }
  void tapCell(GamePlayScene* table, int item) {
    TableItems& items = *table->items();
    for (engine::TableViewCell* cell : items.boardTable()->getUsedCells()) {
      // A cell knows only its index, which is looked up in boardItems to find its item. Just the
      // cells in use are searched, so an item scrolled out of sight would be reported as having no
      // cell.
      if (items.boardItems()[static_cast<std::size_t>(cell->getIdx())]->item_seq != item) continue;
      host_.tap(cell->convertToWorldSpace(Vec2(58, 52)));
      return;
    }
    ADD_FAILURE() << "no cell for item " << item;
  }
  static std::vector<int> slots(GamePlayScene* table) {
    // There are always three slots, filled from the front, and 0 marks an empty one.
    const std::int32_t* s = table->items()->slots();
    return {s[0], s[1], s[2]};
  }
  // The first node under parent with the tag, searching depth first.
  static engine::Node* under(engine::Node* parent, int tag) {
    for (engine::Node* child : parent->getChildren()) {
      // A child is tested before its own descendants, so where a tag occurs twice the outer and
      // earlier node is found. In the panel this gives the first of two equal items.
      if (child->getTag() == tag) return child;
      if (engine::Node* n = under(child, tag)) return n;
    }
    return nullptr;
  }
  void tapOk(GamePlayScene* table) {
    // The OK button is recognised by the picture it shows. Nodes that are no sprite buttons, or
    // whose image is no sprite, give null in one of the casts and are passed over.
    engine::Node* ok = host_.findNode([&](const engine::Node* n) {
      auto* item = dynamic_cast<const engine::MenuItemSprite*>(n);
      auto* image = item ? dynamic_cast<engine::Sprite*>(item->getNormalImage()) : nullptr;
      return image && image->getTexture()->getName() == "item_select_ok.png";
    });
    ASSERT_NE(ok, nullptr);
    host_.tapNode(ok);
    EXPECT_FALSE(table->itemBoard()->isVisible());
  }
  static std::string alertText(GamePlayScene* table) {
    // An empty result means that no alert is on the table, which lets tests check for its absence
    // as well as for its text.
    auto* label = table->getChildByTag<engine::Label>(GamePlayScene::kAlertTag);
    return label ? label->getString() : "";
  }
  // Chooses the items on the board, closes it and deals until the local player moves first.
  GamePlayScene* firstMoveWith(std::initializer_list<int> chosen) {
    // Each try opens a new room, so the items must be chosen anew every time, and the board closed
    // before the deal. The calls are cleared on success; null means that no seed let the local
    // player lead.
    for (std::uint64_t seed = 1; seed < 400; ++seed) {
      GamePlayScene* table = openItemRoom();
      for (int item : chosen) tapCell(table, item);
      tapOk(table);
      startGame(game::shuffledDeck(seed));
      host_.advanceUntil([&] { return table->turnTimer() > 0; }, 400);
      if (table->table().state().turnPos == 0) {
        net_->calls.clear();
        return table;
      }
    }
    return nullptr;
  }
};

TEST_F(ItemTest, TheBoardFillsAtMostThreeSlotsFromTheStockAndGivesThemBack) {
  own({{4, 21, 2}, {4, 15, 1}, {4, 19, 0}, {2, 3, 1}, {4, 16, 1}, {4, 18, 1}});
  GamePlayScene* table = openItemRoom();
  ASSERT_TRUE(table->itemBoard()->isVisible()) << "an item room opens the board";
  EXPECT_FALSE(table->getChildByTag(GamePlayScene::kButtonMenuTag)->isVisible());
  std::vector<int> shown;
  for (MyItem* m : table->items()->boardItems()) shown.push_back(m->item_seq);
  EXPECT_EQ(shown, (std::vector<int>{21, 15, 16, 18})) << "play items owned, none at 0";

  struct Step {
    const char* what;
    int cell;    // board cell touched, or 0
    int chosen;  // chosen item touched, or 0
    std::vector<int> slots;
    int stock21;
  };
  // The steps build on each other and cannot be reordered. Two of item 21 are owned, so the third
  // touch finds no stock. Unchoosing 21 turns 21, 21, 15 into 21, 15, 0 and puts one back in
  // stock, and the slot that is freed then takes 18.
  const Step steps[] = {
      {"the same item fills two slots", 21, 0, {21, 0, 0}, 1},
      {"", 21, 0, {21, 21, 0}, 0},
      {"no stock left: nothing", 21, 0, {21, 21, 0}, 0},
      {"", 15, 0, {21, 21, 15}, 0},
      {"three slots filled: the fourth item does nothing", 18, 0, {21, 21, 15}, 0},
      {"unchoosing frees the first slot and packs", 0, 21, {21, 15, 0}, 1},
      {"", 18, 0, {21, 15, 18}, 1},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    if (st.cell) tapCell(table, st.cell);
    if (st.chosen) host_.tapNode(under(table->items()->boardSlots(), st.chosen));
    EXPECT_EQ(slots(table), st.slots);
    EXPECT_EQ(table->items()->stock(21), st.stock21);
  }
  auto* count = dynamic_cast<engine::Label*>(
      under(table->items()->boardTable()->cellAtIndex(0), TableItems::kCellCountTag));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->getString(), "1");

  tapOk(table);
  EXPECT_TRUE(table->itemPanel()->isVisible());
  EXPECT_TRUE(table->getChildByTag(GamePlayScene::kButtonMenuTag)->isVisible());
  const int panelOrder[] = {21, 15, 18};
  for (int i = 0; i < 3; ++i) {
    engine::Node* b = under(table->itemPanel(), panelOrder[i]);
    ASSERT_NE(b, nullptr);
    // The buttons stand 50 apart from the top in the order of the slots: 175, 125, 75.
    EXPECT_EQ(b->getPosition(), Vec2(0, 175.0f - 50.0f * static_cast<float>(i)));
  }

  // Opening again counts the chosen items off the owned ones.
  host_.tapNode(table->button(GamePlayScene::kItemButton));
  ASSERT_TRUE(table->itemBoard()->isVisible());
  // Two of item 21 are owned and one is still chosen, which leaves 1. The only 15 is chosen, which
  // leaves 0.
  EXPECT_EQ(table->items()->stock(21), 1);
  EXPECT_EQ(table->items()->stock(15), 0);
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_FALSE(table->itemBoard()->isVisible()) << "the back key closes the board first";
  EXPECT_TRUE(table->itemPanel()->isVisible());
  EXPECT_TRUE(sent("send 2005").empty());
}

TEST_F(ItemTest, TheLuckIconTakesThePlaceAfterTheLastButton) {
  struct Row {
    std::vector<int> chosen;
    float y;
  };
  // The icon takes the place below the last button, 175 - 50 * n: 75 for two items and 25 for
  // three. With none chosen it stands at 125 as with one, so the top place is never used for it.
  const Row rows[] = {{{}, 125}, {{21}, 125}, {{21, 15}, 75}, {{21, 15, 21}, 25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.chosen.size());
    // Of the two luck items the first has a count of 0, so the second, item 3, is the one whose
    // picture must show.
    own({{4, 21, 2}, {4, 15, 1}, {1, 1, 0}, {1, 3, 1}});
    GamePlayScene* table = openItemRoom();
    for (int item : row.chosen) tapCell(table, item);
    tapOk(table);
    auto* icon = table->itemPanel()->getChildByTag<engine::Sprite>(TableItems::kLuckIconTag);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getPosition(), Vec2(0, row.y));
    EXPECT_EQ(icon->getTexture()->getName(), "item_3.png") << "the best clover owned";
  }
  own({{4, 21, 2}});
  GamePlayScene* table = openItemRoom();
  tapOk(table);
  EXPECT_EQ(table->itemPanel()->getChildByTag(TableItems::kLuckIconTag), nullptr);
}

TEST_F(ItemTest, ADefenceAnswersOnlyItsAttack) {
  struct Row {
    int item;
    int top;  // the pile's top card
    bool attack;
    bool works;
  };
  // Each item answers certain attacks only. 15 and 18 work on the twos 5 and 6; 16 fails on the
  // two 7 but works on the ace 2; 17 fails on 8 but works on 53. The last two rows have no attack
  // running, and then even 15 on a 5 does nothing.
  const Row rows[] = {
      {15, 5, true, true}, {18, 6, true, true},  {16, 7, true, false},  {17, 8, true, false},
      {16, 2, true, true}, {17, 53, true, true}, {15, 5, false, false}, {18, 1, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.item) + " on " + std::to_string(row.top));
    own({{4, row.item, 1}});
    GamePlayScene* table = firstMoveWith({row.item});
    ASSERT_NE(table, nullptr);
    game::TableState& s = table->table().state();
    // The attack is written straight into the running game: the top card, the flag, and the number
    // of cards to draw, which is 2 under attack and 1 otherwise.
    s.pile[4] = static_cast<game::Card>(row.top);
    s.attackActive = row.attack;
    s.drawCount = row.attack ? 2 : 1;
    host_.tapNode(under(table->itemPanel(), row.item));
    host_.step();
    EXPECT_EQ(alertText(table), "") << "no message either way";
    // A refused item must cost nothing: it is not sent, stays in the panel and in the owned count,
    // and the player can still draw or play.
    if (!row.works) {
      EXPECT_TRUE(sent("send 3004").empty());
      EXPECT_NE(under(table->itemPanel(), row.item), nullptr) << "it stays in the panel";
      EXPECT_TRUE(table->deckButton()->isVisible());
      EXPECT_TRUE(table->table().state().inputEnabled);
      EXPECT_EQ(session().myItems[0]->item_count, 1);
      continue;
    }
    ASSERT_EQ(sent("send 3004").size(), 1u);
    EXPECT_NE(sent("send 3004")[0].find("\"item_seq\":" + std::to_string(row.item) +
                                        ",\"card0\":-1,\"card1\":-1"),
              std::string::npos);
    // s refers to the table's live state, so this reads the outcome: the defence has ended the
    // attack and the draw is back to a single card.
    EXPECT_FALSE(s.attackActive);
    EXPECT_EQ(s.drawCount, 1);
    EXPECT_EQ(under(table->itemPanel(), row.item), nullptr) << "spent";
    EXPECT_EQ(session().myItems[0]->item_count, 0);
  }
}

TEST_F(ItemTest, OneUsePerTurnAndTheNextOneMovesUp) {
  own({{4, 21, 2}, {4, 15, 1}});
  GamePlayScene* table = firstMoveWith({21, 21, 15});
  ASSERT_NE(table, nullptr);
  game::TableState& s = table->table().state();
  ASSERT_GE(s.handCount[0], 2);
  host_.tapNode(under(table->itemPanel(), 21));
  host_.advanceSeconds(0.5);
  // The number of reports so far is noted and not fixed, because the check further down is only
  // that the second, refused use adds none.
  const std::size_t reported = sent("send 3004").size();
  // The first of the two is spent and the rest close up: 21, 21, 15 becomes 21, 15, 0. The
  // remaining 21 now stands in the top place, where the next tap goes.
  EXPECT_EQ(slots(table), (std::vector<int>{21, 15, 0}));
  EXPECT_EQ(under(table->itemPanel(), 21)->getPosition(), Vec2(0, 175));
  EXPECT_EQ(session().myItems[0]->item_count, 1);
  host_.tapNode(under(table->itemPanel(), 21));
  EXPECT_EQ(alertText(table), "아이템은 한 턴에 한번만 사용 가능합니다.");
  EXPECT_EQ(sent("send 3004").size(), reported);
  EXPECT_EQ(slots(table), (std::vector<int>{21, 15, 0})) << "nothing spent";
  host_.advanceSeconds(1.1);
  EXPECT_EQ(alertText(table), "") << "the alert lasts a second";
}

TEST_F(ItemTest, AnExchangeWithNoWantedCardOnlySpendsTheItem) {
  own({{4, 22, 1}});
  GamePlayScene* table = firstMoveWith({22});
  ASSERT_NE(table, nullptr);
  game::TableState& s = table->table().state();
  ASSERT_GE(s.handCount[0], 2);
  // Every ace in the draw pile trades places with a card of the other player's hand.
  for (int i = 0, h = 0; i < game::kDeckSize; ++i) {
    // Each ace found in the draw pile is swapped for the next card in the other hand that is
    // neither an ace nor an empty place. After a swap, index h holds an ace, so the next search
    // steps past it. Swapping keeps every card in the game exactly once and both counts as they
    // were.
    if (!game::isAce(s.drawPile[i])) continue;
    while (game::isAce(s.hands[1][h]) || s.hands[1][h] == 0) ++h;
    std::swap(s.drawPile[i], s.hands[1][h]);
  }
  host_.tapNode(under(table->itemPanel(), 22));
  host_.step();
  ASSERT_EQ(sent("send 3004").size(), 1u);
  // With no ace left to fetch, both card fields go out as -1. The use is still reported and the
  // item still paid for, but the turn stays with the player.
  EXPECT_NE(sent("send 3004")[0].find("\"item_seq\":22,\"card0\":-1,\"card1\":-1"),
            std::string::npos);
  EXPECT_EQ(alertText(table), "교환할 A카드가 없습니다. 아이템만 소모되었습니다.");
  EXPECT_EQ(under(table->itemPanel(), 22), nullptr);
  EXPECT_EQ(session().myItems[0]->item_count, 0);
  EXPECT_TRUE(table->table().state().inputEnabled);
  host_.advanceSeconds(1.1);
  EXPECT_EQ(alertText(table), "");
}

TEST_F(ItemTest, TheResultBoardsEndEmptiesTheSlotsAndOpensTheBoard) {
  own({{4, 15, 1}});
  GamePlayScene* table = openItemRoom();
  tapCell(table, 15);
  tapOk(table);
  startGame(game::shuffledDeck(3));
  ASSERT_TRUE(runUntilOver(table));
  host_.pressKey(engine::EventKeyboard::KeyCode::KEY_BACK);
  EXPECT_TRUE(table->itemBoard()->isVisible());
  EXPECT_EQ(slots(table), (std::vector<int>{0, 0, 0}));
  // With the slots emptied nothing is set aside, so the stock on the board must equal the owned
  // count again.
  EXPECT_EQ(table->items()->stock(15), session().myItems[0]->item_count) << "unused: not spent";
}
