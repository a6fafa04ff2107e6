/*
 * Reads a game log into a ReplayLog: the first line that is not blank is the deal, and each later
 * one is a move or a departure. Reading the file and parsing its text are separate steps, so text
 * from elsewhere goes through the same parser. The first bad line ends the parse with its file and
 * line number, and no partial log is returned.
 */
#include "client/replay/replay_log.h"

#include <rapidjson/document.h>

#include <fstream>
#include <sstream>

namespace client {

namespace {

ReplayLogResult failure(const std::string& name, int line, const std::string& why) {
  return {std::nullopt, name + (line > 0 ? ":" + std::to_string(line) : "") + ": " + why};
}

// Names and pictures are not part of the game; a log that carries them shows them.
void readSeats(const std::string& dealLine, ReplayLog& log) {
  // Defaults go in first, so each early return below leaves every seat with a name and picture.
  // Slot 0 becomes number 1.
  for (int s = 0; s < game::kSlots; ++s) {
    const bool dummy = log.deal.isDummy[s];
    log.seats[s].nickname = (dummy ? "컴퓨터 " : "플레이어 ") + std::to_string(s + 1);
    log.seats[s].charSeq = s + 1;
    log.seats[s].userSeq = s + 1;
  }
  rapidjson::Document doc;
  doc.Parse(dealLine.c_str(), dealLine.size());
  if (doc.HasParseError() || !doc.IsObject()) return;
  const rapidjson::Value& root = doc;
  auto users = root.FindMember("users");
  if (users == root.MemberEnd() || !users->value.IsArray()) return;
  // The index in the array is the slot. An entry that is not an object still takes up its slot and
  // leaves the defaults there.
  for (rapidjson::SizeType s = 0; s < users->value.Size() && s < game::kSlots; ++s) {
    const rapidjson::Value& u = users->value[s];
    if (!u.IsObject()) continue;
    ReplayLog::Seat& seat = log.seats[s];
    if (auto n = u.FindMember("nickname");
        n != u.MemberEnd() && n->value.IsString() && n->value.GetStringLength() > 0)
      seat.nickname = n->value.GetString();
    if (auto c = u.FindMember("char_seq"); c != u.MemberEnd() && c->value.IsInt())
      seat.charSeq = c->value.GetInt();
    if (auto q = u.FindMember("user_seq"); q != u.MemberEnd() && q->value.IsInt64())
      seat.userSeq = q->value.GetInt64();
  }
}

}  // namespace

std::optional<std::uint64_t> ReplayLog::lastHash(std::size_t* index) const {
  // Testing before decrementing lets the unsigned index reach 0 without wrapping: three lines are
  // tried as 2, 1, 0, and an empty log ends at once.
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (!lines[i].hash) continue;
    if (index) *index = i;
    return lines[i].hash;
  }
  return std::nullopt;
}

ReplayLogResult parseReplayLog(const std::string& text, const std::string& name) {
  ReplayLog log;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  bool dealt = false;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the numbers match what an editor shows.
    ++number;
    // Must come before the blank test, which would take a lone '\r' for content.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    std::string error;
    if (!dealt) {
      if (!game::record::parseDealLine(line, &log.deal, &error))
        return failure(name, number, "the deal: " + error);
      readSeats(line, log);
      dealt = true;
      continue;
    }
    ReplayLog::Line l;
    l.number = number;
    if (!game::record::parseLogLine(line, &l.line, &error, &l.hash))
      return failure(name, number, error);
    log.lines.push_back(std::move(l));
  }
  if (!dealt) return failure(name, 0, "no deal line: the file is empty");
  return {std::move(log), ""};
}

ReplayLogResult readReplayLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failure(path, 0, "cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file is not a read error here; it reaches the parser, which reports the missing deal
  // line.
  if (in.bad()) return failure(path, 0, "reading failed");
  return parseReplayLog(text.str(), path);
}

}  // namespace client
