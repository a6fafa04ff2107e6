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
  std::fputs("# frame seconds cpu_ms\n", file_);
  cpuMs_.clear();
  startWall_ = seconds(CLOCK_MONOTONIC);
  lastCpu_ = -1;
  Director::getInstance()->addFramePoller(kPoller, [this] {
    const double cpu = seconds(CLOCK_THREAD_CPUTIME_ID);
    if (lastCpu_ >= 0) record(seconds(CLOCK_MONOTONIC) - startWall_, (cpu - lastCpu_) * 1000);
    lastCpu_ = cpu;
  });
  return true;
}

void FrameLog::record(double at, double cpuMs) {
  cpuMs_.push_back(cpuMs);
  if (file_) std::fprintf(file_, "%zu %.3f %.3f\n", cpuMs_.size(), at, cpuMs);
}

FrameLog::Summary FrameLog::finish() {
  Director::getInstance()->removeFramePoller(kPoller);
  Summary s = summarize(cpuMs_);
  if (file_) {
    std::fprintf(file_, "# %s\n", describe(s).c_str());
    std::fclose(file_);
    file_ = nullptr;
  }
  return s;
}

FrameLog::Summary FrameLog::summarize(std::vector<double> cpuMs) {
  Summary s;
  s.frames = cpuMs.size();
  if (cpuMs.empty()) return s;
  std::sort(cpuMs.begin(), cpuMs.end());
  const std::size_t n = cpuMs.size();
  s.medianMs = n % 2 ? cpuMs[n / 2] : (cpuMs[n / 2 - 1] + cpuMs[n / 2]) / 2;
  // The nearest rank: the smallest value that at least 99 % of the frames do not exceed.
  const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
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

}  // namespace engine
