/*
 * Turns deals, moves and departures into single lines of JSON and reads such lines back. Reader
 * builds a tree of Json values; parseDealLine and parseLogLine then pull out named members through
 * small helpers that check type and range and word the error. startReplica seats and deals a
 * replica from a parsed deal, and has to come before applyDeparture, which checks a departure
 * against that table. Failures come back as false with a message, and members that no parser asks
 * for are ignored.
 */
#include "game/game_record.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

namespace game::record {

namespace {

// --- a small JSON reader, enough for one line of a record ---

struct Json {
  enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };
  Type type = Type::Null;
  bool boolean = false;
  bool isInt = false;  // a number written without fraction or exponent, within int32
  // Zero unless isInt is set, so callers must test isInt to tell 1.5 or 3000000000 from a real 0.
  std::int32_t integer = 0;
  std::string text;
  std::vector<Json> items;         // an array's, or an object's member values
  std::vector<std::string> names;  // an object's member names, beside items

  bool isObject() const { return type == Type::Object; }
  // The first member of that name, as a reader that keeps the first of repeated keys.
  const Json* find(std::string_view key) const {
    // names is empty for everything but an object, so looking up a member in an array or a number
    // finds nothing. The pointer returned is into items and holds only while this value is
    // unchanged.
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == key) return &items[i];
    return nullptr;
  }
};

