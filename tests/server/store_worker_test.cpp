// The store worker: calls of one key run and are answered in the order posted, a failure comes
// back as a value, a store that was down is reached once it is back, and what is queued at
// the end still runs. Then the server around it: one account buying from three processes at
// once never spends what it does not have, and readiness follows the store.
#include "server/store_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "protocol/error_code.h"
#include "server/play/rooms.h"
#include "tests/fuzz/temp_server.h"
#include "tests/server/child_process.h"
#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using server::Storage;
using server::StoreResult;
using server::StoreWorker;

// Runs `io` until `done` holds (answers come back through it), or fails after a while.
void runUntil(net::io_context& io, const std::function<bool()>& done) {
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < limit) {
    io.restart();
    io.run_for(5ms);
  }
  EXPECT_TRUE(done()) << "the worker did not answer";
}

TEST(StoreWorker, OneKeysCallsRunAndAreAnsweredInTheOrderPosted) {
  TempDir dir;
  TestDatabase db(dir);
  net::io_context io;
  StoreWorker worker(
      io, [&] { return db.open(); }, 3);
  constexpr int kKeys = 7, kCalls = 60;
  std::mutex mu;
  std::map<int, std::vector<int>> ran, answered;
  int answers = 0;
  for (int i = 0; i < kCalls; ++i) {
    for (int key = 0; key < kKeys; ++key) {
      worker.post(
          static_cast<std::uint64_t>(key),
          [&, key, i](Storage&) {
            std::lock_guard lock(mu);
            ran[key].push_back(i);
            return i;
          },
          [&, key](StoreResult<int>& r) {
            ASSERT_TRUE(r.ok()) << r.error();
            answered[key].push_back(*r);
            ++answers;
          });
    }
  }
  runUntil(io, [&] { return answers == kKeys * kCalls; });
  std::vector<int> inOrder(kCalls);
  for (int i = 0; i < kCalls; ++i) inOrder[i] = i;
  for (int key = 0; key < kKeys; ++key) {
    EXPECT_EQ(ran[key], inOrder) << "key " << key;
    EXPECT_EQ(answered[key], inOrder) << "key " << key;
  }
}

TEST(StoreWorker, FailuresComeBackAsValuesAndAStoreDownAtFirstIsReachedLater) {
  TempDir dir;
  TestDatabase db(dir);
  net::io_context io;
  int opens = 0;
  StoreWorker worker(
      io,
      [&]() -> std::unique_ptr<Storage> {
        if (++opens == 1) throw server::StorageError("the database is away");
        return db.open();
      },
      1);
  std::vector<std::string> outcomes;
  auto note = [&](StoreResult<server::LoginOutcome>& r) {
    outcomes.push_back(r.ok() ? "ok" : r.error());
  };
  auto login = [](Storage& s) { return s.loginByDevice("device", "2027-01-05", 100, 0); };
  worker.post(1, login, note);  // the store cannot be opened yet
  worker.post(
      1, [](Storage&) -> int { throw std::runtime_error("a call that fails"); },
      [&](StoreResult<int>& r) { outcomes.push_back(r.ok() ? "ok" : r.error()); });
  worker.post(1, login, note);
  runUntil(io, [&] { return outcomes.size() == 3; });
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_NE(outcomes[0].find("the database is away"), std::string::npos) << outcomes[0];
  EXPECT_EQ(outcomes[1], "a call that fails");
  EXPECT_EQ(outcomes[2], "ok");
}

TEST(StoreWorker, CallsQueuedWhenItEndsStillRun) {
  TempDir dir;
  TestDatabase db(dir);
  std::int64_t seq = db.open()->loginByDevice("d", "day", 100, 0).account.user_seq;
  {
    net::io_context io;  // never run: the answers are dropped, the calls are not
    StoreWorker worker(
        io, [&] { return db.open(); }, 2);
    for (int i = 0; i < 20; ++i)
      worker.post(
          seq, [seq](Storage& s) { return s.buyItem(seq, 4, 15, 1); },
          [](StoreResult<server::PurchaseOutcome>&) {});
  }
  EXPECT_EQ(db.open()->ownedCount(seq, 15), 20);
}

