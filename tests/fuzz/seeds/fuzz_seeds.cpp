// Writes the seed corpus and the dictionary of every fuzz target: OUT/<target>/ and
// OUT/<target>.dict. Everything comes from our own code, so the seeds follow the protocol
// and the rules as they change: two clients play a scripted session against an in-process
// server (every message the client sends, and what the server replies, pushes and relays),
// the simulator plays games on fixed decks (its logs, and the same moves as table inputs),
// and client frames are masked as a browser masks them.
//
// usage: fuzz_seeds OUT
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/engine_io.h"
#include "protocol/envelope.h"
#include "protocol/message_id.h"
#include "protocol/socket_io.h"
#include "server/play/rooms.h"
#include "server/server.h"
#include "tests/fuzz/fuzz_inputs.h"
#include "tests/fuzz/temp_server.h"
#include "tools/sim/sim_commands.h"

namespace {

namespace fs = std::filesystem;
namespace msg = protocol::msg;

int warnings = 0;

void warn(const std::string& what) {
  std::cerr << "fuzz_seeds: warning: " << what << "\n";
  ++warnings;
}

// Seeds are written once per distinct content; dictionaries collect tokens per target.
class Corpus {
 public:
  explicit Corpus(fs::path root) : root_(std::move(root)) {}

  void add(const std::string& target, const std::string& name, std::string_view bytes) {
    if (!seen_[target].insert(std::string(bytes)).second) return;
    fs::create_directories(root_ / target);
    const fs::path file = root_ / target / (name + "-" + std::to_string(++count_[target]));
    std::ofstream(file, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The fuzzer only reads these; its finds go to a folder of its own.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  void token(const std::string& target, std::string_view t) {
    dict_[target].insert(std::string(t));
  }
  // Every member name of a JSON text, quoted as it appears in one.
  void keysOf(const std::string& target, std::string_view json) {
    rapidjson::Document d;
    d.Parse(json.data(), json.size());
    if (!d.HasParseError()) walkKeys(target, d);
  }

  void writeDictionaries() const {
    for (const auto& [target, tokens] : dict_) {
      std::ofstream out(root_ / (target + ".dict"));
      for (const auto& t : tokens) out << quoted(t) << "\n";
    }
  }
  std::size_t seeds(const std::string& target) const {
    auto it = seen_.find(target);
    return it == seen_.end() ? 0 : it->second.size();
  }

 private:
  void walkKeys(const std::string& target, const rapidjson::Value& v) {
    if (v.IsObject()) {
      for (rapidjson::SizeType i = 0; i < v.MemberCount(); ++i) {
        const auto& m = *(v.MemberBegin() + i);
        token(target, "\"" + std::string(m.name.GetString(), m.name.GetStringLength()) + "\"");
        walkKeys(target, m.value);
      }
    } else if (v.IsArray()) {
      for (const auto& e : v.GetArray()) walkKeys(target, e);
    }
  }
  // libFuzzer's dictionary syntax: a quoted string with \\, \" and \xNN escapes.
  static std::string quoted(const std::string& t) {
    std::string out = "\"";
    for (unsigned char c : t) {
      if (c == '\\' || c == '"') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20 || c >= 0x7f) {
        char buf[5];
        std::snprintf(buf, sizeof buf, "\\x%02x", c);
        out += buf;
      } else {
        out += static_cast<char>(c);
      }
    }
    return out + "\"";
  }

  fs::path root_;
  std::map<std::string, std::set<std::string>> seen_;
  std::map<std::string, int> count_;
  std::map<std::string, std::set<std::string>> dict_;
};

// ---- The scripted session ----------------------------------------------------------------

class CapturePeer final : public server::Peer {
 public:
  using Peer::Peer;
  void deliver(const server::ws::Frame& frame) override {
    frames.emplace_back(server::ws::payloadOf(*frame));
  }
  void close() override {}
  bool open() const override { return true; }
  std::vector<std::string> frames;  // Engine.IO texts, in order
};

struct Event {
  int id = 0;
  std::string arg;
};

std::optional<Event> eventOf(std::string_view eioText) {
  auto eio = protocol::eio::decode(eioText);
  if (!eio || eio->type != protocol::eio::Type::Message) return std::nullopt;
  auto sio = protocol::sio::decode(eio->data);
  if (!sio || sio->type != protocol::sio::Type::Event) return std::nullopt;
  auto id = msg::parseId(sio->event);
  if (!id) return std::nullopt;
  return Event{*id, sio->arg};
}

struct Received {
  int slot;  // the receiver's seat when it arrived, -1 when in no room
  Event event;
};

class Session {
 public:
  ~Session() {
    if (warnings) {
      std::cerr << "fuzz_seeds: the session's games are kept in " << srv_.dir() << "\n";
      srv_.keep();
    }
  }

