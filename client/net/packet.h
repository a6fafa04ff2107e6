#pragma once
// One message held back until the connection is open and logged in.

#include <memory>
#include <string>
#include <vector>

namespace client {

class Packet {
 public:
  Packet(std::string id, std::string data) : id(std::move(id)), data(std::move(data)) {}

  std::string id;    ///< message id in decimal
  std::string data;  ///< its JSON text
};

using PacketList = std::vector<std::unique_ptr<Packet>>;

}  // namespace client
