// The server's one log: printf-style lines on stderr with a UTC timestamp and a level. Never
// pass a device identifier, a token or a message body that may hold one.
#pragma once

#include <optional>
#include <string_view>

namespace server {

enum class LogLevel { kError = 0, kWarn = 1, kInfo = 2, kDebug = 3 };

// Lines above the level are not written; info by default.
void setLogLevel(LogLevel level);
LogLevel logLevel();
bool logEnabledFor(LogLevel level);
// "error", "warn", "info" or "debug".
std::optional<LogLevel> parseLogLevel(std::string_view name);

// Tests switch the log off as a whole.
void setLogEnabled(bool enabled);

// Called with the text of every error line written (any thread); the console's events.
using ErrorHook = void (*)(const char* text);
void setErrorHook(ErrorHook hook);

void logAt(LogLevel level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// An info line.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace server

// The arguments are not evaluated when the level is off, so a refusal on a hot path costs
// one load when debug is not wanted.
#define CARDHALL_LOG(level, ...)                                             \
  do {                                                                       \
    if (::server::logEnabledFor(level)) ::server::logAt(level, __VA_ARGS__); \
  } while (0)
#define LOG_ERROR(...) CARDHALL_LOG(::server::LogLevel::kError, __VA_ARGS__)
#define LOG_WARN(...) CARDHALL_LOG(::server::LogLevel::kWarn, __VA_ARGS__)
#define LOG_INFO(...) CARDHALL_LOG(::server::LogLevel::kInfo, __VA_ARGS__)
#define LOG_DEBUG(...) CARDHALL_LOG(::server::LogLevel::kDebug, __VA_ARGS__)
