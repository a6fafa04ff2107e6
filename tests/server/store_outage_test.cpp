// A game that ends while PostgreSQL cannot be reached: its result is kept and settled once
// the database is back, with no restart, and the 3015 goes out then.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <thread>

#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

// A TCP relay in front of the database that can be cut (every connection closed, nothing
// accepted: what a stopped server looks like from here) and opened again on the same port.
class Relay {
 public:
  explicit Relay(int target) : target_(target) {
    port_ = freeLoopbackPort();
    open();
  }
  ~Relay() { cut(); }
  int port() const { return port_; }

  void open() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at = address(port_);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        listen(listener_, 64) != 0)
      ADD_FAILURE() << "relay: cannot listen on " << port_;
    acceptor_ = std::thread([this, fd = listener_] {
      for (;;) {
        const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = address(target_);
        if (connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
          close(client);
          close(server);
          continue;
        }
        std::lock_guard lock(mutex_);
        fds_.push_back(client);
        fds_.push_back(server);
        pumps_.emplace_back([client, server] { pump(client, server); });
      }
    });
  }

  void cut() {
    if (listener_ < 0) return;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    close(listener_);
    listener_ = -1;
    std::vector<std::thread> pumps;
    {
      std::lock_guard lock(mutex_);
      for (int fd : fds_) shutdown(fd, SHUT_RDWR);
      pumps.swap(pumps_);
    }
    for (auto& t : pumps) t.join();
    std::lock_guard lock(mutex_);
    for (int fd : fds_) close(fd);
    fds_.clear();
  }

 private:
  static sockaddr_in address(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  static void pump(int a, int b) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    char buf[16384];
    for (;;) {
      if (poll(p, 2, -1) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t n = read(p[i].fd, buf, sizeof buf);
        if (n <= 0 || write(p[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) {
          shutdown(a, SHUT_RDWR);
          shutdown(b, SHUT_RDWR);
          return;
        }
      }
    }
  }

  int target_;
  int port_ = 0;
  int listener_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
};

// The port of a postgres://USER@HOST:PORT/... URL, and the URL with another port.
int urlPort(const std::string& url) {
  const auto at = url.find(':', url.find('@'));
  return at == std::string::npos ? 0 : std::atoi(url.c_str() + at + 1);
}
std::string withPort(const std::string& url, int port) {
  const auto at = url.find(':', url.find('@'));
  const auto end = url.find('/', at);
  return url.substr(0, at + 1) + std::to_string(port) + url.substr(end);
}

double gauge(TestServer& srv, const std::string& name) {
  const std::string m = srv.call([](server::Server& s) { return s.renderMetrics(); });
  const auto at = m.find("\n" + name + " ");
  return at == std::string::npos ? -1 : std::atof(m.c_str() + at + name.size() + 2);
}

TEST(Play, AGameThatEndsWhileTheDatabaseIsAwayIsSettledOnceItIsBackAndTheWinnerPaid) {
  if (!onPostgres()) GTEST_SKIP() << "the database that goes away is PostgreSQL";
  std::unique_ptr<Relay> relay;
  TestServer srv([&](server::Settings& s) {
    relay = std::make_unique<Relay>(urlPort(s.db));
    s.db = withPort(s.db, relay->port());
    s.dummy_delay = 0.05;
    s.attendance = 0;
    s.message_burst = 100000;
  });
  Player a = joinAs(srv, "solo");
  const int room = makeRoom(a, 1, 1, false, false, 4);
  const std::vector<game::Report> reports = wholeGameAgainstDummies(a);
  ASSERT_GE(reports.size(), 2u);
  const std::int64_t before = coinOf(srv, a.seq);
  // Every move but the last, then the database goes, then the last move ends the game.
  for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
    const auto& m = reports[i];
    a->emit(3003, hitJson(m.seq, m.slot, m.card, m.suit));
  }
  sync(a);
  relay->cut();
  const auto& last = reports.back();
  a->emit(3003, hitJson(last.seq, last.slot, last.card, last.suit));
  sync(a);
  struct Outcome {
    int winSlot = -1;
    std::int64_t winnerSeq = 0, pot = 0;
  };
  const Outcome out = srv.call([&](server::Server& s) {
    auto* r = s.module<server::Rooms>()->room(room);
    Outcome o;
    if (!r || !r->result) return o;
    o.winSlot = r->result->winSlot;
    o.pot = r->result->pot;
    if (o.winSlot >= 0) o.winnerSeq = r->seats[o.winSlot].account.user_seq;
    return o;
  });
  ASSERT_GE(out.winSlot, 0) << "the game did not end";
  std::ostringstream claim;
  claim << "{\"user_seq\":" << out.winnerSeq
        << ",\"is_dummy\":" << (out.winSlot != 0 ? "true" : "false")
        << ",\"win_pos\":" << out.winSlot << ",\"win_coin\":" << out.pot << ",\"win_exp\":0}";
  a->emit(3005, claim.str());
  // No result while the store has not taken it; the game waits among the unsettled.
  EXPECT_FALSE(a->receives(3015, 3s));
  EXPECT_EQ(gauge(srv, "cardhall_games_unsettled"), 1);
  std::this_thread::sleep_for(12s);
  relay->open();
  Reply result = a->expect(3015, 20s);
  // The test's own connection went with the outage; its next statement finds that out.
  try {
    coinOf(srv, a.seq);
  } catch (const std::exception&) {
  }
  ASSERT_EQ(result.err, 0) << result.text;
  EXPECT_EQ(result.msg()["win_user"]["user_seq"].GetInt64(), out.winnerSeq);
  EXPECT_EQ(gauge(srv, "cardhall_games_unsettled"), 0);
  // Paid once, the pot; a player who lost has what he had after his fee.
  EXPECT_EQ(coinOf(srv, a.seq), before + (out.winSlot == 0 ? out.pot : 0));
  EXPECT_EQ(result.msg()["win_user"]["coin"].GetInt64(), coinOf(srv, out.winnerSeq));
  // Closed as finished, so a restart refunds nothing.
  EXPECT_TRUE(srv.call([](server::Server& s) { return s.storage().gameLog(1).has_value(); }));
  EXPECT_EQ(srv.call([](server::Server& s) { return s.storage().refundUnfinished(); }), 0);
}

