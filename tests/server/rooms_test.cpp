// Rooms: creating and its refusals, joining and its error codes, leaving, expelling, the
// hand-over of the owner, and the computer players seated after the delay.
#include <gtest/gtest.h>

#include <set>

#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using Keys = std::vector<std::string>;
const Keys kRoomKeys = {"channel_idx",    "idx",        "title",          "char_seq",
                        "max_user_count", "user_count", "dummy_count",    "is_playing",
                        "owner_pos",      "win_pos",    "dummy_play_pos", "coin",
                        "is_item",        "is_team",    "users",          "user_ready"};

void expectWholeRoom(const rapidjson::Value& room) {
  ASSERT_EQ(keys(room), kRoomKeys) << str(room);
  ASSERT_TRUE(room["users"].IsArray());
  ASSERT_TRUE(room["user_ready"].IsArray());
  EXPECT_EQ(room["users"].Size(), 4u);
  EXPECT_EQ(room["user_ready"].Size(), 4u);
  for (const char* k : {"channel_idx", "idx", "char_seq", "max_user_count", "user_count",
                        "dummy_count", "owner_pos", "win_pos", "dummy_play_pos", "coin"})
    EXPECT_TRUE(room[k].IsInt()) << k;
  for (const char* k : {"is_playing", "is_item", "is_team"}) EXPECT_TRUE(room[k].IsBool()) << k;
  EXPECT_TRUE(room["title"].IsString());
}

// No computer players unless a test asks for them.
auto noDummies = [](server::Settings& s) { s.dummy_delay = 3600; };

TEST(Rooms, CreateChecksChannelFeeSeatsLevelAndTickets) {
  TestServer srv([](server::Settings& s) {
    noDummies(s);
    s.start_coin = 20;
    s.attendance = 0;
  });
  Player p = joinAs(srv, "maker");
  // Level 10 opens channel 2 (and the level-5 channel 11); level 1 opens only channel 1.
  Player high = joinAs(srv, "high");
  srv.call([&](server::Server& s) {
    s.storage().setCatalogueItem(11, 0, 1);
    return s.storage().buyLevel(high.seq, 11, 10).error;
  });
  struct Case {
    const char* name;
    Player* who;
    std::string body;
    int err;
  } cases[] = {
      {"channel 0", &p, makeRoomJson(0, 0, false, false, 4), -3},
      {"channel 12", &p, makeRoomJson(12, 0, false, false, 4), -3},
      {"fee of another channel", &p, makeRoomJson(1, 5, false, false, 4), -3},
      {"one seat", &p, makeRoomJson(1, 1, false, false, 1), -3},
      {"five seats", &p, makeRoomJson(1, 1, false, false, 5), -3},
      {"team of three", &p, makeRoomJson(1, 1, false, true, 3), -3},
      {"channel 2 at level 1", &p, makeRoomJson(2, 3, false, false, 4), -3},
      {"channel 11 at level 1", &p, makeRoomJson(11, 2, false, false, 4), -3},
      {"channel 4 at level 10", &high, makeRoomJson(4, 15, false, false, 4), -3},
      {"missing field", &p, "{\"channel_idx\":1,\"coin\":1}", -3},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ((*tc.who)->request(2002, tc.body, 2012).err, tc.err);
  }
  // 20 tickets: a fee of 25 in channel 6 is out of reach even when the level allows it.
  srv.call([&](server::Server& s) { return s.storage().buyLevel(high.seq, 11, 50).error; });
  EXPECT_EQ(high->request(2002, makeRoomJson(6, 25, false, false, 4), 2012).err, -5);

  Reply ok = high->request(2002, makeRoomJson(2, 3, true, true, 4), 2012);
  ASSERT_EQ(ok.err, 0) << ok.text;
  const auto& room = ok.msg()["room"];
  expectWholeRoom(room);
  EXPECT_EQ(room["title"].GetString(), std::string("high님의 방"));
  EXPECT_EQ(room["user_count"].GetInt(), 1);
  EXPECT_EQ(room["users"][0].GetInt64(), high.seq);
  EXPECT_EQ(room["coin"].GetInt(), 3);
  EXPECT_TRUE(room["is_item"].GetBool());
  EXPECT_TRUE(room["is_team"].GetBool());
  EXPECT_EQ(ok.msg()["user"]["user_seq"].GetInt64(), high.seq);
  // Already seated: no second room.
  EXPECT_EQ(high->request(2002, makeRoomJson(1, 1, false, false, 4), 2012).err, -3);

  Reply list = p->request(2001, "{\"channel_idx\":2}", 2011);
  ASSERT_EQ(list.err, 0);
  ASSERT_EQ(list.msg()["list"].Size(), 1u);
  expectWholeRoom(list.msg()["list"][0]);
  EXPECT_EQ(p->request(2001, "{\"channel_idx\":1}", 2011).msg()["list"].Size(), 0u);
  EXPECT_EQ(p->request(2001, "{\"channel_idx\":99}", 2011).err, -3);
}

