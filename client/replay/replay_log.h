#pragma once
// A server's game log read for watching it again on the table: the deal, then every relayed
// move or departure with the writer's table hash where the line carries one. The format and
// its parser live with the rules core (game/game_record.h); this adds the file, its line
// numbers for errors, and the seats' names and pictures when the log has them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/game_record.h"

namespace client {

struct ReplayLog {
  struct Seat {
    std::string nickname;  ///< the log's, else made up from the slot
    int charSeq = 1;
    std::int64_t userSeq = 0;
  };
  struct Line {
    int number = 0;  ///< in the file, from 1
    game::record::LogLine line;
    std::optional<std::uint64_t> hash;
  };

  game::record::ReplayDeal deal;
  Seat seats[game::kSlots];
  std::vector<Line> lines;

  // The log's table hash after its last line that has one, with that line's index.
  std::optional<std::uint64_t> lastHash(std::size_t* index = nullptr) const;
};

struct ReplayLogResult {
  std::optional<ReplayLog> log;
  std::string error;  ///< "FILE:LINE: why" (or "FILE: why") when log is empty
};

ReplayLogResult readReplayLog(const std::string& path);
// The same from text already read; `name` stands for the file in errors.
ReplayLogResult parseReplayLog(const std::string& text, const std::string& name);

}  // namespace client
