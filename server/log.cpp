#include "server/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace server {
namespace {
std::atomic<bool> enabled{true};
}

void setLogEnabled(bool on) { enabled = on; }

void logf(const char* fmt, ...) {
    if (!enabled) return;
    char line[1024];
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    size_t n = std::strftime(line, sizeof line, "%Y-%m-%dT%H:%M:%SZ ", &tm);
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line + n, sizeof line - n, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "%s\n", line);
}

}  // namespace server
