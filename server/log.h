// The server's one log: printf-style lines on stderr with a UTC timestamp. Never pass a
// device identifier, a token or a message body that may hold one.
#pragma once

namespace server {

void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void setLogEnabled(bool enabled);

}  // namespace server