// A recursive descent reader: value() picks a routine by the first character, and container()
// calls value() again for its members. at_ only moves forward, and on failure it stays where
// reading stopped, which is the offset failed() reports. in_ is a view, so the text must outlive
// the reader, and since at_ is not rewound one reader serves one parse.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}

  // False with *error ("... at offset N") unless the whole text is one JSON value.
  bool parse(Json* out, std::string* error) {
    skipSpace();
    if (!value(out, 0)) return failed(error);
    skipSpace();
    // Without this, a line such as {} {} would pass on its first value alone.
    if (at_ != in_.size()) {
      why_ = "text after the value";
      return failed(error);
    }
    return true;
  }

 private:
  // Deeper than any record line; a line of brackets must not exhaust the stack.
  static constexpr int kMaxDepth = 32;

  bool failed(std::string* error) const {
    *error = std::string(why_) + " at offset " + std::to_string(at_);
    return false;
  }
  bool fail(const char* why) {
    why_ = why;
    return false;
  }
  void skipSpace() {
    while (at_ < in_.size() &&
           (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r'))
      ++at_;
  }
  bool literal(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return fail("invalid value");
    at_ += word.size();
    return true;
  }
  bool digits() {
    const std::size_t from = at_;
    while (at_ < in_.size() && in_[at_] >= '0' && in_[at_] <= '9') ++at_;
    return at_ > from;
  }

  bool value(Json* out, int depth) {
    if (at_ >= in_.size()) return fail("the text ends where a value should be");
    switch (in_[at_]) {
      case '{':
        return container(out, depth + 1, true);
      case '[':
        return container(out, depth + 1, false);
      case '"':
        out->type = Json::Type::String;
        return string(&out->text);
      case 't':
        out->type = Json::Type::Bool;
        out->boolean = true;
        return literal("true");
      case 'f':
        out->type = Json::Type::Bool;
        // This case and null rely on being handed a new Json, whose boolean is false and whose
        // type is Null.
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number(out);
    }
  }

  bool number(Json* out) {
    const std::size_t from = at_;
    if (at_ < in_.size() && in_[at_] == '-') ++at_;
    // A leading 0 ends the whole part, so 012 stops after the 0 and the caller then rejects the 12
    // as stray text.
    if (at_ < in_.size() && in_[at_] == '0')
      ++at_;
    else if (!digits())
      return fail("invalid value");
    bool whole = true;
    if (at_ < in_.size() && in_[at_] == '.') {
      ++at_;
      if (!digits()) return fail("a fraction needs digits");
      whole = false;
    }
    if (at_ < in_.size() && (in_[at_] == 'e' || in_[at_] == 'E')) {
      ++at_;
      if (at_ < in_.size() && (in_[at_] == '+' || in_[at_] == '-')) ++at_;
      if (!digits()) return fail("an exponent needs digits");
      whole = false;
    }
    out->type = Json::Type::Number;
    // The longest int32, -2147483648, has 11 characters. Anything longer stays a number with isInt
    // false, as do 1.0 and 1e3. The limit also keeps stoll within long long, so it cannot throw.
    if (!whole || at_ - from > 11) return true;  // beyond int32 either way
    const long long v = std::stoll(std::string(in_.substr(from, at_ - from)));
    out->isInt = v >= INT32_MIN && v <= INT32_MAX;
    out->integer = out->isInt ? static_cast<std::int32_t>(v) : 0;
    return true;
  }

  bool string(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < in_.size()) {
      const char c = in_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would be negative
      // and count as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= in_.size()) break;
      const char e = in_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          *out += e;
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u':
          // Kept as written: no key or value of a record needs it decoded.
          if (at_ + 4 > in_.size()) return fail("a short \\u escape");
          // All four digits are checked before at_ moves over them. A key written with such an
          // escape keeps its six characters, so find() does not match it to the plain name.
          for (int i = 0; i < 4; ++i) {
            const char h = in_[at_ + i];
            if (!((h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F')))
              return fail("a bad \\u escape");
          }
          *out += "\\u";
          *out += in_.substr(at_, 4);
          at_ += 4;
          break;
        default:
          return fail("a bad escape in a string");
      }
    }
    return fail("a string without its closing quote");
  }

  // An array, or an object when `named`: its values, each after its name in an object.
  bool container(Json* out, int depth, bool named) {
    // The outermost container has depth 1, so 32 levels are read and the 33rd is refused before
    // its members are looked at.
    if (depth > kMaxDepth) return fail("nesting too deep");
    out->type = named ? Json::Type::Object : Json::Type::Array;
    const char close = named ? '}' : ']';
    ++at_;
    skipSpace();
    // An empty container is accepted only here. After a comma the loop demands another value, so
    // [1,] fails.
    if (at_ < in_.size() && in_[at_] == close) return ++at_, true;
    for (;;) {
      skipSpace();
      if (named) {
        if (at_ >= in_.size() || in_[at_] != '"') return fail("a member name must be a string");
        // The name goes in just before its value below, so in an object read to its end names[i]
        // and items[i] belong together, which find() depends on. Repeated names are all kept.
        out->names.emplace_back();
        if (!string(&out->names.back())) return false;
        skipSpace();
        if (at_ >= in_.size() || in_[at_] != ':') return fail("missing a ':' after a name");
        ++at_;
        skipSpace();
      }
      out->items.emplace_back();
      if (!value(&out->items.back(), depth)) return false;
      skipSpace();
      if (at_ < in_.size() && in_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < in_.size() && in_[at_] == close) return ++at_, true;
      return fail(named ? "missing a comma or '}'" : "missing a comma or ']'");
    }
  }

  std::string_view in_;
  std::size_t at_ = 0;
  const char* why_ = "";
};

// error may be null here, unlike in Reader::failed, which writes through its pointer; parseObject
// hands that one a local string.
bool fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

bool parseObject(const std::string& line, Json* doc, std::string* error) {
  std::string why;
  if (!Reader(line).parse(doc, &why)) return fail(error, "not JSON: " + why);
  if (!doc->isObject()) return fail(error, "not a JSON object");
  return true;
}

// An optional integer member in [lo, hi]; absent leaves *out alone.
bool optInt(const Json& obj, const char* key, int lo, int hi, int* out, std::string* error) {
  const Json* v = obj.find(key);
  if (!v) return true;
  if (!v->isInt || v->integer < lo || v->integer > hi)
    return fail(error, std::string("\"") + key + "\" must be an integer " + std::to_string(lo) +
                           "-" + std::to_string(hi));
  *out = v->integer;
  return true;
}

// Presence is tested first because optInt takes an absent member as success and leaves *out alone.
bool reqInt(const Json& obj, const char* key, int* out, std::string* error) {
  if (!obj.find(key)) return fail(error, std::string("\"") + key + "\" is missing");
  return optInt(obj, key, INT32_MIN, INT32_MAX, out, error);
}

bool optBool(const Json& obj, const char* key, bool* out, std::string* error) {
  const Json* v = obj.find(key);
  if (!v) return true;
  if (v->type != Json::Type::Bool)
    return fail(error, std::string("\"") + key + "\" must be true or false");
  *out = v->boolean;
  return true;
}

const char* b(bool v) { return v ? "true" : "false"; }

}  // namespace

// --- writing ---

std::string dealLine(const Deal& d) {
  // The users array gets one entry per slot, null for an empty seat, since parseDealLine takes the
  // index as the slot number.
  std::string out = "{\"cards\":[";
  for (int i = 0; i < kDeckSize; ++i) {
    if (i) out += ',';
    out += std::to_string(d.cards[i]);
  }
  out += "],\"users\":[";
  for (int s = 0; s < kSlots; ++s) {
    if (s) out += ',';
    if (d.seats[s] == SeatKind::Empty) {
      out += "null";
      continue;
    }
    out += "{\"is_dummy\":";
    out += b(d.seats[s] == SeatKind::Dummy);
    if (d.userSeq[s] != 0) out += ",\"user_seq\":" + std::to_string(d.userSeq[s]);
    out += '}';
  }
  // The longest tail fits: 94 fixed characters, six ints of at most 11 and two words of at most 5
  // make 170.
  char tail[256];
  std::snprintf(
      tail, sizeof tail,
      "],\"myPos\":%d,\"win_pos\":%d,\"owner_pos\":%d,\"dummy_play_pos\":%d,\"is_team\":%s,"
      "\"is_item\":%s,\"channel\":%d,\"coin\":%d}",
      d.myPos, d.winPos, d.ownerPos, d.dummyPlayPos, b(d.team), b(d.items), d.channel, d.coin);
  return out + tail;
}

std::string hitCardLine(int seq, int slot, int card, int suit) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"hit_card\":[%d,%d,%d,%d]}", seq, slot, card, suit);
  return buf;
}

