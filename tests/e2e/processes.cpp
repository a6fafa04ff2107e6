/*
 * Starts the server, the clients, a network proxy and haproxy as child processes on the loopback
 * address, then compares what each of them recorded. Servers and proxies announce their port in a
 * log file, while clients report through a pipe whose lines are collected with the time they were
 * read. runToEnd polls the clients until all have exited or a limit is passed; only then are their
 * lines parsed into results. stopAndCheck reads the server's counters while it still runs, stops
 * it, and matches the clients' results with the game logs and the SQLite database. A process
 * object holds its child's pid while there is a child to reap, and -1 once it has been reaped.
 */
#include "tests/e2e/processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "game/game_record.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that children
// inherit the test's environment.
extern char** environ;

namespace e2e {

namespace {

// Applies only while some client has a game running; waiting in a room or on the room list falls
// under runToEnd's overall limit. The failure text there spells out 30 s, so change both together.
constexpr auto kStallLimit = std::chrono::seconds(30);

// A file that does not exist reads as an empty string. ServerProcess::start depends on that when
// it measures the log before the first run has created it.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts program, which must be a full path since no PATH search is made, and returns its pid, or
// -1 on failure. With outFd >= 0 the child's stdout goes to that descriptor and only stderr to
// errFile; with -1 both go to errFile.
pid_t spawnProcess(const std::string& program, const std::vector<std::string>& args, int outFd,
                   const std::string& errFile) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  // The pointers lead into the strings of `all`, so that vector must be complete before the first
  // is taken: a later insertion could move the strings. The closing null pointer ends the list for
  // posix_spawn.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  } else {
    // Stdout and stderr open the same file separately, each with its own offset; O_APPEND keeps
    // one from writing over the other. It also keeps the log of an earlier run, which
    // listeningPort then skips.
    posix_spawn_file_actions_addopen(&fa, 1, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than -1, and the pid is not to be relied on after a
  // failure, hence the reset.
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// The exit code, or 128 + the signal; empty while it runs (or when `wait` runs out).
std::optional<int> reap(pid_t pid, bool block) {
  int status = 0;
  // With WNOHANG waitpid gives 0 for a child still running, which differs from pid and so reads as
  // "no exit yet". A child can be collected only once, so callers must keep the code and forget
  // the pid.
  if (waitpid(pid, &status, block ? 0 : WNOHANG) != pid) return std::nullopt;
  // A client ended by SIGKILL, signal 9, gives 128 + 9 = 137, which cannot be mistaken for the 0
  // of a normal end.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The port the process says it listens on, in what its log gained after `before` bytes; 0
// when it ended first (pid is then -1) or took more than 30 s.
std::uint16_t listeningPort(pid_t& pid, const std::string& logFile, std::size_t before) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  static const std::string kListening = "listening on 127.0.0.1:";
  while (Clock::now() < deadline) {
    // Skipping the first `before` bytes matters on a restart: the log still holds the previous
    // run's line, and its port would be found at once, before the new process listens.
    const std::string log = readFile(logFile).substr(before);
    if (const auto at = log.find(kListening); at != std::string::npos)
      return static_cast<std::uint16_t>(std::atoi(log.c_str() + at + kListening.size()));
    if (reap(pid, false)) {
      // The child has been collected, so its number may be given to another process; -1 keeps a
      // later stop() from signalling it.
      pid = -1;
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

// `proxied`: the server expects a PROXY header; a LOCAL one (as a balancer's check) goes first.
std::string httpGet(std::uint16_t port, const std::string& path, bool proxied = false) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  // A peer that accepts but never answers ends the read after 5 s instead of hanging the whole
  // test.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    // The length is given because the text has zero bytes in it; without the 16 the string would
    // end at the first of them.
    static const std::string kLocal("\r\n\r\n\0\r\nQUIT\n\x20\x00\x00\x00", 16);
    const std::string request = (proxied ? kLocal : "") + "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      char buf[4096];
      // Reads until the peer closes, which is why the request says "Connection: close". The result
      // is the raw response, status line and headers included; callers search it for " 200 " or
      // for a metric's line. Any failure to connect or send gives an empty string.
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  return out;
}

// Searching backwards from position 0 can only match at position 0, so a long line is not scanned
// to its end.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// Whether the last of its game lines says a game is running at this client's table.
bool inGame(const ClientProcess& c) {
  // Goes from the newest line back, so the first marker met decides. After "seats:", "move",
  // "result" the answer is false, though the seats line is still in the list.
  for (auto it = c.lines().rbegin(); it != c.lines().rend(); ++it) {
    if (startsWith(it->text, "seats:")) return true;
    if (startsWith(it->text, "result ") || startsWith(it->text, "screen: ")) return false;
  }
  return false;
}

// A move made or a button pressed: the game is getting on.
bool progress(const std::string& line) {
  return startsWith(line, "move ") || startsWith(line, "autopilot: ") ||
         startsWith(line, "seats:") || startsWith(line, "result ");
}

// The full story for a failure message: each client's output and stderr, then the server's log. It
// reads files, and the clients' output only as far as pump() has collected it.
std::string everything(const ServerProcess& server, const std::vector<ClientProcess*>& clients) {
  std::string all;
  for (const ClientProcess* c : clients)
    all += "---- " + c->name() + " ----\n" + c->output() + "stderr:\n" + c->stderrText();
  return all + "---- server ----\n" + server.log();
}

}  // namespace

// ---- TempDir ---------------------------------------------------------------------------------

TempDir::TempDir() {
  // mkdtemp writes the unique name over the six X's, so it needs a string it may change. If it
  // fails path_ stays empty, and the destructor then removes nothing.
  std::string pattern = (std::filesystem::temp_directory_path() / "cardhall-e2e-XXXXXX").string();
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempDir::~TempDir() {
  // Set the variable, to whatever value, to keep the logs, profiles and database of a run for
  // inspection.
  if (path_.empty() || std::getenv("CARDHALL_KEEP_E2E")) return;
  // The error_code form reports a failed removal without throwing, which a destructor must not do.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// ---- ServerProcess ---------------------------------------------------------------------------

ServerProcess::ServerProcess(const TempDir& dir, double dummyDelay)
    : dir_(dir), dummyDelay_(dummyDelay) {}

ServerProcess::ServerProcess(const TempDir& dir, std::string name,
                             std::vector<std::string> settings)
    : dir_(dir), dummyDelay_(1000), name_(std::move(name)), settings_(std::move(settings)) {
  // Looks in settings_, since the parameter has been moved from by now. A server started with this
  // option expects the header on every connection, so metric() has to send it too.
  proxied_ = std::find(settings_.begin(), settings_.end(), "--proxy-protocol") != settings_.end();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop();
}

// Can be called again after stop(): port_ is passed back, so the second run asks for the port the
// first one got and, on the same database file, carries on with the same accounts. Returns false
// if the program cannot be started or names no port in time.
bool ServerProcess::start() {
  std::filesystem::create_directories(gameLogDir());
  char delay[32];
  std::snprintf(delay, sizeof delay, "%g", dummyDelay_);
  const std::string logFile = dir_.file(name_ + ".log");
  const std::size_t before = readFile(logFile).size();
  // A stable instance name: a restart refunds what the last run left unfinished.
  std::vector<std::string> args{"--host",         "127.0.0.1",
                                "--port",         std::to_string(port_),
                                "--game-log-dir", gameLogDir(),
                                "--dummy-delay",  delay,
                                "--instance",     settings_.empty() ? "e2e" : name_};
  // Without settings of its own the server gets the test's SQLite file. With them no --db is added
  // here, so the choice of database is left to the settings.
  if (settings_.empty()) {
    args.insert(args.end(), {"--db", database()});
  } else {
    args.insert(args.end(), settings_.begin(), settings_.end());
  }
  pid_ = spawnProcess(CARDHALL_SERVER_PROGRAM, args, -1, logFile);
  if (pid_ <= 0) return false;
  ++runs_;
  port_ = listeningPort(pid_, logFile, before);
  return port_ != 0;
}

// Returns the server's exit code, or -1 if none is running. It asks with SIGTERM and allows 30 s
// to finish; after that SIGKILL makes the code 137, so a server that hangs on shutdown fails
// stopAndCheck, which expects 0.
int ServerProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  std::optional<int> code;
  while (!(code = reap(pid_, false)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!code) {
    ::kill(pid_, SIGKILL);
    code = reap(pid_, true);
  }
  pid_ = -1;
  return code.value_or(-1);
}

std::string ServerProcess::url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

// Asks the live server, so it must be called before stop(). An empty result means no answer or no
// such metric, which is not the same as a counter at 0; callers choose with value_or what an
// absence means.
std::optional<double> ServerProcess::metric(const std::string& name) const {
  const std::string page = httpGet(port_, "/metrics", proxied_);
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    // The space after the name keeps a longer name with the same beginning from matching: "moves
    // 5" is found for "moves", "moves_total 7" is not.
    if (startsWith(line, name + " ")) return std::atof(line.c_str() + name.size() + 1);
  }
  return std::nullopt;
}

std::string ServerProcess::log() const { return readFile(dir_.file(name_ + ".log")); }

// ---- BalancerProcess -------------------------------------------------------------------------

namespace {

const char* const kHaproxy = "/usr/sbin/haproxy";

// Binding to port 0 lets the system pick a free port, which getsockname then reads back. haproxy
// needs a definite number in its configuration, unlike the server, which reports its own port.
// Returns 0 on failure.
std::uint16_t freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  std::uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

}  // namespace

BalancerProcess::BalancerProcess(const TempDir& dir) : dir_(dir) {}
BalancerProcess::~BalancerProcess() { stop(); }

bool BalancerProcess::installed() { return access(kHaproxy, X_OK) == 0; }

// The servers must already be running, as their ports are written into the configuration, and must
// accept a PROXY header: haproxy puts one before each connection and, through check-send-proxy,
// before its health checks.
bool BalancerProcess::start(const std::vector<const ServerProcess*>& servers) {
  port_ = freePort();
  std::ofstream cfg(dir_.file("haproxy.cfg"));
  cfg << "global\n  maxconn 1000\n\ndefaults\n  mode tcp\n  timeout connect 5s\n"
      << "  timeout client 120s\n  timeout server 120s\n\n"
      << "frontend game\n  bind 127.0.0.1:" << port_ << "\n  default_backend servers\n\n"
      << "backend servers\n  balance leastconn\n  option httpchk GET /readyz\n";
  for (std::size_t k = 0; k < servers.size(); ++k)
    cfg << "  server s" << k << " 127.0.0.1:" << servers[k]->port()
        << " send-proxy-v2 check check-send-proxy inter 500ms\n";
  // Closing writes out what is still buffered; haproxy would otherwise read an incomplete file.
  cfg.close();
  // -db keeps haproxy in the foreground, so the pid returned here is the process that stop() must
  // signal.
  pid_ =
      spawnProcess(kHaproxy, {"-db", "-f", dir_.file("haproxy.cfg")}, -1, dir_.file("haproxy.log"));
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    // The frontend accepts connections before any server has passed its check, so an open port
    // proves little. A 200 has to come from a server behind it. No header is sent from here,
    // because haproxy adds its own.
    if (httpGet(port_, "/healthz").find(" 200 ") != std::string::npos) return true;
    if (reap(pid_, false)) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void BalancerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  reap(pid_, true);
  pid_ = -1;
}

std::string BalancerProcess::log() const { return readFile(dir_.file("haproxy.log")); }

// ---- ProxyProcess ----------------------------------------------------------------------------

ProxyProcess::ProxyProcess(const TempDir& dir, std::string name, int delayMs, int jitterMs,
                           int seed)
    : dir_(dir), name_(std::move(name)), delayMs_(delayMs), jitterMs_(jitterMs), seed_(seed) {}

ProxyProcess::~ProxyProcess() { stop(); }

bool ProxyProcess::start(const ServerProcess& server) {
  const std::string logFile = dir_.file(name_ + ".log");
  // Listening on port 0 lets the proxy take any free port, which it then reports in its log.
  pid_ = spawnProcess(CARDHALL_NETPROXY_PROGRAM,
                      {"--target", "127.0.0.1:" + std::to_string(server.port()), "--listen",
                       "127.0.0.1:0", "--delay-ms", std::to_string(delayMs_), "--jitter-ms",
                       std::to_string(jitterMs_), "--seed", std::to_string(seed_)},
                      -1, logFile);
  if (pid_ <= 0) return false;
  // The log is searched from its first byte, so each proxy needs a name not yet used in this
  // directory; an older log would supply an older port.
  port_ = listeningPort(pid_, logFile, 0);
  return port_ != 0;
}

void ProxyProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  reap(pid_, true);
  pid_ = -1;
}

// ---- ClientProcess ---------------------------------------------------------------------------

ClientProcess::ClientProcess(const TempDir& dir, std::string name, std::vector<std::string> args)
    : dir_(dir), name_(std::move(name)), args_(std::move(args)) {}

// The child goes first, then the read end of its pipe, which pump() may already have closed at end
// of file.
ClientProcess::~ClientProcess() {
  kill();
  if (out_ >= 0) close(out_);
}

// The profile directory is named after the client, so a second ClientProcess with the same name
// and TempDir finds the profile of the first. Its account then continues, and setEarlierRun has to
// tell the new object about it.
bool ClientProcess::start(const std::string& url) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::vector<std::string> args{"--headless",
                                "--server",
                                url,
                                "--profile",
                                dir_.file(name_),
                                "--log",
                                dir_.file(name_ + ".log")};
  args.insert(args.end(), args_.begin(), args_.end());
  pid_ = spawnProcess(CARDHALL_CLIENT_PROGRAM, args, fds[1], dir_.file(name_ + ".err"));
  // The parent must give up its copy of the write end: while one is open, read() never reports end
  // of file and pump() would go on saying that the client is open.
  close(fds[1]);
  out_ = fds[0];
  // Non-blocking reads let one loop in runToEnd serve several clients without waiting on a silent
  // one.
  fcntl(out_, F_SETFL, fcntl(out_, F_GETFL) | O_NONBLOCK);
  return pid_ > 0;
}

// Takes whatever the pipe holds now and returns whether it is still open. It needs to be called
// regularly: a full pipe would block the client in its own output.
bool ClientProcess::pump() {
  if (out_ < 0) return false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out_, buf, sizeof buf);
    if (n > 0) {
      partial_.append(buf, static_cast<size_t>(n));
      // Only complete lines are moved to lines_. If one read ends in "mo" and the next brings "ve
      // 3\nse", the line "move 3" is stored and "se" waits in partial_.
      for (std::size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back({Clock::now(), partial_.substr(0, nl)});
        partial_.erase(0, nl + 1);
      }
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    close(out_);
    out_ = -1;
    return false;
  }
}

std::optional<int> ClientProcess::exitCode() {
  // The code is kept in exit_ because the child can be reaped only once; later calls return the
  // stored value.
  if (!exit_ && pid_ > 0 && (exit_ = reap(pid_, false))) pid_ = -1;
  return exit_;
}

// Does nothing to a client already reaped, so its real exit code stays. Otherwise exit_ becomes
// 137, which expectConsistent reports as a failure.
void ClientProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  exit_ = reap(pid_, true);
  pid_ = -1;
}

std::string ClientProcess::output() const {
  std::string all;
  for (const Line& l : lines_) all += l.text + "\n";
  return all + partial_;
}

// Gives the first matching line only. For something printed once a game, such as the seats, that
// is the first game's; use allAfter for the others.
std::optional<std::string> ClientProcess::after(const std::string& prefix) const {
  for (const Line& l : lines_)
    if (startsWith(l.text, prefix)) return l.text.substr(prefix.size());
  return std::nullopt;
}

std::vector<std::string> ClientProcess::allAfter(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const Line& l : lines_)
    if (startsWith(l.text, prefix)) out.push_back(l.text.substr(prefix.size()));
  return out;
}

