// Rooms: the list, creating, joining, leaving, expelling, and the computer players that fill
// a room where one human waits alone.
#include "server/play/rooms.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "protocol/error_code.h"
#include "protocol/messages.h"
#include "server/cluster.h"
#include "server/log.h"
#include "server/play/chat.h"
#include "server/play/world.h"
#include "server/records.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

// Three fees per channel, in the order the room-creation dialog offers them.
constexpr int kChannelCoin[kChannels][3] = {
    {0, 1, 3},    {1, 3, 5},    {5, 7, 9},    {10, 13, 15},  {15, 18, 20}, {20, 25, 30},
    {30, 35, 40}, {40, 45, 50}, {50, 60, 70}, {80, 90, 100}, {0, 2, 3},
};

}  // namespace

// Channels count from 1 and the table from 0, so channel 4 reads row 3 and gives 10, 13 and 15. A
// channel outside 1 to kChannels gives an empty list, which no fee can match.
std::vector<int> channelFees(int channel) {
  if (channel < 1 || channel > kChannels) return {};
  const int* f = kChannelCoin[channel - 1];
  return {f[0], f[1], f[2]};
}

// The level a player must have to create or join. Channel 2 asks for 10 and channel 10 for 90;
// channel 11 stands outside that ladder with 5. The range is not checked here, so callers validate
// the channel first.
int channelMinLevel(int channel) {
  if (channel == 1) return 1;
  if (channel == 11) return 5;
  return 10 * (channel - 1);
}

// Not interchangeable with channelMinLevel: channel 2 gives 11 here but 10 there, and channel 3
// gives 21 against 20. Only channels 1 and 11 agree in both.
int channelListLevel(int channel) { return channel == 11 ? 5 : 10 * channel - 9; }

int Room::userCount() const {
  return static_cast<int>(
      std::count_if(seats.begin(), seats.end(), [](const RoomSeat& s) { return s.occupied(); }));
}
int Room::dummyCount() const {
  return static_cast<int>(
      std::count_if(seats.begin(), seats.end(), [](const RoomSeat& s) { return s.dummy(); }));
}
int Room::humanCount() const {
  return static_cast<int>(
      std::count_if(seats.begin(), seats.end(), [](const RoomSeat& s) { return s.human(); }));
}
// Gives the lowest empty seat, or -1. Seats at or past max_user_count are never offered: a
// two-seat room with slots 0 and 1 taken is full, although the seats array goes on to kSeats.
int Room::freeSlot() const {
  for (int i = 0; i < max_user_count && i < kSeats; ++i)
    if (!seats[i].occupied()) return i;
  return -1;
}

// A seat held by a computer player counts as available, because joinRoomAs removes one when no
// seat is empty. A room that shows no free slot can therefore still be joinable.
bool Room::joinable() const {
  return !is_playing && !starting && (freeSlot() >= 0 || dummyCount() > 0);
}

// The snapshot sent to clients. Both vectors get one entry per seat, empty ones included, so the
// position in the list is the slot number and the two stay parallel.
msg::RoomRecord Room::record() const {
  std::vector<std::int64_t> users;
  std::vector<bool> ready;
  for (const auto& s : seats) {
    users.push_back(s.account.user_seq);
    ready.push_back(s.occupied() && s.ready);
  }
  return {channel,         idx,          title,      char_seq,  max_user_count,
          userCount(),     dummyCount(), is_playing, owner_pos, win_pos,
          dummy_play_pos,  coin,         is_item,    is_team,   std::move(users),
          std::move(ready)};
}

Rooms::Rooms(Server& server)
    : server_(server), turnSweep_(server.io()), logFiles_(gameLogDir(server.settings())) {}
Rooms::~Rooms() = default;

void Rooms::onStart() { armTurnSweep(); }

void Rooms::onStop() {
  stopped_ = true;
  turnSweep_.cancel();
  for (auto& [idx, r] : rooms_) {
    // A cancelled wait still runs its handler, but with an error code, on which armDummies's
    // handler returns without seating anyone.
    if (r->dummyTimer) r->dummyTimer->cancel();
    r->dummyTimerArmed = false;
    if (r->result && r->result->timer) r->result->timer->cancel();
  }
  // One last try each: the worker runs what is queued before the process ends. What fails
  // now is refunded at the next start.
  for (auto& [gameId, u] : unsettled_) {
    u->timer->cancel();
    // This result is already with the store, so posting it again would hand it over twice.
    if (u->inFlight) continue;
    server_.store().post(
        u->lane,
        [gameId = gameId, winner = u->winner, payouts = u->payouts, log = u->log](Storage& st) {
          st.finishGame(gameId, winner, payouts, log);
        },
        [](StoreResult<Nothing>&) {});
  }
}

