/*
 * Keeps the room lists of several server processes in step through Redis, and lets a player
 * connected to one process sit at a room run by another. Timers write this process's changed rooms
 * to a hash and announce them as numbered batches, while batches and full reads from the others
 * fill the list served here. For a seat across processes, the player's own process keeps him in
 * guests_ and the room's host keeps a RemoteSeat in his place. Events go to the host as E lines,
 * replies come back as D, seat changes as S, and a lost connection as C. Room messages wait while
 * a full read is under way.
 */
#include "server/play/world.h"

#include <rapidjson/document.h>

#include <boost/asio/post.hpp>
#include <charconv>
#include <chrono>

#include "protocol/error_code.h"
#include "protocol/message_id.h"
#include "server/cluster.h"
#include "server/log.h"
#include "server/play/rooms.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

// Changes made within one such interval share a version, a hash write and a batch. A change may
// therefore take about this long to reach the other processes.
constexpr int kFlushMs = 100;
constexpr std::size_t kMaxPending = 100000;  // batches held while the directory is read
constexpr std::size_t kMaxHints = 10000;

// KEYS none; ARGV[1] PREFIX:rooms:. Every process's hash as: key, field count, fields...
const char* const kReadAll =
    "local out = {} local cursor = '0' repeat "
    "local r = redis.call('SCAN', cursor, 'MATCH', ARGV[1] .. '*', 'COUNT', 1000) "
    "cursor = r[1] for _, k in ipairs(r[2]) do local h = redis.call('HGETALL', k) "
    "out[#out + 1] = k out[#out + 1] = tostring(#h / 2) "
    "for i = 1, #h do out[#out + 1] = h[i] end end until cursor == '0' return out";

std::int64_t wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The whole text must be the number: "42" passes, while "42a", an empty text and a value too large
// for T fail. "-1" passes only for a signed T, which the slot in an S line relies on. On failure
// `out` is not to be trusted to be untouched, since "42a" leaves 42 there.
template <class T>
bool number(std::string_view text, T& out) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

// A record from another process is shown to players: it must be one this server could make.
bool plausible(const msg::RoomRecord& r) {
  // A record without the list passes; only a list longer than the table fails.
  auto seats = [](const auto& v) { return !v || v->size() <= static_cast<std::size_t>(kSeats); };
  // The channel range matters beyond display, because put() uses it as an index into byChannel_.
  return r.idx > 0 && r.channel_idx >= 1 && r.channel_idx <= kChannels && r.max_user_count >= 2 &&
         r.max_user_count <= kSeats && r.user_count >= 0 && r.user_count <= kSeats &&
         r.dummy_count >= 0 && r.dummy_count <= r.user_count && r.title.size() <= 200 &&
         seats(r.users) && seats(r.user_ready);
}

// {"m":MADE,"r":{record}}
std::string entryJson(const Room& r) {
  // The same text is the value of the room's hash field and an element of a batch's "up" array, so
  // readAll() and applyBatch() expect one shape and must change together with this. writeMembers
  // adds only the members, hence the object opened around it.
  WriterPool pool;
  WriterBuffer buf(&pool);
  Writer w(buf, &pool);
  w.StartObject();
  w.Key("m");
  w.Int64(r.made);
  w.Key("r");
  w.StartObject();
  protocol::schema::writeMembers(w, r.record());
  w.EndObject();
  w.EndObject();
  return std::string(buf.GetString(), buf.GetSize());
}

}  // namespace

// A seat at a room here held for a player of another process.
class RemoteSeat : public Peer {
 public:
  RemoteSeat(std::uint64_t id, World& world, std::string guest, std::uint64_t boot,
             std::uint64_t link, std::string key)
      : Peer(id),
        guest(std::move(guest)),
        boot(boot),
        link(link),
        key(std::move(key)),
        world_(world) {}