// A name printed in this run comes first. A client that logs in with an existing profile may print
// none, and then the name handed over by setEarlierRun serves.
std::optional<std::string> ClientProcess::nickname() const {
  if (std::optional<std::string> printed = after("nickname: ")) return printed;
  if (!knownNickname_.empty()) return knownNickname_;
  return std::nullopt;
}

// Call it once the earlier run has ended and been pumped, since it counts that run's result lines.
// Totals pass along a chain: if the second run started with 1 game and finished 2, the third
// starts with 3.
void ClientProcess::setEarlierRun(const ClientProcess& earlier) {
  if (std::optional<std::string> name = earlier.nickname()) knownNickname_ = *name;
  const std::vector<ClientResult> results = resultsOf(earlier);
  earlierGames_ = earlier.earlierGames() + static_cast<int>(results.size());
  earlierExp_ = earlier.earlierExperience();
  for (const ClientResult& r : results) earlierExp_ += r.expWon;
}

std::string ClientProcess::stderrText() const { return readFile(dir_.file(name_ + ".err")); }

// ---- Running ---------------------------------------------------------------------------------

void runToEnd(const ServerProcess& server, std::vector<ClientProcess*> clients,
              std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  Clock::time_point lastProgress = Clock::now();
  Clock::time_point lastMetrics = Clock::now();
  std::vector<std::size_t> seen(clients.size(), 0);
  std::string failure;
  for (;;) {
    bool allDone = true;
    bool anyInGame = false;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      ClientProcess& c = *clients[i];
      c.pump();
      for (; seen[i] < c.lines().size(); ++seen[i])
        if (progress(c.lines()[seen[i]].text)) lastProgress = c.lines()[seen[i]].at;
      const bool ended = c.exitCode().has_value();
      // The client may have written its last lines between the first pump and its exit. Without
      // this second read a final result or account line could be missing.
      if (ended) c.pump();
      allDone = allDone && ended;
      anyInGame = anyInGame || (!ended && inGame(c));
    }
    if (allDone) break;
    const auto now = Clock::now();
    // Progress is timed by when a line was read, and any client's line resets the clock for all,
    // so one player waiting long for his turn is no stall.
    if (anyInGame && now - lastProgress > kStallLimit) {
      failure = "a game went 30 s without a move";
    } else if (now > deadline) {
      failure = "the clients did not finish in time";
    } else if (now - lastMetrics > std::chrono::seconds(1)) {
      lastMetrics = now;
      // A turn that ran out means a client failed to move in time, so the run ends here, at most
      // about a second later, not at the overall limit. A metric that cannot be read counts as 0
      // here; stopAndCheck is stricter.
      if (server.running() && server.metric("cardhall_turn_timeouts_total").value_or(0) > 0)
        failure = "the server's turn clock removed a player";
    }
    if (!failure.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!failure.empty()) {
    // Killing comes first, so that no client goes on playing while the report is put together.
    for (ClientProcess* c : clients) c->kill();
    ADD_FAILURE() << failure << "\n" << everything(server, clients);
  }
}

