// Table chat routing and limits; invitations and the online friends that may be invited.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

// Given to each server in these tests, so that the players at the tables are the ones the test
// itself brings in.
auto noDummies = [](server::Settings& s) { s.dummy_delay = 3600; };

std::string chatJson(const std::string& text, std::int64_t to,
                     const std::string& nickname = "someone") {
  return "{\"nickname\":\"" + nickname + "\",\"chatting\":\"" + text +
         "\",\"user_seq\":" + std::to_string(to) + "}";
}

TEST(Chat, LinesGoToTheRoomOrToThePartnerWithTheRealNickname) {
  TestServer srv(noDummies);
  Player p[4] = {joinAs(srv, "c0"), joinAs(srv, "c1"), joinAs(srv, "c2"), joinAs(srv, "c3")};
  // The first player opens the room and the others join in order, so the index in p is also the
  // slot. Partners sit two slots apart: 0 with 2, and 1 with 3.
  const int idx = makeRoom(p[0], 1, 1, false, true, 4);
  for (int i = 1; i < 4; ++i) ASSERT_EQ(joinRoom(p[i], 1, idx).err, 0);
  Player outsider = joinAs(srv, "out");

  struct Case {
    const char* name;
    int from;
    std::int64_t to;  // 0: everybody; else the seat whose user_seq is used
    bool reaches[4];
  } cases[] = {
      {"to everybody, echoed", 1, -1, {true, true, true, true}},
      {"to the partner across the table", 1, 3, {false, true, false, true}},
      {"from slot 2 to slot 0", 2, 0, {true, false, true, false}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A negative value in the row means everybody and is sent as 0. Other values are indexes into
    // p, so a 0 in the table means the player in slot 0.
    const std::int64_t to = tc.to < 0 ? 0 : p[tc.to].seq;
    // The sender claims a false nickname; what arrives must carry the one its account holds.
    p[tc.from]->emit(3007, chatJson("안녕하세요", to, "impostor"));
    for (int i = 0; i < 4; ++i) {
      if (!tc.reaches[i]) {
        // Silence can be shown only by waiting, so this costs the full 150 ms for a seat the line
        // must not reach.
        EXPECT_FALSE(p[i]->receives(3007, std::chrono::milliseconds(150))) << "slot " << i;
        continue;
      }
      // The sender is among the receivers even for a whisper: slot 1 writing to slot 3 gets its
      // own line back.
      Reply r = p[i]->expect(3007);
      EXPECT_EQ(r.err, 0);
      EXPECT_EQ(r.msg()["nickname"].GetString(), p[tc.from].nickname);
      EXPECT_EQ(r.msg()["chatting"].GetString(), std::string("안녕하세요"));
    }
  }
  EXPECT_FALSE(outsider->receives(3007, std::chrono::milliseconds(100)));
  // Someone who is not the partner cannot be whispered to.
  EXPECT_EQ(p[1]->request(3007, chatJson("psst", p[2].seq), 3007).err, -12);
  // Not at a table.
  EXPECT_EQ(outsider->request(3007, chatJson("hi", 0), 3007).err, -10);
}

TEST(Chat, LengthAndFloodLimits) {
  TestServer srv(noDummies);
  Player a = joinAs(srv, "talker"), b = joinAs(srv, "listener");
  const int idx = makeRoom(a);
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
  std::string thirty;
  // A syllable takes three bytes in UTF-8, so the text is 90 bytes long and passes only if the
  // limit counts characters.
  for (int i = 0; i < 30; ++i) thirty += "가";
  struct Case {
    const char* name;
    std::string text;
    int err;
  } cases[] = {
      {"thirty characters", thirty, 0},
      {"thirty-one characters", thirty + "a", -3},
      {"empty", "", -3},
      {"a control character", "a\\u0001b", -3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // The three refused lines must not use up places in the flood limit, or the four lines sent
    // after this loop would not all pass.
    EXPECT_EQ(a->request(3007, chatJson(tc.text, 0), 3007).err, tc.err);
  }
  // One line went out above; four more fit in the five seconds, the sixth is dropped quietly.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a->request(3007, chatJson("x", 0), 3007).err, 0);
  EXPECT_EQ(a->request(3007, chatJson("x", 0), 3007).err, -1);
  // One line from the table of cases and the four after it. A further one would mean that a
  // refused line had leaked to the other player.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b->expect(3007).err, 0);
  EXPECT_FALSE(b->receives(3007, std::chrono::milliseconds(150)));
}

TEST(Chat, TheFloodLimitCountsAnyFiveSecondsNotFixedWindows) {
  TestServer srv(noDummies);
  Player a = joinAs(srv, "talker"), b = joinAs(srv, "listener");
  const int idx = makeRoom(a);
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
  auto say = [&] { return a->request(3007, chatJson("x", 0), 3007).err; };
  EXPECT_EQ(say(), 0);
  // Real waiting, with the first line at 0 s and four more at about 2.6 s. At about 5.2 s the
  // first has aged out, which leaves four and room for one. A count that started afresh every five
  // seconds could let more than that through.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(say(), 0);
  // The first line is now over five seconds old and frees one place; the four are not.
  std::this_thread::sleep_for(std::chrono::milliseconds(2600));
  EXPECT_EQ(say(), 0);
  EXPECT_EQ(say(), -1);
  // Six accepted in all: one, then four, then the one that took the freed place.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b->expect(3007).err, 0);
  EXPECT_FALSE(b->receives(3007, std::chrono::milliseconds(150)));
}

TEST(Invitations, ReachTheInvitedOnlyAndListOnlineFriendsAwayFromTables) {
  TestServer srv(noDummies);
  Player host = joinAs(srv, "host"), friendA = joinAs(srv, "friendA"), busy = joinAs(srv, "busy"),
         other = joinAs(srv, "other");
  Player offline = joinAs(srv, "offline");
  for (Player* f : {&friendA, &busy, &offline, &other})
    ASSERT_EQ(host->request(8001, "{\"friend_seq\":" + std::to_string(f->seq) + "}", 8011).err, 0);
  // Destroying the client ends the connection, while the Player keeps its seq for the later
  // invitation to someone offline.
  offline.c.reset();
  const int mine = makeRoom(host, 1, 1);
  // Being at a table keeps this friend out of the list although it is online.
  makeRoom(busy, 1, 1);
  // "other" is level 10, the rest level 1.
  srv.call([&](server::Server& s) {
    s.storage().setCatalogueItem(11, 0, 1);
    return s.storage().buyLevel(other.seq, 11, 10).error;
  });

  struct Case {
    // An inclusive lower bound: 10 still lists the level 10 friend, while 11 lists nobody.
    int lvMin;
    std::vector<std::int64_t> want;
  } cases[] = {{1, {friendA.seq, other.seq}}, {11, {}}, {10, {other.seq}}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.lvMin);
    Reply r = host->request(2008, "{\"lv_min\":" + std::to_string(tc.lvMin) + "}", 2018);
    ASSERT_EQ(r.err, 0);
    std::vector<std::int64_t> got;
    for (const auto& f : r.msg()["list"].GetArray()) {
      got.push_back(f["user_seq"].GetInt64());
      EXPECT_EQ(f["is_login"].GetString(), std::string("Y"));
      EXPECT_EQ(keys(f),
                (std::vector<std::string>{"user_seq", "char_seq", "nickname", "is_login", "coin"}));
    }
    // The order of the reply is not part of the check. The expected lists are in rising user_seq,
    // as friendA logged in before other.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, tc.want);
  }

  // The nickname and coin sent here are false. The invitation must show the host's real nickname
  // and a coin of 1, not 999.
  host->emit(2007, "{\"user_seq\":" + std::to_string(friendA.seq) +
                       ",\"nickname\":\"fake\",\"coin\":999}");
  Reply inv = friendA->expect(2017);
  ASSERT_EQ(inv.err, 0);
  EXPECT_EQ(str(inv.msg()), "{\"nickname\":\"host\",\"coin\":1,\"channel_idx\":1,\"room_idx\":" +
                                std::to_string(mine) + "}");
  EXPECT_FALSE(other->receives(2017, std::chrono::milliseconds(150)));
  // No further wait is needed, because the 150 ms spent on the line above gave a stray message
  // time to arrive.
  EXPECT_FALSE(host->receives(2017, std::chrono::milliseconds(0)));
  // The invitation leads into the room.
  EXPECT_EQ(joinRoom(friendA, 1, mine).err, 0);
  // Refusals: someone at a table, someone offline; neither hears of it.
  EXPECT_EQ(host->request(2007, "{\"user_seq\":" + std::to_string(busy.seq) + "}", 2017).err, -8);
  EXPECT_EQ(host->request(2007, "{\"user_seq\":" + std::to_string(offline.seq) + "}", 2017).err,
            -12);
  EXPECT_FALSE(busy->receives(2017, std::chrono::milliseconds(100)));
  // Inviting needs a table.
  EXPECT_EQ(other->request(2007, "{\"user_seq\":" + std::to_string(host.seq) + "}", 2017).err, -10);
}

}  // namespace
}  // namespace server_test