TEST(Rooms, JoinRefusalsCarryTheirCodes) {
  TestServer srv([](server::Settings& s) {
    noDummies(s);
    s.start_coin = 5;
    s.attendance = 0;
  });
  Player a = joinAs(srv, "a"), b = joinAs(srv, "b"), c = joinAs(srv, "c"),
         poor = joinAs(srv, "poor");
  srv.call([&](server::Server& s) {  // spend four of the five tickets
    s.storage().setCatalogueItem(1, 4, 1);
    return s.storage().buyItem(poor.seq, 1, 1, 1).error;
  });
  const int pair = makeRoom(a, 1, 1, false, false, 2);
  ASSERT_EQ(joinRoom(b, 1, pair).err, 0);
  Player d = joinAs(srv, "d");
  const int dear = makeRoom(d, 1, 3);
  const std::int64_t poorCoin = coinOf(srv, poor.seq);
  ASSERT_LT(poorCoin, 3);

  struct Case {
    const char* name;
    Player* who;
    int channel, idx, err;
  } cases[] = {
      {"no such room", &c, 1, 999, -10},
      {"the room is in another channel", &c, 2, pair, -10},
      {"full", &c, 1, pair, -9},
      {"not enough tickets", &poor, 1, dear, -5},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(joinRoom(*tc.who, tc.channel, tc.idx).err, tc.err);
  }
  // A game running, a seat free: -8.
  Player x = joinAs(srv, "x"), y = joinAs(srv, "y");
  const int trio = makeRoom(x, 1, 1, false, false, 3);
  ASSERT_EQ(joinRoom(y, 1, trio).err, 0);
  y->emit(3000, "{\"pos\":1,\"ready\":true}");
  x->expect(3010);
  ASSERT_EQ(x->request(3001, "{}", 3011).err, 0);
  EXPECT_EQ(joinRoom(c, 1, trio).err, -8);
}

TEST(Rooms, JoinLeaveAndHandOver) {
  TestServer srv(noDummies);
  Player a = joinAs(srv, "owner"), b = joinAs(srv, "second"), c = joinAs(srv, "third");
  const int idx = makeRoom(a);
  Reply jb = joinRoom(b, 1, idx);
  ASSERT_EQ(jb.err, 0) << jb.text;
  EXPECT_EQ(jb.msg()["pos"].GetInt(), 1);
  expectWholeRoom(jb.msg()["room"]);
  const auto& list = jb.msg()["user_list"];
  ASSERT_EQ(list.Size(), 4u);
  EXPECT_EQ(list[0]["user_seq"].GetInt64(), a.seq);
  EXPECT_EQ(list[1]["user_seq"].GetInt64(), b.seq);
  EXPECT_TRUE(list[2].IsNull());
  Reply pers = a->expect(2014);
  EXPECT_EQ(pers.msg()["pos"].GetInt(), 1);
  EXPECT_EQ(pers.msg()["user"]["nickname"].GetString(), std::string("second"));
  EXPECT_EQ(pers.msg()["room"]["user_count"].GetInt(), 2);
  EXPECT_FALSE(b->receives(2014));  // the joiner learns it from 2013

  ASSERT_EQ(joinRoom(c, 1, idx).err, 0);
  a->expect(2014);
  b->expect(2014);

  // The owner leaves: slot 1 becomes owner and dummies' client.
  EXPECT_EQ(a->request(2005, "{}", 2015).err, 0);
  for (Player* p : {&b, &c}) {
    Reply left = (*p)->expect(2016);
    EXPECT_EQ(left.msg()["pos"].GetInt(), 0);
    EXPECT_EQ(left.msg()["room"]["owner_pos"].GetInt(), 1);
    EXPECT_EQ(left.msg()["room"]["dummy_play_pos"].GetInt(), 1);
    EXPECT_EQ(left.msg()["room"]["users"][0].GetInt64(), 0);
  }
  // Leaving twice: no room any more.
  EXPECT_EQ(a->request(2005, "{}", 2015).err, -10);
  // A disconnect is a leave; the last one out closes the room.
  c.c.reset();
  EXPECT_EQ(b->expect(2016).msg()["pos"].GetInt(), 2);
  EXPECT_EQ(b->request(2005, "{}", 2015).err, 0);
  EXPECT_EQ(a->request(2001, "{\"channel_idx\":1}", 2011).msg()["list"].Size(), 0u);
}