// Returns true as soon as a matching line has been read, even if it came long before the call.
// Gives up early when the client has ended, as no more lines can come.
bool waitForLine(ClientProcess& client, const std::string& prefix, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    const bool open = client.pump();
    if (client.after(prefix)) return true;
    if (!open || client.exitCode()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// ---- Reading what happened -------------------------------------------------------------------

std::vector<ClientResult> resultsOf(const ClientProcess& client) {
  std::vector<ClientResult> out;
  for (const std::string& text : client.allAfter("result ")) {
    // "N: slot S wins (NICK), table HASH" or "N: slot S wins, table HASH"
    ClientResult r;
    // Worked example: "1: slot 2 wins (kim), we won 12, table 00ff" gives slot 2, hash "00ff",
    // experience 12 and winner "kim". The offsets 7, 8 and 9 are the lengths of the marks ": slot
    // ", ", table " and ", we won ". A line lacking the slot, the table or the ", we " part is
    // skipped.
    const auto slot = text.find(": slot ");
    const auto table = text.rfind(", table ");
    if (slot == std::string::npos || table == std::string::npos) continue;
    r.winnerSlot = std::atoi(text.c_str() + slot + 7);
    r.hash = text.substr(table + 8);
    auto side = text.rfind(", we ", table);
    if (side == std::string::npos) continue;
    if (text.compare(side, 9, ", we won ") == 0) r.expWon = std::atoi(text.c_str() + side + 9);
    const auto open = text.find(" (");
    // The name runs from after " (" to before the ")" that stands just ahead of ", we ", hence the
    // 3 taken off. A bracket found after that point belongs to something else and is ignored.
    if (open != std::string::npos && open < side) r.winner = text.substr(open + 2, side - open - 3);
    out.push_back(r);
  }
  return out;
}

// In each file the first line is the deal, from which the people's ids are taken, and the last one
// carries the final hash. A missing directory gives an empty list.
std::vector<GameLog> readGameLogs(const std::string& dir) {
  std::vector<GameLog> logs;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    if (!startsWith(name, "game-")) continue;
    GameLog log;
    log.id = std::atoll(name.c_str() + 5);
    std::ifstream in(entry.path());
    std::string line, last;
    bool first = true;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      ++log.lines;
      if (first) {
        first = false;
        rapidjson::Document deal;
        deal.Parse(line.c_str());
        if (deal.IsObject() && deal.HasMember("users") && deal["users"].IsArray()) {
          for (const auto& u : deal["users"].GetArray()) {
            if (!u.IsObject()) continue;
            const bool dummy =
                u.HasMember("is_dummy") && u["is_dummy"].IsBool() && u["is_dummy"].GetBool();
            if (!dummy && u.HasMember("user_seq") && u["user_seq"].IsInt64())
              log.userSeqs.push_back(u["user_seq"].GetInt64());
          }
        }
        continue;
      }
      last = line;
    }
    game::record::LogLine parsed;
    std::string error;
    std::optional<std::uint64_t> hash;
    if (!last.empty() && game::record::parseLogLine(last, &parsed, &error, &hash) && hash) {
      char text[17];
      // Sixteen hex digits with leading zeros, since the hash is compared as text with the one the
      // client printed; 17 bytes leave room for the end mark.
      std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(*hash));
      log.finalHash = text;
    }
    logs.push_back(std::move(log));
  }
  // Directories are listed in no particular order, and expectConsistent matches results to games
  // by their sequence. Sorting by number puts game 10 after game 9, which sorting by name would
  // not.
  std::sort(logs.begin(), logs.end(),
            [](const GameLog& a, const GameLog& b) { return a.id < b.id; });
  return logs;
}

