/*
 * Measures CPU time per frame as the difference between two clock readings in successive calls of
 * a director frame poller. start() opens the file and registers the poller, each later call passes
 * its differences to record(), and finish() unregisters it and summarises the samples kept in
 * memory. The poller captures this, so the object must outlive the registration; the destructor
 * finishes a log that is still open.
 */
#include "engine/sdl/frame_log.h"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "engine/director.h"

namespace engine {

namespace {

constexpr const char* kPoller = "FrameLog";

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

FrameLog::~FrameLog() {
  if (file_) finish();
}

bool FrameLog::start(const std::string& path) {
  if (file_) finish();
  file_ = std::fopen(path.c_str(), "w");
  if (!file_) return false;
  std::fputs("# frame seconds thread_cpu_ms process_cpu_ms\n", file_);
  threadMs_.clear();
  processMs_.clear();
  startWall_ = seconds(CLOCK_MONOTONIC);
  // Negative means no earlier reading: the first poll only sets the baseline, so n polls give n -
  // 1 samples.
  lastThread_ = lastProcess_ = -1;
  Director::getInstance()->addFramePoller(kPoller, [this] {
    const double thread = seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = seconds(CLOCK_PROCESS_CPUTIME_ID);
    if (lastThread_ >= 0)
      record(seconds(CLOCK_MONOTONIC) - startWall_, (thread - lastThread_) * 1000,
             (process - lastProcess_) * 1000);
    lastThread_ = thread;
    lastProcess_ = process;
  });
  return true;
}

void FrameLog::record(double at, double threadMs, double processMs) {
  threadMs_.push_back(threadMs);
  processMs_.push_back(processMs);
  // Samples are kept even with no file open; the frame number is the count after the push, so it
  // starts at 1.
  if (file_) std::fprintf(file_, "%zu %.3f %.3f %.3f\n", threadMs_.size(), at, threadMs, processMs);
}

FrameLog::Both FrameLog::finish() {
  Director::getInstance()->removeFramePoller(kPoller);
  Both s{summarize(threadMs_), summarize(processMs_)};
  if (file_) {
    std::fprintf(file_, "# main thread: %s\n", describe(s.thread).c_str());
    std::fprintf(file_, "# process: %s\n", describe(s.process).c_str());
    std::fclose(file_);
    file_ = nullptr;
  }
  return s;
}

// Takes a copy because sorting would lose the frame order of the caller's samples.
FrameLog::Summary FrameLog::summarize(std::vector<double> cpuMs) {
  Summary s;
  s.frames = cpuMs.size();
  if (cpuMs.empty()) return s;
  std::sort(cpuMs.begin(), cpuMs.end());
  const std::size_t n = cpuMs.size();
  s.medianMs = n % 2 ? cpuMs[n / 2] : (cpuMs[n / 2 - 1] + cpuMs[n / 2]) / 2;
  // The nearest rank: the smallest value that at least 99 % of the frames do not exceed.
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
  // For 150 frames the rank is ceil(148.5) = 149, index 148; for 50 it is 50, which is the maximum
  // itself.
  s.p99Ms = cpuMs[std::max<std::size_t>(rank, 1) - 1];
  s.maxMs = cpuMs.back();
  return s;
}

std::string FrameLog::describe(const Summary& s) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "frames %zu, CPU per frame: median %.3f ms, p99 %.3f ms, max %.3f ms", s.frames,
                s.medianMs, s.p99Ms, s.maxMs);
  return buf;
}

std::string FrameLog::describe(const Both& b) {
  return "main thread: " + describe(b.thread) + "; process: " + describe(b.process);
}

}  // namespace engine
