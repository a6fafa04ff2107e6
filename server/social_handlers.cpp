// Ranking and the friend list (with presence: this process's logins, and the others' with
// --redis).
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

// Handed to the store as the limit, so the count is checked together with the insert, and quoted
// in the refusal.
constexpr int kMaxFriends = 50;
constexpr int kMaxRankRows = 100;

void myRank(Request& req) {
  req.server.ask(
      req, [seq = req.peer.state.user_seq](Storage& st) { return st.rankOf(seq); },
      [](Request& req, std::int64_t& rank) { req.reply(msg::MyRankReply{rank}); });
}

void rankList(Request& req) {
  // The client sends the count as text ("5", "20"); the schema reads a number as text too.
  auto m = req.read<msg::RankListRequest>();
  // Stays 0, which the range check below refuses, unless the whole text turns out to be a number.
  int count = 0;
  if (m) {
    const std::string& t = m->cnt.text;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), count);
    // from_chars stops at the first character that is no digit: "20x" yields 20 but leaves p
    // before the x, so it counts as 0. Empty text and a number too big for an int set ec and end
    // the same way.
    if (ec != std::errc() || p != t.data() + t.size()) count = 0;
  }
  // A request that could not be read is refused with its own error first; the next check reads
  // m->cnt and needs m to hold a value.
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  // "1" and "100" pass; "0", "-5" and "101" are refused, so the store sees only a bounded LIMIT.
  if (count < 1 || count > kMaxRankRows)
    return refuse(req, err::kBadRequest, "a count \"%s\" outside 1-%d", m->cnt.text.c_str(),
                  kMaxRankRows);
  req.server.ask(
      req, [count](Storage& st) { return st.topByCoin(count); },
      [](Request& req, std::vector<RankRow>& rows) {
        msg::RankListReply reply;
        for (const auto& r : rows) reply.list.push_back(rankingRecord(r));
        req.reply(reply);
      });
}

void friendList(Request& req) {
  req.server.ask(
      req, [seq = req.peer.state.user_seq](Storage& st) { return st.friends(seq); },
      [](Request& req, std::vector<FriendRow>& rows) {
        // Presence is this thread's: read when the answer is written.
        msg::FriendListReply reply;
        // The store supplies the rows in its own order; only the online flag is added here, one
        // presence look-up per friend.
        for (const auto& f : rows)
          reply.list.push_back(friendRecord(f, req.server.presence(f.user_seq).online));
        req.reply(reply);
      });
}

void friendAdded(Request& req, std::int64_t seq, StoreError e);

// Leaves every rule about who may be added to the store and hands its verdict to friendAdded,
// which picks the answer.
void regFriend(Request& req) {
  auto m = req.read<msg::RegFriendRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const std::int64_t seq = m->friend_seq;
  req.server.ask(
      req,
      [me = req.peer.state.user_seq, seq](Storage& st) {
        return st.addFriend(me, seq, kMaxFriends);
      },
      [seq](Request& req, StoreError& e) { friendAdded(req, seq, e); });
}

// None is the only case that leaves the switch and reaches the reply; each other result returns
// with its own refusal.
void friendAdded(Request& req, std::int64_t seq, StoreError e) {
  switch (e) {
    case StoreError::None:
      break;
    case StoreError::NoAccount:
      return refuse(req, err::kNoUser, "no account %lld", static_cast<long long>(seq));
    case StoreError::AlreadyFriend:
      return refuse(req, err::kAlreadyFriend, "%lld is a friend already",
                    static_cast<long long>(seq));
    case StoreError::TooManyFriends:
      return refuse(req, err::kTooManyFriends, "the list holds %d friends", kMaxFriends);
    // The SQLite store answers BadRequest when an account tries to add itself.
    default:
      return refuse(req, err::kBadRequest, "a friend that cannot be added (oneself?)");
  }
  req.reply(msg::RegFriendReply{seq});
}

void deleteFriend(Request& req) {
  auto m = req.read<msg::DeleteFriendRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  const std::int64_t seq = m->friend_seq;
  req.server.ask(
      req, [me = req.peer.state.user_seq, seq](Storage& st) { return st.removeFriend(me, seq); },
      [seq](Request& req, bool& removed) {
        // False means no row was there to delete, so deleting the same friend twice succeeds once
        // and is refused the second time.
        if (!removed)
          return refuse(req, err::kNoUser, "%lld is not a friend", static_cast<long long>(seq));
        req.reply(msg::DeleteFriendReply{seq});
      });
}

}  // namespace

void registerSocialHandlers(Server& server) {
  // All five need a login, as the handlers for one's own rank and friends take the account from
  // the peer's state and not from the message.
  auto& d = server.dispatcher();
  d.on(msg::kMyRank, msg::kMyRankReply, Needs::Login, myRank);
  d.on(msg::kRankList, msg::kRankListReply, Needs::Login, rankList);
  d.on(msg::kFriendList, msg::kFriendListReply, Needs::Login, friendList);
  d.on(msg::kRegFriend, msg::kRegFriendReply, Needs::Login, regFriend);
  d.on(msg::kDeleteFriend, msg::kDeleteFriendReply, Needs::Login, deleteFriend);
}

}  // namespace server