namespace {

// The database opened read-only, as its own tools would.
struct Db {
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      // SQLite usually hands out a handle even when opening fails, and it has to be closed as
      // well. The null left behind is what callers test, and closing null again in the destructor
      // does nothing.
      sqlite3_close(db);
      db = nullptr;
    }
  }
  ~Db() { sqlite3_close(db); }
  sqlite3* db = nullptr;
};

}  // namespace

// Empty when the database cannot be opened or has no such nickname. Items with a count of 0 are
// left out, so a used-up item is absent from the map.
std::optional<Account> readAccount(const std::string& database, const std::string& nickname) {
  Db db(database);
  if (!db.db) return std::nullopt;
  sqlite3_stmt* st = nullptr;
  std::optional<Account> out;
  sqlite3_prepare_v2(db.db,
                     "SELECT user_seq, coin, level_seq, exp FROM accounts WHERE nickname = ?", -1,
                     &st, nullptr);
  sqlite3_bind_text(st, 1, nickname.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(st) == SQLITE_ROW) {
    Account a;
    a.userSeq = sqlite3_column_int64(st, 0);
    a.coin = sqlite3_column_int64(st, 1);
    a.level = sqlite3_column_int(st, 2);
    a.exp = sqlite3_column_int(st, 3);
    out = a;
  }
  sqlite3_finalize(st);
  if (!out) return out;
  sqlite3_prepare_v2(db.db,
                     "SELECT item_seq, count FROM owned_items WHERE user_seq = ? AND count > 0", -1,
                     &st, nullptr);
  sqlite3_bind_int64(st, 1, out->userSeq);
  while (sqlite3_step(st) == SQLITE_ROW)
    out->items[sqlite3_column_int(st, 0)] = sqlite3_column_int(st, 1);
  sqlite3_finalize(st);
  return out;
}

