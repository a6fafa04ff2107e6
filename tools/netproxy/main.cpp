// cardhall-netproxy: forwards TCP connections to a target through a delaying, jittering and
// optionally failing relay (proxy.h), and says what it did when it stops (SIGINT, SIGTERM).
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <string>

#include "cardhall_version.h"
#include "tools/netproxy/proxy.h"

namespace {

const char* const kUsage =
    "usage: cardhall-netproxy --target [HOST:]PORT [--listen [HOST:]PORT]\n"
    "                         [--delay-ms MS] [--jitter-ms MS] (both directions)\n"
    "                         [--up-delay-ms MS] [--up-jitter-ms MS] (client to target)\n"
    "                         [--down-delay-ms MS] [--down-jitter-ms MS] (target to client)\n"
    "                         [--drop-rate PER_SECOND] [--seed N] [--report-seconds S]\n"
    "Every chunk waits its direction's delay plus a uniform share of the jitter, never less\n"
    "than the chunk before it (a stream is never reordered). --drop-rate is the chance per\n"
    "second that an open connection is cut. Prints \"listening on HOST:PORT\" once it\n"
    "listens, what it did every --report-seconds (0: only at the end) and when it stops.\n";

// Accepts text only if strtod consumes all of it: "12.5" passes, while "12ms" stops at the m and
// "" consumes nothing, so both fail. The test out >= 0 refuses negatives and also NaN, which
// compares false. out is overwritten even on failure.
bool number(const char* text, double& out) {
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && *end == '\0' && out >= 0;
}

// Splits at the last colon, so "::1:9000" gives host "::1" and port 9000. Without a colon the host
// keeps the value it came with, so a bare "9000" means the default host; ":9000" makes it empty
// and fails.
bool endpoint(const std::string& text, std::string& host, unsigned short& port) {
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) host = text.substr(0, colon);
  double p = 0;
  // The range test comes before the cast to int, which is only defined for values that fit; the
  // comparison then refuses fractions such as 80.5.
  if (!number(text.c_str() + (colon == std::string::npos ? 0 : colon + 1), p) || p > 65535 ||
      p != static_cast<double>(static_cast<int>(p)))
    return false;
  port = static_cast<unsigned short>(p);
  return !host.empty();
}

struct Flags {
  netproxy::Options opt;
  double reportSeconds = 0;
  bool haveTarget = false;
};

bool parse(int argc, char** argv, Flags& f) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every flag handled here takes a value, so a flag in last place, or a lone --help, ends in
    // the usage text.
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    double x = 0;
    if (a == "--target") {
      // Port 0 is refused here but allowed for --listen, where it asks the system for a free port.
      if (!endpoint(v, f.opt.targetHost, f.opt.targetPort) || f.opt.targetPort == 0) return false;
      f.haveTarget = true;
      continue;
    }
    if (a == "--listen") {
      if (!endpoint(v, f.opt.listenHost, f.opt.listenPort)) return false;
      continue;
    }
    if (!number(v, x)) return false;
    // Flags apply in order, so the later one wins: --delay-ms 50 --up-delay-ms 10 gives up 10 and
    // down 50, the reverse order gives 50 both ways.
    if (a == "--delay-ms")
      f.opt.up.delayMs = f.opt.down.delayMs = x;
    else if (a == "--jitter-ms")
      f.opt.up.jitterMs = f.opt.down.jitterMs = x;
    else if (a == "--up-delay-ms")
      f.opt.up.delayMs = x;
    else if (a == "--up-jitter-ms")
      f.opt.up.jitterMs = x;
    else if (a == "--down-delay-ms")
      f.opt.down.delayMs = x;
    else if (a == "--down-jitter-ms")
      f.opt.down.jitterMs = x;
    else if (a == "--drop-rate")
      f.opt.dropRate = x;
    else if (a == "--seed")
      f.opt.seed = static_cast<std::uint64_t>(x);
    else if (a == "--report-seconds")
      f.reportSeconds = x;
    else
      return false;
  }
  return f.haveTarget;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("cardhall-netproxy %s\n", cardhall::kVersion);
    return 0;
  }
  Flags f;
  if (!parse(argc, argv, f)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    boost::asio::io_context io(1);
    netproxy::Proxy proxy(io, f.opt);
    proxy.start();
    std::printf("netproxy: listening on %s:%u, forwarding to %s:%u\n", f.opt.listenHost.c_str(),
                proxy.port(), f.opt.targetHost.c_str(), f.opt.targetPort);
    // stdout is usually fully buffered when it is a pipe; without the flush a script waiting for
    // this line might not see it.
    std::fflush(stdout);

    boost::asio::steady_timer reports(io);
    // A std::function because the lambda has to call itself by name to arm the next report. It is
    // captured by reference, so it has to stay in scope while io runs.
    std::function<void()> armReport = [&] {
      if (f.reportSeconds <= 0) return;
      reports.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(f.reportSeconds)));
      reports.async_wait([&](const boost::system::error_code& ec) {
        if (ec) return;
        std::printf("netproxy: %s\n", proxy.report().text().c_str());
        std::fflush(stdout);
        armReport();
      });
    };
    armReport();

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](const boost::system::error_code&, int) {
      reports.cancel();
      proxy.stop();
      // Makes run() return without waiting for the handlers that closing the connections has left
      // pending.
      io.stop();
    });
    io.run();
    std::printf("netproxy: stopped; %s\n", proxy.report().text().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "netproxy: %s\n", e.what());
    return 1;
  }
}
