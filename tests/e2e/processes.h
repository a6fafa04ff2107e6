#pragma once
// Whole games as processes on loopback: one cardhall-server with a fresh database and game-log
// folder, and headless cardhall-client players, each with a profile of its own. A Table runs
// them to their end while it watches for stalls and for players the turn clock removed, and
// then reads what the server kept: its game logs, its database and its metrics.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

using Clock = std::chrono::steady_clock;

// A temporary folder, removed at destruction unless CARDHALL_KEEP_E2E is set.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

class ServerProcess {
 public:
  explicit ServerProcess(const TempDir& dir, double dummyDelay = 1000);
  // A process of a world of several: named (its instance and its log), `settings` in place of
  // the SQLite file (--db, --redis, ...), game logs in the folder all of them share. With
  // --proxy-protocol among them, the metrics are read with a LOCAL header.
  ServerProcess(const TempDir& dir, std::string name, std::vector<std::string> settings);
  ~ServerProcess();
  // Starts on the port of the last run (a free one the first time) with the same database;
  // false when it did not come up.
  bool start();
  // SIGTERM and wait: the game logs are written out by then.
  int stop();
  bool running() const { return pid_ > 0; }
  std::uint16_t port() const { return port_; }
  std::string url() const;
  // A counter or gauge without labels from /metrics; empty when absent or unreachable.
  std::optional<double> metric(const std::string& name) const;
  std::string log() const;
  std::string gameLogDir() const { return dir_.file("games"); }
  std::string database() const { return dir_.file("cardhall.db"); }

 private:
  const TempDir& dir_;
  double dummyDelay_;
  std::string name_ = "server";
  std::vector<std::string> settings_;
  bool proxied_ = false;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  int runs_ = 0;
};

// HAProxy (Debian's haproxy) in front of several server processes on one port: least
// connections, each process checked on /healthz, the PROXY protocol v2 to them.
class BalancerProcess {
 public:
  explicit BalancerProcess(const TempDir& dir);
  ~BalancerProcess();
  BalancerProcess(const BalancerProcess&) = delete;
  BalancerProcess& operator=(const BalancerProcess&) = delete;
  static bool installed();
  // Starts in front of the running servers and waits until one answers through it.
  bool start(const std::vector<const ServerProcess*>& servers);
  void stop();
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }
  std::string log() const;

 private:
  const TempDir& dir_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// A cardhall-netproxy in front of the server: every chunk each way waits the delay plus a
// share of the jitter, and each stream stays in order.
class ProxyProcess {
 public:
  ProxyProcess(const TempDir& dir, std::string name, int delayMs, int jitterMs, int seed);
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;
  // Starts in front of the running server; false when it did not come up.
  bool start(const ServerProcess& server);
  void stop();
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

 private:
  const TempDir& dir_;
  std::string name_;
  int delayMs_, jitterMs_, seed_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

// One line of a client's output and when it arrived.
struct Line {
  Clock::time_point at;
  std::string text;
};

class ClientProcess {
 public:
  // `name` names its profile folder; the same name is the same player.
  ClientProcess(const TempDir& dir, std::string name, std::vector<std::string> args);
  ~ClientProcess();
  ClientProcess(const ClientProcess&) = delete;
  ClientProcess& operator=(const ClientProcess&) = delete;

  bool start(const ServerProcess& server) { return start(server.url()); }
  bool start(const std::string& url);
  // Reads what is there; false once the output ended.
  bool pump();
  // Reaps the process if it ended; its exit code from then on.
  std::optional<int> exitCode();
  void kill();

  const std::string& name() const { return name_; }
  const std::vector<Line>& lines() const { return lines_; }
  std::string output() const;
  // The text after the first line starting with `prefix`, or empty.
  std::optional<std::string> after(const std::string& prefix) const;
  std::vector<std::string> allAfter(const std::string& prefix) const;
  std::string stderrText() const;
  // The nickname it registered, or the one it had from an earlier run of its profile.
  std::optional<std::string> nickname() const;
  void setNickname(std::string nickname) { knownNickname_ = std::move(nickname); }
  // What its player finished in earlier runs of the profile, which its results follow.
  void setEarlierRun(const ClientProcess& earlier);
  int earlierGames() const { return earlierGames_; }
  int earlierExperience() const { return earlierExp_; }

 private:
  const TempDir& dir_;
  std::string name_;
  std::vector<std::string> args_;
  pid_t pid_ = -1;
  int out_ = -1;
  std::string partial_;
  std::vector<Line> lines_;
  std::optional<int> exit_;
  std::string knownNickname_;
  int earlierGames_ = 0;
  int earlierExp_ = 0;
};

// What one client printed about one game.
struct ClientResult {
  int winnerSlot = -1;
  std::string winner;  ///< nickname, empty for a computer player
  std::string hash;    ///< its table's hash once the game ended
  int expWon = 0;      ///< the experience its side won, 0 when it lost
};

// What the server kept of a game.
struct GameLog {
  std::int64_t id = 0;
  std::vector<std::int64_t> userSeqs;  ///< the seated people, slot order
  std::string finalHash;               ///< the hash on its last line
  int lines = 0;
};

struct Account {
  std::int64_t userSeq = 0;
  std::int64_t coin = 0;
  int level = 0;
  int exp = 0;
  std::map<int, int> items;  ///< item_seq -> count, counts above 0
};

struct FinishedGame {
  std::int64_t id = 0;
  std::string state;
  std::optional<std::int64_t> winnerSeq;
};

// Runs the clients until every one has ended or `limit` passes; records a failure (with
// everything printed) for a stall, a turn-clock removal or the limit.
void runToEnd(const ServerProcess& server, std::vector<ClientProcess*> clients,
              std::chrono::seconds limit = std::chrono::seconds(240));

// Reads the client's output until a line starts with `prefix`; false if it ends or `limit`
// passes first.
bool waitForLine(ClientProcess& client, const std::string& prefix,
                 std::chrono::seconds limit = std::chrono::seconds(60));

std::vector<ClientResult> resultsOf(const ClientProcess& client);
std::vector<GameLog> readGameLogs(const std::string& dir);
std::optional<Account> readAccount(const std::string& database, const std::string& nickname);
// The experience an account has gathered since level 1: the levels it passed and its exp.
std::int64_t totalExperience(const std::string& database, const Account& account);
std::vector<FinishedGame> readGames(const std::string& database);
// "account: tickets T, level L, exp E, items S1xN1 ..." as a client printed it last.
std::optional<Account> printedAccount(const ClientProcess& client);

// The checks every scenario ends with, once the server has stopped: every client exited 0,
// each game has one winner on which its clients agree, each client's final table equals the
// server's, and the database holds the tickets, items and experience the clients showed.
void expectConsistent(const ServerProcess& server, const std::vector<ClientProcess*>& clients);
// No desync counted and nobody removed by the turn clock, then a clean stop and the checks
// above.
void stopAndCheck(ServerProcess& server, const std::vector<ClientProcess*>& clients);

}  // namespace e2e