TEST(Rooms, OwnerExpelsBetweenGamesOnly) {
  TestServer srv(noDummies);
  Player a = joinAs(srv, "boss"), b = joinAs(srv, "guest"), c = joinAs(srv, "other");
  const int idx = makeRoom(a);
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
  ASSERT_EQ(joinRoom(c, 1, idx).err, 0);
  // Not the owner: refused with the code the client ignores, nobody moves.
  EXPECT_EQ(b->request(2020, "{\"user_seq\":" + std::to_string(c.seq) + "}", 2021).err, -8);
  EXPECT_EQ(a->request(2020, "{\"user_seq\":" + std::to_string(a.seq) + "}", 2021).err, -8);
  EXPECT_EQ(a->request(2020, "{\"user_seq\":424242}", 2021).err, -8);

  a->emit(2020, "{\"user_seq\":" + std::to_string(c.seq) + "}");
  EXPECT_EQ(c->expect(2021).err, 0);
  EXPECT_EQ(b->expect(2016).msg()["pos"].GetInt(), 2);
  EXPECT_EQ(a->expect(2016).msg()["pos"].GetInt(), 2);
  EXPECT_FALSE(a->receives(2021, std::chrono::milliseconds(200)));
  // The expelled player is in no room now.
  EXPECT_EQ(c->request(2005, "{}", 2015).err, -10);

  // During a game the owner cannot expel.
  b->emit(3000, "{\"pos\":1,\"ready\":true}");
  a->expect(3010);
  ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);
  EXPECT_EQ(a->request(2020, "{\"user_seq\":" + std::to_string(b.seq) + "}", 2021).err, -8);
}

TEST(Rooms, DummiesFillARoomWhereOneHumanWaits) {
  TestServer srv([](server::Settings& s) { s.dummy_delay = 0.2; });
  Player a = joinAs(srv, "alone");
  const int idx = makeRoom(a, 1, 1, false, false, 3);
  // Each computer player is seated (2014) and then announced ready (3010): the clients
  // count a seat ready only from a 3010.
  Reply d[2];
  for (int pos = 1; pos <= 2; ++pos) {
    std::vector<Event> seen = a->takeUntil(3010);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id(), 2014);
    EXPECT_EQ(seen[1].arg,
              "{\"err\":0,\"msg\":{\"pos\":" + std::to_string(pos) + ",\"ready\":true}}");
    d[pos - 1].doc.Parse(seen[0].arg.c_str());
  }
  const Reply& d1 = d[0];
  const Reply& d2 = d[1];
  EXPECT_EQ(d1.msg()["pos"].GetInt(), 1);
  EXPECT_EQ(d2.msg()["pos"].GetInt(), 2);
  EXPECT_TRUE(d1.msg()["user"]["is_dummy"].GetBool());
  const auto& room = d2.msg()["room"];
  EXPECT_EQ(room["user_count"].GetInt(), 3);
  EXPECT_EQ(room["dummy_count"].GetInt(), 2);
  EXPECT_TRUE(room["user_ready"][1].GetBool());
  EXPECT_TRUE(room["user_ready"][2].GetBool());
  EXPECT_EQ(room["dummy_play_pos"].GetInt(), 0);
  EXPECT_NE(room["users"][1].GetInt64(), room["users"][2].GetInt64());
  EXPECT_FALSE(a->receives(2014, std::chrono::milliseconds(400)));  // three seats, three players

  // A second room gets dummies of its own, not the ones already seated.
  Player b = joinAs(srv, "elsewhere");
  makeRoom(b, 1, 1, false, false, 2);
  Reply other = b->expect(2014);
  const auto seq = other.msg()["user"]["user_seq"].GetInt64();
  EXPECT_NE(seq, room["users"][1].GetInt64());
  EXPECT_NE(seq, room["users"][2].GetInt64());

  // A human who joins the full room takes a dummy's seat.
  Player c = joinAs(srv, "joiner");
  Reply j = joinRoom(c, 1, idx);
  ASSERT_EQ(j.err, 0) << j.text;
  EXPECT_EQ(j.msg()["pos"].GetInt(), 2);
  EXPECT_EQ(j.msg()["room"]["dummy_count"].GetInt(), 1);
  EXPECT_EQ(a->expect(2016).msg()["pos"].GetInt(), 2);
  EXPECT_EQ(a->expect(2014).msg()["user"]["user_seq"].GetInt64(), c.seq);

  // Many rooms share one pool of computer players: every room made must not mint three
  // accounts with their tickets. Within a room they are three different ones.
  std::vector<Player> hosts;
  for (int i = 0; i < 6; ++i) {
    hosts.push_back(joinAs(srv, "host" + std::to_string(i)));
    makeRoom(hosts.back(), 1, 1, false, false, 4);
  }
  for (auto& h : hosts) {
    std::set<std::int64_t> seated;
    for (int n = 0; n < 3; ++n) seated.insert(h->expect(2014).msg()["user"]["user_seq"].GetInt64());
    EXPECT_EQ(seated.size(), 3u);
  }
  const int dummyAccounts = srv.call([](server::Server& s) {
    int n = 0;
    for (std::int64_t seq = 1; seq <= 100; ++seq)
      if (auto acc = s.storage().account(seq); acc && acc->is_dummy) ++n;
    return n;
  });
  EXPECT_LE(dummyAccounts, server::Rooms::kDummyPool);
}

