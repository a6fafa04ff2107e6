// Version check, device login, resume, profile, push id and the heartbeat.
#include "protocol/error_code.h"
#include "protocol/message_id.h"
#include "protocol/messages.h"
#include "protocol/utf8.h"
#include "server/handlers.h"
#include "server/log.h"
#include "server/new_accounts.h"
#include "server/nickname.h"
#include "server/records.h"
#include "server/secrets.h"
#include "server/server.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

// Counted in bytes of the text as received: 256 bytes pass and 257 are refused. The nickname limit
// below counts what displayLength returns instead, and the character limit is itself a valid
// value.
constexpr std::size_t kMaxDeviceId = 256;
constexpr int kMaxNickname = 10;
constexpr int kMaxCharSeq = 45;

// Needs a non-empty string, because front() and back() are undefined on an empty one; regNickname
// calls it only inside its non-empty branch. The size test before the last comparison matters too:
// for a two-byte name, size() - 3 would wrap round to a huge offset and substr would throw.
bool blankEdge(std::string_view s) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  return s.front() == ' ' || s.back() == ' ' || s.substr(0, 3) == kIdeographicSpace ||
         (s.size() >= 3 && s.substr(s.size() - 3) == kIdeographicSpace);
}

// The rate at which devices not seen before may become accounts, and what it refused.
class NewAccounts final : public Module {
 public:
  explicit NewAccounts(const Settings& s)
      : limit(s.new_accounts_per_address, 600, s.new_accounts_per_minute, 60) {}
  // Appends to what `out` already holds. Both samples are written even while they are zero, and
  // they share one metric name, so adding the two labels gives the refusals in total.
  void writeMetrics(std::string& out) override {
    out +=
        "# HELP cardhall_new_accounts_refused_total Device logins that would have made an "
        "account, refused for the rate of new accounts, by the limit that refused them.\n"
        "# TYPE cardhall_new_accounts_refused_total counter\n"
        "cardhall_new_accounts_refused_total{limit=\"address\"} " +
        std::to_string(refusedByAddress) +
        "\n"
        "cardhall_new_accounts_refused_total{limit=\"total\"} " +
        std::to_string(refusedInTotal) + "\n";
  }
  // deviceLogin checks and takes from this before it asks the store, and its reply step gives back
  // what was not used.
  NewAccountLimit limit;
  // Each refusal for the rate raises just one of these two counters, in the reply step of
  // deviceLogin.
  std::uint64_t refusedByAddress = 0;
  std::uint64_t refusedInTotal = 0;
};

// 1011 and 1014 share one shape; a barred account gets no token.
template <class LoginReply>
void replyLogin(Request& req, const Account& a, std::int64_t freeCharge,
                std::optional<std::string> token, const std::vector<OwnedItem>& items) {
  LoginReply reply;
  reply.user = userRecord(a, freeCharge, true);
  reply.myitems = myItemRecords(items);
  // When unset, the member is left out of the JSON rather than written as null, as writeMembers
  // skips optionals that hold nothing.
  reply.token = std::move(token);
  req.reply(reply);
}

// What a login's one trip to the store brings back.
struct LoginFound {
  // A user_seq of 0 in its account means that the device login ended with no account.
  LoginOutcome out;
  bool refused = false;  // the resume token did not match, or there is no such player
  // Points at string literals only, so it stays valid on the way from the store step to the reply
  // step.
  const char* why = "";
  std::string token;  // a new resume token (device logins of accounts not barred)
  std::vector<OwnedItem> items;
};

// Reads no request body, so nothing a client sends along can make it fail. It also notes on the
// connection that the versions were asked for.
void version(Request& req) {
  const Settings& s = req.server.settings();
  req.peer.state.asked_versions = true;
  req.reply(msg::VersionReply{s.notice, s.and_version, s.one_version});
}

