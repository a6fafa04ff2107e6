// Writes the game log files off the I/O thread. A file is a copy for the operator (the
// record in storage is the one that counts), but under load a game ends every few
// milliseconds, and a slow disk must not hold up every room's moves.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace server {

class GameLogWriter {
 public:
  // Files go to `dir`/game-<id>.log; the folder is made when a write first fails, not
  // before every game.
  explicit GameLogWriter(std::string dir);
  // Finishes every queued write before it returns: nothing queued is lost at stop.
  ~GameLogWriter();
  GameLogWriter(const GameLogWriter&) = delete;
  GameLogWriter& operator=(const GameLogWriter&) = delete;

  // Queues the log of a game. The worker starts with the first one.
  void write(std::int64_t gameId, std::string text);
  // Waits until every write queued so far is done (tests; the stop).
  void flush();
  const std::string& dir() const { return dir_; }

 private:
  struct Job {
    std::int64_t gameId;
    std::string text;
  };
  void run();
  void writeOne(const Job& job) const;

  const std::string dir_;
  std::mutex mutex_;
  std::condition_variable wake_;  // a job queued, or stopping
  std::condition_variable idle_;  // the queue ran empty
  std::deque<Job> jobs_;
  bool busy_ = false;  // the worker holds a job it took off the queue
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace server
