#include "tools/sim/replay_format.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

namespace sim {

using game::Card;
using game::kDeckSize;
using game::kSlots;

const char* replayFormatText() {
  return R"(A replay file is JSON Lines: one compact JSON object per line; blank lines are skipped.

Line 1, the deal:
  {"cards":[c0,...,c53],"users":[u0,u1,u2,u3],"myPos":p,"win_pos":w,"owner_pos":o,
   "dummy_play_pos":d,"is_team":false,"is_item":false,"channel":1,"coin":10}
  cards           the get_cards array: 54 codes, a permutation of 1-54, dealt from its end
  users           per slot: null for an empty seat, else an object whose "is_dummy" (bool,
                  default false) says whether a computer player sits there; other keys
                  are ignored
  myPos           the slot whose table is replayed (it renumbers positions, changes no
                  move); a seated slot
  win_pos         0-3, the slot of the last game's winner, who moves first
  owner_pos       the room owner's slot, who moves first when nobody sits in win_pos
  dummy_play_pos  the slot of the client that moves the dummies
                  (both optional seated slots, default myPos; a server should write both)
  is_team, is_item            optional, default false (a team room seats four)
  channel         optional 1-11, default 1
  coin            optional entry fee >= 0, default 10

Then one line per message, in the order the server relayed them (hit_seq 1, 2, ...):
  3003  {"hit_card":[hit_seq,slot,card,suit]}   card 99 = drew; suit 0-3 names the suit
                                                of a 7 that leaves cards, else 5
  3004  {"hit_seq":n,"pos":slot,"item_seq":i,"card0":a,"card1":b}
                                                any key order; is_dummy, user_seq ignored
  2016  {"left":slot,"dummy_play_pos":d}        a seat removed while the game runs (left,
                                                expelled, removed as a cheat), where the
                                                server applied it among the moves; d is
                                                the slot that moves the dummies from then
                                                on: seated, still in the room, not slot
  Any of them may also stand inside the reply envelope {"err":0,"msg":{...}}.
  Optional in any: "hash":"16 hex digits", the writer's table hash once the line was
  applied; the replay stops (exit status 1) at the first line after which its own table
  has another hash: that is where a desync began.

After the deal and after each move or departure the replay prints the table as one JSON
line (slot order, the same on every client of the room):
  {"seq":n,"turn":slot,"top":card,"suit":s,"attack":bool,"draw":n,"forward":bool,
   "hands":[[slot 0's codes],...,[slot 3's]],"lost":[eliminated slots],"drawPile":n,
   "hash":"16 hex digits"}
and, when the game is over, the result line of `cardhall-sim play`. A move the table
refuses, and a departure of an empty seat or one already gone, stop the replay with its
line number and reason (exit status 1).
)";
}

namespace {

using Value = rapidjson::Value;

bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool parseObject(const std::string& line, rapidjson::Document* doc, std::string* error) {
  // Iterative: a line of deeply nested brackets must not overflow the stack.
  doc->Parse<rapidjson::kParseIterativeFlag>(line.data(), line.size());
  if (doc->HasParseError())
    return fail(error, std::string("not JSON: ") +
                           rapidjson::GetParseError_En(doc->GetParseError()) + " at offset " +
                           std::to_string(doc->GetErrorOffset()));
  if (!doc->IsObject()) return fail(error, "not a JSON object");
  return true;
}

// An optional integer member in [lo, hi]; absent leaves *out alone.
bool optInt(const Value& obj, const char* key, int lo, int hi, int* out, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsInt() || it->value.GetInt() < lo || it->value.GetInt() > hi)
    return fail(error, std::string("\"") + key + "\" must be an integer " + std::to_string(lo) +
                           "-" + std::to_string(hi));
  *out = it->value.GetInt();
  return true;
}

bool reqInt(const Value& obj, const char* key, int* out, std::string* error) {
  if (!obj.HasMember(key)) return fail(error, std::string("\"") + key + "\" is missing");
  return optInt(obj, key, INT32_MIN, INT32_MAX, out, error);
}

bool optBool(const Value& obj, const char* key, bool* out, std::string* error) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) return true;
  if (!it->value.IsBool()) return fail(error, std::string("\"") + key + "\" must be true or false");
  *out = it->value.GetBool();
  return true;
}

}  // namespace