// A server whose io_context runs only when told (TempServer): the owner's start and his
// leaving are both handled before the store's answer to the start is.
TEST(StoreWorker, AStartWhoseTableChangedBeforeTheStoreAnsweredGivesEveryFeeBack) {
  fuzzin::TempServer srv([](server::Settings& s) { s.dummy_delay = 1e6; });
  auto& st = srv->storage();
  auto peer = [&](const char* device, std::uint64_t id) {
    auto p = std::make_shared<fuzzin::CheckingPeer>(id);
    const std::int64_t seq = st.loginByDevice(device, "day", 100, 0).account.user_seq;
    srv->login(*p, *st.account(seq));
    return p;
  };
  auto a = peer("a", 1), b = peer("b", 2);
  srv.event(*a, "2002", makeRoomJson(1, 3, false, false, 2));
  const int idx = a->state.room_idx;
  ASSERT_NE(idx, 0);
  srv.event(*b, "2003", R"({"channel_idx":1,"room_idx":)" + std::to_string(idx) + "}");
  srv.event(*b, "3000", R"({"pos":1,"ready":true})");
  ASSERT_EQ(b->state.room_idx, idx);

  srv->onEvent(*a, "3001", "{}");
  srv->onEvent(*a, "2005", "{}");
  srv.settle();
  const server::Room* r = srv->module<server::Rooms>()->room(idx);
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(r->game || r->is_playing || r->starting);
  EXPECT_EQ(st.account(a->state.user_seq)->coin, 100);
  EXPECT_EQ(st.account(b->state.user_seq)->coin, 100);
  EXPECT_EQ(st.refundUnfinished(), 0) << "the game was left running";

  // The one left can start again once someone joins: the room was not left half started.
  auto c = peer("c", 3);
  srv.event(*c, "2003", R"({"channel_idx":1,"room_idx":)" + std::to_string(idx) + "}");
  srv.event(*c, "3000", R"({"pos":0,"ready":true})");
  srv.event(*b, "3001", "{}");
  EXPECT_TRUE(r->game != nullptr);
  EXPECT_EQ(st.account(b->state.user_seq)->coin, 97);
}

// ---------------------------------------------------------------------------------------

// Three server processes on one PostgreSQL database, no Redis: one account logged in on each.
class StoreWorkerAcrossProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onPostgres()) GTEST_SKIP() << "runs as pg.StoreWorker.* on PostgreSQL";
  }
  std::vector<std::string> args(const std::string& instance) const {
    return {"--port",
            "0",
            "--instance",
            instance,
            "--db",
            db_.url(),
            "--device-salt",
            dir_.file("device.salt"),
            "--game-log-dir",
            dir_.file("games"),
            "--start-coin",
            "100",
            "--attendance",
            "0",
            "--message-rate",
            "100000",
            "--message-burst",
            "100000"};
  }
  TempDir dir_;
  TestDatabase db_{dir_};
};

