// The table from message id to handler. Each route says what it needs (a login, a room),
// so the checks that a message is allowed at all live here, once, and a handler only
// runs for a sender who passes them. A refused or malformed message gets an error reply
// and changes nothing.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "protocol/error_code.h"
#include "protocol/result.h"
#include "protocol/schema.h"

namespace server {

class Server;
class Peer;

// A reply is written into a pool that starts in a block on the stack (see envelopeJson), so
// a usual reply takes nothing from the heap until its text is copied out.
using WriterPool = rapidjson::MemoryPoolAllocator<>;
using WriterBuffer = rapidjson::GenericStringBuffer<rapidjson::UTF8<>, WriterPool>;
using Writer = rapidjson::Writer<WriterBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>, WriterPool>;
// Writes the members of a reply's "msg" object (keys and values, no braces).
using Fields = std::function<void(Writer&)>;

// The members of a message's schema as a Fields writer. It holds `m` by reference, so use it
// within the call it is passed to; one reference fits in std::function itself, so a relayed
// move takes nothing from the heap here.
template <protocol::schema::Record M>
Fields membersOf(const M& m) {
  return [&m](Writer& w) { protocol::schema::writeMembers(w, m); };
}

enum class Needs {
  Nothing,  // passes before a login (version, device login, auto-login, heartbeat)
  Login,
  Room,  // a login and a seat in a room
};

// One incoming message being handled.
class Request {
 public:
  Request(Server& server, Peer& peer, int id, int replyId, const rapidjson::Value& body)
      : server(server), peer(peer), id(id), replyId(replyId), body(body) {}

  Server& server;
  Peer& peer;
  const int id;
  const int replyId;
  const rapidjson::Value& body;  // always an object

  // The body read strictly through the message's schema: every member it requires present
  // with its JSON type, or the reason it is not.
  template <protocol::schema::Record M>
  protocol::Result<M> read() const {
    return protocol::schema::decode<M>(body);
  }

  // Answers the sender under the route's reply id. Call at most once.
  void reply(int err, const Fields& fields = {});
  template <protocol::schema::Record M>
  void reply(const M& m) {
    reply(protocol::err::kOk, membersOf(m));
  }
  bool replied() const { return replied_; }

 private:
  bool replied_ = false;
};

// Answers with an error code and logs why at debug level (the wire code alone often cannot
// tell a player's mistake from a fault).
void refuse(Request& req, int code, const char* why, ...) __attribute__((format(printf, 3, 4)));

using Handler = std::function<void(Request&)>;

class Dispatcher {
 public:
  struct Route {
    int replyId = 0;
    Needs needs = Needs::Login;
    Handler handler;
  };

  // Registers a handler; a second registration for the same id replaces the first.
  void on(int id, int replyId, Needs needs, Handler handler);
  const Route* find(int id) const;

  // Handles one event: `name` is the event name, `argJson` its argument's JSON text.
  void dispatch(Server& server, Peer& peer, std::string_view name, std::string_view argJson) const;

 private:
  std::unordered_map<int, Route> routes_;
};

// The whole envelope {"err":N,"msg":{...}}.
std::string envelopeJson(int err, const Fields& fields);

}  // namespace server