  // The reply is sent before the drop is posted. The drop ends in an S line that makes the
  // player's process forget its guest entry, and a D line arriving after that would be discarded
  // in onLine().
  void deliver(const ws::Frame& frame) override {
    if (!open_) return;
    const std::string_view payload = ws::payloadOf(*frame);
    world_.toGuest(*this, 'D', payload);
    // A join answered (after the store) without a seat: nothing more will come for it.
    if (told < 0 && !state.inRoom() && payload.rfind("42[\"2013\"", 0) == 0)
      world_.dropSeatLater(id());
  }
  // open_ goes false first, because dropSeat() keeps a seat that is open and still in a room.
  void close() override {
    if (!open_) return;
    open_ = false;
    world_.dropSeat(id());
  }
  bool open() const override { return open_; }
  void seatChanged() override { world_.seatChanged(*this); }

  const std::string guest;
  const std::uint64_t boot;
  const std::uint64_t link;
  const std::string key;
  // It starts at -1, which means nothing told yet and so differs from 0, told that he has no seat.
  // dropSeat() sends the closing S line for -1 as well, so a join that never got a seat still
  // releases the guest entry on the other side.
  int told = -1;  // the room last told to the guest's process
  bool open_ = true;

 private:
  World& world_;
};

// Construction only connects the callbacks, and all of them capture `this`, so the World must
// outlive their use by the cluster and the server. Nothing is written to Redis and no timer runs
// until onStart().
World::World(Server& server, Rooms& rooms, Cluster& cluster)
    : server_(server),
      rooms_(rooms),
      cluster_(cluster),
      hashKey_(cluster.prefix() + ":rooms:" + cluster.instance()),
      flushTimer_(server.io()),
      beatTimer_(server.io()) {
  rooms_.setNumbering(cluster_.roomBlock());
  rooms_.setWorld(this);
  cluster_.onRooms([this](const std::string& payload) { onRoomsMessage(payload); },
                   [this] { readAll(); });
  cluster_.onLine([this](const std::string& payload) { onLine(payload); });
  cluster_.onGone(
      [this](const std::string& inst, std::uint64_t boot) { onProcessGone(inst, boot); });
  server_.setForwarder(
      [this](Peer& peer, int id, std::string_view arg) { return forward(peer, id, arg); });
}

World::~World() = default;

void World::onStart() {
  // What an earlier run under this name left is no longer true.
  cluster_.command({"DEL", hashKey_});
  beat();
  flush();
}

void World::onStop() {
  // The flag is set before the timers are cancelled because a handler already queued with a clear
  // error code still runs. Without the flag it would write the hash again after the DEL below.
  stopped_ = true;
  flushTimer_.cancel();
  beatTimer_.cancel();
  cluster_.command({"DEL", hashKey_});
}

const World::Index& World::listed(int channel) const {
  // The result is a reference, so a channel out of range needs an empty index that outlives the
  // call.
  static const Index kNone;
  return channel >= 1 && channel <= kChannels ? byChannel_[channel] : kNone;
}

const ListedRoom* World::listedRoom(int idx) const {
  auto it = listed_.find(idx);
  return it == listed_.end() ? nullptr : &it->second;
}

// Looks in the list first, then among the hints, then at the block the number was taken from. Null
// means no other process is known to host the room, which includes a number of this process's own.
// The pointer leads into those tables, so copy the name before changing them.
const std::string* World::hostOf(int idx) const {
  if (auto it = listed_.find(idx); it != listed_.end()) return &it->second.host;
  if (auto it = hints_.find(idx); it != hints_.end()) return &it->second;
  // Made a moment ago and not listed yet: the number itself says whose it is.
  const std::string* owner = cluster_.hostOfRoom(idx);
  return owner && *owner != cluster_.instance() ? owner : nullptr;
}

void World::hint(int idx, const std::string& host) {
  if (host == cluster_.instance()) return;
  // Dropping the lot keeps the table bounded without tracking age. A lost hint only means that
  // hostOf() falls back on the room number.
  if (hints_.size() >= kMaxHints) hints_.clear();
  hints_[idx] = host;
}