// Works in three steps: checks on the request, one trip to the store, then the reply. The
// connection can change while the store works, so the reply step tests its state again instead of
// relying on the first check.
void deviceLogin(Request& req) {
  if (req.peer.state.loggedIn())
    return refuse(req, err::kBadRequest, "a device login on a connection already logged in");
  auto m = req.read<msg::LoginRequest>();
  if (!m) return refuse(req, err::kLoginFailed, "%s", m.error().c_str());
  if (m->email.empty() || m->email.size() > kMaxDeviceId)
    return refuse(req, err::kLoginFailed, "a device id of %zu bytes", m->email.size());
  Server& s = req.server;
  // The rate is spent when the login is asked for, so that logins in flight together cannot
  // all pass it; one that finds its account already made gives it back.
  NewAccounts& fresh = *s.module<NewAccounts>();
  // The verdict is kept for both later steps: the store learns from it whether it may make an
  // account, and the reply step which limit to name and count.
  const auto verdict = fresh.limit.check(req.peer.address(), s.now());
  const bool mayCreate = verdict == NewAccountLimit::Verdict::Allowed;
  if (mayCreate) fresh.limit.take(req.peer.address(), s.now());
  s.ask(
      req,
      [hash = s.deviceHash(m->email), day = s.today(), start = s.settings().start_coin,
       attendance = s.settings().attendance, mayCreate](Storage& st) {
        // Uses only the Storage and the values copied into the captures. The device id reaches the
        // store as a hash, and so does the new token; the plain token travels back in LoginFound
        // for the client alone.
        LoginFound f;
        // Made before it is known whether the account is barred; a barred one is not given it.
        f.token = newToken();
        DeviceLogin d = st.deviceLogin(hash, day, start, attendance, hashToken(f.token), mayCreate);
        f.out = std::move(d.login);
        f.items = std::move(d.items);
        // Drops the token whenever the login will not go through, so that the reply step has none
        // to hand out by mistake.
        if (f.out.account.is_black || f.out.account.user_seq == 0) f.token.clear();
        return f;
      },
      [mayCreate, verdict](Request& req, LoginFound& f) {
        Server& s = req.server;
        NewAccounts& fresh = *s.module<NewAccounts>();
        // Comes before every return below, so a known device gets its place back even when it is
        // barred or the login is refused. Only an account really made keeps the place: one taken
        // and one given back leaves the rate as it was.
        if (mayCreate && !f.out.created) fresh.limit.giveBack(req.peer.address(), s.now());
        const Account& a = f.out.account;
        if (a.user_seq == 0) {
          const bool byAddress = verdict == NewAccountLimit::Verdict::AddressOverRate;
          ++(byAddress ? fresh.refusedByAddress : fresh.refusedInTotal);
          return refuse(req, err::kSystem, "a new account from %s: %s",
                        req.peer.address().to_string().c_str(),
                        byAddress ? "that address made its share of new accounts; try again later"
                                  : "new accounts come too fast; try again later");
        }
        // Two device logins sent back to back can both pass the first check while neither has
        // finished. The one that finishes second is stopped here.
        if (req.peer.state.loggedIn())
          return refuse(req, err::kBadRequest, "a device login on a connection already logged in");
        if (f.out.created) logf("new account %lld", static_cast<long long>(a.user_seq));
        // A barred account still gets a login reply with its record and items, but with a free
        // charge of 0 and no token, and it returns before server.login, so the connection is not
        // tied to the account.
        if (a.is_black) {
          logf("barred account %lld refused", static_cast<long long>(a.user_seq));
          return replyLogin<msg::LoginReply>(req, a, 0, std::nullopt, f.items);
        }
        req.server.login(req.peer, a);
        replyLogin<msg::LoginReply>(req, a, f.out.free_charge, std::move(f.token), f.items);
      });
}

