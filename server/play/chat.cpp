// Table chat, invitations, and the online friends a player may invite.
#include "server/play/chat.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "protocol/error_code.h"
#include "protocol/messages.h"
#include "server/cluster.h"
#include "server/handlers.h"
#include "server/log.h"
#include "server/play/rooms.h"
#include "server/play/world.h"
#include "server/records.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

constexpr int kMaxChatChars = 30;
constexpr std::size_t kChatLines = 5;
constexpr std::int64_t kChatWindowMs = 5000;
// Each invitation opens a popup on its target: a few a minute, one per target per 10 s.
constexpr std::size_t kInvitesPerMinute = 5;
constexpr std::int64_t kInviteSameTargetMs = 10000;
constexpr const char* kInviteType = "invite";

std::int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void Chat::chatting(Request& req) {
  Room* r = rooms_.room(req.peer.state.room_idx);
  if (!r) return refuse(req, err::kNoRoom, "the room is gone");
  auto m = req.read<msg::ChattingRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const int chars = displayLength(m->chatting);
  if (chars < 1 || chars > kMaxChatChars)
    return refuse(req, err::kBadRequest, "empty, too long, or not printable UTF-8");
  const std::int64_t to = m->user_seq.value_or(0);

  PeerState& st = req.peer.state;
  const std::int64_t now = steadyMs();
  // A sliding window: a window that restarts every 5 s would let twice the lines through
  // across its restart.
  auto& sent = st.chat_sent_ms;
  sent.erase(sent.begin(), std::find_if(sent.begin(), sent.end(),
                                        [&](std::int64_t t) { return now - t < kChatWindowMs; }));
  if (sent.size() >= kChatLines)  // flooding: dropped, no popup
    return refuse(req, err::kQuiet, "more than five lines in five seconds");
  sent.push_back(now);

  // The speaker is who the session says, whatever "nickname" the message claims.
  const msg::ChattingNotice line{st.nickname, std::move(m->chatting), to};
  ws::Frame frame = eventFrame(msg::kChatting, envelopeJson(err::kOk, membersOf(line)));
  if (to == 0) {
    for (auto& seat : r->seats)
      if (seat.peer) server_.send(*seat.peer, msg::kChatting, frame);
    return;
  }
  // A team line goes to the partner across the table only, and back to its sender.
  const int partner = (st.slot + 2) % kSeats;
  const RoomSeat& p = r->seats[partner];
  if (!r->is_team || !p.occupied() || p.account.user_seq != to)
    return refuse(req, err::kNoUser, "a team line for someone not the partner");
  if (p.peer) server_.send(*p.peer, msg::kChatting, frame);
  server_.send(req.peer, msg::kChatting, frame);
}

namespace {

// Why another invitation to `seq` now is too many, or null.
const char* overRate(PeerState& st, std::int64_t seq) {
  auto& sent = st.invites;
  const std::int64_t now = steadyMs();
  sent.erase(std::remove_if(sent.begin(), sent.end(),
                            [&](const auto& e) { return now - e.first >= 60000; }),
             sent.end());
  const bool again = std::any_of(sent.begin(), sent.end(), [&](const auto& e) {
    return e.second == seq && now - e.first < kInviteSameTargetMs;
  });
  if (again) return "the same friend again within 10 s";
  if (sent.size() >= kInvitesPerMinute) return "more than five invitations a minute";
  return nullptr;
}

}  // namespace

void Chat::invite(Request& req) {
  Room* r = rooms_.room(req.peer.state.room_idx);
  if (!r) return refuse(req, err::kNoRoom, "the room is gone");
  auto m = req.read<msg::InviteRoomRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const std::int64_t seq = m->user_seq;
  Peer* target = server_.online(seq);
  const Server::Presence where = server_.presence(seq);
  // The inviter's client ignores 2017 while at a table, so a refusal is only for the log.
  if (!where.online) return refuse(req, err::kNoUser, "not online");
  if (target == &req.peer || seq == req.peer.state.user_seq)
    return refuse(req, err::kNoUser, "himself");
  if (where.inRoom) return refuse(req, err::kAlreadyPlaying, "already in a room");
  // Checked before the store too: a flood costs it nothing.
  if (const char* why = overRate(req.peer.state, seq)) return refuse(req, err::kQuiet, "%s", why);
  // Only friends may be invited: the list the client offers is the online friends.
  server_.ask(
      req, [me = req.peer.state.user_seq](Storage& st) { return st.friends(me); },
      [this, seq](Request& req, std::vector<FriendRow>& friends) {
        if (std::none_of(friends.begin(), friends.end(),
                         [&](const FriendRow& f) { return f.user_seq == seq; }))
          return refuse(req, err::kNoUser, "not a friend");
        inviteFriend(req, seq);
      });
}