void World::writeMetrics(std::string& out) {
  appendGauge(out, "cardhall_world_rooms", "Rooms of the other processes in the room list.",
              static_cast<double>(listed_.size()));
  appendGauge(out, "cardhall_remote_seats", "Seats here held for players of other processes.",
              static_cast<double>(seats_.size()));
  appendGauge(out, "cardhall_guest_players",
              "Players here seated at rooms of other processes (or joining one).",
              static_cast<double>(guests_.size()));
  // Joins are counted too, since joinRemote() raises the same counter as forward().
  appendCounter(out, "cardhall_forwarded_total",
                "Events of players here forwarded to the process hosting their room.",
                static_cast<std::uint64_t>(forwarded_));
  appendCounter(out, "cardhall_forward_deliveries_total",
                "Events from a room's host delivered to players here.",
                static_cast<std::uint64_t>(delivered_));
}

// ---------------------------------------------------------------------------------------
// Seats across processes. Each line: "T INSTANCE BOOT LINK SEQ EXTRA\nBODY", INSTANCE and
// BOOT the sender's, LINK the player's connection on his process, SEQ his account.

void World::sendLine(const std::string& instance, char type, std::uint64_t link, std::int64_t seq,
                     std::string_view extra, std::string_view body) {
  // For example "S alpha 7 12 9001 305,2,1": instance alpha, boot 7, link 12, account 9001, then
  // the extra. The reader splits at spaces and wants exactly six parts, so neither the instance
  // nor the extra may contain a space, and an empty extra would leave five parts. Callers with
  // nothing to say there pass "-".
  std::string line;
  line.reserve(64 + cluster_.instance().size() + extra.size() + body.size());
  line += type;
  line += ' ';
  line += cluster_.instance();
  line += ' ';
  line += std::to_string(cluster_.boot());
  line += ' ';
  line += std::to_string(link);
  line += ' ';
  line += std::to_string(seq);
  line += ' ';
  line += extra;
  line += '\n';
  line += body;
  cluster_.publishTo(instance, std::move(line));
}

bool World::forward(Peer& peer, int id, std::string_view arg) {
  // Only what the room's handlers take goes to the host; the rest (the lobby, friends,
  // shop) is this process's.
  const Dispatcher::Route* route = server_.dispatcher().find(id);
  if (!route || route->needs != Needs::Room) return false;
  ++forwarded_;
  sendLine(peer.state.host, 'E', peer.id(), peer.state.user_seq, std::to_string(id), arg);
  return true;
}

void World::joinRemote(Peer& peer, const std::string& host, std::string_view arg) {
  // The host and the guest entry are set before the event goes out, because onLine() accepts the
  // answer only for a link in guests_ whose host is the sender. The seat itself is filled in
  // later, by the S line.
  peer.state.host = host;
  guests_[peer.id()] = &peer;
  ++forwarded_;
  sendLine(host, 'E', peer.id(), peer.state.user_seq, std::to_string(msg::kJoinRoom), arg);
}

void World::onPeerClosed(Peer& peer) {
  if (peer.state.host.empty()) return;
  sendLine(peer.state.host, 'C', peer.id(), peer.state.user_seq, "-", {});
  guests_.erase(peer.id());
}