  std::shared_ptr<CapturePeer> peer() {
    auto p = std::make_shared<CapturePeer>(++ids_);
    peers_.push_back(p);
    return p;
  }
  // Sends one message and returns the envelope's "msg" of the reply `replyId` it caused.
  rapidjson::Document send(CapturePeer& p, int id, const std::string& arg, int replyId = 0,
                           bool expectRefusal = false) {
    sent.push_back({id, arg});
    const std::size_t before = p.frames.size();
    srv_.event(p, msg::idText(id), arg);
    rapidjson::Document reply;
    for (std::size_t i = before; i < p.frames.size(); ++i) {
      auto e = eventOf(p.frames[i]);
      if (!e) continue;
      auto env = protocol::parseEnvelope(e->arg);
      if (!env || env->err != 0) {
        if (expectRefusal) continue;
        warn("reply " + std::to_string(e->id) + " to " + std::to_string(id) + " " + arg + ": " +
             e->arg);
      } else if (e->id == replyId) {
        reply.Parse(env->msg.c_str());
      }
    }
    if (replyId && !reply.IsObject())
      warn("no reply " + std::to_string(replyId) + " to " + std::to_string(id));
    collect();
    return reply;
  }

  const std::string& dir() const { return srv_.dir(); }
  std::int64_t desyncs() { return srv_->module<server::Rooms>()->desyncs(); }

  std::vector<Event> sent;
  std::vector<Received> received;

 private:
  void collect() {
    for (auto& p : peers_) {
      for (const auto& f : p->frames) {
        if (auto e = eventOf(f)) received.push_back({p->state.slot, *e});
      }
      p->frames.clear();
    }
  }

