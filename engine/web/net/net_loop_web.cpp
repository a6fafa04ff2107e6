// The browser's loop for the Socket.IO client. The page's WebSocket reports from its own
// event callbacks; those only queue work here, and poll() (the director's frame poller) runs
// it, so every connection callback still happens in a frame, as on the desktop. Timers are
// checked against the page's clock at each poll.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <vector>

#include "engine/web/net/web_loop.h"

namespace engine::net {

struct NetLoop::Impl {
  struct Timer {
    std::uint64_t id;
    double due;
    std::function<void()> fn;
  };
  std::deque<std::function<void()>> ready;
  std::vector<Timer> timers;
  std::uint64_t nextTimer = 1;
};

NetLoop::NetLoop() : impl_(std::make_unique<Impl>()) {}

NetLoop::~NetLoop() = default;

NetLoop& NetLoop::shared() {
  static NetLoop loop;
  return loop;
}

std::size_t NetLoop::poll() {
  std::size_t ran = 0;
  // Only what is due now: work queued by these handlers waits for the next poll.
  std::size_t count = impl_->ready.size();
  for (std::size_t i = 0; i < count && !impl_->ready.empty(); ++i) {
    auto fn = std::move(impl_->ready.front());
    impl_->ready.pop_front();
    fn();
    ++ran;
  }
  const double now = emscripten_get_now();
  std::vector<Impl::Timer> due;
  auto& timers = impl_->timers;
  for (auto it = timers.begin(); it != timers.end();) {
    if (it->due <= now) {
      due.push_back(std::move(*it));
      it = timers.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& t : due) {
    t.fn();
    ++ran;
  }
  return ran;
}

std::size_t NetLoop::runOneFor(std::chrono::milliseconds) {
  // The page cannot wait: what the browser has already delivered runs, nothing more.
  return poll();
}

bool NetLoop::addCertificateAuthority(const std::string&, std::string* error) {
  if (error) *error = "the browser verifies certificates itself";
  return false;
}

void WebLoop::post(NetLoop& loop, std::function<void()> fn) {
  loop.impl_->ready.push_back(std::move(fn));
}

std::uint64_t WebLoop::startTimer(NetLoop& loop, int ms, std::function<void()> fn) {
  std::uint64_t id = loop.impl_->nextTimer++;
  loop.impl_->timers.push_back({id, emscripten_get_now() + ms, std::move(fn)});
  return id;
}

void WebLoop::cancelTimer(NetLoop& loop, std::uint64_t id) {
  auto& t = loop.impl_->timers;
  t.erase(std::remove_if(t.begin(), t.end(), [id](const auto& x) { return x.id == id; }), t.end());
}

}  // namespace engine::net