void World::onLine(const std::string& payload) {
  const auto nl = payload.find('\n');
  std::string_view head(payload.data(), nl == std::string::npos ? payload.size() : nl);
  const std::string_view body =
      nl == std::string::npos ? std::string_view{} : std::string_view(payload).substr(nl + 1);
  // Splits the head into at most six parts. Text left over after the sixth fails the check below
  // just as a missing part does. In the switch, `break` leads to the warning at the end, while
  // `return` marks a line that was handled or has merely come too late.
  std::string_view part[6];
  int n = 0;
  while (n < 6 && !head.empty()) {
    const auto sp = head.find(' ');
    part[n++] = head.substr(0, sp);
    head = sp == std::string_view::npos ? std::string_view{} : head.substr(sp + 1);
  }
  std::uint64_t boot = 0, link = 0;
  std::int64_t seq = 0;
  if (n != 6 || !head.empty() || part[0].size() != 1 || part[1].empty() || !number(part[2], boot) ||
      !number(part[3], link) || !number(part[4], seq) || seq <= 0) {
    LOG_WARN("redis: a line on this process's channel that is not ours (%zu bytes)",
             payload.size());
    return;
  }
  const std::string from(part[1]);
  switch (part[0][0]) {
    case 'E': {
      int id = 0;
      if (!number(part[5], id)) break;
      return onEventFromGuest(from, boot, link, seq, id, body);
    }
    case 'C': {
      // The boot is part of the key, so a line from one run of a process cannot reach a seat made
      // for another run that used the same link number.
      auto key = seatKeys_.find(from + ' ' + std::to_string(boot) + ' ' + std::to_string(link));
      if (key == seatKeys_.end()) return;
      auto seat = seats_.find(key->second);
      if (seat == seats_.end()) return;
      // dropSeat() takes the seat out of seats_, so this copy keeps it alive until the end of the
      // case.
      std::shared_ptr<RemoteSeat> hold = seat->second;
      if (hold->state.user_seq != seq) return;
      server_.leaveEverything(*hold);
      hold->open_ = false;
      return dropSeat(hold->id());
    }
    case 'D': {
      auto g = guests_.find(link);
      // What reaches the player must come from his room's host and be an event.
      if (g == guests_.end() || g->second->state.host != from || g->second->state.user_seq != seq ||
          body.substr(0, 3) != "42[") {
        LOG_DEBUG("a delivery from %s for link %llu dropped", from.c_str(),
                  static_cast<unsigned long long>(link));
        return;
      }
      ++delivered_;
      g->second->deliver(ws::makeText(body));
      return;
    }
    case 'S': {
      int room = 0, slot = 0, channel = 0;
      const std::string_view x = part[5];
      // For "305,2,1" the commas are at 3 and 5, giving room 305, slot 2 and channel 1. For
      // "0,-1,0", the form that ends a seat, they are at 1 and 4 and the slot reads -1. Equal
      // positions mean there was only one comma.
      const auto c1 = x.find(','), c2 = x.rfind(',');
      if (c1 == std::string_view::npos || c1 == c2 || !number(x.substr(0, c1), room) ||
          !number(x.substr(c1 + 1, c2 - c1 - 1), slot) || !number(x.substr(c2 + 1), channel))
        break;
      // An S line can cross the player's own departure, so an unknown link is dropped without a
      // warning. The check also covers the at() in onSeatFromHost().
      auto g = guests_.find(link);
      if (g == guests_.end() || g->second->state.host != from || g->second->state.user_seq != seq)
        return;
      return onSeatFromHost(from, link, room, slot, channel);
    }
    default:
      break;
  }
  LOG_WARN("redis: a line from %s that is not ours", from.c_str());
}

// Runs a guest's event as if he were connected here. Only a join may create the seat, and later
// events find it by instance, boot and link. An event whose account differs from the seat's is
// ignored.
void World::onEventFromGuest(const std::string& guest, std::uint64_t boot, std::uint64_t link,
                             std::int64_t seq, int id, std::string_view arg) {
  const std::string key = guest + ' ' + std::to_string(boot) + ' ' + std::to_string(link);
  std::shared_ptr<RemoteSeat> seat;
  if (auto k = seatKeys_.find(key); k != seatKeys_.end()) seat = seats_.at(k->second);
  if (seat && seat->state.user_seq != seq) return;
  if (!seat) {
    if (id != msg::kJoinRoom) {
      // It crossed his departure on the way.
      LOG_DEBUG("an event %d from %s for a seat that has ended", id, guest.c_str());
      return;
    }
    // He must be logged in on the process that speaks for him, and only there.
    const Cluster::Remote* where = cluster_.remote(seq);
    if (!where || where->instance != guest || where->boot != boot || server_.online(seq)) {
      LOG_WARN("a join for user %lld from %s refused: not logged in there",
               static_cast<long long>(seq), guest.c_str());
      const std::string refusal(
          ws::payloadOf(*eventFrame(msg::kJoinRoomReply, envelopeJson(err::kNoRoom, {}))));
      // The refusal goes before the S line, because "0,-1,0" makes the other process erase its
      // guest entry and it would then discard the reply.
      sendLine(guest, 'D', link, seq, "-", refusal);
      sendLine(guest, 'S', link, seq, "0,-1,0", {});
      return;
    }
    seat = std::make_shared<RemoteSeat>(server_.nextPeerId(), *this, guest, boot, link, key);
    seat->state.user_seq = seq;  // his nickname comes with his seat (seatChanged)
    seats_[seat->id()] = seat;
    seatKeys_[key] = seat->id();
  }
  // A join is answered when the store has read the account: the seat waits for it (a refusal
  // or the seat, see RemoteSeat::deliver and seatChanged).
  server_.onEvent(*seat, msg::idText(id), arg);
}