// Resumes an account by number and token. Unlike deviceLogin it makes no account and issues no new
// token, so the client goes on with the one it has.
void autoLogin(Request& req) {
  auto m = req.read<msg::AutoLoginRequest>();
  if (!m) return refuse(req, err::kLoginFailed, "%s", m.error().c_str());
  if (m->token.empty()) return refuse(req, err::kLoginFailed, "an empty token");
  const std::int64_t seq = m->user_seq;
  // Resuming the same account again is allowed: a connection logged in as 7 may resume 7, but not
  // 8.
  if (req.peer.state.loggedIn() && req.peer.state.user_seq != seq)
    return refuse(req, err::kBadRequest, "a resume for another account on this connection");
  Server& s = req.server;
  s.ask(
      req,
      [seq, token = hashToken(m->token), day = s.today(),
       attendance = s.settings().attendance](Storage& st) {
        LoginFound f;
        auto acc = st.account(seq);
        if (!acc || acc->is_dummy) {
          f.refused = true;
          f.why = "no such player account";
          return f;
        }
        // An account with no stored hash cannot be resumed, whatever is sent. The test stands
        // before attend, so a wrong token cannot use up the day's first login of someone else's
        // account.
        const std::string stored = st.tokenHash(seq);
        if (stored.empty() || !constantTimeEqual(stored, token)) {
          f.refused = true;
          f.why = "the token does not match";
          return f;
        }
        // Filled before attend is called, because attend is handed this copy and not `acc`.
        f.out.account = *acc;
        // A player who comes back after midnight without restarting logs in by token: the
        // day's first login all the same.
        if (!acc->is_black) f.out.free_charge = st.attend(seq, day, attendance, f.out.account);
        f.items = st.ownedItems(seq);
        return f;
      },
      [seq](Request& req, LoginFound& f) {
        if (f.refused) {
          logf("resume refused for user %lld", static_cast<long long>(seq));
          return refuse(req, err::kLoginFailed, "%s", f.why);
        }
        // Repeated because another login may have finished on this connection while the store was
        // working.
        if (req.peer.state.loggedIn() && req.peer.state.user_seq != seq)
          return refuse(req, err::kBadRequest, "a resume for another account on this connection");
        if (f.out.account.is_black)
          return replyLogin<msg::AutoLoginReply>(req, f.out.account, 0, std::nullopt, f.items);
        req.server.login(req.peer, f.out.account);
        replyLogin<msg::AutoLoginReply>(req, f.out.account, f.out.free_charge, std::nullopt,
                                        f.items);
      });
}

// The first invisible or direction-changing code point of valid UTF-8, or 0 when none.
char32_t firstInvisible(std::string_view text) {
  // Moves by whole sequences, not bytes: for a three-byte character followed by "a", `i` goes 0,
  // 3, 4.
  for (std::size_t i = 0; i < text.size();) {
    const protocol::utf8::Sequence s = protocol::utf8::decode(text, i);
    // A length of 0 would leave `i` where it is and loop for ever. Ill-formed text therefore ends
    // the search with the same answer as text with nothing invisible.
    if (s.length == 0) return 0;
    if (invisibleCodePoint(s.codePoint)) return s.codePoint;
    i += s.length;
  }
  return 0;
}