void Chat::inviteFriend(Request& req, std::int64_t seq) {
  // He may have been moved meanwhile: the room is looked up again.
  Room* r = rooms_.room(req.peer.state.room_idx);
  if (!r) return refuse(req, err::kNoRoom, "the room is gone");
  Peer* target = server_.online(seq);
  if (!server_.presence(seq).online) return refuse(req, err::kNoUser, "not online");
  if (const char* why = overRate(req.peer.state, seq)) return refuse(req, err::kQuiet, "%s", why);
  req.peer.state.invites.emplace_back(steadyMs(), seq);
  // The inviter is who the session says, never the claimed nickname; the fee is the room's.
  const msg::InviteRoomNotice notice{req.peer.state.nickname, r->coin, r->channel, r->idx};
  if (target) return server_.send(*target, msg::InviteRoomNotice::kId, err::kOk, membersOf(notice));
  if (!server_.cluster() || !server_.cluster()->sendTo(seq, kInviteType, membersOf(notice)))
    return refuse(req, err::kNoUser, "gone from the other process");
}

void Chat::invitedFromAfar(std::int64_t to, const rapidjson::Value& body, const std::string& from) {
  Peer* target = server_.online(to);
  auto notice = protocol::schema::decode<msg::InviteRoomNotice>(body);
  if (!target || target->state.inRoom() || !notice) {
    LOG_DEBUG("user %lld: an invitation from another process dropped (%s)",
              static_cast<long long>(to),
              !notice  ? notice.error().c_str()
              : target ? "at a table"
                       : "not here");
    return;
  }
  // Room numbers are the world's: accepting joins the room on the inviter's process, even
  // before the directory has heard of it.
  if (World* w = server_.module<World>(); w && !from.empty()) w->hint(notice->room_idx, from);
  server_.send(*target, msg::InviteRoomNotice::kId, err::kOk, membersOf(*notice));
}

void Chat::onlineFriends(Request& req) {
  auto m = req.read<msg::LoginFriendListRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  int minLevel = m->lv_min.value_or(0);
  // His room may live on another process: his seat says its channel.
  if (req.peer.state.inRoom() && !m->lv_min)
    minLevel = channelListLevel(req.peer.state.channel_idx);
  server_.ask(
      req, [me = req.peer.state.user_seq](Storage& st) { return st.friends(me); },
      [this, minLevel](Request& req, std::vector<FriendRow>& friends) {
        msg::LoginFriendListReply reply;
        for (const auto& f : friends) {
          const Server::Presence p = server_.presence(f.user_seq);
          if (!p.online || p.inRoom || f.level_seq < minLevel) continue;
          reply.list.push_back(friendRecord(f, true));
        }
        req.reply(reply);
      });
}

void registerChatHandlers(Server& server, Rooms& rooms) {
  auto chat = std::make_shared<Chat>(server, rooms);
  auto& d = server.dispatcher();
  d.on(msg::kChatting, msg::kChatting, Needs::Room, [chat](Request& req) { chat->chatting(req); });
  d.on(msg::kInviteRoom, msg::kInviteRoomNotice, Needs::Room,
       [chat](Request& req) { chat->invite(req); });
  d.on(msg::kLoginFriendList, msg::kLoginFriendListReply, Needs::Login,
       [chat](Request& req) { chat->onlineFriends(req); });
  if (Cluster* c = server.cluster())
    c->on(kInviteType, [chat](std::int64_t to, const rapidjson::Value& body,
                              const std::string& from) { chat->invitedFromAfar(to, body, from); });
}

}  // namespace server
