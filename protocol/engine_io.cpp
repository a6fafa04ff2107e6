/*
 * Converts between raw text frames and typed packets, and between the open packet's JSON and
 * OpenInfo. A received frame goes through decode first; the data of an Open packet is then what
 * parseOpen expects. encodeOpen returns a frame with its type digit, so its result has to pass
 * decode before parseOpen can read it. The functions share no state, and bad input comes back as
 * an Error with a message.
 */
#include "protocol/engine_io.h"

#include <limits>

#include "protocol/json_detail.h"

namespace protocol::eio {

namespace {

// 3,600,000 fits in an int, so the narrowing cast in readMs cannot lose digits.
constexpr std::int64_t kMaxIntervalMs = 3600 * 1000;

// An absent key counts as success and leaves out untouched, which is how the defaults survive. On
// failure only why is written.
bool readMs(const rapidjson::Value& obj, const char* key, int& out, std::string& why) {
  const rapidjson::Value* v = detail::member(obj, key);
  if (!v) return true;
  // The type test must come first, because GetInt64 may only be called on a value that holds such
  // an integer.
  if (!v->IsInt64() || v->GetInt64() <= 0 || v->GetInt64() > kMaxIntervalMs) {
    why = std::string("open packet: \"") + key + "\" must be a positive number of ms";
    return false;
  }
  out = static_cast<int>(v->GetInt64());
  return true;
}

}  // namespace

Result<Packet> decode(std::string_view frame) {
  if (frame.empty()) return Error{"empty Engine.IO packet"};
  char t = frame[0];
  // This range matches the enumerators exactly, which makes the cast below valid. "2probe" becomes
  // Ping with data "probe", and "2" alone gives empty data.
  if (t < '0' || t > '6') {
    return Error{std::string("unknown Engine.IO packet type '") + t + "'"};
  }
  return Packet{static_cast<Type>(t), std::string(frame.substr(1))};
}

std::string encode(Type type, std::string_view data) {
  std::string out;
  out.reserve(1 + data.size());
  out.push_back(static_cast<char>(type));
  out.append(data);
  return out;
}

Result<OpenInfo> parseOpen(std::string_view json) {
  rapidjson::Document doc;
  std::string why;
  if (!detail::parseJson(json, doc, why)) return Error{"open packet: " + why};
  if (!doc.IsObject()) return Error{"open packet: not a JSON object"};

  OpenInfo info;
  const rapidjson::Value* sid = detail::member(doc, "sid");
  if (!sid || !sid->IsString() || sid->GetStringLength() == 0) {
    return Error{"open packet: missing \"sid\""};
  }
  info.sid.assign(sid->GetString(), sid->GetStringLength());

  if (const rapidjson::Value* upgrades = detail::member(doc, "upgrades")) {
    if (!upgrades->IsArray()) return Error{"open packet: \"upgrades\" is not an array"};
    for (rapidjson::SizeType i = 0; i < upgrades->Size(); ++i) {
      const rapidjson::Value& u = (*upgrades)[i];
      if (!u.IsString()) return Error{"open packet: \"upgrades\" holds a non-string"};
      info.upgrades.emplace_back(u.GetString(), u.GetStringLength());
    }
  }
  // Evaluation stops at the first failure, so why describes pingInterval when both are bad.
  if (!readMs(doc, "pingInterval", info.pingInterval, why) ||
      !readMs(doc, "pingTimeout", info.pingTimeout, why)) {
    return Error{why};
  }
  if (const rapidjson::Value* maxPayload = detail::member(doc, "maxPayload")) {
    if (!maxPayload->IsInt64() || maxPayload->GetInt64() <= 0) {
      return Error{"open packet: \"maxPayload\" must be a positive integer"};
    }
    info.maxPayload = maxPayload->GetInt64();
  }
  return info;
}

std::string encodeOpen(const OpenInfo& info) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  w.Key("sid");
  w.String(info.sid.data(), static_cast<rapidjson::SizeType>(info.sid.size()));
  w.Key("upgrades");
  w.StartArray();
  for (const auto& u : info.upgrades) {
    w.String(u.data(), static_cast<rapidjson::SizeType>(u.size()));
  }
  w.EndArray();
  w.Key("pingInterval");
  w.Int(info.pingInterval);
  w.Key("pingTimeout");
  w.Int(info.pingTimeout);
  w.Key("maxPayload");
  w.Int64(info.maxPayload);
  w.EndObject();
  // The view points into the local buffer; encode copies it before the buffer is destroyed.
  return encode(Type::Open, std::string_view(buffer.GetString(), buffer.GetSize()));
}

}  // namespace protocol::eio
