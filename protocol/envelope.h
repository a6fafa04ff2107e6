// The game's reply envelope {"err": N, "msg": {...}} and the request argument. Texts in,
// texts out, so callers need no JSON library to route a message.
#pragma once

#include <string>
#include <string_view>

#include "protocol/result.h"

namespace protocol {

struct Envelope {
  int err = 0;
  std::string msg;  // JSON text of "msg", empty when the reply has none
};

// Accepts the object itself or a JSON string holding it. "err" must be an integer that
// fits 32 bits; "msg", when present, may be any JSON value.
Result<Envelope> parseEnvelope(std::string_view argJson);

// {"err":N,"msg":...}; an empty `msgJson` leaves "msg" out. `msgJson` must be valid JSON.
Result<std::string> encodeEnvelope(int err, std::string_view msgJson = {});

// A request's argument as the object's JSON text: the object itself, or a JSON string
// holding one (some peers double-encode). Anything else is an error.
Result<std::string> requestObject(std::string_view argJson);

}  // namespace protocol
