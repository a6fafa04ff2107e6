// Watching a game log again on the real table: a game the rules core played is written as the
// server writes it, then replayed headless through the table's arrivals to its last line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/app/app_delegate.h"
#include "client/replay/replay_log.h"
#include "client/replay/replay_player.h"
#include "client/table/game_play_scene.h"
#include "engine/director.h"
#include "engine/headless/headless_app.h"
#include "engine/preferences.h"
#include "game/driver.h"
#include "game/game_record.h"
#include "game/shuffle.h"
#include "tests/client/app/fakes.h"

namespace {

using client::ReplayLog;
using client::ReplayPlayer;
using engine::EventKeyboard;

// One whole game of the rules core, written line by line with the table hash a server's
// replica has after each line.
std::string playedGame(const game::RoomSetup& room, std::uint64_t seed) {
  // Works in two passes over one deck. The driver first plays the game to its end and collects the
  // reports; a fresh replica then applies them one at a time, because a line's hash is that of the
  // table right after that move.
  const game::Deck deck = game::shuffledDeck(seed);
  game::ClientDriver driver;
  std::vector<game::Report> reports;
  // Set before start so that the list covers the game from its first report.
  driver.keepReports(&reports);
  EXPECT_TRUE(driver.start(room, deck.data()));
  // The run is capped at 2000 and must end in a win; a game cut short would give a log without its
  // last moves.
  EXPECT_EQ(driver.run(2000), game::ClientDriver::Outcome::Won);

  game::record::Deal d;
  for (int i = 0; i < game::kDeckSize; ++i) d.cards[i] = deck[i];
  for (int s = 0; s < game::kSlots; ++s)
    d.seats[s] = room.seats[s] == '-'   ? game::record::SeatKind::Empty
                 : room.seats[s] == 'D' ? game::record::SeatKind::Dummy
                                        : game::record::SeatKind::Player;
  // The room has one local seat, and it fills all three positions, so a replay with no chosen seat
  // is seen from there.
  d.myPos = d.ownerPos = d.dummyPlayPos = room.localSlot();
  d.winPos = room.winPos;
  d.team = room.team;
  d.items = room.items;
  std::string log = game::record::dealLine(d) + "\n";

  game::Replica replica;
  // Room and deck must be the ones the driver had, or the reports would not be legal moves on this
  // table.
  EXPECT_TRUE(replica.start(room, deck.data()));
  for (const game::Report& m : reports) {
    EXPECT_EQ(replica.apply(m), game::MoveError::Ok);
    const std::string line =
        m.isItem ? game::record::useItemLine(m.seq, m.slot, m.item, m.card0, m.card1, m.isDummy)
                 : game::record::hitCardLine(m.seq, m.slot, m.card, m.suit);
    // The hash is read after apply has run; taken earlier, it would describe the table one move
    // behind its line.
    log += game::record::withHash(line, replica.table().state().hash()) + "\n";
  }
  EXPECT_TRUE(replica.over());
  return log;
}

// `seats` needs at least kSlots characters, one per slot: '-' is empty, 'D' a dummy, and another
// letter such as 'L' a player.
game::RoomSetup room(const char* seats, bool items = false) {
  game::RoomSetup r;
  for (int s = 0; s < game::kSlots; ++s) r.seats[s] = seats[s];
  r.items = items;
  return r;
}

// Owns the host, the application and the player of the current replay. They depend on one another
// in that order, so they are released in reverse.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running side by side from sharing one
    // preferences file.
    prefsPath_ = std::filesystem::temp_directory_path() /
                 ("cardhall-replay-prefs-" + std::to_string(::getpid()) + ".json");
    engine::Preferences::getInstance()->setFilePath(prefsPath_.string());
  }
  void TearDown() override {
    player_.reset();
    app_.reset();
    host_.reset();
    std::filesystem::remove(prefsPath_);
  }

  // A seat of -1 leaves the choice to the log's own seat. The returned reference is good only
  // until the player is reset, which the next call does.
  ReplayPlayer& watch(const std::string& text, int seat = -1, bool end = true) {
    client::ReplayLogResult read = client::parseReplayLog(text, "game.log");
    EXPECT_TRUE(read.log) << read.error;
    log_ = *read.log;
    // A host and an application per replay: the replay ends the application.
    player_.reset();
    app_.reset();
    host_ = std::make_unique<engine::headless::HeadlessApp>();
    app_ = std::make_unique<client::AppDelegate>(std::make_unique<FakeActivity>());
    player_ =
        std::make_unique<ReplayPlayer>(*app_, *read.log, ReplayPlayer::Options{seat, end, &out_});
    // Must come before launch, so that the player is in place when the application starts.
    player_->install();
    EXPECT_TRUE(host_->launch(*app_));
    return *player_;
  }
  // Frames of 50 ms until the replay has ended the application (or the cap).
  bool playToEnd(int maxFrames = 40000) {
    // The cap stands for 40000 x 0.05 s = 2000 s of game time; false means it was reached with the
    // application still running.
    return host_->advanceUntil([] { return engine::Director::getInstance()->hasEnded(); },
                               maxFrames);
  }
  // Needs a log with at least one hashed line; those from playedGame have a hash on each move.
  std::uint64_t logHash() const { return *log_.lastHash(); }

  std::unique_ptr<engine::headless::HeadlessApp> host_;
  std::unique_ptr<client::AppDelegate> app_;
  std::unique_ptr<ReplayPlayer> player_;
  ReplayLog log_;
  std::ostringstream out_;
  std::filesystem::path prefsPath_;
};

