// What the console's page shows, each view one JSON text.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>

#include "game/game_record.h"
#include "server/cluster.h"
#include "server/console/console.h"
#include "server/open_storage.h"
#include "server/play/rooms.h"
#include "server/play/world.h"

namespace server {

namespace {

using Json = rapidjson::Writer<rapidjson::StringBuffer>;

// One allowance shared by this process's players and the remote ones in an overview; the "online"
// and "remote" counts are not cut by it.
constexpr std::size_t kMaxPlayersShown = 5000;
constexpr std::size_t kMaxWorldRoomsShown = 5000;  // of other processes, per overview
constexpr std::size_t kLastMoves = 12;
// lines() stops at this many, so a longer log is shown and replayed only up to there.
constexpr std::size_t kMaxLogLines = 5000;

void key(Json& w, const char* k) { w.Key(k); }
void str(Json& w, const char* k, std::string_view v) {
  // The length is passed along, so v need not end in a NUL and may contain one.
  w.Key(k);
  w.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
}
void num(Json& w, const char* k, std::int64_t v) {
  w.Key(k);
  w.Int64(v);
}
void flag(Json& w, const char* k, bool v) {
  w.Key(k);
  w.Bool(v);
}

// "k": [{…}, …], `each(row)` writing the members of one row's object.
template <class Rows, class Each>
void objects(Json& w, const char* k, const Rows& rows, Each each) {
  key(w, k);
  w.StartArray();
  // The braces are written here, so each() must write only key and value pairs, through the same
  // writer that it captured.
  for (const auto& row : rows) {
    w.StartObject();
    each(row);
    w.EndObject();
  }
  w.EndArray();
}

// Returns -1 for anything that is not a hex digit, which percentDecode uses to tell a real escape
// from a stray percent sign.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one name or value of a query, where a plus stands for a space: "a%2Fb+c" becomes "a/b
// c". An incomplete or malformed escape such as "%4" or "%zz" is kept as it stands rather than
// refused.
std::string percentDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      // For "%2F" this is 2 * 16 + 15 = 47, the slash. The step of 2 below and the loop's own
      // increment then pass over all three characters.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The cards of one hand, packed, 0 ending it.
void hand(Json& w, const game::Card* cards) {
  w.StartArray();
  // The slot bound is tested before the card, so a full hand with no 0 at its end stops without a
  // read past the array.
  for (int i = 0; i < game::kHandSlots && cards[i] != 0; ++i) w.Int(cards[i]);
  w.EndArray();
}

// A table as the page draws it: per slot its hand and marks, the pile, the draw pile's
// count, whose turn, the attack to draw.
void tableState(Json& w, const game::TableState& s) {
  key(w, "hands");
  w.StartArray();
  // Entries go out in slot order, one for each slot even when nobody sits there, so the page can
  // use the index as the slot. The hands themselves are stored by seat.position, which is why it
  // is range-checked before it serves as an index.
  for (int slot = 0; slot < game::kSlots; ++slot) {
    const game::Seat& seat = s.seats[slot];
    w.StartObject();
    flag(w, "seated", seat.occupied);
    flag(w, "dummy", seat.is_dummy);
    flag(w, "lost", seat.lost);
    flag(w, "left", seat.leftGame);
    key(w, "cards");
    if (seat.occupied && seat.position >= 0 && seat.position < game::kSlots)
      hand(w, s.hands[seat.position]);
    else
      w.StartArray(), w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  key(w, "pile");
  w.StartArray();
  // Zero entries are not cards and are left out, so the array can be shorter than the stored pile.
  for (game::Card c : s.pile)
    if (c != 0) w.Int(c);
  w.EndArray();
  num(w, "draw_pile", s.drawPileCount);
  // -1 says that no one is to move, which keeps it apart from slot 0; for the attack below, 0
  // means that none is active.
  num(w, "turn", s.is_playing ? s.getRealTurnPos(s.turnPos) : -1);
  num(w, "attack", s.attackActive ? s.drawCount : 0);
  flag(w, "forward", s.playForward);
  num(w, "suit", s.chosenSuit);
  num(w, "hit_seq", s.hitSeq);
  flag(w, "playing", s.is_playing);
  num(w, "winner", s.winnerSlot);
  str(w, "hash", game::record::hashText(s.hash()));
}

// Blank lines are dropped before counting, so an index into the result counts only lines with
// text. gameLogBody and tableJson rely on index 0 being the deal.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line) && out.size() < kMaxLogLines)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace

std::string jsonString(std::string_view s) {
  rapidjson::StringBuffer b;
  Json w(b);
  w.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
  // The writer escapes control characters, a NUL included, so the buffer holds no raw NUL and this
  // conversion from a C string takes all of it. The result includes the surrounding quotes.
  return b.GetString();
}

// Returns the first match when a name is repeated. A name given without "=" yields "" just like an
// absent one, so callers cannot tell the two apart.
std::string queryParam(const std::string& target, const std::string& name) {
  const std::size_t q = target.find('?');
  if (q == std::string::npos) return {};
  std::string_view rest(target);
  rest.remove_prefix(q + 1);
  while (!rest.empty()) {
    const std::size_t amp = rest.find('&');
    std::string_view part = rest.substr(0, amp);
    const std::size_t eq = part.find('=');
    // The name is decoded before the comparison, and the split on & and = comes before any
    // decoding, so an encoded %26 or %3D inside a value does not break it up.
    if (percentDecode(part.substr(0, eq)) == name)
      return eq == std::string_view::npos ? std::string() : percentDecode(part.substr(eq + 1));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return {};
}

// ---------------------------------------------------------------------------------------
// Metrics of the last hour

void MetricsHistory::add(std::int64_t at, const std::string& text) {
  // The text is gathered into a map first, so each name counts once per sample; if a name appears
  // twice, its last value wins.
  std::map<std::string, double> now;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Skips comments and every labelled sample, since a brace anywhere in the line rules it out.
    if (line.empty() || line[0] == '#' || line.find('{') != std::string::npos) continue;
    const std::size_t sp = line.find(' ');
    if (sp == std::string::npos) continue;
    double v = 0;
    // Parsing stops at the first character that is not part of the number, so a timestamp after
    // the value is ignored: "x 12.5 1700" gives 12.5.
    auto [p, ec] = std::from_chars(line.data() + sp + 1, line.data() + line.size(), v);
    if (ec != std::errc()) continue;
    now[line.substr(0, sp)] = v;
  }
  // From here to the end of the method every series must gain exactly one value, because json()
  // pairs values[i] with at_[i] by index alone.
  at_.push_back(at);
  for (auto& [name, values] : series_) {
    auto it = now.find(name);
    // A known name missing from this text still gets an entry, a 0, or its later values would
    // slide onto the wrong times.
    values.push_back(it == now.end() ? 0 : it->second);
  }
  for (const auto& [name, v] : now) {
    // Series are never removed, so once kMaxSeries names are held no new one gets in. The map is
    // sorted, so when several new names compete for the last places the alphabetically first ones
    // win.
    if (series_.count(name) || series_.size() >= kMaxSeries) continue;
    // A series first seen now has no earlier samples: its value stands for them.
    series_[name] = std::deque<double>(at_.size(), v);
  }
  // Times and values are dropped together, which keeps every deque the same length and the index
  // shared.
  while (at_.size() > kSamples) {
    at_.pop_front();
    for (auto& [name, values] : series_) values.pop_front();
  }
}

std::string MetricsHistory::json(std::int64_t after) const {
  // Becomes the index of the first sample to send. With times 100, 105 and 110 and after = 105 it
  // stops at 2, so only the last sample goes out; with after = 0 all of them do.
  std::size_t from = 0;
  while (from < at_.size() && at_[from] <= after) ++from;
  rapidjson::StringBuffer b;
  Json w(b);
  w.StartObject();
  // Tells the page whether to add these samples to those it holds or to start over with a full
  // set.
  flag(w, "append", after != 0);
  key(w, "t");
  w.StartArray();
  for (std::size_t i = from; i < at_.size(); ++i) w.Int64(at_[i]);
  w.EndArray();
  key(w, "series");
  w.StartObject();
  for (const auto& [name, values] : series_) {
    const bool counter = name.size() > 6 && name.compare(name.size() - 6, 6, "_total") == 0;
    w.Key(name.c_str());
    w.StartArray();
    for (std::size_t i = from; i < values.size(); ++i) {
      if (!counter) {
        w.Double(values[i]);
      } else if (i == 0) {
        // The oldest kept sample has no predecessor to measure against, so its rate is given as 0.
        w.Double(0);
      } else {
        // The floor of one second avoids a division by zero when two samples carry the same time.
        // A counter going from 100 to 150 in five seconds gives 50 / 5 = 10 per second.
        const double dt = static_cast<double>(std::max<std::int64_t>(1, at_[i] - at_[i - 1]));
        // A counter that fell, as it does when it starts again from zero, gives 0 instead of a
        // negative rate. The earlier value is read from the full history, so the first sample of
        // an append also gets a true rate.
        w.Double(std::max(0.0, values[i] - values[i - 1]) / dt);
      }
    }
    w.EndArray();
  }
  w.EndObject();
  w.EndObject();
  return b.GetString();
}

// ---------------------------------------------------------------------------------------
// Live views

std::string Console::overviewJson() const {
  const Rooms* rooms = server_.module<Rooms>();
  const std::string instance = instanceName(server_.settings());
  rapidjson::StringBuffer b;
  Json w(b);
  w.StartObject();
  str(w, "instance", instance);
  num(w, "at", static_cast<std::int64_t>(std::time(nullptr)));
  // Held by reference and walked in place, which depends on running on the thread that owns the
  // server's state.
  const auto& online = server_.onlinePeers();
  num(w, "online", static_cast<std::int64_t>(online.size()));
  key(w, "players");
  w.StartArray();
  std::size_t shown = 0;
  for (const auto& [seq, peer] : online) {
    // When the limit ends this loop, shown is already past it, so the remote loop below stops at
    // its first entry as well.
    if (++shown > kMaxPlayersShown) break;
    w.StartObject();
    num(w, "seq", seq);
    str(w, "nick", peer->state.nickname);
    num(w, "channel", peer->state.channel_idx);
    num(w, "room", peer->state.room_idx);
    num(w, "slot", peer->state.slot);
    str(w, "process", instance);
    w.EndObject();
  }
  if (const Cluster* c = server_.cluster()) {
    for (const auto& [seq, remote] : c->remotes()) {
      if (++shown > kMaxPlayersShown) break;
      w.StartObject();
      num(w, "seq", seq);
      str(w, "nick", "");
      num(w, "channel", 0);
      // A remote entry tells only whether the player is at a table, not which one: -1 means at
      // some table and 0 at none.
      num(w, "room", remote.inRoom ? -1 : 0);  // at a table of that process
      num(w, "slot", -1);
      str(w, "process", remote.instance);
      w.EndObject();
    }
  }
  w.EndArray();
  num(w, "remote",
      server_.cluster() ? static_cast<std::int64_t>(server_.cluster()->remoteCount()) : 0);
  key(w, "rooms");
  w.StartArray();
  if (rooms) {
    for (const auto& [idx, r] : rooms->rooms()) {
      w.StartObject();
      num(w, "idx", idx);
      num(w, "channel", r->channel);
      str(w, "title", r->title);
      num(w, "max", r->max_user_count);
      num(w, "fee", r->coin);
      flag(w, "item", r->is_item);
      flag(w, "team", r->is_team);
      flag(w, "playing", r->is_playing);
      num(w, "owner", r->owner_pos);
      num(w, "game", r->game ? r->game->id() : 0);
      num(w, "moves", r->game ? r->game->moves() : 0);
      str(w, "process", instance);
      key(w, "seats");
      w.StartArray();
      for (const RoomSeat& s : r->seats) {
        w.StartObject();
        num(w, "seq", s.account.user_seq);
        str(w, "nick", s.account.nickname);
        flag(w, "dummy", s.dummy());
        flag(w, "ready", s.ready);
        flag(w, "leaving", s.leaving);
        w.EndObject();
      }
      w.EndArray();
      w.EndObject();
    }
  }
  // The other processes' rooms as their hosts last announced them: no game or nicknames,
  // which stay on the host.
  std::int64_t notShown = 0;
  if (const World* world = server_.module<World>()) {
    std::size_t shownRooms = 0;
    // Channels are numbered from 1, and the allowance of shownRooms runs across all of them rather
    // than starting again for each.
    for (int channel = 1; channel <= kChannels; ++channel) {
      for (const auto& [at, l] : world->listed(channel)) {
        // The loop goes on past the limit instead of breaking off, so that notShown ends as the
        // exact number of rooms left out: 5003 listed rooms give 3.
        if (++shownRooms > kMaxWorldRoomsShown) {
          ++notShown;
          continue;
        }
        const protocol::msg::RoomRecord& rec = l->record;
        w.StartObject();
        num(w, "idx", rec.idx);
        num(w, "channel", rec.channel_idx);
        str(w, "title", rec.title);
        num(w, "max", rec.max_user_count);
        num(w, "fee", rec.coin);
        flag(w, "item", rec.is_item);
        flag(w, "team", rec.is_team);
        flag(w, "playing", rec.is_playing);
        num(w, "owner", rec.owner_pos);
        // Zeros fill the members that local rooms also have, so the page can read both kinds of
        // room in the same way.
        num(w, "game", 0);
        num(w, "moves", 0);
        str(w, "process", l->host);
        num(w, "users", rec.user_count);
        num(w, "dummies", rec.dummy_count);
        key(w, "seats");
        w.StartArray();
        if (rec.users) {
          for (std::size_t i = 0; i < rec.users->size(); ++i) {
            w.StartObject();
            num(w, "seq", (*rec.users)[i]);
            // The ready marks are a separate list matched by index; it may be absent or shorter
            // than the users, and a seat without a mark counts as not ready.
            flag(w, "ready", rec.user_ready && i < rec.user_ready->size() && (*rec.user_ready)[i]);
            w.EndObject();
          }
        }
        w.EndArray();
        w.EndObject();
      }
    }
  }
  w.EndArray();
  num(w, "rooms_not_shown", notShown);
  w.EndObject();
  return b.GetString();
}

// Always gives an object: a room without a running game has "game" 0 and no hands, pile or moves,
// and an unknown room has "exists" false.
std::string Console::tableJson(int roomIdx) const {
  Rooms* rooms = server_.module<Rooms>();
  Room* r = rooms ? rooms->room(roomIdx) : nullptr;
  rapidjson::StringBuffer b;
  Json w(b);
  w.StartObject();
  num(w, "room", roomIdx);
  flag(w, "exists", r != nullptr);
  // Another process's room: its replica is there, and so is the console that shows it.
  const World* world = r ? nullptr : server_.module<World>();
  if (const ListedRoom* l = world ? world->listedRoom(roomIdx) : nullptr) str(w, "host", l->host);
  if (r) {
    num(w, "channel", r->channel);
    str(w, "title", r->title);
    num(w, "fee", r->coin);
    key(w, "seats");
    w.StartArray();
    for (const RoomSeat& s : r->seats) {
      w.StartObject();
      num(w, "seq", s.account.user_seq);
      str(w, "nick", s.account.nickname);
      flag(w, "dummy", s.dummy());
      w.EndObject();
    }
    w.EndArray();
  }
  if (r && r->game) {
    const TableAuthority& g = *r->game;
    num(w, "game", g.id());
    num(w, "moves", g.moves());
    tableState(w, g.table().state());
    key(w, "last_moves");
    w.StartArray();
    const auto all = lines(g.log());
    // The first line is the deal.
    for (std::size_t i = all.size() > kLastMoves + 1 ? all.size() - kLastMoves : 1; i < all.size();
         ++i)
      w.String(all[i].c_str(), static_cast<rapidjson::SizeType>(all[i].size()));
    w.EndArray();
  } else {
    num(w, "game", 0);
  }
  w.EndObject();
  return b.GetString();
}

std::string Console::eventsJson(std::int64_t afterSeq) const {
  rapidjson::StringBuffer b;
  Json w(b);
  w.StartArray();
  // A caller follows the events by passing the last seq it received as afterSeq, since each entry
  // carries its own.
  for (const ServerEvent& e : server_.events().since(afterSeq)) {
    w.StartObject();
    num(w, "seq", e.seq);
    num(w, "at", static_cast<std::int64_t>(e.at));
    str(w, "kind", e.kind);
    num(w, "room", e.room);
    num(w, "game", e.game);
    num(w, "user", e.user);
    str(w, "text", e.text);
    w.EndObject();
  }
  w.EndArray();
  return b.GetString();
}

namespace {

// The log's lines and the table after each, replayed on the rules core.
std::string gameLogBody(std::int64_t gameId, const std::string& text, bool running, int roomIdx) {
  const auto all = lines(text);
  rapidjson::StringBuffer b;
  Json w(b);
  w.StartObject();
  num(w, "game", gameId);
  flag(w, "running", running);
  num(w, "room", roomIdx);
  key(w, "lines");
  w.StartArray();
  for (const auto& l : all) w.String(l.c_str(), static_cast<rapidjson::SizeType>(l.size()));
  w.EndArray();
  // tables[i]: the table after line i (0: the deal).
  key(w, "tables");
  w.StartArray();
  std::string why;
  game::record::ReplayDeal deal;
  game::Replica replica;
  // Each step needs the one before it: a first line, a deal parsed from it, a replica set up from
  // that deal. If one fails, "tables" stays empty while "lines" is still complete.
  if (!all.empty() && game::record::parseDealLine(all[0], &deal, &why) &&
      game::record::startReplica(deal, &replica, &why)) {
    // Captures by reference, so each call writes the replica as it stands at that moment; it must
    // follow the change it is meant to show.
    auto snapshot = [&] {
      w.StartObject();
      tableState(w, replica.table().state());
      w.EndObject();
    };
    snapshot();
    for (std::size_t i = 1; i < all.size(); ++i) {
      // Declared inside the loop so that a departure read from one line cannot carry over into the
      // next.
      game::record::LogLine line;
      if (!game::record::parseLogLine(all[i], &line, &why)) {
        // Replay ends at the first bad line and keeps the tables made so far, so "tables" can be
        // shorter than "lines". The number is the index in "lines", where 0 is the deal.
        why = "line " + std::to_string(i) + ": " + why;
        break;
      }
      // A departure is not a move of the rules, so it takes its own path; any other line goes
      // through apply(), which checks it against the rules.
      if (line.left) {
        if (!game::record::applyDeparture(*line.left, &replica, &why)) {
          why = "line " + std::to_string(i) + ": " + why;
          break;
        }
      } else if (replica.apply(line.move) != game::MoveError::Ok) {
        why = "line " + std::to_string(i) + ": the rules refuse the move";
        break;
      }
      snapshot();
    }
  }
  w.EndArray();
  str(w, "replay_error", why);
  w.EndObject();
  return b.GetString();
}

Console::Reply jsonReply(std::string body) {
  return {200, "application/json", std::move(body), {}};
}

Console::Reply storeFailed(const std::string& error) {
  return jsonError(500, "the store failed: " + error);
}

}  // namespace

// A running game's log from its replica; a finished one's from its file or the store.
void Console::gameLog(std::int64_t gameId, Respond respond) {
  // Running games are searched first and answered at once on this thread, from memory, without a
  // store call.
  if (const Rooms* rooms = server_.module<Rooms>()) {
    for (const auto& [idx, r] : rooms->rooms())
      if (r->game && r->game->id() == gameId)
        return respond(jsonReply(gameLogBody(gameId, r->game->log(), true, idx)));
  }
  // Reading the file belongs in the job, since it would otherwise block the I/O thread. Its path
  // is built in the capture, before the job is posted, so the worker does not touch server_.
  withStore(
      0,
      [gameId, file = gameLogDir(server_.settings()) + "/game-" + std::to_string(gameId) +
                      ".log"](Storage& db) {
        std::ifstream in(file);
        if (in) {
          std::ostringstream all;
          all << in.rdbuf();
          // A file that is missing, cannot be opened or is empty falls through to the copy in the
          // store.
          if (!all.str().empty()) return all.str();
        }
        return db.gameLog(gameId).value_or(std::string());
      },
      [gameId, respond](std::string* text, const std::string& error) {
        if (!text) return respond(storeFailed(error));
        // An empty text is how the job reports that neither source had a log; a null pointer above
        // is a failed call instead.
        if (text->empty())
          return respond(jsonError(404, "no log of game " + std::to_string(gameId) +
                                            " (no such game, or not finished)"));
        respond(jsonReply(gameLogBody(gameId, *text, false, 0)));
      });
}

void Console::ticketFlow(Respond respond) {
  // The window is the last 24 hours counted back from now, not the calendar day.
  const std::int64_t since = static_cast<std::int64_t>(std::time(nullptr)) - 24 * 3600;
  withStore(
      0, [since](Storage& db) { return db.ticketFlow(since); },
      [respond](std::vector<TicketHour>* hours, const std::string& error) {
        if (!hours) return respond(storeFailed(error));
        rapidjson::StringBuffer b;
        Json w(b);
        w.StartObject();
        objects(w, "hours", *hours, [&w](const TicketHour& h) {
          num(w, "hour", h.hour);
          num(w, "in", h.paid_in);
          num(w, "out", h.paid_out);
        });
        w.EndObject();
        respond(jsonReply(b.GetString()));
      });
}

void Console::auditLog(Respond respond) {
  withStore(
      0, [](Storage& db) { return db.recentAudit(100); },
      [respond](std::vector<AuditEntry>* entries, const std::string& error) {
        if (!entries) return respond(storeFailed(error));
        rapidjson::StringBuffer b;
        Json w(b);
        w.StartArray();
        for (const AuditEntry& e : *entries) {
          w.StartObject();
          num(w, "id", e.id);
          num(w, "at", e.at);
          str(w, "who", e.who);
          str(w, "action", e.action);
          str(w, "target", e.target);
          str(w, "detail", e.detail);
          str(w, "result", e.result);
          w.EndObject();
        }
        w.EndArray();
        respond(jsonReply(b.GetString()));
      });
}

namespace {

// Gathers all that the store knows for one lookup, so that a single job fetches it and the
// completion can build the reply without a second call. An empty account means that nothing was
// found, and the lists are then empty too.
struct AccountFacts {
  std::optional<Account> account;
  std::vector<OwnedItem> items;
  std::vector<FriendRow> friends;
  std::vector<GameSummary> games;
};

}  // namespace

void Console::account(const std::string& query, Respond respond) {
  if (query.empty() || query.size() > 64)
    return respond(jsonError(400, "give a nickname or a user_seq"));
  // The key is 0 because a nickname gives no user_seq until the job itself has looked it up.
  withStore(
      0,
      [query](Storage& db) {
        AccountFacts f;
        long long seq = 0;
        auto [p, ec] = std::from_chars(query.data(), query.data() + query.size(), seq);
        // The number must use up the whole query, so "42" is tried as a user_seq and "42abc" only
        // as a nickname.
        if (ec == std::errc() && p == query.data() + query.size() && seq > 0)
          f.account = db.account(seq);
        // Runs also when a numeric query matched no user_seq, so a nickname made of digits can
        // still be found; an account with that number takes precedence.
        if (!f.account) f.account = db.accountByNickname(query);
        if (!f.account) return f;
        f.items = db.ownedItems(f.account->user_seq);
        f.friends = db.friends(f.account->user_seq);
        f.games = db.recentGames(f.account->user_seq, 20);
        return f;
      },
      [this, query, respond](AccountFacts* f, const std::string& error) {
        if (!f) return respond(storeFailed(error));
        if (!f->account) return respond(jsonError(404, "no account \"" + query + "\""));
        const Account& acc = *f->account;
        rapidjson::StringBuffer b;
        Json w(b);
        w.StartObject();
        num(w, "seq", acc.user_seq);
        str(w, "nick", acc.nickname);
        num(w, "tickets", acc.coin);
        num(w, "level", acc.level_seq);
        num(w, "exp", acc.exp);
        num(w, "max_exp", acc.max_exp);
        flag(w, "barred", acc.is_black);
        flag(w, "dummy", acc.is_dummy);
        // Presence and the peer are read here rather than in the job, because they belong to this
        // thread; they show the moment of the reply, slightly later than the stored facts.
        const Server::Presence where = server_.presence(acc.user_seq);
        flag(w, "online", where.online);
        flag(w, "at_table", where.inRoom);
        const Peer* here = server_.online(acc.user_seq);
        // The room number comes from the peer itself, so it is 0 when online() gives none,
        // whatever "at_table" says.
        num(w, "room", here ? here->state.room_idx : 0);
        objects(w, "items", f->items, [&w](const OwnedItem& i) {
          num(w, "item", i.item_seq);
          num(w, "flag", i.item_flag);
          num(w, "count", i.count);
        });
        objects(w, "friends", f->friends, [&w](const FriendRow& fr) {
          num(w, "seq", fr.user_seq);
          str(w, "nick", fr.nickname);
          num(w, "level", fr.level_seq);
        });
        objects(w, "games", f->games, [&w](const GameSummary& g) {
          num(w, "game", g.game_id);
          num(w, "channel", g.channel_idx);
          num(w, "room", g.room_idx);
          str(w, "state", g.state);
          num(w, "winner", g.winner_seq);
          num(w, "started", g.started_at);
          num(w, "ended", g.ended_at);
          num(w, "fee", g.fee);
          num(w, "payout", g.payout);
        });
        w.EndObject();
        respond(jsonReply(b.GetString()));
      });
}

}  // namespace server