TEST(Rooms, TeamRoomIsFilledToFourAndTwoHumansWaitForEachOther) {
  TestServer srv([](server::Settings& s) { s.dummy_delay = 0.2; });
  Player a = joinAs(srv, "teamA");
  const int idx = makeRoom(a, 1, 1, false, true, 4);
  for (int pos = 1; pos <= 3; ++pos) EXPECT_EQ(a->expect(2014).msg()["pos"].GetInt(), pos);
  // With two humans no dummy is added after someone leaves the full room.
  Player b = joinAs(srv, "teamB");
  ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
  a->expect(2016);
  a->expect(2014);
  a->emit(2020, "{\"user_seq\":" + std::to_string(srv.call([&](server::Server& s) {
                  return s.module<server::Rooms>()->room(idx)->seats[1].account.user_seq;
                })) +
                    "}");
  EXPECT_EQ(b->expect(2016).msg()["pos"].GetInt(), 1);
  EXPECT_FALSE(b->receives(2014, std::chrono::milliseconds(500)));
}

// A channel with many rooms answers with a capped list: the rooms a player can take a seat
// in first (an empty seat, or a computer player's between games), newest first in each part.
TEST(Rooms, TheRoomListIsCappedWithRoomsToJoinFirstNewestFirst) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 3600;
    s.room_list_max = 4;
  });
  std::vector<Player> owners;
  std::vector<int> idx;
  for (int i = 0; i < 5; ++i) {
    owners.push_back(joinAs(srv, "lister" + std::to_string(i)));
    idx.push_back(makeRoom(owners.back(), 1, 1, false, false, 2));
  }
  // The second room fills up, the fourth plays.
  Player guests[2] = {joinAs(srv, "filler"), joinAs(srv, "player")};
  ASSERT_EQ(joinRoom(guests[0], 1, idx[1]).err, 0);
  ASSERT_EQ(joinRoom(guests[1], 1, idx[3]).err, 0);
  guests[1]->emit(3000, "{\"pos\":1,\"ready\":true}");
  sync(guests[1]);
  ASSERT_EQ(owners[3]->request(3001, "{}", 3011).err, 0);

  auto listed = [&](Player& p) {
    Reply r = p->request(2001, "{\"channel_idx\":1}", 2011);
    std::vector<int> out;
    for (const auto& room : r.msg()["list"].GetArray()) out.push_back(room["idx"].GetInt());
    return out;
  };
  EXPECT_EQ(listed(guests[0]), (std::vector<int>{idx[4], idx[2], idx[0], idx[3]}));
}

}  // namespace
}  // namespace server_test