// Gives null for an unknown number. The pointer is good only until the room is erased, and
// removeSeat can do that, so code that runs after a removal or a store answer looks the room up
// again by number.
Room* Rooms::room(int idx) {
  auto it = rooms_.find(idx);
  return it == rooms_.end() ? nullptr : it->second.get();
}

int Rooms::gamesRunning() const {
  // A graceful stop also waits for results the store has not taken yet.
  int n = static_cast<int>(unsettled_.size());
  for (const auto& [idx, r] : rooms_) n += r->game ? 1 : 0;
  return n;
}

void Rooms::writeMetrics(std::string& out) {
  appendGauge(out, "cardhall_rooms", "Open rooms.", static_cast<double>(rooms_.size()));
  // gamesRunning() includes unsettled results, so they are taken off again here: with 3 tables in
  // play and 2 results waiting it returns 5, and this gauge shows 3.
  appendGauge(out, "cardhall_games_running", "Games being played.",
              gamesRunning() - static_cast<double>(unsettled_.size()));
  appendGauge(
      out, "cardhall_games_unsettled",
      "Finished games whose result the store has not taken yet (tried again until it does).",
      static_cast<double>(unsettled_.size()));
  const struct {
    const char* name;
    const char* help;
    std::int64_t value;
  } counters[] = {
      {"cardhall_games_finished_total", "Games settled since start.", gamesFinished_},
      {"cardhall_moves_relayed_total", "Moves and item uses validated and relayed since start.",
       relayed_},
      {"cardhall_turn_timeouts_total", "Clients removed for letting a turn run past the deadline.",
       turnTimeouts_},
      {"cardhall_move_hashes_total",
       "Moves and item uses whose sender's table hash was compared with the replica's.",
       hashesCompared_},
      {"cardhall_desyncs_total",
       "Moves and item uses whose sender's table hash was not the replica's.", desyncs_},
  };
  for (const auto& c : counters)
    appendCounter(out, c.name, c.help, static_cast<std::uint64_t>(c.value));
}

// Seats without a peer are skipped. Those are the computer players, and also people who have gone
// but whose departure is being held until the next move.
void Rooms::broadcast(Room& r, int id, const ws::Frame& frame, const Peer* except) {
  for (auto& s : r.seats)
    if (s.peer && s.peer != except) server_.send(*s.peer, id, frame);
}

// The envelope is encoded once, and the same frame then goes to every recipient through the
// overload above.
void Rooms::broadcast(Room& r, int id, const Fields& fields, const Peer* except) {
  if (fields) {
    broadcast(r, id, eventFrame(id, envelopeJson(err::kOk, fields)), except);
  } else {
    broadcast(r, id, eventFrame(id, envelopeJson(err::kOk, {})), except);
  }
}