// Every connection sends its purchases at once. Its answers come back in order (tickets
// only go down, so a refusal for want of them is never followed by a sale), and all three
// together sell exactly what the balance pays for.
TEST_F(StoreWorkerAcrossProcesses, OneAccountBuyingOnThreeAtOnceNeverSpendsWhatItHasNot) {
  constexpr int kEach = 15, kPrice = 5, kStart = 100;
  std::vector<Child> children;
  std::vector<int> ports;
  for (const char* name : {"a", "b", "c"}) {
    children.push_back(spawn(args(name)));
    ports.push_back(startedPort(children.back()));
    ASSERT_GT(ports.back(), 0);
  }
  std::vector<std::unique_ptr<TestClient>> clients;
  std::int64_t seq = 0;
  for (int port : ports) {
    clients.push_back(std::make_unique<TestClient>(port));
    Reply r = clients.back()->login("dev-shared");
    ASSERT_EQ(r.err, 0) << r.text;
    seq = r.msg()["user"]["user_seq"].GetInt64();
  }
  for (int i = 0; i < kEach; ++i)
    for (auto& c : clients) c->emit(7002, R"({"item_flag":4,"item_seq":15,"cnt":1})");
  int sold = 0;
  for (auto& c : clients) {
    std::int64_t last = kStart;
    bool refused = false;
    for (int i = 0; i < kEach; ++i) {
      Reply r = c->expect(7012, 20s);
      if (r.err == 0) {
        EXPECT_FALSE(refused) << "a sale answered after a refusal for want of tickets";
        const std::int64_t coin = r.msg()["coin"].GetInt64();
        EXPECT_LT(coin, last);
        EXPECT_GE(coin, 0);
        last = coin;
        ++sold;
      } else {
        EXPECT_EQ(r.err, protocol::err::kNotEnoughTickets) << r.text;
        refused = true;
      }
    }
  }
  EXPECT_EQ(sold, kStart / kPrice);
  auto store = db_.open("check");
  EXPECT_EQ(store->account(seq)->coin, kStart - sold * kPrice);
  EXPECT_EQ(store->ownedCount(seq, 15), sold);
  for (auto& child : children) {
    kill(child.pid, SIGTERM);
    EXPECT_EQ(waitExit(child.pid, 20s), 0);
    close(child.out);
  }
}

// ---------------------------------------------------------------------------------------

// A TCP relay in front of the database that can be cut (every connection closed, new ones
// refused) and opened again on the same port: the database stopped, as the server sees it.
class Gate {
 public:
  explicit Gate(int target) : target_(target), acceptor_(io_) {
    listen(0);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Gate() {
    net::post(io_, [this] { cutNow(); });
    work_.reset();
    io_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  void cut() {
    onThread([this] { cutNow(); });
  }
  void open() {
    onThread([this] { listen(port_); });
  }

 private:
  struct Pipe {
    net::ip::tcp::socket a, b;
    explicit Pipe(net::io_context& io) : a(io), b(io) {}
  };
  void onThread(std::function<void()> fn) {
    std::promise<void> done;
    net::post(io_, [&] {
      fn();
      done.set_value();
    });
    done.get_future().wait();
  }
  void listen(int port) {
    net::ip::tcp::endpoint ep(net::ip::make_address("127.0.0.1"),
                              static_cast<unsigned short>(port));
    acceptor_.open(ep.protocol());
    acceptor_.set_option(net::socket_base::reuse_address(true));
    acceptor_.bind(ep);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    accept();
  }
  void accept() {
    auto pipe = std::make_shared<Pipe>(io_);
    acceptor_.async_accept(pipe->a, [this, pipe](boost::system::error_code ec) {
      if (ec) return;
      boost::system::error_code cec;
      pipe->b.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(target_)},
                      cec);
      if (!cec) {
        pipes_.push_back(pipe);
        pump(pipe, pipe->a, pipe->b);
        pump(pipe, pipe->b, pipe->a);
      }
      accept();
    });
  }
  void pump(std::shared_ptr<Pipe> pipe, net::ip::tcp::socket& from, net::ip::tcp::socket& to) {
    auto buf = std::make_shared<std::array<char, 16384>>();
    from.async_read_some(
        net::buffer(*buf), [=, &from, &to](boost::system::error_code ec, std::size_t n) {
          if (ec) return close(*pipe);
          net::async_write(to, net::buffer(*buf, n),
                           [=, &from, &to](boost::system::error_code wec, std::size_t) {
                             if (wec) return close(*pipe);
                             pump(pipe, from, to);
                           });
        });
  }
  static void close(Pipe& p) {
    boost::system::error_code ec;
    p.a.close(ec);
    p.b.close(ec);
  }
  void cutNow() {
    boost::system::error_code ec;
    acceptor_.close(ec);
    for (auto& p : pipes_) close(*p);
    pipes_.clear();
  }

