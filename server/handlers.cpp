#include "server/handlers.h"

#include <string_view>

#include "server/play/rooms.h"
#include "server/server.h"
#include "server/utf8.h"

namespace server {

void registerHandlers(Server& server) {
  registerAccountHandlers(server);
  registerShopHandlers(server);
  registerSocialHandlers(server);
  registerPlayHandlers(server);
}

int displayLength(const char* text, unsigned long size) {
  auto cps = utf8::decode(std::string_view(text, size));
  if (!cps) return -1;
  for (char32_t cp : *cps)
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return -1;
  return static_cast<int>(cps->size());
}

}  // namespace server
