/*
 * Wraps RapidJSON for parsing, checking, lookup and writing. Both parsing routes scan the nesting
 * depth before RapidJSON sees the text, then apply the same UTF-8 validation and word their errors
 * alike; one fills a document, the other discards the parse events. A change to the limits or
 * flags of one has to be made in the other, or they will accept different texts.
 */
#include "protocol/json_detail.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "protocol/socket_io.h"

namespace protocol::detail {

namespace {

// Bracket depth outside strings; stops counting once past the limit.
bool depthWithin(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

}  // namespace

bool parseJson(std::string_view text, rapidjson::Document& doc, std::string& why) {
  // Has to come before Parse, whose default mode recurses once per nesting level and would let the
  // input decide the stack use.
  if (!depthWithin(text, sio::kMaxJsonDepth)) {
    why = "JSON nested deeper than " + std::to_string(sio::kMaxJsonDepth);
    return false;
  }
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.data(), text.size());
  if (doc.HasParseError()) {
    why = std::string("invalid JSON at offset ") + std::to_string(doc.GetErrorOffset()) + ": " +
          rapidjson::GetParseError_En(doc.GetParseError());
    return false;
  }
  return true;
}

bool validJson(std::string_view text, std::string& why) {
  if (!depthWithin(text, sio::kMaxJsonDepth)) {
    why = "JSON nested deeper than " + std::to_string(sio::kMaxJsonDepth);
    return false;
  }
  rapidjson::Reader reader;
  rapidjson::BaseReaderHandler<> ignore;
  // The stream parseJson reads through, so that a leading byte-order mark is treated alike.
  rapidjson::MemoryStream bytes(text.data(), text.size());
  rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> in(bytes);
  auto result = reader.Parse<rapidjson::kParseValidateEncodingFlag>(in, ignore);
  if (result.IsError()) {
    why = std::string("invalid JSON at offset ") + std::to_string(result.Offset()) + ": " +
          rapidjson::GetParseError_En(result.Code());
    return false;
  }
  return true;
}

std::string write(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

const rapidjson::Value* member(const rapidjson::Value& obj, const char* key) {
  // The HasMember test must come first, as operator[] asserts on a missing name. The returned
  // pointer refers into obj and lasts only as long as that value stays unchanged.
  if (!obj.IsObject() || !obj.HasMember(key)) return nullptr;
  return &obj[key];
}

std::string quote(std::string_view s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  // The explicit length keeps embedded zero bytes, which the writer escapes.
  writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace protocol::detail
