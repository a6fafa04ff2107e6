// The machinery behind the message schemas (protocol/messages.h): a message or record is a
// struct that lists its members once, as (wire name, member) pairs in wire order, and the
// JSON type of each member follows from its C++ type:
//
//   std::int32_t  integer            std::uint32_t  integer written unsigned
//   std::int64_t  64-bit integer     bool           true / false
//   std::string   string             a record       object
//   TextOrInteger string; read from an integer too (as its decimal text)
//   std::array<T, N>   array of exactly N     std::vector<T>  array of any length
//   std::optional<T>   a member that may be absent (written only when set); as an array
//                      element, null
//   Tolerated<T>       a member that may be absent or of any type: read only when it has T's
//                      type, otherwise left unset without failing the decode
//
// From that one list come the encoder (members in the listed order, so a message has one
// exact text), the strict decoder (every required member present with its type; unknown
// members ignored) and the description that the catalogue shows.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "protocol/result.h"

namespace protocol::schema {

enum class JsonType { Int, Unsigned, Int64, Bool, String, Array, Object };

const char* typeName(JsonType type);

template <class Owner, class Member>
struct Field {
  const char* name;
  Member Owner::*member;
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(const char* name, Member Owner::*member) {
  return {name, member};
}

// A record or message: `static constexpr auto fields()` returns a tuple of Fields.
template <class T>
concept Record = requires {
  T::fields();
};

// Text that some peers send as a number: always written as a string, and read from either.
struct TextOrInteger {
  std::string text;
};

// An optional member that a peer adds for its own purposes (a check, not the message itself):
// a value of another type must not cost the message, so it is dropped instead. A member
// only; written only when set.
template <class T>
struct Tolerated : std::optional<T> {
  using std::optional<T>::optional;
  using std::optional<T>::operator=;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsOptional<Tolerated<T>> : std::true_type {};
template <class T>
struct IsTolerated : std::false_type {};
template <class T>
struct IsTolerated<Tolerated<T>> : std::true_type {};

// ---- JSON type of a C++ type ---------------------------------------------------------------

template <class T>
constexpr JsonType jsonType() {
  if constexpr (IsOptional<T>::value) {
    return jsonType<typename T::value_type>();
  } else if constexpr (std::is_same_v<T, bool>) {
    return JsonType::Bool;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return JsonType::Int;
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return JsonType::Unsigned;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return JsonType::Int64;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, TextOrInteger>) {
    return JsonType::String;
  } else if constexpr (Record<T>) {
    return JsonType::Object;
  } else {
    return JsonType::Array;  // std::array and std::vector; anything else fails in write()
  }
}

// ---- Writing -------------------------------------------------------------------------------

template <class W, class T>
void writeValue(W& w, const T& v);

// The members of a record, without the braces: for a writer that is already inside an
// object (the server's reply writer).
template <class W, Record T>
void writeMembers(W& w, const T& record) {
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          const auto& value = record.*(fd.member);
          if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
            if (!value) return;
            w.Key(fd.name);
            writeValue(w, *value);
          } else {
            w.Key(fd.name);
            writeValue(w, value);
          }
        };
        (one(f), ...);
      },
      T::fields());
}

template <class W, class T>
void writeValue(W& w, const T& v) {
  if constexpr (IsOptional<T>::value) {
    if (v) {
      writeValue(w, *v);
    } else {
      w.Null();
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(v);
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    w.Int(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    w.Uint(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.Int64(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
  } else if constexpr (std::is_same_v<T, TextOrInteger>) {
    writeValue(w, v.text);
  } else if constexpr (Record<T>) {
    w.StartObject();
    writeMembers(w, v);
    w.EndObject();
  } else {
    w.StartArray();
    if constexpr (std::is_same_v<T, std::vector<bool>>) {
      for (bool e : v) w.Bool(e);
    } else {
      for (const auto& e : v) writeValue(w, e);
    }
    w.EndArray();
  }
}

// The record as one JSON object's text, members in their listed order.
template <Record T>
std::string encode(const T& record) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  writeValue(w, record);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// ---- Reading -------------------------------------------------------------------------------

// An integer's decimal text into `out`; false (and `out` untouched) for anything else.
bool readInteger(const rapidjson::Value& v, std::string& out);

template <class T>
bool readValue(const rapidjson::Value& v, T& out, std::string& why);

template <Record T>
bool readMembers(const rapidjson::Value& obj, T& out, std::string& why) {
  if (!obj.IsObject()) {
    why = "not an object";
    return false;
  }
  bool ok = true;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          if (!ok) return;
          auto& slot = out.*(fd.member);
          using M = std::decay_t<decltype(slot)>;
          auto it = obj.FindMember(fd.name);
          if (it == obj.MemberEnd()) {
            if constexpr (!IsOptional<M>::value) {
              why = std::string("\"") + fd.name + "\" is missing";
              ok = false;
            }
            return;
          }
          std::string inner;
          if constexpr (IsTolerated<M>::value) {
            typename M::value_type value{};
            if (readValue(it->value, value, inner)) slot = std::move(value);
            return;
          } else if constexpr (IsOptional<M>::value) {
            typename M::value_type value{};
            ok = readValue(it->value, value, inner);
            if (ok) slot = std::move(value);
          } else {
            ok = readValue(it->value, slot, inner);
          }
          if (!ok) why = std::string("\"") + fd.name + "\": " + inner;
        };
        (one(f), ...);
      },
      T::fields());
  return ok;
}

template <class T>
bool readValue(const rapidjson::Value& v, T& out, std::string& why) {
  auto expected = [&](JsonType t) {
    why = std::string("expected ") + typeName(t);
    return false;
  };
  if constexpr (IsOptional<T>::value) {
    if (v.IsNull()) {
      out.reset();
      return true;
    }
    typename T::value_type value{};
    if (!readValue(v, value, why)) return false;
    out = std::move(value);
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.IsBool()) return expected(JsonType::Bool);
    out = v.GetBool();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    if (!v.IsInt()) return expected(JsonType::Int);
    out = v.GetInt();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    if (!v.IsUint()) return expected(JsonType::Unsigned);
    out = v.GetUint();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (!v.IsInt64()) return expected(JsonType::Int64);
    out = v.GetInt64();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.IsString()) return expected(JsonType::String);
    out.assign(v.GetString(), v.GetStringLength());
  } else if constexpr (std::is_same_v<T, TextOrInteger>) {
    if (!readInteger(v, out.text)) return readValue(v, out.text, why);
  } else if constexpr (Record<T>) {
    return readMembers(v, out, why);
  } else {
    if (!v.IsArray()) return expected(JsonType::Array);
    if constexpr (requires { std::tuple_size<T>::value; }) {
      if (v.Size() != std::tuple_size<T>::value) {
        why = "expected " + std::to_string(std::tuple_size<T>::value) + " elements";
        return false;
      }
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        if (!readValue(v[i], out[i], why)) return false;
      }
    } else {
      out.clear();
      out.reserve(v.Size());
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        typename T::value_type e{};
        if (!readValue(v[i], e, why)) {
          why = "element " + std::to_string(i) + ": " + why;
          return false;
        }
        out.push_back(std::move(e));
      }
    }
  }
  return true;
}

