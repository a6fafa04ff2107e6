#pragma once
// A row of the ticket ranking.

#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace client {

class Ranking {
 public:
  static std::shared_ptr<Ranking> create() { return std::make_shared<Ranking>(); }

  void parse(const rapidjson::Value& json);

  std::string nickname;
  int32_t char_seq = 0;
  int32_t coin = 0;  ///< tickets, the ranking's key (64-bit on the wire, low 32 bits kept)
};

using RankingPtr = std::shared_ptr<Ranking>;
using RankingList = std::vector<RankingPtr>;

}  // namespace client
