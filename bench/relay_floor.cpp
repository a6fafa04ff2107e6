// relay_floor: the most moves per second a relay can pass on this machine's loopback, to
// read the load test's figures against.
//
// A server thread on one core does the least a move costs: one read from the mover and one
// write to each other seat of the room, with everything read in a wakeup gathered into one
// write per connection. No WebSocket framing, no JSON, no validation, no storage. Client
// threads on other cores play a ring in each room: a seat sends its move when the move of
// the seat before it arrives, as the load bot's players do when they think 0 ms.
//
// Usage: relay_floor [--rooms 500] [--seats 4] [--seconds 10] [--warmup 3] [--frame 96]
//                    [--threads 3] [--server-cpu 0] [--first-client-cpu 1]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// main fills one instance through parse and hands it to the threads by const reference, so it must
// not change once they run and must outlive their joins.
struct Options {
  int rooms = 500;
  int seats = 4;
  double seconds = 10;
  double warmup = 3;
  int frame = 96;  // about the size of a relayed card move on the wire
  int threads = 3;
  int serverCpu = 0;
  int firstClientCpu = 1;
};

// Prints the text for errno, so it must directly follow the failed call. It ends the whole
// process, whichever thread calls it.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "relay_floor: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

// A number outside the machine's range leaves the thread to the scheduler, so -1 turns pinning
// off. On a machine with 4 CPUs only 0 to 3 pin.
void pin(int cpu) {
  if (cpu < 0 || cpu >= static_cast<int>(std::thread::hardware_concurrency()))
    return;  // not pinned
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// With Nagle's algorithm on, a small frame could wait for earlier data to be acknowledged, and the
// measured latency would include that wait. Both ends of each connection turn it off.
void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The key comes back with each event and is the connection's index in the caller's vector. Callers
// ask for plain EPOLLIN, which is level-triggered, so bytes left after one recv are reported again
// by the next wait.
void watch(int ep, int fd, std::uint32_t events, std::uint64_t key) {
  epoll_event ev{};
  ev.events = events;
  ev.data.u64 = key;
  if (epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) die("epoll_ctl");
}

// Set once by main. The relay and player loops wait at most 100 ms in epoll_wait, so they notice
// it even when no traffic arrives.
std::atomic<bool> stopping{false};
// Counts each incoming move once, however many seats it is passed to.
std::atomic<std::uint64_t> relayed{0};

// ---- the relay ----

struct ServerConn {
  int fd = -1;
  int room = 0;
  // in keeps the tail of an incomplete frame between reads; out keeps bytes for this seat that the
  // kernel has not yet taken.
  std::string in, out;
  // True while this connection's index is in serve's dirty list, which keeps it from being listed
  // twice in one wakeup.
  bool dirty = false;
};

void serve(const Options& o, int listener) {
  pin(o.serverCpu);
  const int total = o.rooms * o.seats;
  std::vector<ServerConn> conns(total);
  // Accept order is connect order, so connection k sits in room k / seats.
  for (int k = 0; k < total; ++k) {
    // Blocks until main has made the next connection, so relaying starts only when every seat is
    // present. Moves sent earlier wait in the socket buffers.
    int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) die("accept");
    noDelay(fd);
    conns[k].fd = fd;
    conns[k].room = k / o.seats;
  }
  int ep = epoll_create1(0);
  for (int k = 0; k < total; ++k) watch(ep, conns[k].fd, EPOLLIN, static_cast<std::uint64_t>(k));

  std::vector<epoll_event> events(1024);
  std::vector<int> dirty;
  std::vector<char> buf(64 * 1024);
  const std::size_t frame = static_cast<std::size_t>(o.frame);
  while (!stopping.load(std::memory_order_relaxed)) {
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      int k = static_cast<int>(events[i].data.u64);
      ServerConn& c = conns[k];
      ssize_t got = recv(c.fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (got <= 0) continue;
      c.in.append(buf.data(), static_cast<std::size_t>(got));
      // Only whole frames are passed on. With 96-byte frames, 250 buffered bytes give 250 / 96 *
      // 96 = 192, and the last 58 stay for the next read.
      std::size_t whole = c.in.size() / frame * frame;
      if (whole == 0) continue;
      // A room's seats are consecutive indexes: with 4 seats, room 3 is connections 12 to 15.
      int first = c.room * o.seats;
      for (int s = first; s < first + o.seats; ++s) {
        if (s == k) continue;
        conns[s].out.append(c.in, 0, whole);
        if (!conns[s].dirty) {
          conns[s].dirty = true;
          dirty.push_back(s);
        }
      }
      relayed.fetch_add(whole / frame, std::memory_order_relaxed);
      // Must follow the loop above, which copies these bytes from c.in to the other seats.
      c.in.erase(0, whole);
    }
    // Sending waits until every event of this wakeup is handled, so frames from several movers to
    // one seat leave in a single call.
    for (int s : dirty) {
      ServerConn& c = conns[s];
      c.dirty = false;
      // The clients read all the time, so a short write is not expected; the rest
      // would go with the next flush.
      ssize_t put = send(c.fd, c.out.data(), c.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (put > 0) c.out.erase(0, static_cast<std::size_t>(put));
    }
    dirty.clear();
  }
  close(ep);
}

// ---- the players ----

struct ClientConn {
  int fd = -1;
  int seat = 0;
  std::string in;
};

// Copied raw to the start of each move, with filler after it. Sender and receiver are in the same
// process, so layout and byte order agree.
struct Frame {
  std::int32_t fromSeat;
  std::int64_t sentNs;
};

// The steady clock is common to all threads of the process, so a stamp from one connection can be
// subtracted on another.
std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// The stamp is taken before the send, so the sender's own time in the kernel counts towards
// latency. The socket is blocking, and a short send is treated as a failure because a cut frame
// would shift every later one. scratch is passed in to reuse its storage.
void sendMove(const Options& o, ClientConn& c, std::vector<char>& scratch) {
  scratch.assign(static_cast<std::size_t>(o.frame), 'x');
  Frame f{c.seat, nowNs()};
  std::memcpy(scratch.data(), &f, sizeof f);
  if (send(c.fd, scratch.data(), scratch.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(scratch.size()))
    die("client send");
}

// Runs the rings of one client thread. conns and latencyUs belong to this thread alone until it is
// joined, so they need no lock; only measuring and stopping are shared.
void play(const Options& o, std::vector<ClientConn>& conns, int cpu, std::vector<float>& latencyUs,
          const std::atomic<bool>& measuring) {
  pin(cpu);
  int ep = epoll_create1(0);
  for (std::size_t i = 0; i < conns.size(); ++i) watch(ep, conns[i].fd, EPOLLIN, i);
  std::vector<char> scratch;
  // Seat 0 starts each ring. From then on each move draws one answer, so a room has one move under
  // way at a time; without this first one every seat would wait.
  for (auto& c : conns)
    if (c.seat == 0) sendMove(o, c, scratch);
  std::vector<epoll_event> events(512);
  std::vector<char> buf(64 * 1024);
  const std::size_t frame = static_cast<std::size_t>(o.frame);
  while (!stopping.load(std::memory_order_relaxed)) {
    int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < n; ++i) {
      ClientConn& c = conns[events[i].data.u64];
      ssize_t got = recv(c.fd, buf.data(), buf.size(), MSG_DONTWAIT);
      if (got <= 0) continue;
      c.in.append(buf.data(), static_cast<std::size_t>(got));
      std::size_t off = 0;
      for (; off + frame <= c.in.size(); off += frame) {
        Frame f;
        std::memcpy(&f, c.in.data() + off, sizeof f);
        // The relay delivers a move to all the other seats, but only the next one answers. With 4
        // seats, a move from seat 3 is answered by (3 + 1) % 4 = seat 0.
        if ((f.fromSeat + 1) % o.seats != c.seat) continue;
        // The answer is sent whether or not the sample is kept, so the load is the same during
        // warmup and measurement.
        if (measuring.load(std::memory_order_relaxed))
          latencyUs.push_back(static_cast<float>(nowNs() - f.sentNs) / 1000.0f);
        sendMove(o, c, scratch);
      }
      c.in.erase(0, off);
    }
  }
  close(ep);
}

// Partly reorders v, which is harmless to a later call on the same samples. The index is rounded
// down: for 1000 samples and p = 0.50, 0.50 * 999 = 499.5 picks index 499. No samples give 0.
float percentile(std::vector<float>& v, double p) {
  if (v.empty()) return 0;
  auto at = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(at), v.end());
  return v[at];
}

