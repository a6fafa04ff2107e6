/*
 * Takes a named event with its JSON text to the handler registered for it. dispatch turns the name
 * into an id, finds the route, checks login and room, parses the argument and only then runs the
 * handler with a Request that lives for that call. Handlers answer through Request::reply or
 * refuse, which end in Server::send. The route table has no lock, so registration must be over
 * before another thread dispatches.
 */
#include "server/dispatcher.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <stdexcept>

#include "protocol/envelope.h"
#include "protocol/error_code.h"
#include "protocol/field.h"
#include "protocol/message_document.h"
#include "protocol/message_id.h"
#include "server/log.h"
#include "server/peer.h"
#include "server/server.h"

namespace server {

void Request::reply(int err, const Fields& fields) {
  // A second reply is dropped without a word. The flag goes up before the send, so if sending
  // throws, the catch block in dispatch does not answer again.
  if (replied_) return;
  replied_ = true;
  server.send(peer, replyId, err, fields);
}

void refuse(Request& req, int code, const char* why, ...) {
  // The text is only formatted when debug logging is on, and is cut at 255 characters; the reply
  // goes out either way.
  if (logEnabledFor(LogLevel::kDebug)) {
    char text[256];
    va_list ap;
    va_start(ap, why);
    std::vsnprintf(text, sizeof text, why, ap);
    va_end(ap);
    logAt(LogLevel::kDebug, "%d from user %lld refused with %d: %s", req.id,
          static_cast<long long>(req.peer.state.user_seq), code, text);
  }
  req.reply(code);
}

std::string envelopeJson(int err, const Fields& fields) {
  // The pool takes heap chunks of 4096 bytes only once this block is used up. It must be declared
  // before the buffer and the writer, which allocate from it and are destroyed first.
  alignas(std::max_align_t) char block[2048];
  WriterPool pool(block, sizeof block, 4096);
  WriterBuffer sb(&pool, 512);
  Writer w(sb, &pool, 8);
  w.StartObject();
  w.Key(protocol::field::kErr);
  w.Int(err);
  w.Key(protocol::field::kMsg);
  w.StartObject();
  if (fields) fields(w);
  w.EndObject();
  w.EndObject();
  // The writer keeps the nesting; an unbalanced result is a bug in a Fields writer.
  if (!w.IsComplete()) throw std::logic_error("bad reply: unbalanced JSON");
  // The text sits in the pool, which ends with this call, so it has to be copied out.
  return std::string(sb.GetString(), sb.GetSize());
}

void Dispatcher::on(int id, int replyId, Needs needs, Handler handler) {
  routes_[id] = Route{replyId, needs, std::move(handler)};
}

// Null for an unknown id. The pointer stays good when other ids are registered later, because a
// rehash does not move the map's elements.
const Dispatcher::Route* Dispatcher::find(int id) const {
  auto it = routes_.find(id);
  return it == routes_.end() ? nullptr : &it->second;
}

void Dispatcher::dispatch(Server& server, Peer& peer, std::string_view name,
                          std::string_view argJson) const {
  auto id = protocol::msg::parseId(name);
  if (!id) {
    server.metrics().messageIn(0);
    // A string_view need not end in a null byte, hence the explicit length, capped at 40 bytes to
    // keep the log line short.
    LOG_DEBUG("connection %llu: event \"%.*s\" is not a message id; ignored",
              static_cast<unsigned long long>(peer.id()),
              static_cast<int>(std::min<std::size_t>(name.size(), 40)), name.data());
    return;
  }
  server.metrics().messageIn(*id);
  const Route* route = find(*id);
  if (!route) {
    // Not a message a client sends: no one would read a reply.
    LOG_DEBUG("connection %llu: unknown message id %d; ignored",
              static_cast<unsigned long long>(peer.id()), *id);
    return;
  }

  // No Request exists yet at this point, so this answers directly under the route's reply id.
  auto refuse = [&](int err, const char* why) {
    LOG_DEBUG("%d from connection %llu refused with %d: %s", *id,
              static_cast<unsigned long long>(peer.id()), err, why);
    server.send(peer, route->replyId, err);
  };
  // Login is checked before the room, so a sender who is not logged in gets kLoginFailed even on a
  // Room route.
  if (route->needs != Needs::Nothing && !peer.state.loggedIn())
    return refuse(protocol::err::kLoginFailed, "not logged in");
  if (route->needs == Needs::Room && !peer.state.inRoom())
    return refuse(protocol::err::kNoRoom, "not in a room");

  // The usual argument is the object itself and is parsed once, here; the codec unwraps
  // the other accepted form, an object inside a JSON string.
  protocol::MessageDocument message;
  rapidjson::Document& doc = message.get();
  if (argJson.empty()) {
    doc.SetObject();
  } else if (argJson.front() == '{') {
    // The iterative parser keeps its nesting on the heap, so deeply nested input cannot exhaust
    // the call stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(argJson.data(), argJson.size());
  } else {
    auto object = protocol::requestObject(argJson);
    if (!object) return refuse(protocol::err::kBadRequest, "the argument is not an object");
    // Parse copies the strings into doc, so the unwrapped text may go away at the end of this
    // branch.
    doc.Parse<rapidjson::kParseIterativeFlag>(object->data(), object->size());
  }
  // Text after the object is a parse error too: {"a":1} x is refused.
  if (doc.HasParseError() || !doc.IsObject())
    return refuse(protocol::err::kBadRequest, "the argument is not a JSON object");

  Request req(server, peer, *id, route->replyId, doc);
  // A std::exception from a handler stops here, so one failed message does not reach the caller.
  // The sender gets kSystem unless the handler had already replied.
  try {
    route->handler(req);
  } catch (const std::exception& e) {
    logf("message %d from user %lld failed: %s", *id, static_cast<long long>(peer.state.user_seq),
         e.what());
    server.events().add({.kind = dynamic_cast<const StorageError*>(&e) ? "storage" : "error",
                         .room = peer.state.room_idx,
                         .user = peer.state.user_seq,
                         .text = "message " + std::to_string(*id) + " failed: " + e.what()});
    if (!req.replied()) req.reply(protocol::err::kSystem);
  }
}

}  // namespace server