TEST_F(ReplayTest, PlaysAWholeGameToTheLogsFinalHashFromAnySeat) {
  struct Case {
    const char* name;
    const char* seats;
    bool items;
    int seat;
  };
  const Case cases[] = {
      {"four seats from the log's own seat", "LDDD", false, -1},
      {"four seats from a dummy's seat", "LDDD", false, 2},
      {"two seats", "L-D-", false, 2},
      {"an item room", "LDDD", true, 3},
  };
  // Counts up from 11 to 14, so the four cases play from different seeds.
  std::uint64_t seed = 11;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = playedGame(room(c.seats, c.items), seed++);
    ReplayPlayer& p = watch(text, c.seat);
    ASSERT_TRUE(playToEnd());
    EXPECT_TRUE(p.finished());
    // Both counts cover the moves without the deal line, so equality means that none was left
    // unsent.
    EXPECT_EQ(p.sent(), log_.lines.size());
    ASSERT_TRUE(p.finalHash());
    EXPECT_EQ(*p.finalHash(), logHash());
    EXPECT_EQ(p.exitCode(), 0) << out_.str();
    EXPECT_NE(out_.str().find(", as the log's"), std::string::npos) << out_.str();
    // `p` refers to the player freed here and must not be used past this point.
    player_.reset();
  }
}

TEST_F(ReplayTest, PausesStepsOnAndStepsBackWithoutLeavingTheGame) {
  ReplayPlayer& p = watch(playedGame(room("LDDD"), 5));
  host_->advanceSeconds(8);  // the deal and a few lines
  const std::size_t before = p.sent();
  // The step back further down needs a line to return to, so the test stops if none has gone out
  // yet.
  ASSERT_GT(before, 0u);

  host_->pressKey(EventKeyboard::KeyCode::KEY_SPACE);
  ASSERT_TRUE(p.paused());
  // Longer than the 8 s that brought out the deal and the first lines, so a replay that was not
  // really paused would have sent more by now.
  host_->advanceSeconds(10);
  EXPECT_EQ(p.sent(), before) << "a paused replay sends nothing";

  host_->pressKey(EventKeyboard::KeyCode::KEY_RIGHT_ARROW);
  host_->advanceSeconds(1);
  EXPECT_EQ(p.sent(), before + 1) << "one step, and still paused";

  host_->pressKey(EventKeyboard::KeyCode::KEY_LEFT_ARROW);
  host_->advanceSeconds(1);
  // Stepping back undoes the single step, which brings the count to where the pause found it.
  EXPECT_EQ(p.sent(), before);
  EXPECT_TRUE(p.paused());

  // From the table rebuilt a line back, the game still ends as the log says.
  host_->pressKey(EventKeyboard::KeyCode::KEY_SPACE);
  ASSERT_TRUE(playToEnd());
  ASSERT_TRUE(p.finalHash());
  EXPECT_EQ(*p.finalHash(), logHash());
  EXPECT_EQ(p.exitCode(), 0) << out_.str();
}

TEST_F(ReplayTest, StopsWhereTheTableFirstDiffersFromTheLog) {
  std::string text = playedGame(room("LDDD"), 9);
  // Spoil the hash of the fifth line after the deal.
  std::istringstream in(text);
  std::string line, spoilt;
  for (int n = 1; std::getline(in, line); ++n) {
    if (n == 6) {
      // The searched text is 8 characters long, so adding 8 lands on the first digit of the hash.
      const std::size_t at = line.find("\"hash\":\"") + 8;
      // Picks a digit that is sure to differ: '0' becomes '1' and anything else becomes '0'. The
      // line keeps its length and still parses.
      line[at] = line[at] == '0' ? '1' : '0';
    }
    spoilt += line + "\n";
  }
  ReplayPlayer& p = watch(spoilt);
  // Runs for a fixed time instead of playToEnd, since a mismatch pauses the replay and leaves the
  // application open.
  host_->advanceSeconds(60);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(p.paused());
  // The spoilt line itself is counted: a move has to reach the table before the hashes can be
  // compared.
  EXPECT_EQ(p.sent(), 5u) << "nothing goes out after the line that differs";
  EXPECT_NE(out_.str().find("line 6: the table's hash"), std::string::npos) << out_.str();
}

TEST(ReplayLogTest, NamesTheLineAndTheFaultOfABadLog) {
  const std::string game = playedGame(room("LD--"), 3);
  const std::string deal = game.substr(0, game.find('\n'));
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"an empty file", "", "game.log: no deal line"},
      {"a deal that is no JSON", "{\"cards\":[1,2", "game.log:1: the deal: "},
      {"a move line that is no move", deal + "\n\n{\"hit_card\":[1,0]}\n", "game.log:3: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client::ReplayLogResult r = client::parseReplayLog(c.text, "game.log");
    EXPECT_FALSE(r.log);
    EXPECT_EQ(r.error.rfind(c.error, 0), 0u) << r.error;
  }
  EXPECT_EQ(client::readReplayLog("/nonexistent/game.log").error,
            "/nonexistent/game.log: cannot be read");
}

TEST(ReplayLogTest, RefusesASeatNobodySitsIn) {
  client::ReplayLogResult r = client::parseReplayLog(playedGame(room("L-D-"), 4), "game.log");
  ASSERT_TRUE(r.log) << r.error;
  // Slot 2 holds a dummy, and a dummy's seat may be watched from; only the '-' in slot 1 is
  // refused.
  EXPECT_EQ(ReplayPlayer::checkSeat(*r.log, 2), "");
  EXPECT_EQ(ReplayPlayer::checkSeat(*r.log, 1), "--seat: slot 1 is an empty seat in this log");
}

}  // namespace
