// Counters for GET /metrics, in the Prometheus text format. Updated on the I/O thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace server {

class Metrics {
 public:
  void connectionOpened() {
    ++connections_;
    ++connectionsTotal_;
  }
  void connectionClosed() { --connections_; }
  void messageIn(int id) { ++in_[slot(id)]; }
  void messageOut(int id, std::uint64_t n = 1) { out_[slot(id)] += n; }
  void error(int code) { ++errors_[code]; }
  // A message held back for coming too fast; a connection closed for flooding.
  // `first`: the connection was not already being held back.
  void delayed(bool first) {
    ++delayed_;
    if (first) ++delayedConnections_;
  }
  void floodClosed() { ++floodClosed_; }
  std::uint64_t delayedCount() const { return delayed_; }
  std::uint64_t floodClosedCount() const { return floodClosed_; }
  // One gathered socket write carrying `frames` WebSocket frames.
  void written(std::size_t frames) {
    ++writes_;
    framesWritten_ += frames;
  }
  std::int64_t connections() const { return connections_; }
  std::uint64_t messagesIn(int id) const { return in_[slot(id)]; }
  std::uint64_t messagesOut(int id) const { return out_[slot(id)]; }

  // `extra` appends more families (rooms, games running) from the game modules.
  std::string render(const std::function<void(std::string&)>& extra) const;

 private:
  // A message id of the protocol has its own series; anything else is counted under 0
  // ("other"), so that what clients send cannot add series.
  static std::size_t slot(int id);
  std::int64_t connections_ = 0;
  std::uint64_t connectionsTotal_ = 0;
  std::array<std::uint64_t, 10000> in_{};
  std::array<std::uint64_t, 10000> out_{};
  std::map<int, std::uint64_t> errors_;
  std::uint64_t writes_ = 0;
  std::uint64_t delayed_ = 0;
  std::uint64_t delayedConnections_ = 0;
  std::uint64_t floodClosed_ = 0;
  std::uint64_t framesWritten_ = 0;
};

// Appends one gauge family: "# TYPE name gauge\nname value\n".
void appendGauge(std::string& out, const char* name, const char* help, double value);
// Appends one counter family; its name ends in _total.
void appendCounter(std::string& out, const char* name, const char* help, std::uint64_t value);

}  // namespace server
