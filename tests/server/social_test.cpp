// Ranking by tickets and the friend list with its limits and presence.
#include <gtest/gtest.h>

#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using Keys = std::vector<std::string>;

// Gives an account `coin` tickets more through a finished game, as a win would.
void credit(server::Server& s, std::int64_t seq, std::int64_t coin) {
  // The stake is 0, so starting the game takes nothing, and settling it pays `coin` with no
  // experience: the balance rises by exactly `coin`. The result is dereferenced unchecked, so
  // `seq` has to be an account that can start a game.
  auto game = s.storage().beginGame(1, 1, false, {{seq, 0}});
  s.storage().finishGame(*game, seq, {{seq, coin, 0}}, "{}");
}

// Logs a device in and then names the account, because the ranking lists only named players. The
// number comes from the login reply, which arrives before the naming. The nickname goes into the
// JSON unescaped, so it must hold no quote or backslash.
std::int64_t newPlayer(TestClient& c, const std::string& device, const std::string& nickname) {
  Reply r = c.login(device);
  EXPECT_EQ(c.request(1002, "{\"nickname\":\"" + nickname + "\",\"char_seq\":2}", 1012).err, 0);
  return r.msg()["user"]["user_seq"].GetInt64();
}

TEST(Ranking, OrdersByTicketsAndLeavesOutUnnamedAndComputerPlayers) {
  TestServer srv;
  TestClient a(srv.port()), b(srv.port()), c(srv.port()), unnamed(srv.port());
  newPlayer(a, "a", "에이");
  auto sb = newPlayer(b, "b", "비");
  auto sc = newPlayer(c, "c", "씨");
  // Logged in but never named, so this account is missing from the list and has rank 0 below.
  unnamed.login("u");
  srv.call([&](server::Server& s) {
    credit(s, sb, 500);
    credit(s, sc, 500);  // ties with b: the older account first
    // Computer players hold far more tickets than these accounts and would fill the top places if
    // the ranking did not leave them out.
    s.storage().dummies(3);
    return 0;
  });
  Reply r = a.request(6001, R"({"cnt":"20"})", 6011);
  ASSERT_EQ(r.err, 0);
  const auto& list = r.msg()["list"];
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_EQ(keys(list[0]), (Keys{"nickname", "char_seq", "coin"}));
  EXPECT_STREQ(list[0]["nickname"].GetString(), "비");
  EXPECT_STREQ(list[1]["nickname"].GetString(), "씨");
  EXPECT_STREQ(list[2]["nickname"].GetString(), "에이");
  // 650 is the 150 a new player has after the first login plus the 500 credited above.
  EXPECT_EQ(list[0]["coin"].GetInt64(), 650);
  EXPECT_EQ(list[0]["char_seq"].GetInt(), 2);

  // The count limits the list, and is taken as a string or as a number; asking for more than there
  // are gives the three that exist.
  EXPECT_EQ(a.request(6001, R"({"cnt":"2"})", 6011).msg()["list"].Size(), 2u);
  EXPECT_EQ(a.request(6001, R"({"cnt":5})", 6011).msg()["list"].Size(), 3u);
  // Refused rather than clamped or trimmed: text, a count below 1 or above 100, a leading space,
  // and no count at all.
  for (const char* bad :
       {R"({"cnt":"abc"})", R"({"cnt":"0"})", R"({"cnt":"101"})", R"({"cnt":" 5"})", "{}"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(a.request(6001, bad, 6011).err, -3);
  }

  struct Rank {
    TestClient* who;
    // An account outside the ranking is answered with rank 0 and no error.
    std::int64_t rank;
  } ranks[] = {{&b, 1}, {&c, 2}, {&a, 3}, {&unnamed, 0}};
  for (const auto& rk : ranks) {
    Reply mine = rk.who->request(6000, "{}", 6010);
    ASSERT_EQ(mine.err, 0);
    EXPECT_EQ(mine.msg()["rank"].GetInt64(), rk.rank);
  }
}

TEST(Friends, AddListAndDeleteWithPresence) {
  TestServer srv;
  TestClient me(srv.port());
  newPlayer(me, "me", "나");
  // Declared outside the block because the number is still needed after the friend's client is
  // destroyed at the block's end.
  std::int64_t friendSeq = 0;
  {
    TestClient pal(srv.port());
    friendSeq = newPlayer(pal, "pal", "친구");
    const std::string add = "{\"friend_seq\":" + std::to_string(friendSeq) + "}";
    Reply r = me.request(8001, add, 8011);
    ASSERT_EQ(r.err, 0);
    // Adding the same friend again has a code of its own, and the list below still holds one
    // entry.
    EXPECT_EQ(me.request(8001, add, 8011).err, -13);

    Reply list = me.request(8000, "{}", 8010);
    ASSERT_EQ(list.err, 0);
    ASSERT_EQ(list.msg()["list"].Size(), 1u);
    const auto& f = list.msg()["list"][0];
    EXPECT_EQ(keys(f), (Keys{"user_seq", "char_seq", "nickname", "is_login", "coin"}));
    EXPECT_EQ(f["user_seq"].GetInt64(), friendSeq);
    EXPECT_STREQ(f["nickname"].GetString(), "친구");
    EXPECT_STREQ(f["is_login"].GetString(), "Y");
    EXPECT_EQ(f["coin"].GetInt64(), 150);
  }
  // The friend's connection has gone.
  for (int i = 0; i < 100; ++i) {
    // The server notices the closed connection in its own time, so this polls for about a second,
    // 100 times 10 ms, before the list is read. Asking at once could still find the friend online.
    if (srv.call([&](server::Server& s) { return s.online(friendSeq) == nullptr; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_STREQ(me.request(8000, "{}", 8010).msg()["list"][0]["is_login"].GetString(), "N");

  const std::string del = "{\"friend_seq\":" + std::to_string(friendSeq) + "}";
  EXPECT_EQ(me.request(8002, del, 8012).err, 0);
  // Deleting someone who is no longer on the list gives -12, the code also used for an unknown
  // account.
  EXPECT_EQ(me.request(8002, del, 8012).err, -12);
  EXPECT_EQ(me.request(8000, "{}", 8010).msg()["list"].Size(), 0u);
}

TEST(Friends, Refusals) {
  TestServer srv;
  TestClient me(srv.port());
  const auto mine = newPlayer(me, "me", "나");
  // Fifty accounts straight in the store, the friend list filled up to its limit.
  auto others = srv.call([](server::Server& s) {
    std::vector<std::int64_t> seqs;
    // One account more than the limit: the first fifty fill the list, and others[50] is the one
    // refused.
    for (int i = 0; i < 51; ++i)
      seqs.push_back(
          s.storage().loginByDevice("hash-" + std::to_string(i), "d", 0, 0).account.user_seq);
    return seqs;
  });
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(me.request(8001, "{\"friend_seq\":" + std::to_string(others[i]) + "}", 8011).err, 0)
        << i;
  // These run while the list is full, so they also fix the order of the checks: an unknown
  // account, oneself and a missing number get their own codes, not the -14 of a full list.
  struct Case {
    const char* name;
    std::string json;
    int err;
  } cases[] = {
      {"the fifty-first", "{\"friend_seq\":" + std::to_string(others[50]) + "}", -14},
      {"nobody by that number", R"({"friend_seq":999999})", -12},
      {"oneself", "{\"friend_seq\":" + std::to_string(mine) + "}", -3},
      {"no number", "{}", -3},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(me.request(8001, tc.json, 8011).err, tc.err);
  }
  EXPECT_EQ(me.request(8000, "{}", 8010).msg()["list"].Size(), 50u);
  // A computer player is no one to befriend, whatever the list holds.
  const auto dummy = srv.call([](server::Server& s) { return s.storage().dummies(1)[0].user_seq; });
  // A place is freed first, so that the refusal of the computer player cannot come from the limit.
  EXPECT_EQ(me.request(8002, "{\"friend_seq\":" + std::to_string(others[0]) + "}", 8012).err, 0);
  EXPECT_EQ(me.request(8001, "{\"friend_seq\":" + std::to_string(dummy) + "}", 8011).err, -12);
}

// A process told to use a Redis that is not there serves its own players as if alone, and
// stops without waiting for it.
TEST(Friends, PresenceAndInvitationsStayLocalWhileRedisIsAway) {
  // Nothing is started on this port, so the server's attempts to reach Redis find no one there.
  const int closedPort = freeLoopbackPort();
  TestServer srv(
      [&](server::Settings& s) { s.redis = "redis://127.0.0.1:" + std::to_string(closedPort); });
  Player host = joinAs(srv, "host");
  Player pal = joinAs(srv, "pal");
  ASSERT_EQ(host->request(8001, "{\"friend_seq\":" + std::to_string(pal.seq) + "}", 8011).err, 0);
  EXPECT_STREQ(host->request(8000, "{}", 8010).msg()["list"][0]["is_login"].GetString(), "Y");
  const int room = makeRoom(host);
  // The invitation names only the guest; the server adds the room the host sits in, which the
  // guest reads from 2017.
  host->emit(2007, "{\"user_seq\":" + std::to_string(pal.seq) + "}");
  EXPECT_EQ(pal->expect(2017).msg()["room_idx"].GetInt(), room);
}

}  // namespace
}  // namespace server_test