  fuzzin::TempServer srv_{[](server::Settings& s) {
    s.notice = "notice";
    // The whole session arrives at once: no rate limit may hold any of it back.
    s.message_rate = 1e9;
    s.message_burst = 1 << 30;
    s.start_coin = 1000000;  // enough for every item the computer player may use, many times
  }};
  std::vector<std::shared_ptr<CapturePeer>> peers_;
  std::uint64_t ids_ = 0;
};

std::int64_t intOf(const rapidjson::Value& v, const char* key) {
  if (!v.IsObject() || !v.HasMember(key) || !v[key].IsInt64()) return 0;
  return v[key].GetInt64();
}

std::string textOf(const rapidjson::Value& v, const char* key) {
  if (!v.IsObject() || !v.HasMember(key) || !v[key].IsString()) return "";
  return v[key].GetString();
}

std::string str(std::int64_t n) { return std::to_string(n); }

// A game played by the simulator: its log and its last output line.
struct SimGame {
  std::string log;
  std::string result;
};

std::optional<SimGame> simulate(const std::vector<std::string>& options, const std::string& dir,
                                const std::string& label) {
  const std::string path = dir + "/" + label + ".log";
  sim::Args args{"play"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"--log", path});
  std::ostringstream out, err;
  if (sim::runSim(args, out, err) != 0) {
    warn("cardhall-sim play " + label + ": " + err.str());
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  SimGame g{std::string(std::istreambuf_iterator<char>(in), {}), {}};
  std::string line;
  for (std::istringstream lines(out.str()); std::getline(lines, line);)
    if (!line.empty()) g.result = line;
  return g;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (std::istringstream in(text); std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The log's move line as the client sends it: the same members without the hash.
std::optional<Event> moveOfLogLine(const std::string& line) {
  rapidjson::Document d;
  d.Parse(line.c_str());
  if (!d.IsObject()) return std::nullopt;
  if (d.HasMember("hit_card")) {
    const auto& h = d["hit_card"];
    return Event{msg::kHitCard, "{\"hit_card\":[" + str(h[0].GetInt()) + "," + str(h[1].GetInt()) +
                                    "," + str(h[2].GetInt()) + "," + str(h[3].GetInt()) + "]}"};
  }
  if (!d.HasMember("item_seq")) return std::nullopt;  // the deal, or a departure
  d.RemoveMember("hash");
  rapidjson::StringBuffer buf;
  rapidjson::Writer<rapidjson::StringBuffer> w(buf);
  d.Accept(w);
  return Event{msg::kUseItem, buf.GetString()};
}

// The table hash before each line of a log (the deal's index 0 included), as the mover's
// client sends it with the move on that line: the replay's table after the line before.
// `people` seats a person wherever the log seats a dummy, as the server's replica does here.
std::vector<std::string> hashesBefore(std::string log, bool people) {
  if (people) {
    const std::size_t deal = log.find('\n');
    for (std::size_t at; (at = log.find("\"is_dummy\":true")) < deal;)
      log.replace(at, 15, "\"is_dummy\":false");
  }
  std::istringstream in(log);
  std::ostringstream out, err;
  if (sim::replay(in, "seed game", out, err) != 0)
    warn("the seed game does not replay: " + err.str());
  std::vector<std::string> hashes{""};
  for (const auto& line : lines(out.str())) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    hashes.push_back(textOf(d, "hash"));
  }
  return hashes;
}

std::string withHash(std::string json, const std::string& hash) {
  json.pop_back();
  return json + ",\"hash\":\"" + hash + "\"}";
}

struct Played {
  int winner = -1;
  bool items = false;
};

// One game of the two seated players, each sending the moves the simulator makes for his
// seat on the deal the server sent, up to the winner's report.
Played playGame(Session& s, CapturePeer& a, CapturePeer& b, std::int64_t winPos, int round) {
  s.send(b, msg::kReady, "{\"pos\":" + str(b.state.slot) + ",\"ready\":true}", msg::kReadyReply);
  s.send(a, msg::kStart, "{}", msg::kStartReply);

  // The deal, as every client of the room saw it.
  rapidjson::Document deal;
  for (const auto& r : s.received) {
    if (r.event.id != msg::kGetCards) continue;
    auto env = protocol::parseEnvelope(r.event.arg);
    if (env) deal.Parse(env->msg.c_str());
  }
  if (!deal.IsObject() || !deal.HasMember("cards") || !deal["cards"].IsArray()) {
    warn("no deal: the game's messages are missing from the seeds");
    return {};
  }
  std::string deck;
  for (const auto& c : deal["cards"].GetArray())
    deck += (deck.empty() ? "" : ",") + str(c.GetInt());
  std::string seats[4] = {"-", "-", "-", "-"};
  seats[a.state.slot] = "L";
  seats[b.state.slot] = "D";
  auto game = simulate(
      {"--deck", deck, "--seats", seats[0] + "," + seats[1] + "," + seats[2] + "," + seats[3],
       "--win-pos", str(winPos), "--fee", "1", "--items"},
      s.dir(), "session" + str(round));
  if (!game) return {};
  Played played;
  bool chatted = round > 1;  // once: the chat flood control refuses a line per game
  const std::vector<std::string> logLines = lines(game->log);
  const std::vector<std::string> hashes = hashesBefore(game->log, true);
  for (std::size_t i = 0; i < logLines.size(); ++i) {
    auto move = moveOfLogLine(logLines[i]);
    if (!move) continue;
    rapidjson::Document d;
    d.Parse(move->arg.c_str());
    const int slot = d.HasMember("hit_card") ? d["hit_card"][1].GetInt() : d["pos"].GetInt();
    CapturePeer& mover = slot == a.state.slot ? a : b;
    if (move->id == msg::kUseItem) {
      // The simulator moved this seat as a dummy; here it is a person using his own item.
      move->arg = "{\"is_dummy\":false,\"user_seq\":" + str(mover.state.user_seq) +
                  ",\"pos\":" + str(slot) + ",\"item_seq\":" + str(intOf(d, "item_seq")) +
                  ",\"card0\":" + str(intOf(d, "card0")) + ",\"card1\":" + str(intOf(d, "card1")) +
                  ",\"hit_seq\":" + str(intOf(d, "hit_seq")) + "}";
    }
    if (i < hashes.size()) move->arg = withHash(move->arg, hashes[i]);
    played.items = played.items || move->id == msg::kUseItem;
    s.send(mover, move->id, move->arg);
    if (!chatted) {
      chatted = true;
      s.send(a, msg::kChatting, "{\"nickname\":\"alpha\",\"chatting\":\"안녕 hi\",\"user_seq\":0}");
    }
  }
  rapidjson::Document result;
  result.Parse(game->result.c_str());
  if (result.IsObject() && result.HasMember("winner") && result["winner"].IsInt()) {
    const int winner = result["winner"].GetInt();
    played.winner = winner;
    CapturePeer& w = winner == a.state.slot ? a : b;
    s.send(w, msg::kGameResult,
           "{\"user_seq\":" + str(w.state.user_seq) + ",\"is_dummy\":false,\"win_pos\":" +
               str(winner) + ",\"win_coin\":" + str(intOf(result, "pot")) +
               ",\"win_exp\":" + str(intOf(result, "exp")) + "}",
           msg::kGameResultReply);
  } else {
    warn("the session's game has no winner: " + game->result);
  }
  return played;
}

// Logs in, fills a profile, plays one game of two seated players to its result, and walks
// the lobby, shop and friend messages around it. The server's own checks decide what is
// accepted, so every message here is one a correct client sends.
void playSession(Session& s) {
  auto a = s.peer(), b = s.peer();
  std::string token;
  for (auto* p : {a.get(), b.get()}) {
    s.send(*p, msg::kVersion, "{}", msg::kVersionReply);
    auto login = s.send(*p, msg::kLogin,
                        p == a.get() ? "{\"email\":\"seed-device-a\"}" : "{\"email\":\"seed-b\"}",
                        msg::kLoginReply);
    if (p == a.get()) token = textOf(login, "token");
  }
  s.send(*a, msg::kRegNickname, "{\"nickname\":\"alpha\",\"char_seq\":1}", msg::kRegNicknameReply);
  s.send(*b, msg::kRegNickname, "{\"nickname\":\"브라보\",\"char_seq\":3}", msg::kRegNicknameReply);
  s.send(*b, msg::kRegNickname, "{\"nickname\":\"\",\"char_seq\":2}", msg::kRegNicknameReply);
  s.send(*a, msg::kRegPushId, "{\"os\":\"A\",\"push_id\":\"push-a\"}", msg::kRegPushIdReply);
  s.send(*b, msg::kRegPushId, "{\"os\":\"S\",\"push_id\":\"\"}", msg::kRegPushIdReply);
  auto shop = s.send(*a, msg::kItemList, "{}", msg::kItemListReply);
  s.send(*a, msg::kMyRank, "{}", msg::kMyRankReply);
  s.send(*a, msg::kRankList, "{\"cnt\":\"5\"}", msg::kRankListReply);
  s.send(*a, msg::kRankList, "{\"cnt\":\"20\"}", msg::kRankListReply);
  s.send(*a, msg::kLifeCheck, "{}", msg::kLifeCheckReply);

  const std::int64_t aSeq = a->state.user_seq, bSeq = b->state.user_seq;
  s.send(*a, msg::kRegFriend, "{\"friend_seq\":" + str(bSeq) + "}", msg::kRegFriendReply);
  s.send(*a, msg::kFriendList, "{}", msg::kFriendListReply);

  // B stocks the play items, so that the moves the simulator's computer player makes for
  // his seat include item uses he may send as his own.
  if (shop.IsObject() && shop.HasMember("list") && shop["list"].IsArray()) {
    for (const auto& it : shop["list"].GetArray()) {
      if (intOf(it, "item_flag") != 4) continue;
      s.send(*b, msg::kBuyItem,
             "{\"item_flag\":4,\"item_seq\":" + str(intOf(it, "item_seq")) + ",\"cnt\":40}");
    }
  }
  auto made = s.send(*a, msg::kMakeRoom,
                     "{\"channel_idx\":1,\"coin\":1,\"is_item\":true,\"is_team\":false,"
                     "\"max_user_count\":3}",
                     msg::kMakeRoomReply);
  const std::int64_t roomIdx =
      made.IsObject() && made.HasMember("room") ? intOf(made["room"], "idx") : a->state.room_idx;
  s.send(*b, msg::kRoomList, "{\"channel_idx\":1}", msg::kRoomListReply);
  s.send(*a, msg::kLoginFriendList, "{\"lv_min\":1}", msg::kLoginFriendListReply);
  s.send(*a, msg::kInviteRoom,
         "{\"user_seq\":" + str(bSeq) + ",\"nickname\":\"alpha\",\"coin\":1}");
  const std::string join = "{\"channel_idx\":1,\"room_idx\":" + str(roomIdx) + "}";
  s.send(*b, msg::kJoinRoom, join, msg::kJoinRoomReply);
  s.send(*b, msg::kReady, "{\"pos\":" + str(b->state.slot) + ",\"ready\":false}", msg::kReadyReply);
  std::int64_t winPos =
      made.IsObject() && made.HasMember("room") ? intOf(made["room"], "win_pos") : 0;
  // Games until one has an item use: the server's deal is random, and few short games
  // have one.
  for (int round = 1; round <= 8; ++round) {
    const Played p = playGame(s, *a, *b, winPos, round);
    if (p.winner < 0 || p.items) break;
    winPos = p.winner;
  }
  if (s.desyncs() != 0) warn("the session's moves carry hashes that are not the replica's");

  // After the game: a team result that is refused, expel and come back, then leave.
  s.send(*b, msg::kGameResultTeam, "{\"win_coin\":2,\"win_exp\":10}", 0, true);
  s.send(*a, msg::kExpel, "{\"user_seq\":" + str(bSeq) + "}");
  s.send(*b, msg::kJoinRoom, join, msg::kJoinRoomReply);
  s.send(*b, msg::kExitRoom, "{}", msg::kExitRoomReply);
  s.send(*a, msg::kExitRoom, "{}", msg::kExitRoomReply);

  // The shop: the catalogue's first play item and first level.
  if (shop.IsObject() && shop.HasMember("list") && shop["list"].IsArray()) {
    bool item = false, level = false;
    for (const auto& it : shop["list"].GetArray()) {
      const auto flag = intOf(it, "item_flag"), seq = intOf(it, "item_seq");
      if (!item && flag == 4) {
        item = true;
        s.send(*a, msg::kBuyItem,
               "{\"item_flag\":" + str(flag) + ",\"item_seq\":" + str(seq) + ",\"cnt\":1}",
               msg::kBuyItemReply);
      } else if (!level && flag == 3) {
        level = true;
        s.send(*a, msg::kBuyLevel, "{\"item_seq\":" + str(seq) + "}", msg::kBuyLevelReply);
      }
    }
  }
  s.send(*a, msg::kDeleteFriend, "{\"friend_seq\":" + str(bSeq) + "}", msg::kDeleteFriendReply);

  // Coming back from the background: a new connection resumes the account by token.
  auto again = s.peer();
  s.send(*again, msg::kAutoLogin, "{\"user_seq\":" + str(aSeq) + ",\"token\":\"" + token + "\"}",
         msg::kAutoLoginReply);
}

// ---- WebSocket frames as a browser sends them ---------------------------------------------

std::string clientFrame(std::uint8_t first, std::string_view payload, bool masked = true,
                        bool longLength = false) {
  static const std::uint8_t kMask[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::string f(1, static_cast<char>(first));
  const std::uint8_t m = masked ? 0x80 : 0;
  const std::size_t n = payload.size();
  if (longLength) {
    f += static_cast<char>(m | 127);
    for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xff);
  } else if (n < 126) {
    f += static_cast<char>(m | n);
  } else {
    f += static_cast<char>(m | 126);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n & 0xff);
  }
  if (!masked) return f + std::string(payload);
  f.append(reinterpret_cast<const char*>(kMask), 4);
  for (std::size_t i = 0; i < n; ++i) f += static_cast<char>(payload[i] ^ kMask[i % 4]);
  return f;
}

void wsSeeds(Corpus& c, const std::vector<std::string>& texts) {
  const std::string t = "server_ws_frames_fuzz";
  // The first byte sets the size limit (1 + 16 * b) and where the input is split.
  const std::string roomy(1, '\xff');
  for (const auto& text : texts) c.add(t, "text", roomy + clientFrame(0x81, text));
  const std::string longChat = "42[\"3007\",{\"nickname\":\"alpha\",\"chatting\":\"" +
                               std::string(300, 'z') + "\",\"user_seq\":0}]";
  c.add(t, "text16", roomy + clientFrame(0x81, "4" + longChat));
  c.add(t, "text64", roomy + clientFrame(0x81, "3", true, true));
  c.add(t, "toobig", std::string(1, '\x02') + clientFrame(0x81, "4" + longChat));
  c.add(t, "fragments",
        roomy + clientFrame(0x01, "42[\"2001\",") + clientFrame(0x89, "p") +
            clientFrame(0x80, "{\"channel_idx\":1}]"));
  c.add(t, "controls",
        roomy + clientFrame(0x89, "ping") + clientFrame(0x8a, "") + clientFrame(0x82, "\x01\x02"));
  c.add(t, "close", roomy + clientFrame(0x88, std::string("\x03\xe8", 2) + "bye"));
  c.add(t, "close1007", roomy + clientFrame(0x88, std::string("\x03\xef", 2)));
  c.add(t, "badutf8", roomy + clientFrame(0x81, "42[\"3007\",\"\xc3\x28\"]"));
  c.add(t, "unmasked", roomy + clientFrame(0x81, "2", false));
  c.add(t, "pair", roomy + clientFrame(0x81, "2") + clientFrame(0x81, "3"));
}

// ---- Games of the simulator --------------------------------------------------------------

struct SimRoom {
  const char* seats;  // as --seats
  int winPos;
  bool team, items;
  int channel;
  const char* leave;  // --leave, or null
};

const SimRoom kSimRooms[] = {
    {"L,D,-,-", 0, false, false, 1, nullptr}, {"L,D,D,-", 1, false, true, 3, nullptr},
    {"L,D,D,D", 2, false, true, 7, nullptr},  {"L,D,D,D", 3, true, true, 11, nullptr},
    {"L,D,D,D", 1, false, true, 5, "2:12"},
};

std::vector<int> fixedDeck(std::uint32_t seed) {
  std::vector<int> deck(54);
  for (int i = 0; i < 54; ++i) deck[i] = i + 1;
  std::mt19937 rng(seed);  // the engine's output is fixed by the standard; std::shuffle is not
  for (int i = 53; i > 0; --i) std::swap(deck[i], deck[rng() % (i + 1)]);
  return deck;
}

// The bytes that make the table target build this room and deck (its Fisher-Yates
// undone), followed by ops that replay the log's moves.
std::string tableHeader(const SimRoom& room, const std::vector<int>& deck) {
  int flags = (room.team ? 1 : 0) | (room.items ? 2 : 0);
  for (int s = 1; s < 4; ++s) {
    const char kind = room.seats[2 * s];
    const auto* k = std::find(std::begin(fuzzin::kSeatKinds), std::end(fuzzin::kSeatKinds), kind);
    flags |= static_cast<int>(k - std::begin(fuzzin::kSeatKinds)) << (2 * s);
  }
  std::string out;
  out += static_cast<char>(flags);
  out += static_cast<char>(room.winPos);
  out += static_cast<char>(room.channel);
  out += '\0';  // myPos: the L seat
  std::vector<int> cur(54);
  for (int i = 0; i < 54; ++i) cur[i] = i + 1;
  for (int i = 53; i > 0; --i) {
    const int j =
        static_cast<int>(std::find(cur.begin(), cur.begin() + i + 1, deck[i]) - cur.begin());
    out += static_cast<char>(j);
    std::swap(cur[i], cur[j]);
  }
  return out;
}

// One op of the table target: its number, four small signed values (stored + 8), and the
// sequence number's distance from the table's.
std::string tableOp(int op, int a = 0, int b = 0, int c = 0, int d = 0, int seqAhead = 1) {
  std::string out(1, static_cast<char>(op));
  for (int v : {a, b, c, d}) out += static_cast<char>(v + 8);
  out += static_cast<char>(seqAhead);
  return out;
}

void tableSeeds(Corpus& c, const SimRoom& room, const std::vector<int>& deck,
                const std::string& log, const std::string& label) {
  // Checked as the server checks (op 8): the whole game. And relayed to a client (ops 0 and
  // 1, each followed by the ends of its animations): a client holds some moves for later,
  // and the op's hit_seq stays relative to the last one applied, so that copy may stop part
  // way. The fuzzer starts from wherever it does.
  std::string checked = tableHeader(room, deck), relayed = checked;
  int steps = 0;
  for (const auto& line : lines(log)) {
    rapidjson::Document d;
    d.Parse(line.c_str());
    if (!d.IsObject() || !(d.HasMember("hit_card") || d.HasMember("item_seq"))) continue;
    if (++steps > 190) break;  // the target stops after 400 ops
    if (d.HasMember("hit_card")) {
      const auto& h = d["hit_card"];
      const int slot = h[1].GetInt(), card = h[2].GetInt(), suit = h[3].GetInt();
      const int wire = card == 99 ? 91 : card;  // the target reads 91 as "drew"
      checked += tableOp(8, 0, slot, wire, suit);
      relayed += tableOp(0, slot, wire, suit) + tableOp(10) + tableOp(10);
    } else {
      const int slot = intOf(d, "pos"), item = intOf(d, "item_seq");
      const int card0 = intOf(d, "card0"), card1 = intOf(d, "card1");
      // op 8 takes card1 from the value whose low bit marks an item use.
      if (card1 == -1 || (card1 & 1))
        checked += tableOp(8, card1, slot, item, card0);
      else
        checked += tableOp(1, slot, item, card0, card1) + tableOp(11) + tableOp(10);
      relayed += tableOp(1, slot, item, card0, card1) + tableOp(11) + tableOp(10);
    }
  }
  c.add("game_table_moves_fuzz", "checked-" + label, checked);
  c.add("game_table_moves_fuzz", "relayed-" + label, relayed);
  // The client that moves the dummies drives the game by its timers instead.
  std::string timers = tableHeader(room, deck);
  for (int i = 0; i < 60; ++i) timers += tableOp(2) + tableOp(10) + tableOp(11) + tableOp(3);
  c.add("game_table_moves_fuzz", "timers-" + label, timers);
}

void simSeeds(Corpus& c, const std::string& dir) {
  const std::string t = "game_sim_replay_fuzz";
  std::uint32_t seed = 1;
  for (const auto& room : kSimRooms) {
    const auto deck = fixedDeck(seed++);
    std::string deckText;
    for (int v : deck) deckText += (deckText.empty() ? "" : ",") + str(v);
    std::vector<std::string> opts{"--deck",    deckText,         "--seats",   room.seats,
                                  "--win-pos", str(room.winPos), "--channel", str(room.channel)};
    if (room.team) opts.push_back("--team");
    if (room.items) opts.push_back("--items");
    if (room.leave) opts.insert(opts.end(), {"--leave", room.leave});
    const std::string label = "game" + str(seed - 1);
    auto game = simulate(opts, dir, label);
    if (!game) continue;
    // Mode 0 reads the bytes as the whole log; flag 16 applies it as a client would.
    c.add(t, label, std::string("\0\0", 2) + game->log);
    c.add(t, label + "-client", std::string("\0\x10", 2) + game->log);
    for (const auto& line : lines(game->log)) c.keysOf(t, line);
    if (!room.leave) tableSeeds(c, room, deck, game->log, label);
  }
}

// The server's own logs of the session's games: the same format, written by the other side.
void serverLogSeeds(Corpus& c, const Session& s) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(s.dir() + "/games", ec)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string log(std::istreambuf_iterator<char>(in), {});
    c.add("game_sim_replay_fuzz", "server", std::string("\0\0", 2) + log);
    for (const auto& line : lines(log)) c.keysOf("game_sim_replay_fuzz", line);
  }
}