// An empty seat gives an empty optional rather than being left out, so that the index in the list
// remains the slot.
std::vector<std::optional<msg::UserRecord>> Rooms::userList(const Room& r) const {
  std::vector<std::optional<msg::UserRecord>> out;
  for (const auto& s : r.seats) {
    if (s.occupied()) {
      out.push_back(userRecord(s.account));
    } else {
      out.emplace_back();
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Messages

void Rooms::roomList(Request& req) {
  auto m = req.read<msg::RoomListRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const int ch = m->channel_idx;
  if (ch < 1 || ch > kChannels) return refuse(req, err::kBadRequest, "no channel %d", ch);
  // Capped: the rooms a player can take a seat in first, newest first within each part.
  const std::size_t cap = static_cast<std::size_t>(std::max(1, server_.settings().room_list_max));
  msg::RoomListReply reply;
  // Stands in for the other processes' rooms when there is no world_. It is static so that the
  // reference bound to it stays valid.
  static const World::Index kNone;
  const World::Index& far = world_ ? world_->listed(ch) : kNone;
  const auto& near = byChannel_[ch];
  // This process's rooms and the others', merged newest first.
  for (bool joinable : {true, false}) {
    auto a = near.begin();
    auto b = far.begin();
    while (reply.list.size() < cap && (a != near.end() || b != far.end())) {
      // One merge step: take from near when far is used up or near's head has the larger key.
      // Rooms made at 50 and 30 here and at 40 elsewhere come out as 50, 40, 30. The iterator
      // moves on even when the room belongs to the other pass.
      if (b == far.end() || (a != near.end() && a->first > b->first)) {
        if (a->second->joinable() == joinable) reply.list.push_back(a->second->record());
        ++a;
      } else {
        if (b->second->joinable() == joinable) reply.list.push_back(b->second->record);
        ++b;
      }
    }
  }
  req.reply(reply);
}

// Each block has its own span of numbers: block 0 starts at 1 and block 2 at 200001. The freed
// numbers belong to the previous span, so they are dropped.
void Rooms::setNumbering(int block) {
  firstIdx_ = nextIdx_ = block * 100000 + 1;
  freed_.clear();
}

int Rooms::takeIdx() {
  // Numbers freed a while ago first: a list or an invitation still naming a closed room
  // then rarely meets a new one under its number.
  if (!freed_.empty() && (freed_.size() > 16 || nextIdx_ - firstIdx_ >= 99999)) {
    const int idx = freed_.front();
    freed_.pop_front();
    return idx;
  }
  return nextIdx_++;
}

void Rooms::makeRoom(Request& req) {
  Peer& peer = req.peer;
  // A non-empty host counts as having a room even when inRoom() is false, so a player cannot hold
  // a seat in two places.
  if (peer.state.inRoom() || !peer.state.host.empty())
    return refuse(req, err::kBadRequest, "already in a room");
  auto m = req.read<msg::MakeRoomRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const int ch = m->channel_idx, coin = m->coin, seats = m->max_user_count;
  if (ch < 1 || ch > kChannels) return refuse(req, err::kBadRequest, "no channel %d", ch);
  auto fees = channelFees(ch);
  if (std::find(fees.begin(), fees.end(), coin) == fees.end())
    return refuse(req, err::kBadRequest, "fee %d is not one of channel %d's three", coin, ch);
  // A team game is two against two: the deal assumes four seats.
  if (m->is_team && seats != kSeats)
    return refuse(req, err::kBadRequest, "a team room needs four seats");
  if (seats < 2 || seats > kSeats)
    return refuse(req, err::kBadRequest, "%d seats, not two to four", seats);
  // A copy for the continuation: m is local to this call and is gone by the time the store
  // answers.
  const msg::MakeRoomRequest want = *m;
  // What the store runs gets only the user_seq, copied out beforehand, and does not touch the
  // peer. The rest of the work goes on in makeRoomAs when the account arrives.
  server_.ask(
      req, [seq = peer.state.user_seq](Storage& st) { return st.account(seq); },
      [this, want](Request& req, std::optional<Account>& acc) { makeRoomAs(req, want, acc); });
}

void Rooms::makeRoomAs(Request& req, const msg::MakeRoomRequest& m,
                       const std::optional<Account>& acc) {
  Peer& peer = req.peer;
  // Checked a second time because the first check was made before the store was asked, and the
  // player may have taken a seat since.
  if (peer.state.inRoom() || !peer.state.host.empty())
    return refuse(req, err::kBadRequest, "already in a room");
  const int ch = m.channel_idx, coin = m.coin, seats = m.max_user_count;
  if (!acc) return refuse(req, err::kLoginFailed, "account not found");
  // Barred while online: no new table, though the session lasts until he logs in again.
  if (acc->is_black) return refuse(req, err::kBadRequest, "barred");
  if (acc->level_seq < channelMinLevel(ch))
    return refuse(req, err::kBadRequest, "level %d below channel %d's %d", acc->level_seq, ch,
                  channelMinLevel(ch));
  // The balance is only compared with the fee; nothing is deducted when a room is made.
  if (acc->coin < coin)
    return refuse(req, err::kNotEnoughTickets, "%lld tickets for a fee of %d",
                  static_cast<long long>(acc->coin), coin);

  auto r = std::make_unique<Room>();
  r->idx = takeIdx();
  // Room numbers are reused through freed_, but a uid is not. seatDummies compares uids to tell
  // whether a late store answer still concerns the same room.
  r->uid = ++uids_;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Strictly increasing, even when the clock steps back or two rooms fall in the same microsecond:
  // with lastMade_ at 1000 and now at 990, the room gets 1001. This value is the first part of the
  // byChannel_ key, so it must not change while the room is listed.
  r->made = lastMade_ = std::max<std::int64_t>(now, lastMade_ + 1);
  r->channel = ch;
  r->title = acc->nickname + "님의 방";
  r->char_seq = acc->char_seq;
  r->max_user_count = seats;
  r->coin = coin;
  r->is_item = m.is_item;
  r->is_team = m.is_team;
  r->seats[0].account = *acc;
  // A borrowed pointer. It must be cleared when the player leaves or his connection closes, which
  // leave and removeSeat do.
  r->seats[0].peer = &peer;
  r->dummyTimer = std::make_unique<boost::asio::steady_timer>(server_.io());
  // Taken before the move, after which r is empty. The map owns the room through a unique_ptr, so
  // the Room object itself stays where it is and this reference and the pointer in byChannel_
  // remain valid until rooms_ erases it.
  Room& room = *r;
  rooms_[room.idx] = std::move(r);
  byChannel_[room.channel][{room.made, room.idx}] = &room;
  touch(room);
  // The peer's state and the seat's peer pointer describe the same fact from both ends and are set
  // together. removePeer and onPeerClosed act only when the two agree.
  peer.state.room_idx = room.idx;
  peer.state.slot = 0;
  peer.state.channel_idx = room.channel;
  server_.noteSeat(peer);
  logf("user %lld made room %d (channel %d, fee %d, %d seats%s%s)",
       static_cast<long long>(acc->user_seq), room.idx, room.channel, room.coin,
       room.max_user_count, room.is_team ? ", team" : "", room.is_item ? ", items" : "");
  req.reply(msg::MakeRoomReply{room.record(), userRecord(*acc)});
  // The creator is alone at this point, so this normally starts the wait for computer players.
  armDummies(room);
}

void Rooms::joinRoom(Request& req) {
  Peer& peer = req.peer;
  auto m = req.read<msg::JoinRoomRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const int ch = m->channel_idx, idx = m->room_idx;
  if (!peer.state.host.empty()) return refuse(req, err::kBadRequest, "already in a room");
  Room* r = room(idx);
  // The room is not in this process but may be in another one. A player who already has a seat
  // here is not sent on; he falls through to the refusals below.
  if (!r && world_ && !peer.state.inRoom()) {
    if (const std::string* host = world_->hostOf(idx)) {
      // The parsed body is written out as JSON again because the host is given the whole request,
      // not the fields read from it.
      rapidjson::StringBuffer buf;
      rapidjson::Writer<rapidjson::StringBuffer> w(buf);
      req.body.Accept(w);
      // The host answers him, under this message's reply id, as it would its own player.
      world_->joinRemote(peer, *host, std::string_view(buf.GetString(), buf.GetSize()));
      return;
    }
  }
  if (!r) return refuse(req, err::kNoRoom, "no room %d", idx);
  if (r->channel != ch)
    return refuse(req, err::kNoRoom, "room %d is in channel %d, not %d", idx, r->channel, ch);
  if (peer.state.inRoom()) return refuse(req, err::kBadRequest, "already in a room");
  if (r->is_playing || r->starting) return refuse(req, err::kAlreadyPlaying, "a game is running");
  // A computer player gives up his seat to a human.
  if (!r->joinable()) return refuse(req, err::kRoomFull, "every seat is a person's");
  server_.ask(
      req, [seq = peer.state.user_seq](Storage& st) { return st.account(seq); },
      [this, ch, idx](Request& req, std::optional<Account>& acc) {
        joinRoomAs(req, ch, idx, acc);
      });
}

void Rooms::joinRoomAs(Request& req, int ch, int idx, const std::optional<Account>& acc) {
  // The room went on while the store answered: every check again.
  Peer& peer = req.peer;
  Room* r = room(idx);
  if (!r || r->channel != ch) return refuse(req, err::kNoRoom, "no room %d", idx);
  if (peer.state.inRoom() || !peer.state.host.empty())
    return refuse(req, err::kBadRequest, "already in a room");
  if (r->is_playing || r->starting) return refuse(req, err::kAlreadyPlaying, "a game is running");
  if (!r->joinable()) return refuse(req, err::kRoomFull, "every seat is a person's");
  if (!acc) return refuse(req, err::kLoginFailed, "account not found");
  if (acc->is_black) return refuse(req, err::kBadRequest, "barred");
  // The channel's level lock holds for joining as it does for creating.
  if (acc->level_seq < channelMinLevel(r->channel))
    return refuse(req, err::kBadRequest, "level %d below channel %d's %d", acc->level_seq,
                  r->channel, channelMinLevel(r->channel));
  if (acc->coin < r->coin)
    return refuse(req, err::kNotEnoughTickets, "%lld tickets for a fee of %d",
                  static_cast<long long>(acc->coin), r->coin);
  // Only when no seat is empty does a computer player go, taken from the highest slot down. With a
  // person in slot 0 and computer players in 1 to 3, slot 3 is vacated and freeSlot() then returns
  // 3.
  if (r->freeSlot() < 0) {
    for (int s = kSeats - 1; s >= 0; --s) {
      if (r->seats[s].dummy()) {
        // r stays usable after this call: removeSeat destroys a room only when no human is left in
        // it, and the one removed here is a computer player.
        removeSeat(*r, s, "made way for a player");
        break;
      }
    }
  }
  const int slot = r->freeSlot();
  if (slot < 0) return refuse(req, err::kRoomFull, "no seat came free");
  r->seats[slot] = RoomSeat{};
  r->seats[slot].account = *acc;
  r->seats[slot].peer = &peer;
  peer.state.room_idx = r->idx;
  peer.state.slot = slot;
  peer.state.channel_idx = r->channel;
  server_.noteSeat(peer);
  touch(*r);
  msg::JoinRoomReply reply{slot, r->record(), userList(*r)};
  // The reply has to go out before the next statement moves reply.room into the notice. The
  // newcomer is excluded from that notice because this reply already gives him the room and
  // everyone in it.
  req.reply(reply);
  broadcast(*r, msg::JoinRoomPersNotice{slot, userRecord(*acc), std::move(reply.room)}, &peer);
  // If a computer player has just been removed beside a lone human, removeSeat may have started
  // the timer. With the newcomer counted there are two humans, so this call cancels it.
  armDummies(*r);
}

void Rooms::exitRoom(Request& req) {
  Room* r = room(req.peer.state.room_idx);
  if (!r) {
    // His state names a room that no longer exists. Without this reset inRoom() would go on
    // refusing him every other room.
    req.peer.state.room_idx = 0;
    req.peer.state.slot = -1;
    server_.noteSeat(req.peer);
    return refuse(req, err::kNoRoom, "the room is gone");
  }
  // Answered before the removal, so he has his reply ahead of whatever the departure sets off. The
  // 0 below means that no separate notice is sent to him.
  req.reply(err::kOk);
  removePeer(*r, req.peer, 0, "left");
}

void Rooms::expel(Request& req) {
  // Any reply under 2021 other than -8 takes the asking client out of his own room, so
  // every refusal here is -8, which the client ignores.
  Room* r = room(req.peer.state.room_idx);
  auto m = req.read<msg::ExpelRequest>();
  if (!r) return refuse(req, err::kAlreadyPlaying, "the room is gone");
  if (!m) return refuse(req, err::kAlreadyPlaying, "%s", m.error().c_str());
  const std::int64_t seq = m->user_seq;
  if (r->is_playing) return refuse(req, err::kAlreadyPlaying, "a game is running");
  if (req.peer.state.slot != r->owner_pos)
    return refuse(req, err::kAlreadyPlaying, "not the owner");
  int slot = -1;
  for (int s = 0; s < kSeats; ++s)
    if (r->seats[s].occupied() && r->seats[s].account.user_seq == seq) slot = s;
  if (slot < 0) return refuse(req, err::kAlreadyPlaying, "nobody with that user_seq is seated");
  if (slot == req.peer.state.slot) return refuse(req, err::kAlreadyPlaying, "the owner himself");
  // A connected player is told through kExpelReply and leaves by the usual path, which may hold
  // his departure. A seat without a peer, such as a computer player's, is emptied directly.
  if (Peer* p = r->seats[slot].peer) {
    removePeer(*r, *p, msg::kExpelReply, "expelled");
  } else {
    removeSeat(*r, slot, "expelled");
  }
}

void Rooms::onPeerClosed(Peer& peer) {
  if (!peer.state.inRoom()) return;
  Room* r = room(peer.state.room_idx);
  if (!r) return;
  const int slot = peer.state.slot;
  // The seat must still point to this very connection. Otherwise the slot may by now be someone
  // else's, and closing an old connection would unseat him.
  if (slot < 0 || slot >= kSeats || r->seats[slot].peer != &peer) return;
  leave(*r, slot, "disconnected");
}

// ---------------------------------------------------------------------------------------
// Seats

void Rooms::removePeer(Room& r, Peer& peer, int noticeId, const char* why) {
  const int slot = peer.state.slot;
  if (slot < 0 || slot >= kSeats || r.seats[slot].peer != &peer) return;
  // Sent first, because leave clears the seat's peer and broadcasts to the room no longer reach
  // him after that.
  if (noticeId) server_.send(peer, noticeId, err::kOk);
  leave(r, slot, why);
}

// Finds the connection whose client sends the next move. Null means that no game is in play, that
// the turn is at a slot that is not live, or that nobody is connected to make the move.
Peer* Rooms::nextMover(Room& r) const {
  if (!r.game || !r.game->table().playing()) return nullptr;
  const game::GameTable& t = r.game->table();
  const int slot = t.getRealTurnPos(t.turnPos());
  if (slot < 0 || slot >= kSeats || !t.state().isLive(slot)) return nullptr;
  const RoomSeat& seat = r.seats[slot];
  // A computer player's moves come from the client in dummy_play_pos. When slot 2 is a computer
  // player, has the turn and dummy_play_pos is 0, the answer is the peer in slot 0.
  if (seat.dummy()) {
    const int c = r.dummy_play_pos;
    return c >= 0 && c < kSeats && r.seats[c].human() ? r.seats[c].peer : nullptr;
  }
  return seat.human() ? seat.peer : nullptr;
}

void Rooms::leave(Room& r, int slot, const char* why) {
  RoomSeat& seat = r.seats[slot];
  Peer* mover = nextMover(r);
  // The client to move next applies 2016 wherever it reaches him, possibly after moves of
  // his the server has not seen yet; the replica and everyone else must apply it there too.
  // The leaver's own moves are all in (his 2005 or his close follows them), so when he is
  // that client, or nobody is, the departure can go now. An eliminated leaver waits too:
  // no rule hangs on where his departure falls, but the table hash the mover sends does.
  const bool hold = mover != nullptr && mover != seat.peer;
  Peer* peer = seat.peer;
  // The player is let go at once even when the departure is held, so he can enter another room.
  // The seat keeps his account until removeSeat runs, and so still counts as occupied.
  if (peer) {
    peer->state.room_idx = 0;
    peer->state.slot = -1;
    server_.noteSeat(*peer);
  }
  seat.peer = nullptr;
  if (hold) {
    seat.leaving = true;
    r.heldLeaves.push_back({slot, why});
    logf("room %d: user %lld %s (slot %d), for the game after the next move", r.idx,
         static_cast<long long>(seat.account.user_seq), why, slot);
    return;
  }
  const int idx = r.idx;
  // Departures held earlier are applied before this one, which keeps them in the order they
  // happened. Removing a seat can close the room, so it is looked up again before the leaver's own
  // seat is emptied.
  applyHeldLeaves(r);
  if (Room* still = room(idx); still && still->seats[slot].human()) removeSeat(*still, slot, why);
}

// Applies the held departures, oldest first. Each pass finds the room again by number, since the
// removal before it may have destroyed it.
void Rooms::applyHeldLeaves(Room& r) {
  const int idx = r.idx;
  for (Room* still = &r; still && !still->heldLeaves.empty(); still = room(idx)) {
    // Copied out and erased before removeSeat is called, because that call can destroy the room
    // together with this list.
    const HeldLeave h = still->heldLeaves.front();
    still->heldLeaves.erase(still->heldLeaves.begin());
    removeSeat(*still, h.slot, h.why);
  }
}

// Moves a role only when its holder is no longer human. If slot 0 had both and left, with people
// in 2 and 3, both roles go to slot 2. With no human left it changes nothing, and removeSeat
// closes the room.
void Rooms::handOver(Room& r) {
  auto human = [&](int s) { return s >= 0 && s < kSeats && r.seats[s].human(); };
  int first = -1;
  for (int s = 0; s < kSeats && first < 0; ++s)
    if (r.seats[s].human()) first = s;
  if (first < 0) return;
  if (!human(r.owner_pos)) r.owner_pos = first;
  if (!human(r.dummy_play_pos)) r.dummy_play_pos = first;
}

void Rooms::removeSeat(Room& r, int slot, const char* why) {
  // The seat is copied and then cleared first, so that the head counts, the handover and the
  // record sent out below all see it as empty.
  RoomSeat gone = r.seats[slot];
  r.seats[slot] = RoomSeat{};
  if (gone.peer) {
    gone.peer->state.room_idx = 0;
    gone.peer->state.slot = -1;
    server_.noteSeat(*gone.peer);
  }
  if (gone.dummy()) unseatDummy(gone.account.user_seq);
  logf("room %d: user %lld %s (slot %d)", r.idx, static_cast<long long>(gone.account.user_seq), why,
       slot);
  // Has to come before playerLeft and the notice: the first is given the new dummy_play_pos, and
  // the second carries the new owner in its record.
  handOver(r);
  touch(r);
  const int roomIdx = r.idx;

  if (r.humanCount() == 0) {
    if (r.game) abandonGame(r);
    // The computer players go down with the room, so each is taken off the tally that
    // seatDummiesFrom uses to pick the least busy ones.
    for (auto& s : r.seats)
      if (s.dummy()) unseatDummy(s.account.user_seq);
    logf("room %d closed", roomIdx);
    // The index holds a raw pointer to the room and its key needs r.made, so this entry must go
    // before rooms_ destroys the object. After that erase r is dangling, hence the saved roomIdx
    // and the return.
    byChannel_[r.channel].erase({r.made, roomIdx});
    freed_.push_back(roomIdx);
    rooms_.erase(roomIdx);
    return;
  }

  const bool ended = r.game && r.game->playerLeft(slot, r.dummy_play_pos);
  // Sent before settle, so the others learn of the departure ahead of anything that follows from
  // the game's end.
  broadcast(r, msg::ExitRoomPersNotice{slot, r.record()});
  if (ended) {
    settle(r);
  } else if (r.game) {
    noteTurn(r, false);  // the turn may have passed, or a new dummies' client moves
  }
  if (Room* still = room(roomIdx)) armDummies(*still);
}

// Brings the timer in line with the room's present state, so it can be called after any change of
// seats. It runs only while exactly one human waits, no game is on and a seat is free.
void Rooms::armDummies(Room& r) {
  const bool wanted = !r.is_playing && r.humanCount() == 1 && r.freeSlot() >= 0;
  if (!wanted) {
    if (r.dummyTimerArmed) r.dummyTimer->cancel();
    r.dummyTimerArmed = false;
    return;
  }
  // A timer already running keeps its deadline; further calls do not push it back.
  if (r.dummyTimerArmed) return;
  r.dummyTimerArmed = true;
  // The setting is in seconds and may have a fraction: 2.5 becomes 2500 milliseconds.
  const auto delay =
      std::chrono::milliseconds(static_cast<long long>(server_.settings().dummy_delay * 1000.0));
  r.dummyTimer->expires_after(delay);
  const int idx = r.idx;
  r.dummyTimer->async_wait([this, idx](const boost::system::error_code& ec) {
    if (ec) return;
    try {
      seatDummies(idx);
    } catch (const std::exception& e) {
      // The store is busy or failing: try again later rather than end the server.
      logf("room %d: computer players not seated: %s", idx, e.what());
      // This can start a new wait because seatDummies clears dummyTimerArmed before it calls the
      // store; with the flag still set, armDummies would return at once.
      if (Room* still = room(idx)) armDummies(*still);
    }
  });
}

void Rooms::seatDummies(int roomIdx) {
  Room* r = room(roomIdx);
  if (!r) return;
  r->dummyTimerArmed = false;
  // Cancelling a timer does not stop a handler that is already queued, so the conditions are
  // tested again here rather than taken from the moment the timer was set.
  if (r->is_playing || r->starting || r->humanCount() != 1 || r->freeSlot() < 0) return;
  int wanted = 0;
  for (int s = 0; s < r->max_user_count; ++s) wanted += r->seats[s].occupied() ? 0 : 1;
  if (wanted == 0) return;
  const std::uint64_t uid = r->uid;
  // The uid goes along with the number because the room may close while the store works and its
  // number pass to a new room, which must not receive this answer.
  server_.store().post(
      uid, [](Storage& st) { return st.dummies(kDummyPool); },
      [this, roomIdx, uid](StoreResult<std::vector<Account>>& pool) {
        Room* r = room(roomIdx);
        if (!r || r->uid != uid) return;
        if (!pool.ok()) {
          // The store is busy or failing: try again later.
          logf("room %d: computer players not seated: %s", roomIdx, pool.error().c_str());
          return armDummies(*r);
        }
        seatDummiesFrom(*r, *pool);
      });
}

void Rooms::seatDummiesFrom(Room& room, std::vector<Account> pool) {
  Room* r = &room;
  // Tested once more, since someone may have joined or a game may have begun while the pool was
  // being read.
  if (r->is_playing || r->starting || r->humanCount() != 1 || r->freeSlot() < 0) return;
  auto seatedIn = [&](std::int64_t seq) {
    auto it = seatedDummies_.find(seq);
    return it == seatedDummies_.end() ? 0 : it->second;
  };
  // The least seated computer players come first, and equal ones keep the store's order. Tallies
  // of 2, 0, 1, 0 put the second first, then the fourth, the third and the first.
  std::stable_sort(pool.begin(), pool.end(), [&](const Account& x, const Account& y) {
    return seatedIn(x.user_seq) < seatedIn(y.user_seq);
  });
  for (const Account& d : pool) {
    const bool here = std::any_of(r->seats.begin(), r->seats.end(), [&](const RoomSeat& s) {
      return s.dummy() && s.account.user_seq == d.user_seq;
    });
    // The same account may sit in several rooms at once but not twice in one, where its user_seq
    // has to identify a single seat, as expel relies on.
    if (here) continue;
    const int slot = r->freeSlot();
    if (slot < 0) break;
    r->seats[slot].account = d;
    r->seats[slot].ready = true;  // computer players are always ready
    ++seatedDummies_[d.user_seq];
    touch(*r);
    // The record is taken after the seat is filled, so it already counts the newcomer. The ready
    // notice follows the join notice, so clients know the player before his state changes.
    broadcast(*r, msg::JoinRoomPersNotice{slot, userRecord(d), r->record()});
    broadcast(*r, msg::ReadyReply{slot, true});
  }
}

// An entry is erased when its count reaches zero, which matches seatedIn reading a missing entry
// as 0. A user_seq without an entry is ignored.
void Rooms::unseatDummy(std::int64_t userSeq) {
  auto it = seatedDummies_.find(userSeq);
  if (it != seatedDummies_.end() && --it->second <= 0) seatedDummies_.erase(it);
}

// Adds a purchase to the stock kept in the buyer's seat, and only while that seat still points to
// his connection. The stock goes with the seat when removeSeat resets it.
void Rooms::bought(const Peer& peer, int itemSeq, int count) {
  Room* r = room(peer.state.room_idx);
  const int slot = peer.state.slot;
  if (!r || slot < 0 || slot >= kSeats || r->seats[slot].peer != &peer) return;
  r->seats[slot].stock[itemSeq] += count;
}

// Only tells the clients; the seats' own ready flags are not touched, having been set when the
// computer players sat down.
void Rooms::announceDummiesReady(Room& r) {
  for (int slot = 0; slot < kSeats; ++slot) {
    if (!r.seats[slot].dummy()) continue;
    broadcast(r, msg::ReadyReply{slot, true});
  }
}

// ---------------------------------------------------------------------------------------

void registerPlayHandlers(Server& server) {
  Rooms& rooms = server.addModule(std::make_unique<Rooms>(server));
  // Rooms must exist first, as World is given a reference to it. Without a cluster no World is
  // added.
  if (Cluster* c = server.cluster()) server.addModule(std::make_unique<World>(server, rooms, *c));
  auto& d = server.dispatcher();
  // Turns a member function into a handler. The Rooms object is held by reference, so it must
  // outlive the dispatcher's use of these handlers.
  auto bind = [&rooms](void (Rooms::*fn)(Request&)) {
    return [&rooms, fn](Request& req) { (rooms.*fn)(req); };
  };
  // Listing, making and joining ask only for a login, as the player has no seat yet; the messages
  // below that act within a room are registered with Needs::Room.
  d.on(msg::kRoomList, msg::kRoomListReply, Needs::Login, bind(&Rooms::roomList));
  d.on(msg::kMakeRoom, msg::kMakeRoomReply, Needs::Login, bind(&Rooms::makeRoom));
  d.on(msg::kJoinRoom, msg::kJoinRoomReply, Needs::Login, bind(&Rooms::joinRoom));
  d.on(msg::kExitRoom, msg::kExitRoomReply, Needs::Room, bind(&Rooms::exitRoom));
  d.on(msg::kExpel, msg::kExpelReply, Needs::Room, bind(&Rooms::expel));
  d.on(msg::kReady, msg::kReadyReply, Needs::Room, bind(&Rooms::ready));
  d.on(msg::kStart, msg::kStartReply, Needs::Room, bind(&Rooms::start));
  d.on(msg::kHitCard, msg::kHitCard, Needs::Room, bind(&Rooms::hitCard));
  d.on(msg::kUseItem, msg::kUseItem, Needs::Room, bind(&Rooms::useItem));
  // Both result messages share one handler and one reply id; the flag tells it which of the two
  // arrived.
  d.on(msg::kGameResult, msg::kGameResultReply, Needs::Room,
       [&rooms](Request& req) { rooms.gameResult(req, false); });
  d.on(msg::kGameResultTeam, msg::kGameResultReply, Needs::Room,
       [&rooms](Request& req) { rooms.gameResult(req, true); });
  registerChatHandlers(server, rooms);
}

}  // namespace server
