#pragma once
// Lenient readers for server JSON: a missing key or a value of another type gives the
// neutral value (0, false, ""), so nothing a server sends can trip rapidjson's asserts.

#include <rapidjson/document.h>

#include <climits>
#include <cstdint>
#include <string>

namespace client {

namespace json_read {

// The member named key, or null when value is not an object or has no such member.
inline const rapidjson::Value* member(const rapidjson::Value& value, const char* key) {
  if (!value.IsObject()) return nullptr;
  auto it = value.FindMember(key);
  return it == value.MemberEnd() ? nullptr : &it->value;
}

// A 32-bit integer; anything that does not fit or is not an integer is 0.
inline int32_t int32(const rapidjson::Value& v) { return v.IsInt() ? v.GetInt() : 0; }

// A 64-bit integer kept in 32 bits: the low 32 bits, as the server's 64-bit counters wrap.
inline int32_t low32(const rapidjson::Value& v) {
  uint64_t bits = 0;
  if (v.IsInt64()) {
    bits = static_cast<uint64_t>(v.GetInt64());
  } else if (v.IsUint64()) {
    bits = v.GetUint64();
  } else {
    return 0;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(bits));
}

// A 64-bit number kept in 32 bits: its low 32 bits.
inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// A 64-bit number read into a 32-bit field: 0 when it does not fit.
inline int32_t fit32(int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
}

inline bool boolean(const rapidjson::Value& v) { return v.IsBool() && v.GetBool(); }

inline std::string text(const rapidjson::Value& v) {
  return v.IsString() ? std::string(v.GetString(), v.GetStringLength()) : std::string();
}

inline int32_t int32(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = member(obj, key);
  return v ? int32(*v) : 0;
}

inline int32_t low32(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = member(obj, key);
  return v ? low32(*v) : 0;
}

inline bool boolean(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = member(obj, key);
  return v ? boolean(*v) : false;
}

inline std::string text(const rapidjson::Value& obj, const char* key) {
  const rapidjson::Value* v = member(obj, key);
  return v ? text(*v) : std::string();
}

}  // namespace json_read

}  // namespace client
