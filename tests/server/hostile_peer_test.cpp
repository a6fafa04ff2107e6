// What a hostile or unlucky peer cannot do: stop the server through a failing store,
// reach a channel above his level, or relay a move other than the one the replica applied.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

auto noDummies = [](server::Settings& s) { s.dummy_delay = 3600; };

// A second connection to the server's database, the way an admin tool or a backup holds
// one; `sql` runs on it at once.
void execOn(const TestServer& srv, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(srv.settings().db.c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  sqlite3_close(db);
}

struct RoomView {
  bool exists = false, playing = false, game = false;
};

RoomView viewRoom(TestServer& srv, int idx) {
  return srv.call([&](server::Server& s) {
    RoomView v;
    if (auto* r = s.module<server::Rooms>()->room(idx))
      v = {true, r->is_playing, r->game != nullptr};
    return v;
  });
}

// Two players in a two-seat room with a game dealt.
struct Started {
  Player a, b;
  int idx = 0;
  rapidjson::Document deal;
};

std::unique_ptr<Started> startDuel(TestServer& srv, const std::string& tag) {
  auto d = std::make_unique<Started>();
  d->a = joinAs(srv, tag + "a");
  d->b = joinAs(srv, tag + "b");
  d->idx = makeRoom(d->a, 1, 1, false, false, 2);
  EXPECT_EQ(joinRoom(d->b, 1, d->idx).err, 0);
  d->b->emit(3000, "{\"pos\":1,\"ready\":true}");
  d->a->expect(3010);
  EXPECT_EQ(d->a->request(3001, "{}", 3011).err, 0);
  Reply deal = d->a->expect(3012);
  d->deal.CopyFrom(deal.msg(), d->deal.GetAllocator());
  return d;
}

TEST(HostilePeer, StoreFailingWhenAPlayerLeavesKeepsTheServerAndFreesTheRoom) {
  TestServer srv(noDummies);
  auto d = startDuel(srv, "leave");
  ASSERT_TRUE(viewRoom(srv, d->idx).playing);

  // b walks out while the game record cannot be written: the forfeit cannot be settled.
  execOn(srv, "ALTER TABLE games RENAME TO games_away");
  d->b.c.reset();
  // Wait until the server has seen the close.
  for (int i = 0;
       i < 100 && srv.call([&](server::Server& s) { return s.online(d->b.seq) != nullptr; }); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // With a to move, the game hears of it after his move.
  if (replicaTurn(srv, d->idx) == 0) {
    d->a->emit(3003, hitJson(1, 0, 99, 5));
    sync(d->a);
  }
  execOn(srv, "ALTER TABLE games_away RENAME TO games");

  sync(d->a);  // the server still answers
  RoomView v = viewRoom(srv, d->idx);
  EXPECT_TRUE(v.exists);
  EXPECT_FALSE(v.playing) << "a room left playing with no game can never be used again";
  EXPECT_FALSE(v.game);
  // The room takes players and games again, once the forfeit has been settled: it is tried
  // again until the store takes it.
  Player c = joinAs(srv, "leavec");
  ASSERT_EQ(joinRoom(c, 1, d->idx).err, 0);
  c->emit(3000, "{\"pos\":1,\"ready\":true}");
  d->a->expect(3010);
  EXPECT_TRUE(eventually([&] { return d->a->request(3001, "{}", 3011).err == 0; }));
  EXPECT_TRUE(viewRoom(srv, d->idx).game);
}

TEST(HostilePeer, StoreFailingWhenTheLastPlayerLeavesClosesTheRoom) {
  TestServer srv([](server::Settings& s) { s.dummy_delay = 0.2; });
  Player a = joinAs(srv, "alone"), watcher = joinAs(srv, "watcher");
  const int idx = makeRoom(a, 1, 1, false, false, 2);
  a->expect(2014);
  ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);
  // The only human leaves a game against a computer player: the game is abandoned.
  execOn(srv, "ALTER TABLE games RENAME TO games_away");
  a.c.reset();
  for (int i = 0; i < 100 && viewRoom(srv, idx).exists; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  execOn(srv, "ALTER TABLE games_away RENAME TO games");
  EXPECT_FALSE(viewRoom(srv, idx).exists);
  sync(watcher);
  EXPECT_EQ(makeRoom(watcher), idx + 1);
}

TEST(HostilePeer, StoreFailingWhenComputerPlayersAreDueRetriesLater) {
  TestServer srv([](server::Settings& s) { s.dummy_delay = 0.3; });
  Player a = joinAs(srv, "lonely");
  // The pool cannot be read when the timer fires; the room still gets its players later.
  const int room = makeRoom(a);
  ASSERT_NE(room, 0);
  execOn(srv, "ALTER TABLE accounts RENAME TO accounts_away");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  execOn(srv, "ALTER TABLE accounts_away RENAME TO accounts");
  sync(a);
  EXPECT_TRUE(a->receives(2014, std::chrono::seconds(3)))
      << "no computer player came after the store recovered";
}

TEST(HostilePeer, JoiningHoldsTheChannelLevelLock) {
  TestServer srv(noDummies);
  Player high = joinAs(srv, "high"), low = joinAs(srv, "low");
  execOn(srv, "UPDATE accounts SET level_seq = 10 WHERE user_seq = " + std::to_string(high.seq));
  const int idx = makeRoom(high, 2, 1);
  ASSERT_NE(idx, 0);
  // The same refusal that creating a room there gets.
  EXPECT_EQ(low->request(2002, makeRoomJson(2, 1, false, false, 4), 2012).err, -3);
  EXPECT_EQ(joinRoom(low, 2, idx).err, -3);
  RoomView v = viewRoom(srv, idx);
  EXPECT_TRUE(v.exists);
  EXPECT_EQ(srv.call([&](server::Server& s) {
    return s.module<server::Rooms>()->room(idx)->userCount();
  }),
            1);
  EXPECT_FALSE(high->receives(2014, std::chrono::milliseconds(200)));
}

TEST(HostilePeer, RelayedSuitIsTheOneTheReplicaApplied) {
  TestServer srv(noDummies);
  auto d = startDuel(srv, "suit");
  game::GameTable t;
  const bool seats[4] = {true, true, false, false};
  const bool dummies[4] = {false, false, false, false};
  mirrorTable(t, d->deal["cards"], seats, dummies);
  const int slot = t.state().getRealTurnPos(t.state().turnPos);
  Player& mover = slot == 0 ? d->a : d->b;
  Player& other = slot == 0 ? d->b : d->a;
  // A draw names no suit, whatever the sender wrote.
  mover->emit(3003, hitJson(1, slot, 99, 12345));
  Reply relayed = other->expect(3003);
  EXPECT_EQ(str(relayed.msg()), "{\"hit_card\":[1," + std::to_string(slot) + ",99,5]}");
  EXPECT_EQ(t.applyHit(slot, 99, 5), game::MoveError::Ok);
  EXPECT_EQ(replicaHash(srv, d->idx), t.state().hash());
}

TEST(HostilePeer, InvitationsGoToFriendsOnlyAndAreRateLimited) {
  TestServer srv(noDummies);
  Player host = joinAs(srv, "inviter"), stranger = joinAs(srv, "stranger");
  std::vector<Player> friends;
  for (int i = 0; i < 6; ++i) friends.push_back(joinAs(srv, "pal" + std::to_string(i)));
  srv.call([&](server::Server& s) {
    for (auto& f : friends) s.storage().addFriend(host.seq, f.seq, 50);
    return 0;
  });
  makeRoom(host);
  auto invite = [&](const Player& p) {
    return host->request(2007, "{\"user_seq\":" + std::to_string(p.seq) + "}", 2017).err;
  };
  // Access: someone who is not in the inviter's friend list gets no popup.
  EXPECT_EQ(invite(stranger), -12);
  EXPECT_FALSE(stranger->receives(2017, std::chrono::milliseconds(100)));

  // Rate: one per target per 10 s, five a minute; a refusal opens nothing.
  struct Case {
    const char* name;
    int target;
    bool delivered;
  } cases[] = {
      {"first to pal0", 0, true},
      {"again to pal0 at once", 0, false},
      {"pal1", 1, true},
      {"pal2", 2, true},
      {"pal3", 3, true},
      {"pal4: the fifth", 4, true},
      {"pal5: the sixth", 5, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Player& f = friends[tc.target];
    host->emit(2007, "{\"user_seq\":" + std::to_string(f.seq) + "}");
    if (tc.delivered) {
      EXPECT_EQ(f->expect(2017).err, 0);
    } else {
      EXPECT_EQ(host->expect(2017).err, -1);
      EXPECT_FALSE(f->receives(2017, std::chrono::milliseconds(100)));
    }
  }
}

TEST(HostilePeer, NicknamesCannotPassForComputerPlayers) {
  TestServer srv(noDummies);
  Player p = joinAs(srv, "plain");
  struct Case {
    const char* nickname;
    int err;
  } cases[] = {{"컴퓨터7", -6}, {"컴퓨터", -6}, {"컴퓨터친구", -6}, {"나컴퓨터", 0}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.nickname);
    const std::string before =
        srv.call([&](server::Server& s) { return s.storage().account(p.seq)->nickname; });
    Reply r = p->request(1002, std::string("{\"nickname\":\"") + tc.nickname + "\",\"char_seq\":1}",
                         1012);
    EXPECT_EQ(r.err, tc.err);
    const std::string after =
        srv.call([&](server::Server& s) { return s.storage().account(p.seq)->nickname; });
    EXPECT_EQ(after, tc.err == 0 ? std::string(tc.nickname) : before);
  }
}

// A bare WebSocket peer that speaks only what a test tells it to.
class RawPeer {
 public:
  explicit RawPeer(std::uint16_t port) : ws_(io_) {
    ws_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port});
    ws_.handshake("127.0.0.1", "/socket.io/?EIO=4&transport=websocket");
    ws_.text(true);
  }
  // Writes ignore errors: the server may already have cut the peer off, which is what the
  // cases wait for, and closeCode reports it.
  void send(const std::string& text) {
    boost::beast::error_code ec;
    ws_.write(boost::asio::buffer(text), ec);
  }
  // Reads until the server closes; `each` runs about every 50 ms meanwhile. Returns the
  // close code (0 when cut off without a close frame), or -1 when still open after `within`.
  int closeCode(std::chrono::milliseconds within, const std::function<void(RawPeer&)>& each = {}) {
    bool done = false;
    int code = -1;
    boost::beast::flat_buffer buf;
    std::function<void()> readOne = [&] {
      ws_.async_read(buf, [&](boost::beast::error_code ec, std::size_t) {
        buf.consume(buf.size());
        if (ec) {
          done = true;
          code = ec == boost::beast::websocket::error::closed ? ws_.reason().code : 0;
          return;
        }
        readOne();
      });
    };
    readOne();
    const auto end = std::chrono::steady_clock::now() + within;
    while (!done && std::chrono::steady_clock::now() < end) {
      io_.run_for(std::chrono::milliseconds(50));
      if (!done && each) each(*this);
    }
    if (!done) {
      boost::beast::get_lowest_layer(ws_).close();
      io_.run_for(std::chrono::milliseconds(200));
    }
    return code;
  }
  void fragment(const std::string& text) {
    boost::beast::error_code ec;
    ws_.write_some(false, boost::asio::buffer(text), ec);
  }
  void ping() {
    ws_.async_ping({}, [](boost::beast::error_code) {});
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
};

TEST(HostilePeer, IdleOrOversizedConnectionsBeforeLoginAreClosed) {
  const std::string big(20000, 'x');
  struct Case {
    const char* name;
    int connectMs, loginMs;
    std::function<void(RawPeer&)> start, each;
  } cases[] = {
      {"never connects the namespace", 300, 60000, {}, [](RawPeer& p) { p.send("3"); }},
      {"connects but never logs in", 60000, 300, [](RawPeer& p) { p.send("40"); },
       [](RawPeer& p) { p.send("3"); }},
      // Bare WebSocket pings must not stand in for the Engine.IO pong.
      {"only WebSocket pings", 60000, 60000, [](RawPeer& p) { p.send("40"); },
       [](RawPeer& p) { p.ping(); }},
      {"a 20 KB message before login", 60000, 60000,
       [&](RawPeer& p) {
         p.send("40");
         p.send("42[\"9000\",\"" + big + "\"]");
       },
       [](RawPeer& p) { p.send("3"); }},
      {"a 20 KB fragment left open before login", 60000, 60000,
       [&](RawPeer& p) {
         p.send("40");
         p.fragment("42[\"9000\",\"" + big);
       },
       [](RawPeer& p) { p.ping(); }},
  };
  for (auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    TestServer srv([&](server::Settings& s) {
      s.connect_timeout_ms = tc.connectMs;
      s.login_timeout_ms = tc.loginMs;
      s.ping_interval_ms = 200;
      s.ping_timeout_ms = 300;
    });
    RawPeer p(srv.port());
    if (tc.start) tc.start(p);
    EXPECT_NE(p.closeCode(std::chrono::seconds(3), tc.each), -1) << "still open";
  }
  // A logged-in player is not timed out, and may send the advertised large messages.
  TestServer srv([](server::Settings& s) {
    s.connect_timeout_ms = 300;
    s.login_timeout_ms = 300;
  });
  TestClient c(srv.port());
  ASSERT_EQ(c.login("dev-big").err, 0);
  EXPECT_FALSE(c.receives(99999, std::chrono::milliseconds(800)));
  c.emit(9000, "{\"pad\":\"" + std::string(200000, 'y') + "\"}");
  EXPECT_EQ(c.expect(9010).err, 0);
  EXPECT_FALSE(c.closed());
  // Nor is one that asked for the versions and stopped there, as a client told to update does.
  TestClient waiting(srv.port());
  EXPECT_EQ(waiting.request(1000, "{}", 1010).err, 0);
  EXPECT_FALSE(waiting.receives(99999, std::chrono::milliseconds(800)));
  EXPECT_FALSE(waiting.closed());
}

TEST(HostilePeer, ConnectionsOverTheLimitAreRefusedUntilOneGoes) {
  TestServer srv([](server::Settings& s) { s.max_connections = 2; });
  auto a = std::make_unique<TestClient>(srv.port());
  TestClient b(srv.port());
  EXPECT_THROW(TestClient{srv.port()}, std::exception);
  a.reset();
  // The place is given back once the first connection is gone.
  bool admitted = false;
  for (int i = 0; i < 50 && !admitted; ++i) {
    try {
      TestClient again(srv.port());
      admitted = true;
    } catch (const std::exception&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  EXPECT_TRUE(admitted);
}

TEST(HostilePeer, AFloodIsDelayedNotDroppedAndClosedOnlyPastTheBound) {
  TestServer srv([](server::Settings& s) {
    // Slow enough that the client's sends always outpace it, even under a sanitizer.
    s.message_rate = 50;
    s.message_burst = 10;
    s.message_backlog = 20;
  });
  auto repliesWritten = [&] {
    return srv.call([](server::Server& s) { return s.metrics().messagesOut(9010); });
  };
  TestClient flood(srv.port()), calm(srv.port());
  ASSERT_EQ(flood.login("dev-flood").err, 0);
  ASSERT_EQ(calm.login("dev-calm").err, 0);
  // Past the burst but within the bound (the connect and the login took two tokens): every
  // one is answered, late.
  for (int i = 0; i < 25; ++i) flood.emit(9000);
  int early = 0;
  while (early < 25 && flood.receives(9010, std::chrono::seconds(3))) {
    flood.expect(9010);
    ++early;
  }
  EXPECT_EQ(early, 25);
  EXPECT_FALSE(flood.closed());
  EXPECT_GT(srv.call([](server::Server& s) { return s.metrics().delayedCount(); }), 0u);
  EXPECT_EQ(calm.request(9000, "{}", 9010).err, 0);

  // Past the bound: closed with 1008, after every reply the server wrote has arrived.
  const std::uint64_t before = repliesWritten();
  for (int i = 0; i < 120; ++i) flood.emit(9000);
  // The close frame comes behind the replies, so they are all in once it has arrived.
  EXPECT_TRUE(flood.waitClosed(std::chrono::seconds(5)));
  EXPECT_EQ(flood.closeCode(), 1008);
  int answered = 0;
  while (flood.receives(9010, std::chrono::milliseconds(0))) {
    flood.expect(9010);
    ++answered;
  }
  EXPECT_EQ(static_cast<std::uint64_t>(answered), repliesWritten() - before)
      << "replies the server wrote were lost";
  EXPECT_GE(answered, 20);
  EXPECT_LT(answered, 120);
  EXPECT_EQ(srv.call([](server::Server& s) { return s.metrics().floodClosedCount(); }), 1u);
  auto events = srv.call([](server::Server& s) { return s.events().since(0); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "flood");
  EXPECT_EQ(calm.request(9000, "{}", 9010).err, 0);
}

// The client that moves the dummies may send a whole game of moves at once: all of them
// are its turn, none may be lost, and only a client that keeps going past the bound goes.
TEST(HostilePeer, MovesFasterThanTheRateAreAllAppliedInOrder) {
  for (const int backlog : {100000, 10}) {
    SCOPED_TRACE(backlog);
    TestServer srv([&](server::Settings& s) {
      s.dummy_delay = 0.05;
      s.message_rate = 50;
      s.message_burst = 5;
      s.message_backlog = backlog;
    });
    Player a = joinAs(srv, "solo");
    const int idx = makeRoom(a, 1, 1, false, false, 4);
    const std::vector<game::Report> reports = wholeGameAgainstDummies(a);
    ASSERT_GT(reports.size(), 5u + 10u + 1u);  // enough to go past the bound
    for (const game::Report& m : reports) {
      ASSERT_FALSE(m.isItem);
      a->emit(3003, hitJson(m.seq, m.slot, m.card, m.suit));
    }
    auto logLines = [&] {
      auto log = srv.call([](server::Server& s) { return s.storage().gameLog(1); });
      return log ? std::count(log->begin(), log->end(), '\n') : -1;
    };
    if (backlog > 1000) {
      // Answered after every move before it, which the rate reads at 50 a second: a long game
      // takes several seconds.
      a->emit(9000, "{}");
      EXPECT_EQ(
          a->expect(9010, std::chrono::seconds(5) + reports.size() * std::chrono::milliseconds(20))
              .err,
          0);
      EXPECT_FALSE(a->receives(2021, std::chrono::milliseconds(0))) << "a move was lost";
      EXPECT_EQ(logLines(), static_cast<long>(reports.size()) + 1) << "the game did not end";
      EXPECT_FALSE(a->closed());
    } else {
      EXPECT_TRUE(a->waitClosed(std::chrono::seconds(5)));
      EXPECT_EQ(a->closeCode(), 1008);
      EXPECT_FALSE(a->receives(2021, std::chrono::milliseconds(0)));
      // It left as any player who goes: the game is closed with what it had applied, and
      // that is every move up to the bound.
      bool gone = false;
      for (int i = 0; i < 200 && !gone; ++i) {
        gone = srv.call(
            [&](server::Server& s) { return s.module<server::Rooms>()->room(idx) == nullptr; });
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(gone);
      const long applied = logLines() - 1;
      EXPECT_GE(applied, 10);  // the bound, besides what tokens were left
      EXPECT_LT(applied, static_cast<long>(reports.size()));
    }
  }
}

TEST(HostilePeer, TextThatIsNotUtf8ClosesWith1007) {
  TestServer srv;
  RawPeer p(srv.port());
  p.send("40");
  p.send("42[\"9000\",{\"a\":\"\xC3\x28\"}]");
  EXPECT_EQ(p.closeCode(std::chrono::seconds(3)), 1007);
}

TEST(HostilePeer, APlayerBarredWhileOnlineGetsNoTableAndNoGame) {
  TestServer srv(noDummies);
  Player owner = joinAs(srv, "owner"), barred = joinAs(srv, "barred"),
         seated = joinAs(srv, "seated");
  const int idx = makeRoom(owner);
  ASSERT_EQ(joinRoom(seated, 1, idx).err, 0);
  srv.call([&](server::Server& s) {
    return s.storage().setBarred(barred.seq, true) && s.storage().setBarred(seated.seq, true);
  });
  EXPECT_EQ(barred->request(2002, makeRoomJson(1, 1, false, false, 4), 2012).err, -3);
  EXPECT_EQ(joinRoom(barred, 1, idx).err, -3);
  seated->emit(3000, "{\"pos\":1,\"ready\":true}");
  owner->expect(3010);
  EXPECT_EQ(owner->request(3001, "{}", 3011).err, -3);
  RoomView v = viewRoom(srv, idx);
  EXPECT_FALSE(v.playing);
  EXPECT_EQ(srv.call([](server::Server& s) { return s.module<server::Rooms>()->rooms().size(); }),
            1u);
}

}  // namespace
}  // namespace server_test
