// Ranking and the friend list (with presence from the server's login map).
#include <charconv>

#include "protocol/error_code.h"
#include "protocol/messages.h"
#include "server/handlers.h"
#include "server/records.h"
#include "server/server.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

constexpr int kMaxFriends = 50;
constexpr int kMaxRankRows = 100;

void myRank(Request& req) {
  req.reply(msg::MyRankReply{req.server.storage().rankOf(req.peer.state.user_seq)});
}

void rankList(Request& req) {
  // The client sends the count as text ("5", "20"); the schema reads a number as text too.
  auto m = req.read<msg::RankListRequest>();
  int count = 0;
  if (m) {
    const std::string& t = m->cnt.text;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), count);
    if (ec != std::errc() || p != t.data() + t.size()) count = 0;
  }
  if (count < 1 || count > kMaxRankRows) return req.reply(err::kBadRequest);
  msg::RankListReply reply;
  for (const auto& r : req.server.storage().topByCoin(count))
    reply.list.push_back(rankingRecord(r));
  req.reply(reply);
}

void friendList(Request& req) {
  msg::FriendListReply reply;
  for (const auto& f : req.server.storage().friends(req.peer.state.user_seq))
    reply.list.push_back(friendRecord(f, req.server.online(f.user_seq) != nullptr));
  req.reply(reply);
}

void regFriend(Request& req) {
  auto m = req.read<msg::RegFriendRequest>();
  if (!m) return req.reply(err::kBadRequest);
  const std::int64_t seq = m->friend_seq;
  switch (req.server.storage().addFriend(req.peer.state.user_seq, seq, kMaxFriends)) {
    case StoreError::None:
      break;
    case StoreError::NoAccount:
      return req.reply(err::kNoUser);
    case StoreError::AlreadyFriend:
      return req.reply(err::kAlreadyFriend);
    case StoreError::TooManyFriends:
      return req.reply(err::kTooManyFriends);
    default:
      return req.reply(err::kBadRequest);
  }
  req.reply(msg::RegFriendReply{seq});
}

void deleteFriend(Request& req) {
  auto m = req.read<msg::DeleteFriendRequest>();
  if (!m) return req.reply(err::kBadRequest);
  if (!req.server.storage().removeFriend(req.peer.state.user_seq, m->friend_seq))
    return req.reply(err::kNoUser);
  req.reply(msg::DeleteFriendReply{m->friend_seq});
}

}  // namespace

void registerSocialHandlers(Server& server) {
  auto& d = server.dispatcher();
  d.on(msg::kMyRank, msg::kMyRankReply, Needs::Login, myRank);
  d.on(msg::kRankList, msg::kRankListReply, Needs::Login, rankList);
  d.on(msg::kFriendList, msg::kFriendListReply, Needs::Login, friendList);
  d.on(msg::kRegFriend, msg::kRegFriendReply, Needs::Login, regFriend);
  d.on(msg::kDeleteFriend, msg::kDeleteFriendReply, Needs::Login, deleteFriend);
}

}  // namespace server
