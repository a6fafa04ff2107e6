#pragma once
// Watching a game log again on the card table. The table is the real GamePlayScene in watch
// mode, seen from one seat; every line of the log goes to it through the connection's own
// message handlers as the server would have relayed it (3011, 3012, then each 3003, 3004 or
// 2016), so the table applies it at its one door as an arrival and the replay holds no rule.
//
// Pace: the log has no times, so a line goes out once the table has come to rest (its
// animations and item effects over) and a computer player's delay more has passed. Space
// pauses and resumes; the right arrow sends the next line now; the left arrow starts the table
// again and fast-forwards it, without animations, to one line before the current one.
//
// Each line's hash, when it has one, is compared with the table's once the table rests after
// it: a difference is where a desync began, and the replay pauses there (exit status 1).

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "client/replay/replay_log.h"

namespace engine {
class EventListenerKeyboard;
class Scene;
}  // namespace engine

namespace client {

class AppDelegate;
class GamePlayScene;

class ReplayPlayer {
 public:
  static constexpr float kPace = 1.5f;  // seconds between a table at rest and the next line

  struct Options {
    int seat = -1;                 ///< the slot seen at the bottom; -1: the log's myPos
    bool endWhenFinished = false;  ///< end the application once the log has played out
    std::ostream* out = nullptr;   ///< progress and the verdict; may be null
  };

  ReplayPlayer(AppDelegate& app, ReplayLog log, Options options);
  ~ReplayPlayer();
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  // The seat is checked against the log; empty when it can be watched, else why not.
  static std::string checkSeat(const ReplayLog& log, int seat);

  // Makes the table the application's first screen and starts driving it every frame. Call
  // once the host exists (creating a host resets the director) and before it launches.
  void install();

  void togglePause();
  void stepForward();
  void stepBack();

  bool paused() const { return paused_; }
  // Lines of the log (after the deal) handed to the table so far.
  std::size_t sent() const { return sent_; }
  bool finished() const { return finished_; }
  // The table's hash when it came to rest after the last line.
  std::optional<std::uint64_t> finalHash() const { return finalHash_; }
  // 0, or 1 once a line's hash differed from the table's.
  int exitCode() const { return desyncLine_ ? 1 : 0; }
  // The table on screen; gone once the application has ended.
  GamePlayScene* table() const { return table_; }

 private:
  engine::Scene* makeTable();
  void restart(std::size_t target);
  void frame();
  void start(std::size_t fastForwardTo);
  void send(const ReplayLog::Line& line);
  bool atRest() const;
  void checkHash(std::size_t index);
  void say(const std::string& text);

  AppDelegate& app_;
  ReplayLog log_;
  Options options_;
  int seat_ = 0;
  engine::Scene* scene_ = nullptr;  // the running table's scene (owned by the director)
  GamePlayScene* table_ = nullptr;
  engine::EventListenerKeyboard* keys_ = nullptr;
  bool started_ = false;           // the start and the deal went out to this table
  std::size_t fastForwardTo_ = 0;  // lines the next table gets at once
  std::size_t sent_ = 0;
  std::size_t checked_ = 0;  // lines whose hash was compared (or had none)
  float waited_ = 0;
  bool paused_ = false;
  bool stepWanted_ = false;
  bool finished_ = false;
  std::optional<std::uint64_t> finalHash_;
  std::optional<int> desyncLine_;
};

}  // namespace client
