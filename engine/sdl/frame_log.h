#pragma once
// The client's frame-time log: the CPU time of every frame, written one line a frame, with the
// median, the 99th percentile and the maximum at the end. Two clocks: the main thread's (our
// code: input, update, draw calls) and the whole process's, which also counts the threads a
// renderer may draw on (an OpenGL driver rasterising in software runs its own).
//
// It runs as a frame poller, so it works under any host: the time between two calls is one
// whole frame (input, update, draw and present), and the time the host sleeps between frames
// costs no CPU, so it does not count. CPU time rather than wall time: on a shared machine the
// wall clock also counts the other programs.

#include <cstdio>
#include <string>
#include <vector>

namespace engine {

class FrameLog {
 public:
  struct Summary {
    std::size_t frames = 0;
    double medianMs = 0, p99Ms = 0, maxMs = 0;
  };
  struct Both {
    Summary thread, process;
  };

  FrameLog() = default;
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  // Opens the file (truncated) and starts logging from the next frame; false when the file
  // cannot be written.
  bool start(const std::string& path);
  // Stops, writes the summary lines to the file and returns them.
  Both finish();

  // One frame ended after `threadMs` of the main thread's CPU and `processMs` of the
  // process's, `seconds` after the log started. Public for hosts that time frames themselves,
  // and tests.
  void record(double seconds, double threadMs, double processMs);

  static Summary summarize(std::vector<double> cpuMs);
  static std::string describe(const Summary& s);
  static std::string describe(const Both& b);

 private:
  std::FILE* file_ = nullptr;
  std::vector<double> threadMs_, processMs_;
  double startWall_ = 0;
  double lastThread_ = -1, lastProcess_ = -1;
};

}  // namespace engine