// An account's exp counts only from the start of its level, so the max_exp of each lower level is
// added back. At level 3 with exp 5, after levels of 10 and 20, the total is 35. Returns -1 when
// the database cannot be opened.
std::int64_t totalExperience(const std::string& database, const Account& account) {
  Db db(database);
  if (!db.db) return -1;
  sqlite3_stmt* st = nullptr;
  std::int64_t total = account.exp;
  sqlite3_prepare_v2(db.db, "SELECT COALESCE(SUM(max_exp), 0) FROM levels WHERE level_seq < ?", -1,
                     &st, nullptr);
  sqlite3_bind_int(st, 1, account.level);
  if (sqlite3_step(st) == SQLITE_ROW) total += sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  return total;
}

std::vector<FinishedGame> readGames(const std::string& database) {
  Db db(database);
  std::vector<FinishedGame> out;
  if (!db.db) return out;
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db.db, "SELECT game_id, state, winner_seq FROM games ORDER BY game_id", -1,
                     &st, nullptr);
  while (sqlite3_step(st) == SQLITE_ROW) {
    FinishedGame g;
    g.id = sqlite3_column_int64(st, 0);
    g.state = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    // A null winner stays unset, which expectConsistent can tell from any real id.
    if (sqlite3_column_type(st, 2) != SQLITE_NULL) g.winnerSeq = sqlite3_column_int64(st, 2);
    out.push_back(g);
  }
  sqlite3_finalize(st);
  return out;
}

