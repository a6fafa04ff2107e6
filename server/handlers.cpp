#include "server/handlers.h"

#include <cstdint>

#include "server/play/rooms.h"
#include "server/server.h"

namespace server {

void registerHandlers(Server& server) {
  registerAccountHandlers(server);
  registerShopHandlers(server);
  registerSocialHandlers(server);
  registerPlayHandlers(server);
}

int displayLength(const char* text, unsigned long size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int count = 0;
  for (unsigned long i = 0; i < size; ++count) {
    unsigned char c = p[i];
    unsigned long n;
    std::uint32_t cp;
    if (c < 0x80) {
      n = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
      cp = c & 0x07;
    } else {
      return -1;
    }
    if (i + n > size) return -1;
    for (unsigned long k = 1; k < n; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return -1;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return -1;
    i += n;
  }
  return count;
}

}  // namespace server
