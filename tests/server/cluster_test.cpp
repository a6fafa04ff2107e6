// Three cardhall-server processes on one PostgreSQL database and one Redis: presence,
// invitations and a second login across them, and a process killed outright.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/server/child_process.h"
#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

const char* redisUrl() {
  const char* url = std::getenv("CARDHALL_TEST_REDIS_URL");
  return url && *url ? url : nullptr;
}

// One server process of the cluster; its output is drained on a thread so that it never
// blocks on a full pipe, and kept for failure messages.
class Process {
 public:
  Process(std::vector<std::string> args) : args_(std::move(args)) { start(); }
  ~Process() {
    if (child_.pid > 0) {
      kill(child_.pid, SIGKILL);
      waitExit(child_.pid, 10s);
    }
    finish();
  }

  void start() {
    child_ = spawn(args_);
    port_ = startedPort(child_);
    drain_ = std::thread([this, fd = child_.out] {
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        std::lock_guard lock(mu_);
        log_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  void killHard() {
    kill(child_.pid, SIGKILL);
    waitExit(child_.pid, 10s);
    child_.pid = -1;
    finish();
  }
  int port() const { return port_; }
  std::string log() {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  void finish() {
    if (drain_.joinable()) drain_.join();
    if (child_.out >= 0) close(child_.out);
    child_.out = -1;
  }

  std::vector<std::string> args_;
  Child child_;
  int port_ = 0;
  std::thread drain_;
  std::mutex mu_;
  std::string log_;
};

// "Y", "N", or "" when `seq` is not on p's friend list.
std::string friendOnline(Player& p, std::int64_t seq) {
  Reply r = p->request(8000, "{}", 8010);
  for (const auto& f : r.msg()["list"].GetArray())
    if (f["user_seq"].GetInt64() == seq) return f["is_login"].GetString();
  return "";
}

bool befriend(Player& p, const Player& other) {
  return p->request(8001, "{\"friend_seq\":" + std::to_string(other.seq) + "}", 8011).err == 0;
}

// A counter of a process's /metrics; -1 when it is not there.
long long metric(int port, const std::string& name) {
  const std::string body = httpGet(static_cast<std::uint16_t>(port), "/metrics").second;
  const auto at = body.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atoll(body.c_str() + at + name.size() + 2);
}

bool listed(Player& p, int channel, int idx) {
  Reply r = p->request(2001, "{\"channel_idx\":" + std::to_string(channel) + "}", 2011);
  for (const auto& room : r.msg()["list"].GetArray())
    if (room["idx"].GetInt() == idx) return true;
  return false;
}

// A two-seat room whose slot 0 is p[0]: p[1] joins and is ready, p[0] starts; both get the deal.
Reply startPair(Player* p, int idx) {
  EXPECT_EQ(joinRoom(p[1], 1, idx).err, 0);
  p[0]->expect(2014);
  p[1]->emit(3000, "{\"pos\":1,\"ready\":true}");
  p[0]->expect(3010);
  EXPECT_EQ(p[0]->request(3001, "{}", 3011).err, 0);
  p[1]->expect(3011);
  p[1]->expect(3012);
  return p[0]->expect(3012);
}

// Plays the whole game that `deal` began, each move from the client of its seat once the one
// before has reached it: the host decides every move of the guest's seat as of any other.
bool playOut(Player* p, const Reply& deal, int winPos) {
  game::Card deck[game::kDeckSize];
  for (int i = 0; i < game::kDeckSize; ++i)
    deck[i] = static_cast<game::Card>(deal.msg()["cards"][i].GetInt());
  game::RoomSetup setup;
  setup.seats[0] = 'L';
  setup.seats[1] = 'D';  // the computer player's moves are as legal from a person
  setup.fee = 1;
  setup.winPos = winPos;  // the last game's winner leads
  std::vector<game::Report> reports;
  game::ClientDriver driver;
  driver.keepReports(&reports);
  if (!driver.start(setup, deck)) return false;
  while (driver.step() == game::ClientDriver::Outcome::Running) {
  }
  for (const game::Report& m : reports) {
    if (m.isItem) return false;
    p[m.slot]->emit(3003, hitJson(m.seq, m.slot, m.card, m.suit));
    if (p[1 - m.slot]->expect(3003, std::chrono::seconds(10)).err != 0) return false;
  }
  return !reports.empty();
}

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPostgres() || !redisUrl())
      GTEST_SKIP() << "the cluster runs as pg.Cluster.* when ./cardhall test has started "
                      "PostgreSQL and Redis (CARDHALL_TEST_PG_URL, CARDHALL_TEST_REDIS_URL)";
  }

  std::vector<std::string> args(const std::string& instance) const {
    return {"--port",         "0",
            "--instance",     instance,
            "--db",           db_.url(),
            "--redis",        redisUrl(),
            "--redis-prefix", "test" + std::to_string(getpid()),
            "--device-salt",  dir_.file("device.salt"),
            "--game-log-dir", dir_.file("games"),
            "--dummy-delay",  "3600",
            "--attendance",   "0"};
  }
  std::int64_t coin(std::int64_t seq) const { return db_.open("check")->account(seq)->coin; }

  TempDir dir_;
  TestDatabase db_{dir_};
};

TEST_F(Cluster, PlayersOnThreeProcessesMeetAndAKilledOneRefundsOnceWhenItReturns) {
  Process a(args("a")), b(args("b"));
  Process c(args("c"));
  ASSERT_GT(a.port(), 0) << a.log();
  ASSERT_GT(b.port(), 0) << b.log();
  ASSERT_GT(c.port(), 0) << c.log();

  Player pa = playerOn(a.port(), "pa");
  Player pb = playerOn(b.port(), "pb");
  Player qb = playerOn(b.port(), "qb");
  Player pc = playerOn(c.port(), "pc");
  ASSERT_TRUE(befriend(pa, pb) && befriend(pa, pc) && befriend(pb, pa));

  // Friends on the other processes are seen online.
  EXPECT_TRUE(eventually([&] { return friendOnline(pa, pb.seq) == "Y"; })) << b.log();
  EXPECT_TRUE(eventually([&] { return friendOnline(pa, pc.seq) == "Y"; })) << c.log();
  EXPECT_TRUE(eventually([&] { return friendOnline(pb, pa.seq) == "Y"; })) << a.log();

  // Room numbers are the world's, and an invitation from A's room leads pb on B into it.
  const int bRoom = makeRoom(qb, 1, 1);
  const int aRoom = makeRoom(pa, 1, 1);
  ASSERT_NE(aRoom, bRoom);
  EXPECT_TRUE(eventually([&] { return pa->request(2008, "{}", 2018).msg()["list"].Size() == 2; }));
  pa->emit(2007, "{\"user_seq\":" + std::to_string(pb.seq) + "}");
  Reply invite = pb->expect(2017);
  ASSERT_EQ(invite.err, 0) << invite.text;
  EXPECT_EQ(str(invite.msg()["nickname"]), "\"pa\"");
  EXPECT_EQ(invite.msg()["coin"].GetInt(), 1);
  EXPECT_EQ(invite.msg()["channel_idx"].GetInt(), 1);
  EXPECT_EQ(invite.msg()["room_idx"].GetInt(), aRoom);
  Reply far = joinRoom(pb, 1, aRoom);
  ASSERT_EQ(far.err, 0) << far.text << a.log();
  EXPECT_EQ(far.msg()["pos"].GetInt(), 1);
  EXPECT_EQ(pa->expect(2014).msg()["pos"].GetInt(), 1);
  EXPECT_FALSE(qb->receives(2014));

  // Logging in on A ends pb's connection on B, and with it his seat; on A he sits down again
  // and hears the table.
  Player pb2;
  pb2.c = std::make_unique<TestClient>(static_cast<std::uint16_t>(a.port()));
  ASSERT_EQ(pb2->login("dev-pb").err, 0);
  pb2.seq = pb.seq;
  EXPECT_TRUE(pb->waitClosed(5s)) << "the older login on B is still open";
  EXPECT_EQ(pa->expect(2016).msg()["pos"].GetInt(), 1);
  ASSERT_EQ(joinRoom(pb2, 1, aRoom).err, 0);
  pa->emit(3007, "{\"nickname\":\"x\",\"chatting\":\"hi\",\"user_seq\":0}");
  EXPECT_EQ(str(pb2->expect(3007).msg()["nickname"]), "\"pa\"");
  // At a table now: no longer offered for invitations, still online.
  EXPECT_TRUE(eventually([&] { return friendOnline(pa, pb.seq) == "Y"; }));
  EXPECT_TRUE(eventually([&] { return pa->request(2008, "{}", 2018).msg()["list"].Size() == 1; }));

  // A player who leaves is offline for the others.
  pc.c.reset();
  EXPECT_TRUE(eventually([&] { return friendOnline(pa, pc.seq) == "N"; }));

  // A game with fees on C, then C killed outright.
  Player c1 = playerOn(c.port(), "c1");
  Player c2 = playerOn(c.port(), "c2");
  ASSERT_TRUE(befriend(pa, c1));
  const int cRoom = makeRoom(c1, 1, 3, false, false, 2);
  ASSERT_EQ(joinRoom(c2, 1, cRoom).err, 0);
  c2->emit(3000, "{\"pos\":1,\"ready\":true}");
  c1->expect(3010);
  ASSERT_EQ(c1->request(3001, "{}", 3011).err, 0);
  EXPECT_EQ(coin(c1.seq), 97);
  EXPECT_EQ(coin(c2.seq), 97);
  EXPECT_TRUE(eventually([&] { return friendOnline(pa, c1.seq) == "Y"; }));
  c.killHard();
  EXPECT_TRUE(c1->waitClosed(5s));

  // A and B go on serving, and still reach each other.
  EXPECT_EQ(pa->request(9000, "{}", 9010).err, 0);
  Player rb = playerOn(b.port(), "rb");
  ASSERT_GT(rb.seq, 0) << b.log();
  ASSERT_TRUE(befriend(rb, pa));
  EXPECT_TRUE(eventually([&] { return friendOnline(rb, pa.seq) == "Y"; }));

  // C again under its name: the game's fees come back once, and its old players are gone.
  c.start();
  ASSERT_GT(c.port(), 0) << c.log();
  EXPECT_EQ(coin(c1.seq), 100);
  EXPECT_EQ(coin(c2.seq), 100);
  EXPECT_TRUE(eventually([&] { return friendOnline(pa, c1.seq) == "N"; }));
  c.killHard();
  c.start();
  ASSERT_GT(c.port(), 0) << c.log();
  EXPECT_EQ(coin(c1.seq), 100) << "refunded twice";
  EXPECT_EQ(coin(c2.seq), 100) << "refunded twice";
  for (const Player* p : {&pa, &pb, &qb, &rb}) EXPECT_EQ(coin(p->seq), 100) << p->nickname;
}

// A room of A listed, joined and played from B; then B dies mid-game (A takes the seat as a
// leaver's), and A dies mid-game (B sends its player back to the room list, and A refunds the
// game when it starts again).
TEST_F(Cluster, ARoomOfOneProcessIsPlayedFromAnotherAndSurvivesEitherDying) {
  auto quick = [&](const std::string& name) {
    auto v = args(name);
    v.insert(v.end(), {"--cluster-timeout", "2", "--message-burst", "100000"});
    return v;
  };
  Process a(quick("wa")), b(quick("wb"));
  ASSERT_GT(a.port(), 0) << a.log();
  ASSERT_GT(b.port(), 0) << b.log();
  Player p[2] = {playerOn(a.port(), "host"), playerOn(b.port(), "guest")};
  const int room = makeRoom(p[0], 1, 1, false, false, 2);
  ASSERT_TRUE(eventually([&] { return listed(p[1], 1, room); })) << b.log();

  // Two games, every fee and pot in the database.
  int winPos = 0;
  for (int game = 1; game <= 2; ++game) {
    const std::int64_t before[2] = {coin(p[0].seq), coin(p[1].seq)};
    Reply deal = game == 1 ? startPair(p, room) : Reply{};
    if (game == 2) {
      p[1]->emit(3000, "{\"pos\":1,\"ready\":true}");
      p[0]->expect(3010);
      ASSERT_EQ(p[0]->request(3001, "{}", 3011).err, 0);
      p[1]->expect(3012);
      deal = p[0]->expect(3012);
    }
    EXPECT_EQ(coin(p[1].seq), before[1] - 1) << "the guest's fee";
    ASSERT_TRUE(playOut(p, deal, winPos)) << a.log() << b.log();
    Reply r0 = p[0]->expect(3015), r1 = p[1]->expect(3015);
    ASSERT_EQ(r0.err, 0) << r0.text;
    EXPECT_EQ(r0.text, r1.text);
    const std::int64_t winner = r0.msg()["win_user"]["user_seq"].GetInt64();
    winPos = winner == p[1].seq ? 1 : 0;
    for (int s = 0; s < 2; ++s)
      EXPECT_EQ(coin(p[s].seq), before[s] + (p[s].seq == winner ? 1 : -1)) << "game " << game;
  }
  EXPECT_EQ(metric(a.port(), "cardhall_desyncs_total"), 0);
  EXPECT_GT(metric(b.port(), "cardhall_forwarded_total"), 0);

  // The guest's process dies mid-game: the host takes his seat as a leaver's, and pays.
  {
    const std::int64_t before[2] = {coin(p[0].seq), coin(p[1].seq)};
    p[1]->emit(3000, "{\"pos\":1,\"ready\":true}");
    p[0]->expect(3010);
    ASSERT_EQ(p[0]->request(3001, "{}", 3011).err, 0);
    p[0]->expect(3012);
    b.killHard();
    EXPECT_TRUE(eventually([&] { return metric(a.port(), "cardhall_remote_seats") == 0; }))
        << a.log();
    // On the host's turn the departure waits for his move, as any leaver's does.
    if (!p[0]->receives(2016, 500ms)) p[0]->emit(3003, hitJson(1, 0, 99, 5));
    Reply left = p[0]->expect(2016);
    ASSERT_EQ(left.err, 0) << a.log();
    EXPECT_EQ(left.msg()["pos"].GetInt(), 1);
    EXPECT_TRUE(eventually([&] { return coin(p[0].seq) == before[0] + 1; })) << a.log();
    EXPECT_EQ(coin(p[1].seq), before[1] - 1);
  }

  // The host dies mid-game: the guest is back at the room list, and the restart refunds.
  b.start();
  ASSERT_GT(b.port(), 0) << b.log();
  p[1] = playerOn(b.port(), "guest");
  ASSERT_TRUE(eventually([&] { return listed(p[1], 1, room); })) << b.log();
  const std::int64_t before[2] = {coin(p[0].seq), coin(p[1].seq)};
  startPair(p, room);
  EXPECT_EQ(coin(p[1].seq), before[1] - 1);
  a.killHard();
  Reply back = p[1]->expect(2015, std::chrono::seconds(10));
  EXPECT_EQ(back.err, 0) << b.log();
  EXPECT_TRUE(eventually([&] { return !listed(p[1], 1, room); }));
  EXPECT_EQ(p[1]->request(2002, makeRoomJson(1, 1, false, false, 2), 2012).err, 0)
      << "still seated at the dead host's room";
  a.start();
  ASSERT_GT(a.port(), 0) << a.log();
  EXPECT_EQ(coin(p[0].seq), before[0]);
  EXPECT_EQ(coin(p[1].seq), before[1]);
}

}  // namespace
}  // namespace server_test