// A result still on its way to the store (slow, not failing) holds no start up: the start goes
// behind it on the room's lane, and the 3015 comes before the new deal.
TEST(Play, AStartRightAfterTheEndWaitsForNoSlowResult) {
  TestServer srv([](server::Settings& s) {
    s.dummy_delay = 0.05;
    s.attendance = 0;
    s.message_burst = 100000;
  });
  Player a = joinAs(srv, "quick");
  const int room = makeRoom(a, 1, 1, false, false, 4);
  const std::vector<game::Report> reports = wholeGameAgainstDummies(a);
  ASSERT_FALSE(reports.empty());
  // The room's lane busy for a moment: the result queues behind it.
  srv.call([&](server::Server& s) {
    s.store().post(
        s.module<server::Rooms>()->room(room)->uid,
        [](server::Storage&) { std::this_thread::sleep_for(500ms); },
        [](server::StoreResult<server::Nothing>&) {});
    return 0;
  });
  for (const auto& m : reports) a->emit(3003, hitJson(m.seq, m.slot, m.card, m.suit));
  a->emit(3001);
  std::vector<Event> seen = a->takeUntil(3012, 10s);
  ASSERT_FALSE(seen.empty()) << "no new game";
  int result = -1, start = -1;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (seen[i].id() == 3015 && result < 0) result = static_cast<int>(i);
    if (seen[i].id() == 3011 && start < 0) start = static_cast<int>(i);
  }
  ASSERT_GE(start, 0);
  EXPECT_NE(seen[static_cast<std::size_t>(start)].arg.find("\"err\":0"), std::string::npos)
      << seen[static_cast<std::size_t>(start)].arg;
  EXPECT_GE(result, 0) << "the 3015 did not come before the new deal";
}

}  // namespace
}  // namespace server_test