void World::toGuest(RemoteSeat& seat, char type, std::string_view body) {
  sendLine(seat.guest, type, seat.link, seat.state.user_seq, "-", body);
}

// Passes the seat's present room, slot and channel to the player's process. `told` is updated
// here, so a seat that has already reported room 0 does not report it again when dropSeat() runs.
void World::seatChanged(RemoteSeat& seat) {
  PeerState& st = seat.state;
  if (Room* r = rooms_.room(st.room_idx); r && st.slot >= 0 && st.slot < kSeats)
    st.nickname = r->seats[st.slot].account.nickname;  // the speaker of his chat lines
  seat.told = st.room_idx;
  sendLine(seat.guest, 'S', seat.link, st.user_seq,
           std::to_string(st.room_idx) + ',' + std::to_string(st.slot) + ',' +
               std::to_string(st.channel_idx),
           {});
  // The rooms code may still hold the seat in this call: let it go afterwards.
  if (!st.inRoom()) dropSeatLater(seat.id());
}

// Carries the id and not the seat, since the seat may be gone by the time the handler runs;
// dropSeat() then finds nothing and returns.
void World::dropSeatLater(std::uint64_t id) {
  boost::asio::post(server_.io(), [this, id] { dropSeat(id); });
}

void World::dropSeat(std::uint64_t id) {
  auto it = seats_.find(id);
  if (it == seats_.end()) return;
  // Holds the seat to the end of the function: the erase below may release the last other
  // reference, and close() calls this from within the seat itself.
  std::shared_ptr<RemoteSeat> seat = it->second;
  if (seat->open_ && seat->state.inRoom()) return;  // seated again meanwhile
  if (seat->state.inRoom()) server_.leaveEverything(*seat);
  if (seat->told != 0) {
    seat->told = 0;
    sendLine(seat->guest, 'S', seat->link, seat->state.user_seq, "0,-1,0", {});
  }
  seat->open_ = false;
  seatKeys_.erase(seat->key);
  seats_.erase(it);
}

// The caller must have found the link in guests_. A room of 0 or less ends the seat and the guest
// entry but leaves the channel as it was. A slot or channel out of range changes nothing.
void World::onSeatFromHost(const std::string& host, std::uint64_t link, int room, int slot,
                           int channel) {
  Peer& peer = *guests_.at(link);
  if (room <= 0) {
    peer.state.room_idx = 0;
    peer.state.slot = -1;
    peer.state.host.clear();
    guests_.erase(link);
  } else {
    if (slot < 0 || slot >= kSeats || channel < 1 || channel > kChannels) {
      LOG_WARN("a seat from %s out of range (slot %d, channel %d)", host.c_str(), slot, channel);
      return;
    }
    peer.state.room_idx = room;
    peer.state.slot = slot;
    peer.state.channel_idx = channel;
  }
  server_.noteSeat(peer);
}