  int target_;
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(io_);
  net::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::vector<std::shared_ptr<Pipe>> pipes_;
  std::thread thread_;
};

// The URL with its port replaced: postgres://user@host:PORT/db?...
std::string withPort(const std::string& url, int port) {
  const size_t host = url.find('@') != std::string::npos ? url.find('@') + 1 : url.find("://") + 3;
  const size_t slash = url.find('/', host);
  const size_t colon = url.rfind(':', slash);
  const size_t at = colon != std::string::npos && colon > host ? colon : slash;
  return url.substr(0, at) + ":" + std::to_string(port) + url.substr(slash);
}

int portOf(const std::string& url) {
  const size_t host = url.find('@') != std::string::npos ? url.find('@') + 1 : url.find("://") + 3;
  const size_t slash = url.find('/', host);
  const size_t colon = url.rfind(':', slash);
  return colon != std::string::npos && colon > host
             ? std::atoi(url.substr(colon + 1, slash - colon - 1).c_str())
             : 5432;
}

// One HTTP exchange on a connection kept open (a draining server takes no new ones).
class HttpClient {
 public:
  explicit HttpClient(std::uint16_t port) : s_(io_) {
    net::ip::tcp::resolver r(io_);
    s_.connect(r.resolve("127.0.0.1", std::to_string(port)));
  }
  std::pair<int, std::string> get(const std::string& target) {
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    http::write(s_, req);
    http::response<http::string_body> res;
    http::read(s_, buf_, res);
    return {static_cast<int>(res.result_int()), res.body()};
  }

 private:
  net::io_context io_;
  beast::tcp_stream s_;
  beast::flat_buffer buf_;
};

std::pair<int, std::string> getOnce(std::uint16_t port, const std::string& target) {
  return HttpClient(port).get(target);
}

TEST(Readiness, FollowsTheDatabaseGoingAndComingBackWhileLivenessHolds) {
  if (!onPostgres()) GTEST_SKIP() << "runs as pg.Readiness.* on PostgreSQL";
  TempDir scratch;
  TestDatabase probe(scratch);  // only for the database's address
  std::unique_ptr<Gate> gate = std::make_unique<Gate>(portOf(probe.url()));
  const std::string gated = withPort(probe.url(), gate->port());
  TestServer srv([&](server::Settings& s) { s.db = gated; });
  const std::pair<int, std::string> ready{200, "ready\n"}, down{503, "storage\n"};
  EXPECT_EQ(getOnce(srv.port(), "/readyz"), ready);

  gate->cut();
  EXPECT_TRUE(eventually([&] { return getOnce(srv.port(), "/readyz") == down; }));
  // The process itself still serves; a login meanwhile is told the store failed.
  EXPECT_EQ(getOnce(srv.port(), "/healthz"), std::make_pair(200, std::string("ok\n")));
  TestClient early(srv.port());
  EXPECT_EQ(early.login("dev-early").err, protocol::err::kSystem);

  gate->open();
  EXPECT_TRUE(eventually([&] { return getOnce(srv.port(), "/readyz") == ready; }));
  TestClient later(srv.port());
  EXPECT_EQ(later.login("dev-later").err, 0);
}

TEST(Readiness, ADrainingServerIsAliveButNotReady) {
  TestServer srv([](server::Settings& s) {
    s.drain_seconds = 30;
    s.dummy_delay = 3600;
  });
  Player a = joinAs(srv, "a"), b = joinAs(srv, "b");
  Player both[] = {std::move(a), std::move(b)};
  startTogether(both, 2);  // a running game keeps the drain going
  HttpClient http(srv.port());
  EXPECT_EQ(http.get("/readyz"), std::make_pair(200, std::string("ready\n")));
  srv.call([](server::Server& s) {
    s.shutdown([] {});
    return 0;
  });
  EXPECT_EQ(http.get("/readyz"), std::make_pair(503, std::string("draining\n")));
  EXPECT_EQ(http.get("/healthz"), std::make_pair(200, std::string("ok\n")));
}

}  // namespace
}  // namespace server_test
