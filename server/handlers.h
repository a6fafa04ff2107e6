// Each area registers its messages with the dispatcher; handlers.cpp calls them all.
#pragma once

#include <string_view>

namespace server {

class Server;

void registerAccountHandlers(Server& server);  // 1000-1004, 9000
void registerShopHandlers(Server& server);     // 7001-7003
void registerSocialHandlers(Server& server);   // 6000, 6001, 8000-8002

// Code points of valid UTF-8 text, or -1 when it is not valid UTF-8 or holds a control
// character.
int displayLength(std::string_view text);

}  // namespace server
