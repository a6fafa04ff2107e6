// What an operator should look at: desyncs, cheat removals, turn time-outs, flood closes,
// storage and other errors. A bounded list in memory, oldest dropped first; any thread may
// add (the game-log writer's errors come from its own).
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace server {

struct ServerEvent {
  std::int64_t seq = 0;  // 1, 2, ... in the order added
  std::time_t at = 0;
  std::string kind;  // desync, cheat, timeout, flood, storage, error
  int room = 0;
  std::int64_t game = 0;
  std::int64_t user = 0;
  std::string text;
};

class EventLog {
 public:
  static constexpr std::size_t kKept = 500;

  void add(ServerEvent e);
  // The events after `afterSeq`, oldest first.
  std::vector<ServerEvent> since(std::int64_t afterSeq) const;
  std::int64_t lastSeq() const;

  // Every error-level log line is added to each live EventLog as kind "error" (or "storage"
  // when the line names the store), with the game it names, if any.
  void watchErrors();
  ~EventLog();

 private:
  mutable std::mutex mutex_;
  std::deque<ServerEvent> events_;
  std::int64_t seq_ = 0;
  bool watching_ = false;
};

}  // namespace server