// `seated` chooses which reply the client gets: an exit when he had a seat, a failed join when his
// join was still unanswered. The caller takes him out of guests_.
void World::endGuestSeat(Peer& peer, bool seated) {
  // As if the room had closed: the client goes back to the room list.
  if (seated) {
    server_.send(peer, msg::kExitRoomReply, err::kOk);
  } else {
    server_.send(peer, msg::kJoinRoomReply, err::kNoRoom);
  }
  peer.state.room_idx = 0;
  peer.state.slot = -1;
  peer.state.host.clear();
  server_.noteSeat(peer);
}

void World::onProcessGone(const std::string& instance, std::uint64_t boot) {
  if (auto o = origins_.find(instance); o != origins_.end() && o->second.boot == boot)
    dropOrigin(instance);
  // Collected first, because erasing from guests_ while looping over it would invalidate the loop.
  // The seats below are gathered for the same reason.
  std::vector<Peer*> mine;
  for (auto& [link, peer] : guests_)
    if (peer->state.host == instance) mine.push_back(peer);
  for (Peer* p : mine) {
    guests_.erase(p->id());
    logf("user %lld: the process hosting his room (%s) is gone",
         static_cast<long long>(p->state.user_seq), instance.c_str());
    endGuestSeat(*p, p->state.inRoom());
  }
  std::vector<std::shared_ptr<RemoteSeat>> theirs;
  for (auto& [id, seat] : seats_)
    if (seat->guest == instance && seat->boot == boot) theirs.push_back(seat);
  for (auto& seat : theirs) {
    seat->told = 0;  // nobody there to tell
    server_.leaveEverything(*seat);
    seat->open_ = false;
    dropSeat(seat->id());
  }
}

// ---------------------------------------------------------------------------------------
// The directory

void World::flush() {
  if (stopped_) return;
  std::set<int> changed = rooms_.takeChanged();
  if (!changed.empty()) {
    ++version_;
    std::string up = "[", gone = "[";
    // The version travels in the same HSET as the rooms, so a reader never sees these records
    // without the version that covers them.
    RedisLink::Command hset{"HSET", hashKey_,
                            "_v",   std::to_string(version_),
                            "_b",   std::to_string(cluster_.boot()),
                            "_t",   std::to_string(wallMs())};
    RedisLink::Command hdel{"HDEL", hashKey_};
    for (int idx : changed) {
      if (Room* r = rooms_.room(idx)) {
        std::string e = entryJson(*r);
        if (up.size() > 1) up += ',';
        up += e;
        hset.push_back(std::to_string(idx));
        hset.push_back(std::move(e));
      } else {
        if (gone.size() > 1) gone += ',';
        gone += std::to_string(idx);
        hdel.push_back(std::to_string(idx));
      }
    }
    // The hash first: a process reading it after hearing the batch finds it there.
    if (hdel.size() > 2) cluster_.command(std::move(hdel));
    // This must stay after the HDEL. The other way round, a process reading between the two would
    // take the new version with the removed room still in the hash, then skip the batch that
    // removes it because its version is not above the floor.
    cluster_.command(std::move(hset));
    // The batch looks like {"i":"alpha","b":7,"v":3,"up":[...],"gone":[12,15]}. The instance name
    // goes through the JSON writer so that a quote or backslash in it is escaped.
    std::string batch = "{\"i\":";
    {
      rapidjson::StringBuffer b;
      rapidjson::Writer<rapidjson::StringBuffer> w(b);
      w.String(cluster_.instance().c_str(),
               static_cast<rapidjson::SizeType>(cluster_.instance().size()));
      batch += b.GetString();
    }
    batch += ",\"b\":" + std::to_string(cluster_.boot()) + ",\"v\":" + std::to_string(version_) +
             ",\"up\":" + up + "],\"gone\":" + gone + "]}";
    cluster_.publishRooms(std::move(batch));
  }
  flushTimer_.expires_after(std::chrono::milliseconds(kFlushMs));
  flushTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) flush();
  });
}