// The record read from a parsed object: every required member present with its type.
template <Record T>
Result<T> decode(const rapidjson::Value& obj) {
  T out{};
  std::string why;
  if (!readMembers(obj, out, why)) return Error{why};
  return out;
}

// The same from JSON text (one object, nested no deeper than the codec allows).
bool parseObject(std::string_view json, rapidjson::Document& doc, std::string& why);

template <Record T>
Result<T> decode(std::string_view json) {
  rapidjson::Document doc;
  std::string why;
  if (!parseObject(json, doc, why)) return Error{why};
  return decode<T>(static_cast<const rapidjson::Value&>(doc));
}

// ---- Lenient reading -----------------------------------------------------------------------
// For a reader that must take whatever arrives (the client's records): a member that is
// missing or of another type keeps its neutral value (0, false, "", empty), an optional one
// stays unset, and an array's stray element is neutral. A 64-bit member past INT64_MAX
// keeps its bits. Never fails.

template <class T>
bool readLenient(const rapidjson::Value& v, T& out);

template <Record T>
void readMembersLenient(const rapidjson::Value& obj, T& out) {
  if (!obj.IsObject()) return;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          auto it = obj.FindMember(fd.name);
          if (it != obj.MemberEnd()) readLenient(it->value, out.*(fd.member));
        };
        (one(f), ...);
      },
      T::fields());
}

// Reads `v` into `out` when it has the member's type; returns whether it had.
template <class T>
bool readLenient(const rapidjson::Value& v, T& out) {
  if constexpr (IsOptional<T>::value) {
    typename T::value_type value{};
    if (!readLenient(v, value)) return false;
    out = std::move(value);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.IsBool()) return false;
    out = v.GetBool();
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    if (!v.IsInt()) return false;
    out = v.GetInt();
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    if (!v.IsUint()) return false;
    out = v.GetUint();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    if (v.IsInt64()) {
      out = v.GetInt64();
    } else if (v.IsUint64()) {
      out = static_cast<std::int64_t>(v.GetUint64());
    } else {
      return false;
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.IsString()) return false;
    out.assign(v.GetString(), v.GetStringLength());
  } else if constexpr (std::is_same_v<T, TextOrInteger>) {
    if (!readInteger(v, out.text)) return readLenient(v, out.text);
  } else if constexpr (Record<T>) {
    if (!v.IsObject()) return false;
    readMembersLenient(v, out);
  } else {
    if (!v.IsArray()) return false;
    if constexpr (requires { std::tuple_size<T>::value; }) {
      for (rapidjson::SizeType i = 0; i < v.Size() && i < std::tuple_size<T>::value; ++i) {
        readLenient(v[i], out[i]);
      }
    } else {
      out.clear();
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        typename T::value_type e{};
        readLenient(v[i], e);
        out.push_back(std::move(e));
      }
    }
  }
  return true;
}

template <Record T>
T decodeLenient(const rapidjson::Value& obj) {
  T out{};
  readMembersLenient(obj, out);
  return out;
}

// ---- Description ---------------------------------------------------------------------------

struct FieldSchema {
  const char* name;
  JsonType type;
  bool optional;
};

template <Record T>
std::vector<FieldSchema> describe() {
  std::vector<FieldSchema> out;
  std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& fd) {
          using M = std::decay_t<decltype(std::declval<T&>().*(fd.member))>;
          out.push_back({fd.name, jsonType<M>(), IsOptional<M>::value});
        };
        (one(f), ...);
      },
      T::fields());
  return out;
}

}  // namespace protocol::schema
