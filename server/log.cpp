/*
 * Formats each log line in a fixed buffer on the caller's stack and writes it to stderr in one
 * call. The public functions test the switch and the level first, then pass their arguments to
 * write(). The switch, the level and the hook are atomics, so they can change while other threads
 * log.
 */
#include "server/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace server {
namespace {

std::atomic<bool> enabled{true};
std::atomic<int> level{static_cast<int>(LogLevel::kInfo)};
std::atomic<ErrorHook> errorHook{nullptr};

const char* levelTag(LogLevel l) {
  switch (l) {
    case LogLevel::kError:
      return "error";
    case LogLevel::kWarn:
      return "warn";
    case LogLevel::kInfo:
      return "info";
    case LogLevel::kDebug:
      return "debug";
  }
  return "?";
}

// A message too long for the 1024-byte buffer is cut short, not split.
void write(LogLevel l, const char* fmt, va_list ap) {
  char line[1024];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  size_t n = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ ", &tm);
  n += static_cast<size_t>(std::snprintf(line + n, sizeof line - n, "%-5s ", levelTag(l)));
  // Where the message starts: a 21-character timestamp and a 6-character tag put it at 27, so the
  // hook gets the text without them.
  const size_t body = n < sizeof line ? n : sizeof line - 1;
  std::vsnprintf(line + n, sizeof line - n, fmt, ap);
  std::fprintf(stderr, "%s\n", line);
  // Loaded once into a local, so the pointer tested is the one called. The text lives on this
  // stack, so a hook that keeps it must copy it.
  if (l == LogLevel::kError)
    if (ErrorHook hook = errorHook.load()) hook(line + body);
}

}  // namespace

void setLogEnabled(bool on) { enabled = on; }
void setErrorHook(ErrorHook hook) { errorHook = hook; }
void setLogLevel(LogLevel l) { level = static_cast<int>(l); }
LogLevel logLevel() { return static_cast<LogLevel>(level.load()); }

bool logEnabledFor(LogLevel l) {
  return enabled.load(std::memory_order_relaxed) &&
         static_cast<int>(l) <= level.load(std::memory_order_relaxed);
}

std::optional<LogLevel> parseLogLevel(std::string_view name) {
  for (LogLevel l : {LogLevel::kError, LogLevel::kWarn, LogLevel::kInfo, LogLevel::kDebug}) {
    if (name == levelTag(l)) return l;
  }
  return std::nullopt;
}

void logAt(LogLevel l, const char* fmt, ...) {
  if (!logEnabledFor(l)) return;
  va_list ap;
  va_start(ap, fmt);
  write(l, fmt, ap);
  va_end(ap);
}

void logf(const char* fmt, ...) {
  if (!logEnabledFor(LogLevel::kInfo)) return;
  va_list ap;
  va_start(ap, fmt);
  write(LogLevel::kInfo, fmt, ap);
  va_end(ap);
}

}  // namespace server