// Sets nickname and character together. An empty nickname skips all the text checks and goes to
// the store as it is; any other must pass each check in turn, and the first that fails decides the
// error code.
void regNickname(Request& req) {
  auto m = req.read<msg::RegNicknameRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  if (m->char_seq < 0 || m->char_seq > kMaxCharSeq)
    return refuse(req, err::kBadRequest, "character %d is not one of 0-%d", m->char_seq,
                  kMaxCharSeq);
  const std::string& nickname = m->nickname;
  if (!nickname.empty()) {
    // The length is in displayed characters, so a name of ten three-byte characters is judged by
    // its characters and not by its 30 bytes.
    const int len = displayLength(nickname);
    if (len < 1 || len > kMaxNickname)
      return refuse(req, err::kBadRequest, "a nickname of %d characters", len);
    // Invisible and direction-changing characters would let a name pass for another one.
    if (const char32_t cp = firstInvisible(nickname)) {
      LOG_DEBUG("user %lld: nickname refused, U+%04X draws nothing",
                static_cast<long long>(req.peer.state.user_seq), static_cast<unsigned>(cp));
      return refuse(req, err::kForbiddenWord, "the nickname holds an invisible character");
    }
    // Blank at either end would let "a" and "a " pass as different players.
    if (blankEdge(nickname))
      return refuse(req, err::kBadRequest, "the nickname starts or ends with a blank");
    if (drawsNothing(nickname))
      return refuse(req, err::kForbiddenWord, "the nickname draws nothing but marks or blanks");
    if (req.server.forbidden(nickname))
      return refuse(req, err::kForbiddenWord, "the nickname holds a forbidden word");
    // A player named like a computer player could pass for one.
    if (nickname.rfind(kDummyNamePrefix, 0) == 0)
      return refuse(req, err::kForbiddenWord, "the nickname is a computer player's");
  }
  const std::int64_t seq = req.peer.state.user_seq;
  // `nickname` is a reference into the request read above, but the capture makes a copy of the
  // string, which outlives this function.
  req.server.ask(
      req,
      [seq, nickname, charSeq = m->char_seq](Storage& st) {
        std::pair<StoreError, std::optional<Account>> out;
        out.first = st.setProfile(seq, nickname, charSeq);
        // Reads the account back after the change, so the reply shows what was stored. If it is
        // missing here, the reply step reports the account as gone.
        if (out.first != StoreError::NicknameTaken) out.second = st.account(seq);
        return out;
      },
      [](Request& req, std::pair<StoreError, std::optional<Account>>& out) {
        if (out.first == StoreError::NicknameTaken)
          return refuse(req, err::kNicknameTaken,
                        "the nickname, or one that looks the same, is taken");
        if (!out.second) return refuse(req, err::kSystem, "the account is gone");
        // The connection keeps its own copy of the name, which must follow the stored one or the
        // two would differ until the next login.
        req.peer.state.nickname = out.second->nickname;
        req.reply(msg::RegNicknameReply{userRecord(*out.second)});
      });
}

void regPushId(Request& req) {
  auto m = req.read<msg::RegPushIdRequest>();
  if (!m) return refuse(req, err::kBadRequest, "%s", m.error().c_str());
  // Both limits are in bytes and inclusive, and empty values pass.
  if (m->os.size() > 8 || m->push_id.size() > 4096)
    return refuse(req, err::kBadRequest, "an os of %zu or a push id of %zu bytes", m->os.size(),
                  m->push_id.size());
  req.server.ask(
      req,
      [seq = req.peer.state.user_seq, os = m->os, id = m->push_id](Storage& st) {
        // Returns no value, so the reply step gets a Nothing and answers kOk once the store step
        // is done.
        st.setPushId(seq, os, id);
      },
      [](Request& req, Nothing&) { req.reply(err::kOk); });
}

// Answers without reading the body or asking the store, and works before login too.
void lifeCheck(Request& req) { req.reply(err::kOk); }

}  // namespace

// The module must be added before a device login is handled, since deviceLogin looks it up and
// uses it without a test.
void registerAccountHandlers(Server& server) {
  server.addModule(std::make_unique<NewAccounts>(server.settings()));
  auto& d = server.dispatcher();
  d.on(msg::kVersion, msg::kVersionReply, Needs::Nothing, version);
  d.on(msg::kLogin, msg::kLoginReply, Needs::Nothing, deviceLogin);
  d.on(msg::kAutoLogin, msg::kAutoLoginReply, Needs::Nothing, autoLogin);
  d.on(msg::kLifeCheck, msg::kLifeCheckReply, Needs::Nothing, lifeCheck);
  // Needs::Login is what lets these two handlers use the connection's user_seq without checking
  // for a login themselves.
  d.on(msg::kRegNickname, msg::kRegNicknameReply, Needs::Login, regNickname);
  d.on(msg::kRegPushId, msg::kRegPushIdReply, Needs::Login, regPushId);
}

}  // namespace server