void World::beat() {
  if (stopped_) return;
  cluster_.command({"HSET", hashKey_, "_t", std::to_string(wallMs()), "_b",
                    std::to_string(cluster_.boot()), "_v", std::to_string(version_)});
  // Three times the cluster timeout but at least 30 seconds: a timeout of 5 gives 30, one of 20
  // gives 60. Each beat renews it, so the hash of a process that died without onStop() disappears
  // by itself.
  const int ttl = std::max(30, static_cast<int>(server_.settings().cluster_timeout * 3));
  cluster_.command({"EXPIRE", hashKey_, std::to_string(ttl)});
  beatTimer_.expires_after(std::chrono::seconds(1));
  beatTimer_.async_wait([this](const boost::system::error_code& ec) {
    if (!ec) beat();
  });
}

void World::onRoomsMessage(const std::string& payload) {
  // The batch may be older or newer than what the read returns, and that is known only once the
  // read has set each origin's floor.
  if (reading_) {
    if (pending_.size() < kMaxPending) pending_.push_back(payload);
    return;
  }
  rapidjson::Document d;
  d.Parse(payload.data(), payload.size());
  if (d.HasParseError() || !d.IsObject()) {
    LOG_WARN("redis: a room batch that is not ours (%zu bytes)", payload.size());
    return;
  }
  applyBatch(d, false);
}

void World::readAll() {
  if (stopped_) return;
  reading_ = true;
  cluster_.command(
      {"EVAL", kReadAll, "0", cluster_.prefix() + ":rooms:"}, [this](const RedisReply& r) {
        if (stopped_) return;
        if (!r.ok) {
          // Go on with what is known; the next subscription reads again.
          LOG_WARN("redis: room directory not read (%s)", r.error.c_str());
        } else {
          const std::string prefix = cluster_.prefix() + ":rooms:";
          const auto timeout = static_cast<std::int64_t>(server_.settings().cluster_timeout * 1000);
          const auto& s = r.strings;
          std::size_t i = 0;
          while (i + 1 < s.size()) {
            std::size_t fields = 0;
            // Each hash takes 2 + 2 * fields strings. With 3 fields, the key and count are
            // followed by 6 strings and the next hash starts 8 further on. A count that does not
            // fit ends the loop, since the start of the next hash is then unknown.
            if (!number(s[i + 1], fields) || i + 2 + 2 * fields > s.size()) break;
            const std::string inst = s[i].size() > prefix.size() ? s[i].substr(prefix.size()) : "";
            std::uint64_t v = 0, b = 0;
            // A hash without "_t" keeps 0 here and so counts as long dead in the check below.
            std::int64_t t = 0;
            std::vector<std::pair<std::string_view, std::string_view>> rooms;
            for (std::size_t f = 0; f < fields; ++f) {
              const std::string& k = s[i + 2 + 2 * f];
              const std::string& val = s[i + 3 + 2 * f];
              if (k == "_v") {
                number(val, v);
              } else if (k == "_b") {
                number(val, b);
              } else if (k == "_t") {
                number(val, t);
              } else {
                rooms.emplace_back(k, val);
              }
            }
            i += 2 + 2 * fields;
            // Zero lets the hash through on its timestamp alone; otherwise its boot must be the
            // one the cluster knows.
            const std::uint64_t heard = cluster_.bootOf(inst);
            // A dead process's hash, or an earlier run's, is not the world.
            if (inst.empty() || inst == cluster_.instance() || wallMs() - t > timeout ||
                (heard != 0 && heard != b))
              continue;
            // What was listed for this process is replaced whole, so rooms that closed while
            // batches were missed do not linger.
            dropOrigin(inst);
            Origin& o = origins_[inst];
            o.boot = b;
            o.floor = v;
            for (const auto& [k, val] : rooms) {
              rapidjson::Document e;
              e.Parse(val.data(), val.size());
              if (e.HasParseError() || !e.IsObject() || !e.HasMember("m") || !e["m"].IsInt64() ||
                  !e.HasMember("r") || !e["r"].IsObject())
                continue;
              auto rec = protocol::schema::decode<msg::RoomRecord>(e["r"]);
              if (rec) put(inst, e["m"].GetInt64(), std::move(*rec));
            }
          }
        }
        // Must be false before the held batches are replayed, or onRoomsMessage() would queue them
        // again. They are replayed after a failed read too.
        reading_ = false;
        std::vector<std::string> held = std::exchange(pending_, {});
        for (const auto& p : held) onRoomsMessage(p);
      });
}

