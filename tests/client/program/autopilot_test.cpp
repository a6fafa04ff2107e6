/*
 * Flies the autopilot over the real lobby screens and checks what it sends, what it prints, how
 * deep the scene stack gets and which exit code it ends with. fly() launches a screen with a
 * prepared session, then creates the pilot, gives it the lobby steps and starts it. From there a
 * test advances the host's time and plays the server's part by posting replies or showing
 * messages. Expected lines are compared with the text collected in out_.
 */
#include "client/program/autopilot.h"

#include <algorithm>
#include <sstream>

#include "client/app/loading.h"
#include "client/net/custom_events.h"
#include "client/program/composition.h"
#include "tests/client/app/screen_fixture.h"

namespace {

class AutopilotTest : public ScreenFixture {
 protected:
  void TearDown() override {
    // The pilot was built on the app, so it goes before the fixture takes the app down. One test
    // also calls TearDown itself, so this has to work with pilot_ already empty.
    pilot_.reset();
    ScreenFixture::TearDown();
  }
  // The real screens, `first` on screen, and the autopilot looking at every frame.
  void fly(Screen first, const std::function<void(Session&)>& prepare = {},
           Autopilot::Options options = {}) {
    launch(first, [&](AppDelegate& app) {
      registerScreens(app);
      // Set before prepare runs, so a test can override it, as the nickname test does by clearing
      // it.
      app.session().user->nickname = "pilot";
      if (prepare) prepare(app.session());
    });
    running()->setName(screenName(first));
    pilot_ = std::make_unique<Autopilot>(*app_, options, out_);
    addLobbySteps(*pilot_);
    pilot_->start();
  }
  // Splits all output so far. A closing newline adds no empty entry, so back() is the last line
  // printed.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(out_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  std::vector<std::string> nicknamesSent() {
    std::vector<std::string> names;
    for (const std::string& m : sent()) {
      // The key is 18 characters long, so in 1002 {"nickname":"abc"} the name starts at 18, the
      // closing quote is found at 21, and substr takes 21 - 18 = 3 characters.
      const std::string key = "1002 {\"nickname\":\"";
      if (m.rfind(key, 0) == 0)
        names.push_back(m.substr(key.size(), m.find('"', key.size()) - key.size()));
    }
    return names;
  }

  std::ostringstream out_;
  std::unique_ptr<Autopilot> pilot_;
};

TEST(CardText, NamesCardsAsAPersonReadsThem) {
  struct Row {
    int code;
    const char* text;
  };
  // Rank (code - 1) / 4 from the ace, suit (code - 1) % 4 in the order of the card faces.
  const Row rows[] = {{1, "♠A"},         {2, "♦A"},  {3, "♥A"},  {4, "♣A"},  {25, "♠7"},
                      {40, "♣10"},       {41, "♠J"}, {48, "♣Q"}, {52, "♣K"}, {53, "흑백 조커"},
                      {54, "컬러 조커"}, {0, "-"},   {99, "-"}};
  // Code 25 gives 24 / 4 = 6, the seventh rank, and 24 % 4 = 0, spades. The jokers 53 and 54 lie
  // outside the formula, and 0 and 99 are no cards. With codes set, even those come back as plain
  // numbers.
  for (const Row& row : rows) {
    EXPECT_EQ(cardText(row.code), row.text) << row.code;
    EXPECT_EQ(cardText(row.code, /*codes=*/true), std::to_string(row.code));
  }
}

TEST_F(AutopilotTest, ClosesTheAttendanceDialogThenGoesToTheChannels) {
  fly(Screen::Main, [](Session& s) { s.user->free_charge = 50; });
  ASSERT_EQ(popupTexts().size(), 1u);
  host_.advanceSeconds(1);
  EXPECT_TRUE(popupTexts().empty());
  host_.advanceSeconds(1);
  EXPECT_EQ(stack().size(), 2u);
  const std::vector<std::string> expected{
      "screen: main", "dialog: < 출석 이벤트 > 입장권 50개를 받았습니다.", "screen: channels"};
  const std::vector<std::string> seen = lines();
  // The pilot may have gone on and printed more, so just the first three lines are compared. The
  // size check keeps std::equal from reading past the end of seen.
  ASSERT_GE(seen.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), seen.begin()));
}