std::string useItemLine(int seq, int slot, int item, int card0, int card1, bool isDummy) {
  char buf[160];
  std::snprintf(buf, sizeof buf,
                "{\"is_dummy\":%s,\"pos\":%d,\"item_seq\":%d,\"card0\":%d,\"card1\":%d,"
                "\"hit_seq\":%d}",
                b(isDummy), slot, item, card0, card1, seq);
  return buf;
}

std::string leftLine(int slot, int dummyPlayPos) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{\"left\":%d,\"dummy_play_pos\":%d}", slot, dummyPlayPos);
  return buf;
}

std::string hashText(std::uint64_t hash) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, hash);
  return buf;
}

// Accepts just the form hashText writes: exactly 16 digits, with a to f in lower case. Each digit
// shifts the value left by 4 bits, so fourteen zeros followed by 2f give 2 * 16 + 15 = 47.
std::optional<std::uint64_t> parseHash(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v << 4 | static_cast<std::uint64_t>(d);
  }
  return v;
}

namespace {

// The line must be an object with at least one member, because the new one is joined on with a
// comma after the closing brace is taken off. Calls can be chained, each reopening the object.
std::string withHashMember(std::string line, const char* key, std::uint64_t hash) {
  if (!line.empty() && line.back() == '}') line.pop_back();
  return line + ",\"" + key + "\":\"" + hashText(hash) + "\"}";
}

// Reads the hash member `key` of msg, when there is one; false when it is not a hash.
bool optHash(const Json& msg, const char* key, std::optional<std::uint64_t>* out,
             std::string* error) {
  out->reset();
  const Json* h = msg.find(key);
  if (!h) return true;
  // A member that is not a string leaves *out empty from the reset above, so it ends in the same
  // error as bad digits.
  if (h->type == Json::Type::String) *out = parseHash(h->text);
  if (!*out) return fail(error, std::string("\"") + key + "\" must be 16 lower-case hex digits");
  return true;
}

}  // namespace

std::string withHash(std::string line, std::uint64_t hash) {
  return withHashMember(std::move(line), "hash", hash);
}

std::string withReportedHash(std::string line, std::uint64_t reported) {
  return withHashMember(std::move(line), "reported_hash", reported);
}

// --- reading ---

