/*
 * Starts the registration of the message handlers area by area, and measures text in code points.
 */
#include "server/handlers.h"

#include <string_view>

#include "protocol/utf8.h"
#include "server/console/console.h"
#include "server/play/rooms.h"
#include "server/server.h"

namespace server {

void registerHandlers(Server& server) {
  registerAccountHandlers(server);
  registerShopHandlers(server);
  registerSocialHandlers(server);
  registerPlayHandlers(server);
  registerConsole(server);
}

// Empty text gives 0, and a two-byte letter such as é counts as 1. DEL and 0x80 to 0x9F are
// refused along with the controls below 0x20.
int displayLength(std::string_view text) {
  int count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const protocol::utf8::Sequence s = protocol::utf8::decode(text, i);
    if (s.length == 0) return -1;
    const char32_t cp = s.codePoint;
    if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return -1;
    i += s.length;
  }
  return count;
}

}  // namespace server
