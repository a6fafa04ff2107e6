// Internal to the protocol library: the one place its sources parse and write JSON.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace protocol::detail {

// Parses exactly one JSON value (valid UTF-8, nothing after it, nesting within the limit
// of sio::kMaxJsonDepth). On failure returns false and leaves a reason in `why`.
bool parseJson(std::string_view text, rapidjson::Document& doc, std::string& why);
// The same check as parseJson without building a document, for text that is only passed on.
bool validJson(std::string_view text, std::string& why);

std::string write(const rapidjson::Value& value);

// The member `key` of an object, or null when `obj` is no object or lacks it.
const rapidjson::Value* member(const rapidjson::Value& obj, const char* key);

// A JSON string literal for `s`.
std::string quote(std::string_view s);

}  // namespace protocol::detail