bool parseDealLine(const std::string& line, ReplayDeal* out, std::string* error) {
  Json doc;
  if (!parseObject(line, &doc, error)) return false;
  *out = ReplayDeal{};

  const Json* cards = doc.find("cards");
  if (!cards || cards->type != Json::Type::Array || cards->items.size() != kDeckSize)
    return fail(error, "\"cards\" must be an array of 54 card codes");
  bool seen[kDeckSize + 1] = {};
  for (int i = 0; i < kDeckSize; ++i) {
    const Json& c = cards->items[static_cast<std::size_t>(i)];
    if (!c.isInt || !isCard(c.integer))
      return fail(error, "\"cards\"[" + std::to_string(i) + "] is not a card code 1-54");
    if (seen[c.integer])
      return fail(error, "\"cards\" holds " + std::to_string(c.integer) +
                             " twice: the deck must be a permutation of 1-54");
    seen[c.integer] = true;
    out->deck[i] = static_cast<Card>(c.integer);
  }

  const Json* users = doc.find("users");
  if (!users || users->type != Json::Type::Array || users->items.size() != kSlots)
    return fail(error, "\"users\" must be an array of 4 seats (null or {\"is_dummy\":bool})");
  bool seated[kSlots] = {};
  for (int s = 0; s < kSlots; ++s) {
    const Json& u = users->items[static_cast<std::size_t>(s)];
    if (u.type == Json::Type::Null) continue;
    if (!u.isObject())
      return fail(error, "\"users\"[" + std::to_string(s) + "] must be null or an object");
    seated[s] = true;
    if (!optBool(u, "is_dummy", &out->isDummy[s], error)) return false;
  }

  int myPos = -1;
  if (!doc.find("myPos")) return fail(error, "\"myPos\" is missing");
  if (!optInt(doc, "myPos", 0, kSlots - 1, &myPos, error)) return false;
  // The presence check and optInt's range guarantee 0-3 here. With the member absent, optInt would
  // succeed and leave -1 as the index.
  if (!seated[myPos])
    return fail(error, "\"myPos\" " + std::to_string(myPos) + " is an empty seat");
  RoomSetup& room = out->room;
  if (!doc.find("win_pos")) return fail(error, "\"win_pos\" is missing");
  if (!optInt(doc, "win_pos", 0, kSlots - 1, &room.winPos, error)) return false;
  int owner = myPos, dummies = myPos;
  if (!optInt(doc, "owner_pos", 0, kSlots - 1, &owner, error)) return false;
  if (!optInt(doc, "dummy_play_pos", 0, kSlots - 1, &dummies, error)) return false;
  if (!optBool(doc, "is_team", &room.team, error)) return false;
  if (!optBool(doc, "is_item", &room.items, error)) return false;
  if (!optInt(doc, "channel", 1, 11, &room.channel, error)) return false;
  if (!optInt(doc, "coin", 0, INT32_MAX, &room.fee, error)) return false;

  // The seat at myPos becomes 'L' even if the record calls it a dummy, because validate() wants
  // exactly one 'L'. isDummy keeps the recorded value, and startReplica puts it back.
  for (int s = 0; s < kSlots; ++s)
    room.seats[s] = !seated[s] ? '-' : s == myPos ? 'L' : out->isDummy[s] ? 'D' : 'H';
  room.myPos = myPos;
  room.ownerPos = owner;
  room.dummyPlayPos = dummies;
  // What can still fail are rules over several members: fewer than two seated players, a team room
  // with an empty seat, or an owner or dummies' client on an empty seat.
  std::string why = room.validate();
  if (!why.empty()) return fail(error, why);
  return true;
}

