/*
 * Formats log lines and passes each to the installed sink, or to stderr when there is none.
 * LogCapture swaps itself in as the sink and puts the previous one back when destroyed, so nested
 * captures must end in reverse order.
 */
#include "engine/log.h"

#include <cstdarg>
#include <cstdio>

namespace engine {

namespace {
LogSink& currentSink() {
  // Never deleted, so logging still works while static objects are being destroyed.
  static LogSink* sink = new LogSink();
  return *sink;
}
}  // namespace

void log(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args; a line of 512 characters or more is formatted again from
  // this copy.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string line;
  if (n < 0) {
    line = format;
  } else if (static_cast<size_t>(n) < sizeof small) {
    line.assign(small, static_cast<size_t>(n));
  } else {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, copy);
    line.resize(static_cast<size_t>(n));
  }
  va_end(copy);
  LogSink& sink = currentSink();
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

LogSink setLogSink(LogSink sink) {
  LogSink previous = std::move(currentSink());
  currentSink() = std::move(sink);
  return previous;
}

LogCapture::LogCapture() {
  previous_ = setLogSink([this](const std::string& line) { lines_.push_back(line); });
}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }

int LogCapture::count(const std::string& text) const {
  int n = 0;
  for (const auto& line : lines_)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace engine