// Arguments are read as name and value pairs, except help, which is tested first because it has no
// value. Usage errors exit with 2, help with 0.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: relay_floor [--rooms 500] [--seats 4] [--seconds 10] [--warmup 3] [--frame 96]\n"
          "                   [--threads 3] [--server-cpu 0] [--first-client-cpu 1]\n"
          "The moves per second a bare relay passes on one core of this machine.");
      std::exit(0);
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "relay_floor: %s needs a value\n", a.c_str());
      std::exit(2);
    }
    // Text that is not a number becomes 0, so "--rooms abc" is refused by the range check after
    // the loop. Whole-number options drop any fraction.
    double v = std::atof(argv[++i]);
    if (a == "--rooms")
      o.rooms = static_cast<int>(v);
    else if (a == "--seats")
      o.seats = static_cast<int>(v);
    else if (a == "--seconds")
      o.seconds = v;
    else if (a == "--warmup")
      o.warmup = v;
    else if (a == "--frame")
      o.frame = static_cast<int>(v);
    else if (a == "--threads")
      o.threads = static_cast<int>(v);
    else if (a == "--server-cpu")
      o.serverCpu = static_cast<int>(v);
    else if (a == "--first-client-cpu")
      o.firstClientCpu = static_cast<int>(v);
    else {
      std::fprintf(stderr, "relay_floor: unknown option %s (see --help)\n", a.c_str());
      std::exit(2);
    }
  }
  // A ring needs a second seat to answer, a frame must have room for the Frame copied into it, and
  // the rates are divided by the measured time.
  if (o.rooms < 1 || o.seats < 2 || o.threads < 1 || o.frame < static_cast<int>(sizeof(Frame)) ||
      o.seconds <= 0) {
    std::fprintf(stderr,
                 "relay_floor: rooms >= 1, seats >= 2, threads >= 1, frame >= %zu, seconds > 0\n",
                 sizeof(Frame));
    std::exit(2);
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) die("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("bind");
  if (listen(listener, 4096) != 0) die("listen");
  // The port was left at 0, so bind chose a free one; reading the address back gives the connects
  // below their target.
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  // Started before the connects so that it empties the accept queue while main fills it.
  std::thread server(serve, std::cref(o), listener);

  // Rooms go to client threads whole, so a ring's seats share a clock.
  std::vector<std::vector<ClientConn>> perThread(static_cast<std::size_t>(o.threads));
  for (int k = 0; k < o.rooms * o.seats; ++k) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) die("socket");
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("connect");
    noDelay(fd);
    // With 4 seats and 3 threads, connection 17 is in room 4, goes to thread 4 % 3 = 1 and takes
    // seat 17 % 4 = 1.
    perThread[static_cast<std::size_t>((k / o.seats) % o.threads)].push_back({fd, k % o.seats, {}});
  }

  std::atomic<bool> measuring{false};
  // Sized before the threads start and never resized, so the reference each player holds stays
  // valid.
  std::vector<std::vector<float>> latency(perThread.size());
  std::vector<std::thread> players;
  for (std::size_t t = 0; t < perThread.size(); ++t)
    players.emplace_back(play, std::cref(o), std::ref(perThread[t]),
                         o.firstClientCpu + static_cast<int>(t), std::ref(latency[t]),
                         std::cref(measuring));

  std::this_thread::sleep_for(std::chrono::duration<double>(o.warmup));
  // The counter also runs during warmup, so the result is the difference between two readings.
  std::uint64_t before = relayed.load();
  auto start = Clock::now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  measuring = false;
  std::uint64_t moves = relayed.load() - before;
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  stopping = true;
  for (auto& p : players) p.join();
  server.join();

  std::vector<float> all;
  // The joins above ended all writing to these vectors, so they can be read without a lock.
  for (auto& l : latency) all.insert(all.end(), l.begin(), l.end());
  std::printf("rooms %d, seats %d, frame %d bytes, measured %.1f s\n", o.rooms, o.seats, o.frame,
              elapsed);
  std::printf("relayed moves per s   %.0f (%.0f deliveries per s)\n",
              static_cast<double>(moves) / elapsed,
              static_cast<double>(moves) * (o.seats - 1) / elapsed);
  std::printf("relay latency p50     %.2f ms\n", percentile(all, 0.50) / 1000.0f);
  std::printf("relay latency p99     %.2f ms\n", percentile(all, 0.99) / 1000.0f);
  return 0;
}
