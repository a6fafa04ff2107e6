// Table chat (3007), invitations to a room (2007 -> 2017) and the online friends a player may
// invite (2008). They read the rooms and change nothing in them.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

namespace server {

class Server;
class Request;
class Rooms;

class Chat {
 public:
  Chat(Server& server, Rooms& rooms) : server_(server), rooms_(rooms) {}

  void chatting(Request& req);
  void invite(Request& req);
  void onlineFriends(Request& req);
  // An invitation process `from` (the room's host) sent for a player of this one.
  void invitedFromAfar(std::int64_t to, const rapidjson::Value& body, const std::string& from);

 private:
  // The rest of invite() once the store said who his friends are.
  void inviteFriend(Request& req, std::int64_t seq);
  Server& server_;
  Rooms& rooms_;
};

// Registers the three messages; the handlers live as long as the server.
void registerChatHandlers(Server& server, Rooms& rooms);

}  // namespace server
