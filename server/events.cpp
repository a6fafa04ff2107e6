/*
 * Keeps the latest events in memory and fills them partly from the error log. watchErrors lists an
 * EventLog as a watcher and installs onErrorLine as the hook, which turns a line into a
 * ServerEvent and adds it to the listed logs. That path locks watchersMutex first and a log's own
 * mutex_ second, so code holding mutex_ must not take watchersMutex.
 */
#include "server/events.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "server/log.h"

namespace server {
namespace {

std::mutex watchersMutex;
std::vector<EventLog*> watchers;

// The number after the first "game " in the text, or 0.
std::int64_t gameNamed(const char* text) {
  // A match without a positive number behind it is passed over: "game over, game 12" gives 12.
  for (const char* p = std::strstr(text, "game "); p; p = std::strstr(p + 1, "game ")) {
    char* end = nullptr;
    long long v = std::strtoll(p + 5, &end, 10);
    if (end != p + 5 && v > 0) return v;
  }
  return 0;
}

void onErrorLine(const char* text) {
  ServerEvent e;
  const bool store = std::strstr(text, "sqlite") || std::strstr(text, "postgres") ||
                     std::strstr(text, "stor") || std::strstr(text, "settled") ||
                     std::strstr(text, "refund");
  e.kind = store ? "storage" : "error";
  e.game = gameNamed(text);
  e.text = text;
  std::lock_guard lock(watchersMutex);
  for (EventLog* w : watchers) w->add(e);
}

}  // namespace

void EventLog::add(ServerEvent e) {
  std::lock_guard lock(mutex_);
  // Numbering under the lock keeps the deque in ascending seq order. A caller's seq is
  // overwritten, but a nonzero time is kept.
  e.seq = ++seq_;
  if (e.at == 0) e.at = std::time(nullptr);
  events_.push_back(std::move(e));
  if (events_.size() > kKept) events_.pop_front();
}

std::vector<ServerEvent> EventLog::since(std::int64_t afterSeq) const {
  std::lock_guard lock(mutex_);
  std::vector<ServerEvent> out;
  for (const auto& e : events_)
    if (e.seq > afterSeq) out.push_back(e);
  return out;
}

std::int64_t EventLog::lastSeq() const {
  std::lock_guard lock(mutex_);
  return seq_;
}

void EventLog::watchErrors() {
  std::lock_guard lock(watchersMutex);
  if (watching_) return;
  watching_ = true;
  watchers.push_back(this);
  setErrorHook(&onErrorLine);
}

EventLog::~EventLog() {
  // Waits for a running onErrorLine to finish, so that it never adds to a destroyed log.
  std::lock_guard lock(watchersMutex);
  watchers.erase(std::remove(watchers.begin(), watchers.end(), this), watchers.end());
}

}  // namespace server
