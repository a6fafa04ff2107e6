#include "protocol/json_detail.h"

#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cstdint>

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

bool validUtf8(std::string_view text) {
  static constexpr std::uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};  // by sequence length
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0)
      len = 2, cp = c & 0x1Fu;
    else if ((c & 0xF0) == 0xE0)
      len = 3, cp = c & 0x0Fu;
    else if ((c & 0xF8) == 0xF0)
      len = 4, cp = c & 0x07u;
    else
      return false;
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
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
  if (!obj.IsObject() || !obj.HasMember(key)) return nullptr;
  return &obj[key];
}

std::string quote(std::string_view s) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace protocol::detail