// Reads the last account line, the one that shows the state after the final game. From "tickets
// 120, level 3, exp 40, 18x2" it takes coin 120, level 3, exp 40 and two of item 18.
std::optional<Account> printedAccount(const ClientProcess& client) {
  const std::vector<std::string> all = client.allAfter("account: ");
  if (all.empty()) return std::nullopt;
  Account a;
  std::istringstream in(all.back());
  std::string word;
  while (in >> word) {
    if (word == "tickets") {
      in >> a.coin;
    } else if (word == "level") {
      in >> a.level;
    } else if (word == "exp") {
      in >> a.exp;
    } else if (const auto x = word.find('x'); x != std::string::npos && x > 0 &&
                                              std::isdigit(static_cast<unsigned char>(word[0]))) {
      // atoi stops at the first character that is no digit, so "18x2," gives 18 before the x and 2
      // after it.
      a.items[std::atoi(word.c_str())] = std::atoi(word.c_str() + x + 1);
    }
    in.ignore(1);  // the comma after a number
  }
  return a;
}

// Call it after runToEnd, with the server still running: the counters vanish with the process. It
// stops the server itself, so the database and logs are complete when expectConsistent reads them.
void stopAndCheck(ServerProcess& server, const std::vector<ClientProcess*>& clients) {
  // Counted by the server when a client's table parted from its replica; a zero only means
  // something when the clients did send their tables' hashes with their moves.
  EXPECT_EQ(server.metric("cardhall_desyncs_total"), std::optional<double>(0))
      << everything(server, clients);
  EXPECT_GT(server.metric("cardhall_move_hashes_total").value_or(0), 0)
      << "no move came with its table's hash\n"
      << everything(server, clients);
  // The -1 makes a missing counter fail, where a default of 0 would pass unnoticed.
  EXPECT_EQ(server.metric("cardhall_turn_timeouts_total").value_or(-1), 0);
  EXPECT_EQ(server.stop(), 0);
  expectConsistent(server, clients);
}

