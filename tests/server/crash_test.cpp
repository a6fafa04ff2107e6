// Crash safety: the server killed with SIGKILL in the middle of a game and started again on
// the same database keeps every purchase and settled result and refunds the unfinished game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/server/child_process.h"
#include "tests/server/play_fixture.h"

extern char** environ;

namespace server_test {
namespace {

// The server program with its output in a file, so that a chatty server never blocks on a
// pipe nobody reads.
class ServerProcess {
 public:
  ServerProcess(const std::string& db, const std::string& logFile) : log_(logFile) {
    std::vector<std::string> args = {program(), "--port",        "0",         "--db",
                                     db,        "--dummy-delay", "3600",      "--attendance",
                                     "0",       "--instance",    "crash-test"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (posix_spawn(&pid_, args[0].c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pid_ > 0 && port_ == 0 && std::chrono::steady_clock::now() < deadline) {
      const std::string text = output();
      auto at = text.find("listening on 127.0.0.1:");
      if (at != std::string::npos)
        port_ = static_cast<std::uint16_t>(std::atoi(text.c_str() + at + 23));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ServerProcess() { kill9(); }

  std::uint16_t port() const { return port_; }
  std::string output() const {
    std::ifstream in(log_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void kill9() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

Player login(std::uint16_t port, const std::string& device, Reply* reply) {
  Player p;
  p.c = std::make_unique<TestClient>(port);
  *reply = p.c->login(device);
  p.seq = (*reply).err == 0 ? (*reply).msg()["user"]["user_seq"].GetInt64() : 0;
  return p;
}

int ownedCount(const Reply& login, int item) {
  for (const auto& it : login.msg()["myitems"].GetArray())
    if (it["item_seq"].GetInt() == item) return it["item_count"].GetInt();
  return 0;
}

TEST(CrashSafety, KilledMidGameKeepsWhatWasCommittedAndRefundsTheGame) {
  TempDir dir;
  TestDatabase database(dir);
  const std::string db = database.url();
  std::int64_t coinA = 0, coinB = 0;
  {
    ServerProcess srv(db, dir.file("first.log"));
    ASSERT_NE(srv.port(), 0) << srv.output();
    Reply ra, rb;
    Player a = login(srv.port(), "crash-a", &ra), b = login(srv.port(), "crash-b", &rb);
    ASSERT_EQ(a->request(1002, "{\"nickname\":\"ca\",\"char_seq\":1}", 1012).err, 0);
    ASSERT_EQ(b->request(1002, "{\"nickname\":\"cb\",\"char_seq\":1}", 1012).err, 0);
    // A purchase.
    Reply buy = a->request(7002, "{\"item_flag\":4,\"item_seq\":15,\"cnt\":2}", 7012);
    ASSERT_EQ(buy.err, 0) << buy.text;

    // A settled game: b walks out, a wins the pot.
    Reply made = a->request(2002, makeRoomJson(1, 3, false, false, 2), 2012);
    ASSERT_EQ(made.err, 0);
    const int idx = made.msg()["room"]["idx"].GetInt();
    ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
    b->emit(3000, "{\"pos\":1,\"ready\":true}");
    a->expect(3010);
    ASSERT_EQ(a->request(3001, "{}", 3011).err, 0);
    ASSERT_EQ(b->request(2005, "{}", 2015).err, 0);
    // a moves first (the last winner's seat, 0, in a new room) unless the first card
    // passes the turn; with a to move the game hears of b's departure after a's draw,
    // and otherwise the game is over and the draw is dropped.
    a->emit(3003, hitJson(1, 0, 99, 5));
    a->emit(3005, "{\"user_seq\":" + std::to_string(a.seq) +
                      ",\"is_dummy\":false,\"win_pos\":0,\"win_coin\":6,"
                      "\"win_exp\":0}");
    Reply won = a->expect(3015);
    ASSERT_EQ(won.err, 0);
    coinA = won.msg()["win_user"]["coin"].GetInt64();
    coinB = rb.msg()["user"]["coin"].GetInt64() - 3;

    // An unfinished game: the fees are taken, then the server dies.
    ASSERT_EQ(joinRoom(b, 1, idx).err, 0);
    b->emit(3000, "{\"pos\":1,\"ready\":true}");
    a->expect(3010);
    Reply started = a->request(3001, "{}", 3011);
    ASSERT_EQ(started.err, 0);
    EXPECT_EQ(started.msg()["coins"][0].GetInt64(), coinA - 3);
    sync(b);
    srv.kill9();
  }
  ServerProcess again(db, dir.file("second.log"));
  ASSERT_NE(again.port(), 0) << again.output();
  EXPECT_NE(again.output().find("refunded the stakes of 1 unfinished game"), std::string::npos)
      << again.output();
  Reply ra, rb;
  Player a = login(again.port(), "crash-a", &ra), b = login(again.port(), "crash-b", &rb);
  ASSERT_EQ(ra.err, 0);
  EXPECT_EQ(ra.msg()["user"]["coin"].GetInt64(), coinA);
  EXPECT_EQ(rb.msg()["user"]["coin"].GetInt64(), coinB);
  EXPECT_EQ(ownedCount(ra, 15), 2);
  // The rooms died with the process.
  EXPECT_EQ(a->request(2001, "{\"channel_idx\":1}", 2011).msg()["list"].Size(), 0u);
}

}  // namespace
}  // namespace server_test
