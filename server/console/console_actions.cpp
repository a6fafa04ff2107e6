// The console's actions: every argument checked, the change made, and a line in the store's
// audit log whatever came of it.
#include <rapidjson/document.h>

#include <cstdint>
#include <ctime>

#include "server/console/console.h"
#include "server/log.h"
#include "server/play/rooms.h"
#include "server/play/world.h"

namespace server {

namespace {

// Bounds one change in both directions: a delta of 1000000000 or -1000000000 passes integer(), and
// one ticket further either way is answered with a 400.
constexpr std::int64_t kMaxTicketChange = 1000000000;
constexpr std::size_t kMaxReason = 200;

// The body as an object, or why not.
bool object(const std::string& body, rapidjson::Document& d, std::string* why) {
  d.Parse(body.data(), body.size());
  // Both tests must come before any member lookup: FindMember in integer() and text() needs an
  // object, so a body such as [1,2] or a bare number has to stop here.
  if (d.HasParseError() || !d.IsObject()) {
    *why = "the request is not a JSON object";
    return false;
  }
  return true;
}

// A whole number member within [lo, hi], or why not.
bool integer(const rapidjson::Document& d, const char* name, std::int64_t lo, std::int64_t hi,
             std::int64_t* out, std::string* why) {
  auto it = d.FindMember(name);
  // The tests run left to right, so GetInt64 is read only from a member that exists and holds a
  // 64-bit integer. A quoted "5", a 5.0 and a number past the int64 range are all refused, and
  // *out then keeps its old value.
  if (it == d.MemberEnd() || !it->value.IsInt64() || it->value.GetInt64() < lo ||
      it->value.GetInt64() > hi) {
    *why = std::string(name) + ": a whole number from " + std::to_string(lo) + " to " +
           std::to_string(hi);
    return false;
  }
  *out = it->value.GetInt64();
  return true;
}

// A missing member and one that is not a string both come back as "", so the caller cannot tell
// them apart. The explicit length keeps an escaped NUL from cutting the text short.
std::string text(const rapidjson::Document& d, const char* name) {
  auto it = d.FindMember(name);
  return it != d.MemberEnd() && it->value.IsString()
             ? std::string(it->value.GetString(), it->value.GetStringLength())
             : std::string();
}

std::string okJson(const std::string& message) {
  return "{\"ok\":true,\"message\":" + jsonString(message) + "}";
}

}  // namespace

// The last step of an action, called once its outcome is known: it logs the entry, appends it
// through the store and answers only when that write has finished. The status picks the recorded
// prefix, so 200 with "barred" is kept as "ok: barred" and a 404 as "refused: ...". Requests
// turned down with a 400 for their arguments answer directly and leave no audit line.
void Console::audited(std::string who, const char* action, const std::string& target,
                      const std::string& detail, int status, const std::string& result,
                      Respond respond) {
  AuditEntry e;
  e.at = static_cast<std::int64_t>(std::time(nullptr));
  e.who = std::move(who);
  e.action = action;
  e.target = target;
  e.detail = detail;
  e.result = status == 200 ? "ok: " + result : "refused: " + result;
  logf("admin console: %s: %s %s (%s): %s", e.who.c_str(), action, target.c_str(), detail.c_str(),
       e.result.c_str());
  withStore(
      0,
      [e](Storage& db) {
        // The job returns true only to give the completion a non-null pointer; a null one there
        // means that the append failed.
        db.appendAudit(e);
        return true;
      },
      [e, status, result, respond](bool* written, const std::string& error) {
        if (!written) {
          LOG_ERROR("admin console: the audit line of %s %s was not written: %s", e.action.c_str(),
                    e.target.c_str(), error.c_str());
          // Whatever the action did by now stands, so the reply carries its result along with the
          // failure, as in "barred, but the audit line was not written: ...". A refusal gives up
          // its own status for the 500 as well.
          return respond(jsonError(500, result + ", but the audit line was not written: " + error));
        }
        if (status != 200) return respond(jsonError(status, result));
        respond({200, "application/json", okJson(result), {}});
      });
}

void Console::bar(std::string who, const std::string& body, bool barred, Respond respond) {
  const char* action = barred ? "bar" : "unbar";
  rapidjson::Document d;
  std::string why;
  std::int64_t seq = 0;
  // Whichever check fails first fills why, and || stops there, so integer() never sees a document
  // that is not an object.
  if (!object(body, d, &why) || !integer(d, "user_seq", 1, INT64_MAX, &seq, &why))
    return respond(jsonError(400, why));
  withStore(
      static_cast<std::uint64_t>(seq),
      [seq, barred](Storage& db) { return db.setBarred(seq, barred); },
      [this, who = std::move(who), action, seq, barred, respond](bool* changed,
                                                                 const std::string& error) mutable {
        const std::string target = "user " + std::to_string(seq);
        // The pointer has to be tested before the value: null is a failed store call, while a
        // false value is an account that was not found.
        if (!changed)
          return audited(std::move(who), action, target, "", 500, "the store failed: " + error,
                         respond);
        if (!*changed)
          return audited(std::move(who), action, target, "", 404,
                         "no player account " + std::to_string(seq), respond);
        // The text grows with what was really done: "barred; removed from his table; disconnected"
        // for a player taken out of a game, "barred; disconnected" for one who was only logged in.
        std::string result = barred ? "barred" : "unbarred";
        // The peer is looked up only now, after the bar is stored, so it is the login that exists
        // at this moment and not one from before the store call. Unbarring leaves any login alone.
        if (Peer* p = barred ? server_.online(seq) : nullptr) {
          // Out of his game as a leaver, then off the server: his next login meets the bar.
          Rooms* rooms = server_.module<Rooms>();
          if (rooms && rooms->removeFromTable(*p, "barred by the operator"))
            result += "; removed from his table";
          server_.endLocalLogin(seq);
          result += "; disconnected";
        }
        audited(std::move(who), action, target, "", 200, result, respond);
      });
}

void Console::closeRoom(std::string who, const std::string& body, Respond respond) {
  rapidjson::Document d;
  std::string why;
  std::int64_t idx = 0;
  if (!object(body, d, &why) || !integer(d, "room", 1, INT32_MAX, &idx, &why))
    return respond(jsonError(400, why));
  const std::string target = "room " + std::to_string(idx);
  Rooms* rooms = server_.module<Rooms>();
  // integer() held idx to INT32_MAX, so the cast loses nothing. A null r covers both a missing
  // Rooms module and an unknown room, and a non-null r means that rooms can be used for the close
  // below.
  Room* r = rooms ? rooms->room(static_cast<int>(idx)) : nullptr;
  // Only the host can close its room, and a close carries this console's session, which the
  // host cannot check: the operator closes it from the host's own console.
  const World* world = r ? nullptr : server_.module<World>();
  if (const ListedRoom* l = world ? world->listedRoom(static_cast<int>(idx)) : nullptr)
    return audited(std::move(who), "close-room", target, "hosted by " + l->host, 409,
                   "room " + std::to_string(idx) + " is hosted by process " + l->host +
                       ": close it from the console of " + l->host,
                   std::move(respond));
  if (!r)
    return audited(std::move(who), "close-room", target, "", 404,
                   "no room " + std::to_string(idx) + " on this process", std::move(respond));
  // The game's id is read before closeRoom, since r and its game may be gone afterwards and the
  // audit line still needs it.
  const bool playing = r->game != nullptr;
  const std::int64_t gameId = playing ? r->game->id() : 0;
  rooms->closeRoom(static_cast<int>(idx));
  audited(std::move(who), "close-room", target, playing ? "game " + std::to_string(gameId) : "",
          200, playing ? "closed; the running game's fees refunded" : "closed", std::move(respond));
}

void Console::tickets(std::string who, const std::string& body, Respond respond) {
  rapidjson::Document d;
  std::string why;
  std::int64_t seq = 0, delta = 0;
  if (!object(body, d, &why) || !integer(d, "user_seq", 1, INT64_MAX, &seq, &why) ||
      !integer(d, "delta", -kMaxTicketChange, kMaxTicketChange, &delta, &why))
    return respond(jsonError(400, why));
  // Zero lies inside the range that integer() accepts, so it needs a refusal of its own.
  if (delta == 0) return respond(jsonError(400, "delta: give or take at least one ticket"));
  std::string reason = text(d, "reason");
  // This also catches the empty string that text() gives for a missing or non-string reason.
  if (reason.find_first_not_of(" \t\r\n") == std::string::npos)
    return respond(jsonError(400, "reason: say why (1-200 characters)"));
  if (reason.size() > kMaxReason) return respond(jsonError(400, "reason: at most 200 characters"));
  // Keeps the reason on one line in the log and the audit detail; a tab is refused too. The cast
  // matters where char is signed: the bytes of a non-ASCII UTF-8 letter would be negative there
  // and count as below 0x20.
  for (char c : reason)
    if (static_cast<unsigned char>(c) < 0x20)
      return respond(jsonError(400, "reason: one line of text"));
  withStore(
      static_cast<std::uint64_t>(seq),
      [seq, delta](Storage& db) { return db.adjustTickets(seq, delta); },
      [this, who = std::move(who), seq, delta, reason, respond](TicketChange* c,
                                                                const std::string& error) mutable {
        const std::string target = "user " + std::to_string(seq);
        // to_string brings its own minus sign, so only a gain needs one added: 50 gives "+50:
        // reason" and -50 gives "-50: reason".
        const std::string detail = (delta > 0 ? "+" : "") + std::to_string(delta) + ": " + reason;
        if (!c)
          return audited(std::move(who), "tickets", target, detail, 500,
                         "the store failed: " + error, respond);
        if (c->error == StoreError::NoAccount)
          return audited(std::move(who), "tickets", target, detail, 404,
                         "no player account " + std::to_string(seq), respond);
        if (c->error == StoreError::NotEnoughTickets)
          return audited(std::move(who), "tickets", target, detail, 409,
                         "user " + std::to_string(seq) + " has " + std::to_string(c->account.coin) +
                             " tickets; a balance cannot go below zero",
                         respond);
        audited(std::move(who), "tickets", target, detail, 200,
                "balance now " + std::to_string(c->account.coin), respond);
      });
}

}  // namespace server
