// Arbitrary frames through the whole decode path a peer's text takes: Engine.IO, then
// Socket.IO, then the game envelope and request argument. Decoded events are re-encoded
// and must decode to the same name and argument.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "protocol/engine_io.h"
#include "protocol/envelope.h"
#include "protocol/message_id.h"
#include "protocol/socket_io.h"

namespace {

void checkSocketIo(std::string_view text) {
  auto sio = protocol::sio::decode(text);
  if (!sio || sio->type != protocol::sio::Type::Event) return;
  (void)protocol::msg::parseId(sio->event);
  (void)protocol::parseEnvelope(sio->arg);
  (void)protocol::requestObject(sio->arg);

  auto again = protocol::sio::encodeEvent(sio->event, sio->arg);
  if (!again) std::abort();
  auto back = protocol::sio::decode(*again);
  if (!back || back->event != sio->event || back->arg != sio->arg) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view frame(reinterpret_cast<const char*>(data), size);
  // The inner layers are also fed the raw input, so the fuzzer need not discover the
  // outer prefixes before it can reach them.
  checkSocketIo(frame);
  (void)protocol::parseEnvelope(frame);
  (void)protocol::eio::parseOpen(frame);
  auto packet = protocol::eio::decode(frame);
  if (packet && packet->type == protocol::eio::Type::Message) checkSocketIo(packet->data);
  return 0;
}
