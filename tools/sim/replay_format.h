// The game record as `cardhall-sim replay` reads it: game/game_record.h holds the format,
// its reader and its writer; this adds the text `replay --help` prints.
#pragma once

#include "game/game_record.h"

namespace sim {

// The format, as `cardhall-sim replay --help` prints it.
const char* replayFormatText();

using game::record::applyDeparture;
using game::record::Departure;
using game::record::LogLine;
using game::record::parseDealLine;
using game::record::parseLogLine;
using game::record::parseMoveLine;
using game::record::ReplayDeal;
using game::record::startReplica;

}  // namespace sim
