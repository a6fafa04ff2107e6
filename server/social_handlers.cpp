// Ranking and the friend list (with presence from the server's login map).
#include <charconv>

#include "protocol/error_code.h"
#include "protocol/message_id.h"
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
  const auto rank = req.server.storage().rankOf(req.peer.state.user_seq);
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("rank");
    w.Int64(rank);
  });
}

void rankList(Request& req) {
  // The client sends the count as text ("5", "20"); a number is accepted too.
  int count = 0;
  if (auto t = req.text("cnt")) {
    auto [p, ec] = std::from_chars(t->data(), t->data() + t->size(), count);
    if (ec != std::errc() || p != t->data() + t->size()) count = 0;
  } else if (auto n = req.int32("cnt")) {
    count = *n;
  }
  if (count < 1 || count > kMaxRankRows) return req.reply(err::kBadRequest);
  auto rows = req.server.storage().topByCoin(count);
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("list");
    w.StartArray();
    for (const auto& r : rows) writeRanking(w, r);
    w.EndArray();
  });
}

void friendList(Request& req) {
  auto rows = req.server.storage().friends(req.peer.state.user_seq);
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("list");
    w.StartArray();
    for (const auto& f : rows) writeFriend(w, f, req.server.online(f.user_seq) != nullptr);
    w.EndArray();
  });
}

void regFriend(Request& req) {
  auto seq = req.int64("friend_seq");
  if (!seq) return req.reply(err::kBadRequest);
  switch (req.server.storage().addFriend(req.peer.state.user_seq, *seq, kMaxFriends)) {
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
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("friend_seq");
    w.Int64(*seq);
  });
}

void deleteFriend(Request& req) {
  auto seq = req.int64("friend_seq");
  if (!seq) return req.reply(err::kBadRequest);
  if (!req.server.storage().removeFriend(req.peer.state.user_seq, *seq))
    return req.reply(err::kNoUser);
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("friend_seq");
    w.Int64(*seq);
  });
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