// ---- The session's messages, per target ---------------------------------------------------

void messageSeeds(Corpus& c, const Session& s) {
  const std::string packet = "protocol_packet_fuzz", dispatch = "server_dispatch_fuzz",
                    table = "server_play_table_fuzz", handlers = "client_net_handlers_fuzz",
                    records = "client_model_records_fuzz";
  std::map<int, int> perId;
  std::vector<std::string> clientTexts;
  for (const auto& e : s.sent) {
    if (++perId[e.id] > 4) continue;  // the game's moves are many and alike
    const std::string name = "client-" + str(e.id);
    auto sio = protocol::sio::encodeEvent(msg::idText(e.id), e.arg);
    if (sio) {
      c.add(packet, name, "4" + *sio);
      clientTexts.push_back("4" + *sio);
    }
    const std::string body = msg::idText(e.id) + "\n" + e.arg;
    c.add(dispatch, name, "\x01" + body);
    if (msg::passesBeforeLogin(e.id)) c.add(dispatch, name + "-anon", std::string(1, '\0') + body);
    const auto* pos =
        std::find(std::begin(fuzzin::kPlayTableIds), std::end(fuzzin::kPlayTableIds), e.id);
    if (pos != std::end(fuzzin::kPlayTableIds)) {
      const char pick = static_cast<char>(pos - std::begin(fuzzin::kPlayTableIds));
      for (char who : {'\0', '\1'}) c.add(table, name, std::string{who, pick} + e.arg);
    }
    for (const auto& target : {packet, dispatch, table}) c.keysOf(target, e.arg);
    c.token(dispatch, msg::idText(e.id));
  }
  // Moves built by the table target near its next hit_seq: draws and cards from both seats.
  const auto ids = std::begin(fuzzin::kPlayTableIds);
  const char hit = static_cast<char>(std::find(ids, std::end(fuzzin::kPlayTableIds), 3003) - ids);
  const char use = static_cast<char>(std::find(ids, std::end(fuzzin::kPlayTableIds), 3004) - ids);
  for (char who : {'\2', '\3'}) {
    for (char card : {'\1', '\4', '\x1a', '\x36'})
      c.add(table, "built-3003",
            std::string{who, hit, '\1', static_cast<char>(who & 1), card, '\5'});
    c.add(table, "built-3004", std::string{who, use, '\1', static_cast<char>(who & 1), '\1', '\0'});
    // With the sender's table hash: the replica's, then another one.
    for (char hash : {'\1', '\2'})
      c.add(table, "built-3003-hash",
            std::string{who, hit, '\1', static_cast<char>(who & 1), '\1', '\5', hash});
  }

  perId.clear();
  const auto serverIds = msg::serverIds();
  for (const auto& r : s.received) {
    if (++perId[r.event.id] > 4) continue;
    const std::string name = "server-" + str(r.event.id);
    auto sio = protocol::sio::encodeEvent(msg::idText(r.event.id), r.event.arg);
    if (sio) c.add(packet, name, "4" + *sio);
    const auto at = std::find(serverIds.begin(), serverIds.end(), r.event.id);
    if (at != serverIds.end()) {
      // Connected and logged in, at the receiver's seat in a room when it had one.
      const int flags = 3 | (r.slot >= 0 ? 8 | (r.slot << 4) : 0);
      c.add(handlers, name,
            std::string{static_cast<char>(flags), static_cast<char>(at - serverIds.begin())} +
                r.event.arg);
    }
    c.add(records, name, r.event.arg);
    if (auto env = protocol::parseEnvelope(r.event.arg); env && !env->msg.empty())
      c.add(records, name + "-msg", env->msg);
    for (const auto& target : {packet, handlers, records}) c.keysOf(target, r.event.arg);
  }
  // Errors the client must take quietly or as popups.
  for (int err : {-1, -3, -8, -11}) {
    const std::string env = "{\"err\":" + str(err) + "}";
    for (std::size_t i = 0; i < serverIds.size(); i += 5)
      c.add(handlers, "error", std::string{'\x0b', static_cast<char>(i)} + env);
  }

  // The connection's own packets.
  protocol::eio::OpenInfo open;
  open.sid = "AAAAAAAAAAAAAAAAAAAA";
  for (const auto& p : {protocol::eio::encodeOpen(open), std::string("1"), std::string("2"),
                        std::string("3"), std::string("6"), std::string("40"),
                        "4" + protocol::sio::encodeConnect("{\"sid\":\"BBBBBBBBBBBBBBBBBBBB\"}"),
                        "4" + protocol::sio::encodeDisconnect(),
                        "4" + protocol::sio::encodeConnectError("Invalid namespace", "/admin"),
                        std::string("40/admin,"), std::string("421[\"9000\",{}]"),
                        std::string("42[\"3007\",\"{\\\"chatting\\\":\\\"x\\\"}\"]")})
    c.add(packet, "eio", p);
  for (const char* t :
       {"\"sid\"", "\"upgrades\"", "\"pingInterval\"", "\"pingTimeout\"", "\"maxPayload\"",
        "\"err\"", "\"msg\"", "\"message\"", "42[\"", "40", "41", "44", "/admin,"})
    c.token(packet, t);
  for (int id : msg::clientIds()) c.token(packet, "\"" + msg::idText(id) + "\"");
  for (int id : msg::serverIds()) c.token(packet, "\"" + msg::idText(id) + "\"");

  clientTexts.insert(clientTexts.end(), {"2", "3", "40", "41"});
  wsSeeds(c, clientTexts);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds OUT\n";
    return 2;
  }
  const fs::path out = argv[1];
  std::error_code ec;
  fs::remove_all(out, ec);
  fs::create_directories(out);
  Corpus corpus(out);
  {
    Session session;
    playSession(session);
    messageSeeds(corpus, session);
    serverLogSeeds(corpus, session);
    simSeeds(corpus, session.dir());
  }
  corpus.writeDictionaries();
  for (const char* t : {"client_model_records_fuzz", "client_net_handlers_fuzz",
                        "game_sim_replay_fuzz", "game_table_moves_fuzz", "protocol_packet_fuzz",
                        "server_dispatch_fuzz", "server_play_table_fuzz", "server_ws_frames_fuzz"})
    std::cout << t << ": " << corpus.seeds(t) << " seeds\n";
  if (warnings) std::cerr << "fuzz_seeds: " << warnings << " warnings\n";
  return 0;
}