bool parseLogLine(const std::string& line, LogLine* line_out, std::string* error,
                  std::optional<std::uint64_t>* tableHash) {
  Json doc;
  if (!parseObject(line, &doc, error)) return false;
  const Json* msg = &doc;
  const Json* envelope = doc.find("msg");
  // Both members are needed for a line to count as a reply, and then everything below reads the
  // inner object; otherwise the line itself is the message.
  if (envelope && doc.find("err")) {
    const Json* err = doc.find("err");
    if (!err->isInt || err->integer != 0)
      return fail(error, "a reply with \"err\" other than 0 carries no move");
    msg = envelope;
    if (!msg->isObject()) return fail(error, "\"msg\" must be an object");
  }
  *line_out = LogLine{};
  Report* out = &line_out->move;
  // Parsed into a local so that a malformed hash fails the line even when the caller passes no
  // tableHash.
  std::optional<std::uint64_t> hash;
  if (tableHash) tableHash->reset();
  if (!optHash(*msg, "hash", &hash, error)) return false;
  if (tableHash) *tableHash = hash;
  if (!optHash(*msg, "reported_hash", &line_out->reportedHash, error)) return false;
  // The kinds are tried in a fixed order, so a line holding "left" is read as a departure whatever
  // else it holds.
  if (msg->find("left")) {
    Departure d;
    if (!msg->find("dummy_play_pos")) return fail(error, "\"dummy_play_pos\" is missing");
    if (!optInt(*msg, "left", 0, kSlots - 1, &d.slot, error) ||
        !optInt(*msg, "dummy_play_pos", 0, kSlots - 1, &d.dummyPlayPos, error))
      return false;
    line_out->left = d;
    return true;
  }
  if (const Json* hit = msg->find("hit_card")) {
    if (hit->type != Json::Type::Array || hit->items.size() != 4)
      return fail(error, "\"hit_card\" must be [hit_seq,slot,card,suit]");
    for (std::size_t i = 0; i < 4; ++i)
      if (!hit->items[i].isInt)
        return fail(error, "\"hit_card\"[" + std::to_string(i) + "] is not an integer");
    // Only the type has been checked: slot and card may be any int32 here, and whoever applies the
    // move has to check them.
    out->seq = hit->items[0].integer;
    out->slot = hit->items[1].integer;
    out->card = hit->items[2].integer;
    out->suit = hit->items[3].integer;
    return true;
  }
  if (msg->find("item_seq")) {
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

bool parseMoveLine(const std::string& line, Report* out, std::string* error,
                   std::optional<std::uint64_t>* tableHash) {
  // Parsing into a local leaves *out untouched on failure. tableHash, though, may already be set
  // when a departure is refused.
  LogLine l;
  if (!parseLogLine(line, &l, error, tableHash)) return false;
  if (l.left) return fail(error, "a departure, not a move");
  *out = l.move;
  return true;
}

bool applyDeparture(const Departure& d, Replica* replica, std::string* error) {
  GameTable& table = replica->table();
  const TableState& s = table.state();
  auto inRoom = [&](int slot) {
    return slot >= 0 && slot < kSlots && s.seats[slot].occupied && !s.seats[slot].leftGame;
  };
  if (d.slot < 0 || d.slot >= kSlots || !s.seats[d.slot].occupied)
    return fail(error, "departure of slot " + std::to_string(d.slot) + ": an empty seat");
  if (s.seats[d.slot].leftGame)
    return fail(error, "departure of slot " + std::to_string(d.slot) + ": it has already left");
  if (replica->over()) return fail(error, "a departure after the end of the game");
  // The leaving slot still counts as in the room at this point, so naming it as its own successor
  // needs a separate test.
  if (d.dummyPlayPos == d.slot || !inRoom(d.dummyPlayPos))
    return fail(error, "departure of slot " + std::to_string(d.slot) + ": \"dummy_play_pos\" " +
                           std::to_string(d.dummyPlayPos) + " is not a seat still in the room");
  // The checks are all done by now, so a refused departure leaves the table as it was.
  table.playerLeft(d.slot, d.dummyPlayPos);
  table.settle();
  return true;
}

bool startReplica(const ReplayDeal& deal, Replica* replica, std::string* error) {
  if (!replica->start(deal.room, deal.deck, error)) return false;
  // The seat at myPos is set up as this client's own player; a record may put a dummy
  // there, and is_dummy is part of the game (a dummy's finished item counts for all).
  TableState& s = replica->table().state();
  // This has to follow start(), which resets the whole state and takes is_dummy from the seat
  // letters. For a deal from parseDealLine only the seat at myPos can change here.
  for (int slot = 0; slot < kSlots; ++slot)
    if (s.seats[slot].occupied) s.seats[slot].is_dummy = deal.isDummy[slot];
  return true;
}

}  // namespace game::record
