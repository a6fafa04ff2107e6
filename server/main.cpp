// cardhall-server: the game server, or `admin ...` against its database.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <functional>

#include "cardhall_version.h"
#include "server/admin.h"
#include "server/log.h"
#include "server/server.h"
#include "server/settings.h"

int main(int argc, char** argv) {
  server::Settings settings;
  auto parsed = server::parseSettings(argc, argv, settings);
  if (parsed.help) {
    std::fputs(server::helpText().c_str(), stdout);
    return 0;
  }
  if (parsed.version) {
    std::printf("cardhall-server %s\n", cardhall::kVersion);
    return 0;
  }
  if (!parsed.ok) {
    std::fprintf(stderr, "cardhall-server: %s\n", parsed.error.c_str());
    return 2;
  }
  if (!parsed.rest.empty()) {
    if (parsed.rest[0] != "admin") {
      std::fprintf(stderr, "cardhall-server: unknown command \"%s\" (see --help)\n",
                   parsed.rest[0].c_str());
      return 2;
    }
    return server::runAdmin(settings, {parsed.rest.begin() + 1, parsed.rest.end()});
  }
  server::setLogLevel(settings.log_level);
  try {
    boost::asio::io_context io(1);
    server::Server srv(io, settings);
    srv.start();
    // The first signal drains (running games may finish, then the rest are refunded); a
    // second one cuts the drain short.
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    std::function<void(const boost::system::error_code&, int)> onSignal =
        [&](const boost::system::error_code& ec, int sig) {
          if (ec) return;
          if (srv.draining()) {
            server::logf("signal %d: stopping now", sig);
          } else {
            server::logf("signal %d: stopping; running games have %g s to finish", sig,
                         settings.drain_seconds);
            signals.async_wait(onSignal);
          }
          srv.shutdown([&] { signals.cancel(); });
        };
    signals.async_wait(onSignal);
    // A handler that throws must not end every game: log it and keep serving.
    for (;;) {
      try {
        io.run();
        break;
      } catch (const std::exception& e) {
        server::logf("handler failed: %s; serving on", e.what());
      }
    }
    server::logf("stopped");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "cardhall-server: %s\n", e.what());
    return 1;
  }
  return 0;
}