void World::applyBatch(const rapidjson::Value& d, bool) {
  if (!d.HasMember("i") || !d["i"].IsString() || !d.HasMember("b") || !d["b"].IsUint64() ||
      !d.HasMember("v") || !d["v"].IsUint64() || !d.HasMember("up") || !d["up"].IsArray() ||
      !d.HasMember("gone") || !d["gone"].IsArray()) {
    LOG_WARN("redis: a room batch without its members");
    return;
  }
  const std::string inst = d["i"].GetString();
  if (inst == cluster_.instance()) return;
  const std::uint64_t boot = d["b"].GetUint64(), v = d["v"].GetUint64();
  Origin* o = &origins_[inst];
  // Another boot is another run with its own version count. Its rooms and floor are dropped
  // together, or a high floor from the earlier run would hide the new batches. The reference is
  // fetched again because dropOrigin() erased the entry.
  if (o->boot != boot) {
    dropOrigin(inst);
    o = &origins_[inst];
    o->boot = boot;
  }
  // If the read left the floor at 5, held batches 4 and 5 are skipped and 6 is applied.
  if (v <= o->floor) return;  // already in what was read
  o->floor = v;
  for (const auto& g : d["gone"].GetArray()) {
    if (!g.IsInt()) continue;
    auto it = listed_.find(g.GetInt());
    // A process can only take away rooms listed under its own name.
    if (it != listed_.end() && it->second.host == inst) remove(g.GetInt());
  }
  for (const auto& e : d["up"].GetArray()) {
    if (!e.IsObject() || !e.HasMember("m") || !e["m"].IsInt64() || !e.HasMember("r") ||
        !e["r"].IsObject())
      continue;
    auto rec = protocol::schema::decode<msg::RoomRecord>(e["r"]);
    if (rec) put(inst, e["m"].GetInt64(), std::move(*rec));
  }
}

// A room of this process wins over a record with the same number. An accepted record replaces the
// earlier one entirely, whichever process had listed it.
void World::put(const std::string& host, std::int64_t made, msg::RoomRecord record) {
  if (!plausible(record) || rooms_.room(record.idx)) {
    LOG_DEBUG("a room %d from %s not listed", record.idx, host.c_str());
    return;
  }
  const int idx = record.idx;
  // Removal needs the old record's channel and `made` to find its index entry, so it comes before
  // the overwrite.
  remove(idx);
  ListedRoom& l = listed_[idx];
  l.host = host;
  l.made = made;
  l.record = std::move(record);
  // The index points into listed_, so the two must be changed together. The room number in the key
  // keeps apart rooms with an equal `made`.
  byChannel_[l.record.channel_idx][{made, idx}] = &l;
  origins_[host].rooms.insert(idx);
}

void World::remove(int idx) {
  auto it = listed_.find(idx);
  if (it == listed_.end()) return;
  byChannel_[it->second.record.channel_idx].erase({it->second.made, idx});
  if (auto o = origins_.find(it->second.host); o != origins_.end()) o->second.rooms.erase(idx);
  listed_.erase(it);
}

void World::dropOrigin(const std::string& instance) {
  auto o = origins_.find(instance);
  if (o == origins_.end()) return;
  // The set is moved out because the next line destroys its owner. `instance` is still read in the
  // loop, so it must not refer to the key stored in origins_.
  const std::set<int> rooms = std::move(o->second.rooms);
  origins_.erase(o);
  for (int idx : rooms) {
    auto it = listed_.find(idx);
    if (it == listed_.end() || it->second.host != instance) continue;
    byChannel_[it->second.record.channel_idx].erase({it->second.made, idx});
    listed_.erase(it);
  }
}

}  // namespace server
