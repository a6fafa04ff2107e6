// The frame-time log's figures: what a reader of the summary line takes them to mean.
#include "engine/sdl/frame_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace engine {
namespace {

TEST(FrameLogTest, SummarizesMedianNearestRankP99AndMax) {
  struct Case {
    const char* name;
    std::vector<double> ms;
    double median, p99, max;
  };
  std::vector<double> hundred;
  for (int i = 100; i >= 1; --i) hundred.push_back(i);  // unsorted on purpose
  // With 200 values the nearest rank for p99 is 0.99 x 200 = 198, and the sorted list holds 1 up
  // to place 199, so the 40 shows only in the maximum. With four values the rank 3.96 rounds up to
  // the fourth, which is the maximum itself.
  std::vector<double> spike(199, 1.0);
  spike.push_back(40);
  const Case cases[] = {
      {"no frames", {}, 0, 0, 0},
      {"one frame", {3}, 3, 3, 3},
      {"an even count takes the middle pair's mean", {4, 1, 3, 2}, 2.5, 4, 4},
      {"1..100: the 99th value", hundred, 50.5, 99, 100},
      {"one spike in 200 frames stays out of p99", spike, 1, 1, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameLog::Summary s = FrameLog::summarize(c.ms);
    EXPECT_EQ(s.frames, c.ms.size());
    EXPECT_DOUBLE_EQ(s.medianMs, c.median);
    EXPECT_DOUBLE_EQ(s.p99Ms, c.p99);
    EXPECT_DOUBLE_EQ(s.maxMs, c.max);
  }
}

TEST(FrameLogTest, WritesALineAFrameAndTheSummaryLast) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "cardhall-frame-log-test.txt";
  {
    FrameLog log;
    ASSERT_TRUE(log.start(path.string()));
    // The arguments are the time, the main thread's milliseconds and the process's milliseconds.
    // The medians expected below are (2.5 + 0.5) / 2 = 1.5 and (3 + 9) / 2 = 6.
    log.record(0.016, 2.5, 3.0);
    log.record(0.033, 0.5, 9.0);
    FrameLog::Both s = log.finish();
    EXPECT_EQ(s.thread.frames, 2u);
    EXPECT_DOUBLE_EQ(s.thread.maxMs, 2.5);
    EXPECT_DOUBLE_EQ(s.process.maxMs, 9.0);
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // One heading line, two frames and two summaries.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "1 0.016 2.500 3.000");
  EXPECT_EQ(lines[2], "2 0.033 0.500 9.000");
  // rfind with position 0 can match only at the start, so this tests the beginning of the line and
  // leaves the rest free.
  EXPECT_EQ(lines[3].rfind("# main thread: frames 2, CPU per frame: median 1.500 ms", 0), 0u)
      << lines[3];
  EXPECT_EQ(lines[4].rfind("# process: frames 2, CPU per frame: median 6.000 ms", 0), 0u)
      << lines[4];
  std::filesystem::remove(path);
  EXPECT_FALSE(FrameLog().start("/nonexistent-dir/frames.txt"));
}

}  // namespace
}  // namespace engine