bool parseDealLine(const std::string& line, ReplayDeal* out, std::string* error) {
  rapidjson::Document doc;
  if (!parseObject(line, &doc, error)) return false;
  *out = ReplayDeal{};

  const Value& root = doc;
  auto cards = root.FindMember("cards");
  if (cards == root.MemberEnd() || !cards->value.IsArray() || cards->value.Size() != kDeckSize)
    return fail(error, "\"cards\" must be an array of 54 card codes");
  bool seen[kDeckSize + 1] = {};
  for (rapidjson::SizeType i = 0; i < kDeckSize; ++i) {
    const Value& c = cards->value[i];
    if (!c.IsInt() || !game::isCard(c.GetInt()))
      return fail(error, "\"cards\"[" + std::to_string(i) + "] is not a card code 1-54");
    if (seen[c.GetInt()])
      return fail(error, "\"cards\" holds " + std::to_string(c.GetInt()) +
                             " twice: the deck must be a permutation of 1-54");
    seen[c.GetInt()] = true;
    out->deck[i] = static_cast<Card>(c.GetInt());
  }

  auto users = root.FindMember("users");
  if (users == root.MemberEnd() || !users->value.IsArray() || users->value.Size() != kSlots)
    return fail(error, "\"users\" must be an array of 4 seats (null or {\"is_dummy\":bool})");
  bool seated[kSlots] = {};
  for (rapidjson::SizeType s = 0; s < kSlots; ++s) {
    const Value& u = users->value[s];
    if (u.IsNull()) continue;
    if (!u.IsObject())
      return fail(error, "\"users\"[" + std::to_string(s) + "] must be null or an object");
    seated[s] = true;
    if (!optBool(u, "is_dummy", &out->isDummy[s], error)) return false;
  }

  int myPos = -1;
  if (!doc.HasMember("myPos")) return fail(error, "\"myPos\" is missing");
  if (!optInt(doc, "myPos", 0, kSlots - 1, &myPos, error)) return false;
  if (!seated[myPos])
    return fail(error, "\"myPos\" " + std::to_string(myPos) + " is an empty seat");
  game::RoomSetup& room = out->room;
  if (!doc.HasMember("win_pos")) return fail(error, "\"win_pos\" is missing");
  if (!optInt(doc, "win_pos", 0, kSlots - 1, &room.winPos, error)) return false;
  int owner = myPos, dummies = myPos;
  if (!optInt(doc, "owner_pos", 0, kSlots - 1, &owner, error)) return false;
  if (!optInt(doc, "dummy_play_pos", 0, kSlots - 1, &dummies, error)) return false;
  if (!optBool(doc, "is_team", &room.team, error)) return false;
  if (!optBool(doc, "is_item", &room.items, error)) return false;
  if (!optInt(doc, "channel", 1, 11, &room.channel, error)) return false;
  if (!optInt(doc, "coin", 0, INT32_MAX, &room.fee, error)) return false;

  for (int s = 0; s < kSlots; ++s)
    room.seats[s] = !seated[s] ? '-' : s == myPos ? 'L' : out->isDummy[s] ? 'D' : 'H';
  room.myPos = myPos;
  room.ownerPos = owner;
  room.dummyPlayPos = dummies;
  std::string why = room.validate();
  if (!why.empty()) return fail(error, why);
  return true;
}

