/*
 * Checks how parseSettings turns a list of command-line words into client settings. The result
 * carries either settings or an error text, so the accepting tests assert that settings are
 * present before reading them, and the last test expects none and compares the text. Each call
 * starts from a fresh argument list, so a setting left out shows its default and the cases can run
 * in any order.
 */
#include "client/program/settings.h"

#include <gtest/gtest.h>

using namespace client;

namespace {

TEST(ClientSettings, DefaultsConnectLocallyWithoutAutopilot) {
  SettingsResult r = parseSettings({});
  ASSERT_TRUE(r.settings);
  EXPECT_EQ(r.settings->server, "ws://127.0.0.1:3003");
  EXPECT_EQ(r.settings->width, 800);
  EXPECT_EQ(r.settings->height, 480);
  EXPECT_EQ(r.settings->speed, 1);
  EXPECT_EQ(r.settings->autopilot, AutopilotMode::Off);
  EXPECT_EQ(r.settings->room.seats, 4);
  EXPECT_FALSE(r.settings->room.team);
  // With no fee part the room keeps -1, a value the parser will not take from the user: "4,fee-1"
  // is refused below as an unknown part.
  EXPECT_EQ(r.settings->room.fee, -1);
  EXPECT_EQ(parseSettings({"--room", "2,fee3"}).settings->room.fee, 3);
}

TEST(ClientSettings, ReadsEverySetting) {
  SettingsResult r =
      parseSettings({"--server", "wss://example.org:443", "--profile", "/tmp/p2", "--headless",
                     "--screen", "852x480", "--log", "c.log", "--speed", "2.5", "--autopilot",
                     "random:42", "--room", "4,team,items", "--games", "3"});
  // Stops the test on a refusal, since the next line dereferences the settings.
  ASSERT_TRUE(r.settings) << r.error;
  const ClientSettings& s = *r.settings;
  EXPECT_EQ(s.server, "wss://example.org:443");
  EXPECT_EQ(s.profileDir, "/tmp/p2");
  EXPECT_TRUE(s.headless);
  EXPECT_EQ(s.width, 852);
  EXPECT_EQ(s.height, 480);
  EXPECT_EQ(s.logFile, "c.log");
  EXPECT_DOUBLE_EQ(s.speed, 2.5);
  EXPECT_EQ(s.autopilot, AutopilotMode::Random);
  EXPECT_EQ(s.seed, 42u);
  EXPECT_EQ(s.room.seats, 4);
  EXPECT_TRUE(s.room.team);
  EXPECT_TRUE(s.room.items);
  EXPECT_EQ(s.games, 3);
  EXPECT_EQ(s.leaveGame, 0);

  EXPECT_FALSE(s.chat);
  EXPECT_TRUE(parseSettings({"--chat"}).settings->chat);
  EXPECT_FALSE(s.codes);
  EXPECT_TRUE(parseSettings({"--codes"}).settings->codes);
  // Taken by value because the result is a temporary that is gone after this statement; a
  // reference into it would dangle.
  const ClientSettings social =
      *parseSettings({"--add-friends", "--invite", "--accept-invites"}).settings;
  EXPECT_TRUE(social.addFriends && social.invite && social.acceptInvites);
  EXPECT_FALSE(parseSettings({"--invite"}).settings->acceptInvites);
  // Commas separate purchases and x introduces a count, which is 1 when left out: "18x2,21" gives
  // {18, 2} then {21, 1}.
  EXPECT_EQ(parseSettings({"--buy", "18x2,21"}).settings->buy,
            (std::vector<Purchase>{{18, 2}, {21, 1}}));

  // A bare number is a move of the first game, so "12" gives game 1, move 12, while "2:7" names
  // both. Games count from 1, which leaves 0 to mean that the setting was not given.
  SettingsResult leave = parseSettings({"--leave-after", "12"});
  ASSERT_TRUE(leave.settings) << leave.error;
  EXPECT_EQ(leave.settings->leaveGame, 1);
  EXPECT_EQ(leave.settings->leaveMove, 12);
  leave = parseSettings({"--leave-after", "2:7"});
  ASSERT_TRUE(leave.settings) << leave.error;
  EXPECT_EQ(leave.settings->leaveGame, 2);
  EXPECT_EQ(leave.settings->leaveMove, 7);
  leave = parseSettings({"--background-at", "3"});
  ASSERT_TRUE(leave.settings) << leave.error;
  EXPECT_EQ(leave.settings->backgroundGame, 1);
  EXPECT_EQ(leave.settings->backgroundMove, 3);
  // Here 0 stands for the lobby, so the unset value has to be -1, unlike leaveGame.
  EXPECT_EQ(parseSettings({"--background-at", "lobby"}).settings->backgroundGame, 0);
  EXPECT_EQ(parseSettings({}).settings->backgroundGame, -1);
}

TEST(ClientSettings, ModesAndRooms) {
  struct Row {
    std::vector<std::string> args;
    AutopilotMode mode;
    int seats;
    bool items;
    bool join = false;
  };
  // Each entry spells out Row because the loop cannot deduce a type from bare nested braces.
  for (const Row& row :
       {Row{{"--autopilot", "idle"}, AutopilotMode::Idle, 4, false},
        Row{{"--autopilot", "computer", "--room", "2"}, AutopilotMode::Computer, 2, false},
        Row{{"--room", "3,items"}, AutopilotMode::Off, 3, true},
        Row{{"--room", "2,fee3"}, AutopilotMode::Off, 2, false},
        Row{{"--autopilot", "random:3", "--join"}, AutopilotMode::Random, 4, false, true}}) {
    SCOPED_TRACE(row.args.back());
    SettingsResult r = parseSettings(row.args);
    ASSERT_TRUE(r.settings) << r.error;
    EXPECT_EQ(r.settings->autopilot, row.mode);
    EXPECT_EQ(r.settings->room.seats, row.seats);
    EXPECT_EQ(r.settings->room.items, row.items);
    EXPECT_EQ(r.settings->join, row.join);
  }
}

TEST(ClientSettings, UsageErrorsNameTheSetting) {
  struct Row {
    std::vector<std::string> args;
    std::string error;  // the start of the message
  };
  // An unknown name is reported ahead of a missing value: "--fast" gives the same message with and
  // without a word after it.
  const Row rows[] = {
      {{"--room", "2,team"}, "--room: a team room has four seats"},
      {{"--room", "5"}, "--room: the first part"},
      {{"--room", "1"}, "--room: the first part"},
      {{"--room", "4,bonus"}, "--room: unknown part 'bonus'"},
      {{"--room", "4,fee"}, "--room: unknown part 'fee'"},
      {{"--room", "4,fee-1"}, "--room: unknown part 'fee-1'"},
      {{"--speed", "0.5"}, "--speed"},
      {{"--speed", "fast"}, "--speed"},
      {{"--autopilot", "random:"}, "--autopilot"},
      {{"--autopilot", "smart"}, "--autopilot"},
      {{"--screen", "800"}, "--screen"},
      {{"--screen", "0x480"}, "--screen"},
      {{"--games", "0"}, "--games"},
      {{"--leave-after", "0"}, "--leave-after"},
      {{"--leave-after", "2:"}, "--leave-after"},
      {{"--leave-after", "0:5"}, "--leave-after"},
      {{"--background-at", "x"}, "--background-at"},
      {{"--buy", "14"}, "--buy"},
      {{"--buy", "28"}, "--buy"},
      {{"--buy", "18x0"}, "--buy"},
      {{"--buy", "18x"}, "--buy"},
      {{"--server", "http://x"}, "--server"},
      {{"--server"}, "--server: a value is missing"},
      {{"--fast"}, "unknown setting '--fast'"},
      {{"--fast", "1"}, "unknown setting '--fast'"},
  };
  for (const Row& row : rows) {
    // A row may hold the setting alone, as {"--server"} does, so the second word is read only if
    // present.
    SCOPED_TRACE(row.args.front() + " " + (row.args.size() > 1 ? row.args[1] : ""));
    SettingsResult r = parseSettings(row.args);
    EXPECT_FALSE(r.settings);
    // rfind from position 0 can match only at the start, so this is a prefix test; rows giving
    // just the setting's name leave the rest of the wording free.
    EXPECT_EQ(r.error.rfind(row.error, 0), 0u) << r.error;
  }
}

}  // namespace
