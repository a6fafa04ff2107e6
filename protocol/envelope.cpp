/*
 * Converts between envelope text and its parts, returning a value or an Error whose prefix tells
 * the failing stage. Both readers unwrap at most one layer of string encoding before they insist
 * on an object. parseEnvelope writes the payload anew from the parsed tree, while requestObject
 * and encodeEnvelope parse only to check and keep the original characters.
 */
#include "protocol/envelope.h"

#include "protocol/field.h"
#include "protocol/json_detail.h"

namespace protocol {

namespace {

// Parses `argJson`; when it is a JSON string, parses the text it holds instead.
bool parseArgument(std::string_view argJson, rapidjson::Document& doc, std::string& why) {
  if (!detail::parseJson(argJson, doc, why)) return false;
  if (doc.IsString()) {
    std::string inner(doc.GetString(), doc.GetStringLength());
    rapidjson::Document innerDoc;
    if (!detail::parseJson(inner, innerDoc, why)) {
      why = "string argument: " + why;
      return false;
    }
    // Swap exchanges the allocators along with the values, so the result outlives innerDoc.
    doc.Swap(innerDoc);
  }
  return true;
}

}  // namespace

Result<Envelope> parseEnvelope(std::string_view argJson) {
  rapidjson::Document doc;
  std::string why;
  if (!parseArgument(argJson, doc, why)) return Error{"envelope: " + why};
  if (!doc.IsObject()) return Error{"envelope is not an object"};
  const rapidjson::Value* err = detail::member(doc, field::kErr);
  if (!err || !err->IsInt()) {
    return Error{"envelope: \"err\" missing or not a 32-bit integer"};
  }
  Envelope e;
  e.err = err->GetInt();
  // An explicit null gives the text "null"; only an absent member leaves e.msg empty.
  if (const rapidjson::Value* msg = detail::member(doc, field::kMsg)) e.msg = detail::write(*msg);
  return e;
}

Result<std::string> encodeEnvelope(int err, std::string_view msgJson) {
  std::string out = std::string("{") + detail::quote(field::kErr) + ":" + std::to_string(err);
  if (!msgJson.empty()) {
    rapidjson::Document doc;
    std::string why;
    if (!detail::parseJson(msgJson, doc, why)) return Error{"envelope msg: " + why};
    out += "," + detail::quote(field::kMsg) + ":";
    out.append(msgJson);
  }
  out.push_back('}');
  return out;
}

Result<std::string> requestObject(std::string_view argJson) {
  rapidjson::Document doc;
  std::string why;
  if (!detail::parseJson(argJson, doc, why)) return Error{"request: " + why};
  // The object's own text, not a rewrite of it, so nothing in it can drift.
  std::string text(argJson);
  if (doc.IsString()) {
    // Copied out first, because the next parse replaces the value this string belongs to.
    text.assign(doc.GetString(), doc.GetStringLength());
    if (!detail::parseJson(text, doc, why)) return Error{"request: string argument: " + why};
  }
  if (!doc.IsObject()) return Error{"request argument is not an object"};
  // Both searches must succeed, since an object was just parsed. For two spaces, {"a":1} and a
  // newline, begin is 2 and end is 8, so 7 characters are kept.
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

}  // namespace protocol