// Needs clients that have exited with 0; one that was cut off on purpose must be left out of the
// list. An ASSERT that fails leaves the whole function, so the clients after it are not checked.
void expectConsistent(const ServerProcess& server, const std::vector<ClientProcess*>& clients) {
  const std::string all = everything(server, clients);
  const std::vector<GameLog> logs = readGameLogs(server.gameLogDir());
  const std::vector<FinishedGame> games = readGames(server.database());
  std::map<std::int64_t, int> winnerOfLog;  // log id -> the slot its clients saw win
  for (ClientProcess* c : clients) {
    SCOPED_TRACE(c->name());
    EXPECT_EQ(c->exitCode(), std::optional<int>(0)) << all;
    const std::optional<std::string> nickname = c->nickname();
    ASSERT_TRUE(nickname) << all;
    const std::optional<Account> stored = readAccount(server.database(), *nickname);
    ASSERT_TRUE(stored) << *nickname;

    std::vector<const GameLog*> mine;
    for (const GameLog& log : logs)
      if (std::count(log.userSeqs.begin(), log.userSeqs.end(), stored->userSeq))
        mine.push_back(&log);
    // Drops the games whose results an earlier run already reported, so this run's results are not
    // matched with old logs. The min guards against fewer logs than expected.
    mine.erase(mine.begin(), mine.begin() + std::min<std::size_t>(mine.size(), c->earlierGames()));
    const std::vector<ClientResult> results = resultsOf(*c);
    // There may be more games than results, because a game the player left is logged by the server
    // but has no result line.
    ASSERT_LE(results.size(), mine.size()) << all;
    // Every game of this player, earlier runs too, paid him what its result board showed.
    int expected = 0;
    for (const ClientResult& r : results) expected += r.expWon;
    expected += c->earlierExperience();
    EXPECT_EQ(totalExperience(server.database(), *stored), expected) << "experience\n" << all;
    // Each result belongs to one of its games, in order; a game it left has none.
    std::size_t next = 0;
    for (const ClientResult& result : results) {
      // The search starts after the last match, so two results cannot claim the same game. With
      // logs A, B, C and results A, C, B is passed over as a game he left; results C, A would
      // fail.
      std::size_t k = next;
      while (k < mine.size() && mine[k]->finalHash != result.hash) ++k;
      if (k == mine.size()) {
        ADD_FAILURE() << "the client's table parted from the server's: it ended at " << result.hash
                      << ", the server's next game at "
                      << (next < mine.size() ? mine[next]->finalHash : "nothing") << "\n"
                      << all;
        break;
      }
      next = k + 1;
      const GameLog& log = *mine[k];
      SCOPED_TRACE("game " + std::to_string(log.id));
      // The first client to report a game enters its winner; for the next ones emplace leaves the
      // entry as it is, and the comparison shows whether they saw the same slot win.
      auto [at, fresh] = winnerOfLog.emplace(log.id, result.winnerSlot);
      EXPECT_EQ(at->second, result.winnerSlot) << "clients disagree on the winner";
      const auto row = std::find_if(games.begin(), games.end(),
                                    [&](const FinishedGame& g) { return g.id == log.id; });
      ASSERT_NE(row, games.end());
      EXPECT_EQ(row->state, "finished");
      ASSERT_TRUE(row->winnerSeq) << "a finished game has its winner";
      if (!result.winner.empty()) {
        const std::optional<Account> winner = readAccount(server.database(), result.winner);
        ASSERT_TRUE(winner);
        EXPECT_EQ(*row->winnerSeq, winner->userSeq);
      }
    }

    if (c->exitCode() == std::optional<int>(0)) {
      const std::optional<Account> shown = printedAccount(*c);
      ASSERT_TRUE(shown) << all;
      // A winner's partner is not told his new experience, so only these are compared.
      EXPECT_EQ(shown->coin, stored->coin) << "tickets";
      EXPECT_EQ(shown->items, stored->items) << "items";
    }
  }
}

}  // namespace e2e
