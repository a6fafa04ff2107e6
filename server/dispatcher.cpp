#include "server/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <limits>
#include <stdexcept>

#include "protocol/envelope.h"
#include "protocol/error_code.h"
#include "protocol/message_document.h"
#include "protocol/message_id.h"
#include "server/log.h"
#include "server/peer.h"
#include "server/server.h"

namespace server {

std::optional<std::int64_t> Request::int64(const char* key) const {
  auto it = body.FindMember(key);
  if (it == body.MemberEnd() || !it->value.IsInt64()) return std::nullopt;
  return it->value.GetInt64();
}

std::optional<int> Request::int32(const char* key) const {
  auto v = int64(key);
  if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(*v);
}

std::optional<bool> Request::boolean(const char* key) const {
  auto it = body.FindMember(key);
  if (it == body.MemberEnd() || !it->value.IsBool()) return std::nullopt;
  return it->value.GetBool();
}

std::optional<std::string_view> Request::text(const char* key) const {
  auto it = body.FindMember(key);
  if (it == body.MemberEnd() || !it->value.IsString()) return std::nullopt;
  return std::string_view(it->value.GetString(), it->value.GetStringLength());
}

void Request::reply(int err, const Fields& fields) {
  if (replied_) return;
  replied_ = true;
  server.send(peer, replyId, err, fields);
}

std::string envelopeJson(int err, const Fields& fields) {
  alignas(std::max_align_t) char block[2048];
  WriterPool pool(block, sizeof block, 4096);
  WriterBuffer sb(&pool, 512);
  Writer w(sb, &pool, 8);
  w.StartObject();
  w.Key("err");
  w.Int(err);
  w.Key("msg");
  w.StartObject();
  if (fields) fields(w);
  w.EndObject();
  w.EndObject();
  // The writer keeps the nesting; an unbalanced result is a bug in a Fields writer.
  if (!w.IsComplete()) throw std::logic_error("bad reply: unbalanced JSON");
  return std::string(sb.GetString(), sb.GetSize());
}

void Dispatcher::on(int id, int replyId, Needs needs, Handler handler) {
  routes_[id] = Route{replyId, needs, std::move(handler)};
}

const Dispatcher::Route* Dispatcher::find(int id) const {
  auto it = routes_.find(id);
  return it == routes_.end() ? nullptr : &it->second;
}

bool Dispatcher::admit(Server& server, Peer& peer) const {
  // A token bucket per connection: a player sends a few events a second; a flood costs
  // every other player's latency and fills the log.
  const Settings& set = server.settings();
  PeerState& st = peer.state;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (st.msg_tokens < 0) {
    st.msg_tokens = set.message_burst;
  } else {
    st.msg_tokens = std::min<double>(
        set.message_burst,
        st.msg_tokens + static_cast<double>(now - st.msg_refill_ms) * set.message_rate / 1000.0);
  }
  st.msg_refill_ms = now;
  if (st.msg_tokens >= 1) {
    st.msg_tokens -= 1;
    st.msg_dropped_run = 0;
    return true;
  }
  server.metrics().throttled();
  if (++st.msg_dropped_run >= set.message_burst && peer.open()) {
    logf("connection %llu (user %lld): flooding, closing",
         static_cast<unsigned long long>(peer.id()), static_cast<long long>(st.user_seq));
    server.metrics().floodClosed();
    peer.close();
  }
  return false;
}

void Dispatcher::dispatch(Server& server, Peer& peer, std::string_view name,
                          std::string_view argJson) const {
  auto id = protocol::msg::parseId(name);
  if (!id) {
    server.metrics().messageIn(0);
    return;
  }
  server.metrics().messageIn(*id);
  const Route* route = find(*id);
  if (!route) return;  // not a message a client sends: no one would read a reply
  if (!admit(server, peer)) return;

  auto refuse = [&](int err) { server.send(peer, route->replyId, err); };
  if (route->needs != Needs::Nothing && !peer.state.loggedIn())
    return refuse(protocol::err::kLoginFailed);
  if (route->needs == Needs::Room && !peer.state.inRoom()) return refuse(protocol::err::kNoRoom);

  // The usual argument is the object itself and is parsed once, here; the codec unwraps
  // the other accepted form, an object inside a JSON string.
  protocol::MessageDocument message;
  rapidjson::Document& doc = message.get();
  if (argJson.empty()) {
    doc.SetObject();
  } else if (argJson.front() == '{') {
    doc.Parse<rapidjson::kParseIterativeFlag>(argJson.data(), argJson.size());
  } else {
    auto object = protocol::requestObject(argJson);
    if (!object) return refuse(protocol::err::kBadRequest);
    doc.Parse<rapidjson::kParseIterativeFlag>(object->data(), object->size());
  }
  if (doc.HasParseError() || !doc.IsObject()) return refuse(protocol::err::kBadRequest);

  Request req(server, peer, *id, route->replyId, doc);
  try {
    route->handler(req);
  } catch (const std::exception& e) {
    logf("message %d from user %lld failed: %s", *id, static_cast<long long>(peer.state.user_seq),
         e.what());
    if (!req.replied()) req.reply(protocol::err::kSystem);
  }
}

}  // namespace server