bool parseLogLine(const std::string& line, LogLine* line_out, std::string* error,
                  std::optional<std::uint64_t>* tableHash) {
  rapidjson::Document doc;
  if (!parseObject(line, &doc, error)) return false;
  const Value* msg = &doc;
  if (doc.HasMember("msg") && doc.HasMember("err")) {
    if (!doc["err"].IsInt() || doc["err"].GetInt() != 0)
      return fail(error, "a reply with \"err\" other than 0 carries no move");
    msg = &doc["msg"];
    if (!msg->IsObject()) return fail(error, "\"msg\" must be an object");
  }
  *line_out = LogLine{};
  game::Report* out = &line_out->move;
  if (tableHash) tableHash->reset();
  if (msg->HasMember("hash")) {
    const Value& h = (*msg)["hash"];
    std::uint64_t v = 0;
    bool ok = h.IsString() && h.GetStringLength() == 16;
    for (rapidjson::SizeType i = 0; ok && i < 16; ++i) {
      char c = h.GetString()[i];
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      ok = d >= 0;
      v = v << 4 | static_cast<std::uint64_t>(d < 0 ? 0 : d);
    }
    if (!ok) return fail(error, "\"hash\" must be 16 lower-case hex digits");
    if (tableHash) *tableHash = v;
  }
  if (msg->HasMember("left")) {
    Departure d;
    if (!msg->HasMember("dummy_play_pos")) return fail(error, "\"dummy_play_pos\" is missing");
    if (!optInt(*msg, "left", 0, kSlots - 1, &d.slot, error) ||
        !optInt(*msg, "dummy_play_pos", 0, kSlots - 1, &d.dummyPlayPos, error))
      return false;
    line_out->left = d;
    return true;
  }
  auto hit = msg->FindMember("hit_card");
  if (hit != msg->MemberEnd()) {
    const Value& a = hit->value;
    if (!a.IsArray() || a.Size() != 4)
      return fail(error, "\"hit_card\" must be [hit_seq,slot,card,suit]");
    for (rapidjson::SizeType i = 0; i < 4; ++i)
      if (!a[i].IsInt())
        return fail(error, "\"hit_card\"[" + std::to_string(i) + "] is not an integer");
    out->seq = a[0].GetInt();
    out->slot = a[1].GetInt();
    out->card = a[2].GetInt();
    out->suit = a[3].GetInt();
    return true;
  }
  if (msg->HasMember("item_seq")) {
    out->isItem = true;
    if (!reqInt(*msg, "hit_seq", &out->seq, error) || !reqInt(*msg, "pos", &out->slot, error) ||
        !reqInt(*msg, "item_seq", &out->item, error) ||
        !reqInt(*msg, "card0", &out->card0, error) || !reqInt(*msg, "card1", &out->card1, error) ||
        !optBool(*msg, "is_dummy", &out->isDummy, error))
      return false;
    return true;
  }
  return fail(error,
              "neither a 3003 (\"hit_card\"), a 3004 (\"item_seq\") nor a departure (\"left\")");
}

bool parseMoveLine(const std::string& line, game::Report* out, std::string* error,
                   std::optional<std::uint64_t>* tableHash) {
  LogLine l;
  if (!parseLogLine(line, &l, error, tableHash)) return false;
  if (l.left) return fail(error, "a departure, not a move");
  *out = l.move;
  return true;
}

bool applyDeparture(const Departure& d, game::Replica* replica, std::string* error) {
  game::GameTable& table = replica->table();
  const game::TableState& s = table.state();
  auto inRoom = [&](int slot) {
    return slot >= 0 && slot < kSlots && s.seats[slot].occupied && !s.seats[slot].leftGame;
  };
  if (d.slot < 0 || d.slot >= kSlots || !s.seats[d.slot].occupied)
    return fail(error, "departure of slot " + std::to_string(d.slot) + ": an empty seat");
  if (s.seats[d.slot].leftGame)
    return fail(error, "departure of slot " + std::to_string(d.slot) + ": it has already left");
  if (replica->over()) return fail(error, "a departure after the end of the game");
  if (d.dummyPlayPos == d.slot || !inRoom(d.dummyPlayPos))
    return fail(error, "departure of slot " + std::to_string(d.slot) + ": \"dummy_play_pos\" " +
                           std::to_string(d.dummyPlayPos) + " is not a seat still in the room");
  table.playerLeft(d.slot, d.dummyPlayPos);
  table.settle();
  return true;
}

bool startReplica(const ReplayDeal& deal, game::Replica* replica, std::string* error) {
  if (!replica->start(deal.room, deal.deck, error)) return false;
  // The seat at myPos is set up as this client's own player; a log may put a dummy there,
  // and is_dummy is part of the game (a dummy's finished item counts for all).
  game::TableState& s = replica->table().state();
  for (int slot = 0; slot < kSlots; ++slot)
    if (s.seats[slot].occupied) s.seats[slot].is_dummy = deal.isDummy[slot];
  return true;
}

}  // namespace sim
