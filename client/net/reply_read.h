#pragma once
// Members of a reply's "msg", read leniently: a missing key or another type gives the
// neutral value, so no reply can trip rapidjson's asserts.

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

#include "client/model/json_read.h"

namespace client {

namespace reply {

inline const rapidjson::Value* get(const rapidjson::Value& obj, const char* key) {
  return json_read::member(obj, key);
}
inline bool has(const rapidjson::Value& obj, const char* key) { return get(obj, key) != nullptr; }
inline int32_t int32(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = get(obj, key);
  return v ? json_read::int32(*v) : 0;
}
// Server counters (tickets, ranks) are 64-bit on the wire and kept in 32 bits.
inline int32_t low32(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = get(obj, key);
  return v ? json_read::low32(*v) : 0;
}
inline bool boolean(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = get(obj, key);
  return v && json_read::boolean(*v);
}
inline std::string text(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = get(obj, key);
  return v ? json_read::text(*v) : std::string();
}

}  // namespace reply

}  // namespace client