// The make-room dialog set by touch from the options, with the channel's lowest fee.
TEST_F(AutopilotTest, MakesTheRoomTheOptionsAskForAtTheLowestFee) {
  struct Case {
    // The braces below give seats, then team, then item: {2, false, true} is a two-seat item room
    // without teams.
    RoomSpec room;
    int channel;
    const char* sent;
  } cases[] = {
      {{4, false, false},
       1,
       R"(2002 {"channel_idx":1,"coin":0,"is_item":false,"is_team":false,"max_user_count":4})"},
      {{2, false, true},
       3,
       R"(2002 {"channel_idx":3,"coin":5,"is_item":true,"is_team":false,"max_user_count":2})"},
      {{3, false, false},
       2,
       R"(2002 {"channel_idx":2,"coin":1,"is_item":false,"is_team":false,"max_user_count":3})"},
      {{4, true, true},
       10,
       R"(2002 {"channel_idx":10,"coin":80,"is_item":true,"is_team":true,"max_user_count":4})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Autopilot::Options options;
    options.room = c.room;
    fly(
        Screen::Rooms, [&](Session& s) { s.currentChannelIdx = c.channel; }, options);
    // The scripted server sends no room list, so an empty one is posted to let the pilot get on
    // with making a room.
    RoomList none;
    post(events::kRoomList, &none);
    std::vector<std::string> made;
    // Allows up to 40 * 0.5 = 20 s and stops at the first scan that finds a request. Two requests
    // within one scan would fail the comparison below.
    for (int i = 0; i < 40 && made.empty(); ++i) {
      host_.advanceSeconds(0.5);
      for (const std::string& m : sent())
        if (m.rfind("2002 ", 0) == 0) made.push_back(m);
    }
    EXPECT_EQ(made, std::vector<std::string>{c.sent});
    // Each case launches its own app, so the previous one is taken down inside the loop.
    TearDown();
  }
}

TEST_F(AutopilotTest, ARefusedRoomEndsTheRun) {
  fly(Screen::Rooms, [](Session& s) { s.currentChannelIdx = 1; });
  RoomList none;
  post(events::kRoomList, &none);
  host_.advanceSeconds(3);
  ASSERT_FALSE(pilot_->exitCode());
  // The room request has to be the last thing sent, so that the message shown next is taken as its
  // refusal.
  ASSERT_EQ(sent().back().rfind("2002 ", 0), 0u);
  app_->presenter().showMessage("입장권이 부족합니다.");
  host_.step();
  EXPECT_EQ(pilot_->exitCode(), 1);
  EXPECT_EQ(lines().back(), "autopilot: creating the room refused: \"입장권이 부족합니다.\"");
}

TEST_F(AutopilotTest, RegistersANicknameAndAnotherAfterARefusal) {
  fly(Screen::Profile, [](Session& s) { s.user->nickname.clear(); });
  host_.advanceSeconds(1);
  ASSERT_EQ(nicknamesSent().size(), 1u);
  const std::string first = nicknamesSent()[0];
  EXPECT_EQ(first.size(), 10u);
  // While the overlay waits for the answer, nothing more is tried.
  host_.advanceSeconds(3);
  EXPECT_EQ(nicknamesSent().size(), 1u);

  // A refusal has two parts, the dialog and the reply "0". The pilot has to get past the dialog
  // and send a different name.
  app_->presenter().showMessage("이미 사용되고 있는 닉네임입니다.");
  postText(events::kChangeNickname, "0");
  host_.advanceSeconds(2);
  ASSERT_EQ(nicknamesSent().size(), 2u);
  EXPECT_NE(nicknamesSent()[1], first);
  EXPECT_EQ(nicknamesSent()[1].size(), 10u);

  postText(events::kChangeNickname, "1");
  host_.advanceSeconds(0.5);
  EXPECT_EQ(app_->session().user->nickname, nicknamesSent()[1]);
  EXPECT_EQ(lines().back(), "screen: main");
}

TEST_F(AutopilotTest, WaitsWhileLoadingShows) {
  fly(Screen::Main);
  Loading* overlay = Loading::create();
  mainLayer()->addChild(overlay, screen::kLoadingTag, screen::kLoadingTag);
  host_.advanceSeconds(2);
  EXPECT_EQ(stack().size(), 1u);
  // The overlay stays a child of the layer, so it is its visibility that holds the pilot back, not
  // its presence.
  overlay->setVisible(false);
  host_.advanceSeconds(1);
  EXPECT_EQ(stack().size(), 2u);
}

TEST_F(AutopilotTest, GivesUpOnADialogThatEndsTheApp) {
  fly(Screen::Main);
  app_->presenter().showFatal("네트워크 오류");
  host_.step();
  host_.step();
  EXPECT_EQ(pilot_->exitCode(), 1);
  EXPECT_TRUE(director()->hasEnded());
  EXPECT_EQ(lines().back(), "autopilot: stopped by \"네트워크 오류\"");
}

TEST_F(AutopilotTest, GivesUpAfterAMinuteWithoutChange) {
  fly(Screen::Main);
  // On through the channels to the room list, whose list the scripted server never sends.
  host_.advanceSeconds(1);
  ASSERT_EQ(stack().size(), 2u);
  // This makes 1 + 58 = 59 s in all, too early even if nothing had changed since the start. The
  // next 3 s reach 62 s, enough as long as the rooms screen came up within the first two.
  host_.advanceSeconds(58);
  EXPECT_FALSE(pilot_->exitCode());
  host_.advanceSeconds(3);
  EXPECT_EQ(pilot_->exitCode(), 1);
  EXPECT_EQ(lines().back(), "autopilot: nothing changed for 60 s on rooms");
}

}  // namespace
