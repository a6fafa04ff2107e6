/*
 * Turns Socket.IO packet text into a Packet and builds the text of outgoing packets. Decoding
 * moves one index from left to right over the type digit, an optional namespace and an optional
 * ack id; what remains is the payload, which is then checked by the rules of its type. Event
 * payloads take a further step that pulls out the name and first argument. The two event encoders
 * share one text builder and differ only in how they check the argument first. Calls share no
 * state, and bad input comes back as an Error.
 */
#include "protocol/socket_io.h"

#include <cctype>
#include <limits>

#include "protocol/json_detail.h"
#include "protocol/message_document.h"
#include "protocol/utf8.h"

namespace protocol::sio {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The exact text of the second element of a JSON array that has already been validated, so
// an argument travels byte for byte (a number written back out by the parser could drift).
std::string_view secondElement(std::string_view array) {
  // Scanning starts inside the outer bracket, so depth 0 means between top-level elements. In
  // ["a", {"b":[1,2]} ] the first comma sets start at the brace, the inner comma is passed at
  // depth 2, and the last bracket ends the element, giving {"b":[1,2]} once the space is trimmed.
  std::size_t i = array.find('[') + 1;
  int depth = 0;
  bool inString = false;
  std::size_t start = std::string_view::npos;
  for (; i < array.size(); ++i) {
    char c = array[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (depth > 0 && (c == ']' || c == '}')) {
      // Inner closers are consumed here, which leaves only the outer bracket to reach the next
      // branch.
      --depth;
    } else if (depth == 0 && (c == ',' || c == ']')) {
      if (start != std::string_view::npos) {
        std::size_t end = i;
        while (end > start && isSpace(array[end - 1])) --end;
        return array.substr(start, end - start);
      }
      if (c == ']') break;
      start = i + 1;
      while (start < array.size() && isSpace(array[start])) ++start;
    }
  }
  return {};
}

Result<Packet> decodeEventPayload(Packet p) {
  MessageDocument message;
  rapidjson::Document& doc = message.get();
  std::string why;
  if (p.data.empty()) return Error{"event without payload"};
  if (!detail::parseJson(p.data, doc, why)) return Error{"event payload: " + why};
  if (!doc.IsArray() || doc.Empty()) return Error{"event payload is not a non-empty array"};
  const auto& name = doc[0];
  if (!name.IsString()) return Error{"event name is not a string"};
  p.event.assign(name.GetString(), name.GetStringLength());
  // The parser lets a lone "\uDC00" escape through as a surrogate.
  if (!utf8::valid(p.event)) return Error{"event name is not valid UTF-8"};
  // Arguments after the first are not split out; they remain only in p.data.
  if (p.type == Type::Event && doc.Size() > 1) p.arg = std::string(secondElement(p.data));
  return p;
}

}  // namespace

Result<Packet> decode(std::string_view text) {
  if (text.empty()) return Error{"empty Socket.IO packet"};
  char t = text[0];
  if (t < '0' || t > '6') {
    return Error{std::string("unknown Socket.IO packet type '") + t + "'"};
  }
  Packet p;
  // The range check above keeps this cast within 0 to 6, and it relies on Type's values matching
  // the wire digits.
  p.type = static_cast<Type>(t - '0');
  if (p.type == Type::BinaryEvent || p.type == Type::BinaryAck) {
    return Error{"binary Socket.IO packets are not supported"};
  }
  std::size_t i = 1;

  // For 2/chat,7["hi"] the steps below give namespace /chat, ack id 7 and payload ["hi"]. Without
  // a slash, nsp keeps its initial value.
  if (i < text.size() && text[i] == '/') {
    std::size_t comma = text.find(',', i);
    if (comma == std::string_view::npos) {
      // A namespace with no payload may end the packet ("0/admin").
      p.nsp.assign(text.substr(i));
      i = text.size();
    } else {
      p.nsp.assign(text.substr(i, comma - i));
      i = comma + 1;
    }
  }

  if (i < text.size() && isDigit(text[i])) {
    std::uint64_t id = 0;
    while (i < text.size() && isDigit(text[i])) {
      unsigned d = static_cast<unsigned>(text[i] - '0');
      // Tested before multiplying, since unsigned overflow would wrap silently. With id
      // 1844674407370955161, a next digit of 5 gives exactly the 64-bit maximum and passes, while
      // 6 is refused.
      if (id > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        return Error{"ack id out of range"};
      }
      id = id * 10 + d;
      ++i;
    }
    p.ackId = id;
  }
  // The packet keeps its own copy, so it does not depend on the caller's buffer.
  p.data.assign(text.substr(i));

  switch (p.type) {
    case Type::Connect:
    case Type::ConnectError: {
      if (p.data.empty()) {
        if (p.type == Type::ConnectError) return Error{"CONNECT_ERROR without payload"};
        return p;
      }
      rapidjson::Document doc;
      std::string why;
      if (!detail::parseJson(p.data, doc, why)) return Error{"connect payload: " + why};
      if (p.type == Type::Connect) {
        if (!doc.IsObject()) return Error{"CONNECT payload is not an object"};
        return p;
      }
      // v5 sends {"message": ...}; older peers send a bare string.
      if (doc.IsString()) {
        p.message.assign(doc.GetString(), doc.GetStringLength());
      } else if (const rapidjson::Value* m = detail::member(doc, "message"); m && m->IsString()) {
        p.message.assign(m->GetString(), m->GetStringLength());
      } else {
        return Error{"CONNECT_ERROR payload has no message"};
      }
      return p;
    }
    case Type::Disconnect:
      if (!p.data.empty()) return Error{"DISCONNECT with a payload"};
      return p;
    case Type::Event:
      return decodeEventPayload(std::move(p));
    case Type::Ack: {
      if (!p.ackId) return Error{"ACK without an id"};
      rapidjson::Document doc;
      std::string why;
      if (!detail::parseJson(p.data, doc, why)) return Error{"ack payload: " + why};
      if (!doc.IsArray()) return Error{"ack payload is not an array"};
      return p;
    }
    default:
      break;
  }
  return Error{"unsupported Socket.IO packet"};
}

// The default namespace is left out: "/" gives just 4, while /admin gives 4/admin, with the comma
// that decode needs to find where the name ends.
static std::string withNsp(char type, std::string_view nsp) {
  std::string out(1, type);
  if (!nsp.empty() && nsp != "/") {
    out.append(nsp);
    out.push_back(',');
  }
  return out;
}

// The text is appended unchecked, so the caller must pass a JSON object or nothing; decode refuses
// any other CONNECT payload.
std::string encodeConnect(std::string_view jsonObject) {
  std::string out = "0";
  out.append(jsonObject);
  return out;
}

std::string encodeConnectError(std::string_view message, std::string_view nsp) {
  std::string out = withNsp('4', nsp);
  out += "{\"message\":";
  out += detail::quote(message);
  out += "}";
  return out;
}

std::string encodeDisconnect() { return "1"; }

namespace {

std::string eventText(std::string_view name, std::string_view argJson) {
  std::string out;
  out.reserve(name.size() + argJson.size() + 8);
  out += "2[";
  out += detail::quote(name);
  if (!argJson.empty()) {
    out.push_back(',');
    // The caller's text goes out as written, so key order and number spelling survive.
    out.append(argJson);
  }
  out.push_back(']');
  return out;
}

}  // namespace

// An empty argument means none, giving 2["name"]. Anything else must parse as JSON, because it is
// spliced into the array verbatim.
Result<std::string> encodeEvent(std::string_view name, std::string_view argJson) {
  std::string why;
  if (!argJson.empty() && !detail::validJson(argJson, why)) return Error{"event argument: " + why};
  return eventText(name, argJson);
}

// Checks only the encoding, so the caller must already have written argJson as one valid JSON
// value.
Result<std::string> encodeWrittenEvent(std::string_view name, std::string_view argJson) {
  if (!utf8::valid(argJson)) return Error{"event argument: invalid UTF-8"};
  return eventText(name, argJson);
}

}  // namespace protocol::sio
