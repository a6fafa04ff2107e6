// Version check, device login, resume, profile, push id and the heartbeat.
#include "protocol/error_code.h"
#include "protocol/message_id.h"
#include "server/handlers.h"
#include "server/log.h"
#include "server/nickname.h"
#include "server/records.h"
#include "server/secrets.h"
#include "server/server.h"
#include "server/utf8.h"

namespace server {

namespace msg = protocol::msg;
namespace err = protocol::err;

namespace {

constexpr std::size_t kMaxDeviceId = 256;
constexpr int kMaxNickname = 10;
constexpr int kMaxCharSeq = 45;

bool blankEdge(std::string_view s) {
  static constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";
  return s.front() == ' ' || s.back() == ' ' || s.substr(0, 3) == kIdeographicSpace ||
         (s.size() >= 3 && s.substr(s.size() - 3) == kIdeographicSpace);
}

void replyLogin(Request& req, const Account& a, std::int64_t freeCharge, const std::string* token) {
  auto items = req.server.storage().ownedItems(a.user_seq);
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("user");
    writeUser(w, a, freeCharge, true);
    w.Key("myitems");
    writeMyItems(w, items);
    if (token) {
      w.Key("token");
      writeString(w, *token);
    }
  });
}

void version(Request& req) {
  const Settings& s = req.server.settings();
  req.peer.state.asked_versions = true;
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("notice");
    writeString(w, s.notice);
    w.Key("and_version");
    writeString(w, s.and_version);
    w.Key("one_version");
    writeString(w, s.one_version);
  });
}

void deviceLogin(Request& req) {
  if (req.peer.state.loggedIn()) return req.reply(err::kBadRequest);
  auto device = req.text("email");
  if (!device || device->empty() || device->size() > kMaxDeviceId)
    return req.reply(err::kLoginFailed);
  Server& s = req.server;
  auto out = s.storage().loginByDevice(s.deviceHash(*device), s.today(), s.settings().start_coin,
                                       s.settings().attendance);
  if (out.created) logf("new account %lld", static_cast<long long>(out.account.user_seq));
  if (out.account.is_black) {
    logf("barred account %lld refused", static_cast<long long>(out.account.user_seq));
    return replyLogin(req, out.account, 0, nullptr);
  }
  const std::string token = newToken();
  s.storage().setTokenHash(out.account.user_seq, hashToken(token));
  s.login(req.peer, out.account);
  replyLogin(req, out.account, out.free_charge, &token);
}

void autoLogin(Request& req) {
  auto seq = req.int64("user_seq");
  auto token = req.text("token");
  if (!seq || !token || token->empty()) return req.reply(err::kLoginFailed);
  if (req.peer.state.loggedIn() && req.peer.state.user_seq != *seq)
    return req.reply(err::kBadRequest);
  Server& s = req.server;
  auto acc = s.storage().account(*seq);
  if (!acc || acc->is_dummy) return req.reply(err::kLoginFailed);
  const std::string stored = s.storage().tokenHash(*seq);
  if (stored.empty() || !constantTimeEqual(stored, hashToken(*token))) {
    logf("resume refused for user %lld", static_cast<long long>(*seq));
    return req.reply(err::kLoginFailed);
  }
  if (acc->is_black) return replyLogin(req, *acc, 0, nullptr);
  // A player who comes back after midnight without restarting logs in by token: the day's
  // first login all the same.
  Account now = *acc;
  const std::int64_t granted = s.storage().attend(*seq, s.today(), s.settings().attendance, now);
  s.login(req.peer, now);
  replyLogin(req, now, granted, nullptr);
}

void regNickname(Request& req) {
  auto nickname = req.text("nickname");
  auto charSeq = req.int32("char_seq");
  if (!nickname || !charSeq || *charSeq < 0 || *charSeq > kMaxCharSeq)
    return req.reply(err::kBadRequest);
  if (!nickname->empty()) {
    const int len = displayLength(nickname->data(), nickname->size());
    if (len < 1 || len > kMaxNickname) return req.reply(err::kBadRequest);
    // Invisible and direction-changing characters would let a name pass for another one.
    const std::u32string cps = utf8::decode(*nickname).value_or(std::u32string());
    for (char32_t cp : cps) {
      if (invisibleCodePoint(cp)) {
        LOG_DEBUG("user %lld: nickname refused, U+%04X draws nothing",
                  static_cast<long long>(req.peer.state.user_seq), static_cast<unsigned>(cp));
        return req.reply(err::kForbiddenWord);
      }
    }
    // Blank at either end would let "a" and "a " pass as different players.
    if (blankEdge(*nickname)) return req.reply(err::kBadRequest);
    if (req.server.forbidden(*nickname)) return req.reply(err::kForbiddenWord);
    // A player named like a computer player could pass for one.
    if (nickname->rfind(kDummyNamePrefix, 0) == 0) return req.reply(err::kForbiddenWord);
  }
  const std::int64_t seq = req.peer.state.user_seq;
  const std::string name(*nickname);
  if (req.server.storage().setProfile(seq, name, *charSeq) == StoreError::NicknameTaken)
    return req.reply(err::kNicknameTaken);
  auto acc = req.server.storage().account(seq);
  if (!acc) return req.reply(err::kSystem);
  req.peer.state.nickname = acc->nickname;
  req.reply(err::kOk, [&](Writer& w) {
    w.Key("user");
    writeUser(w, *acc);
  });
}

void regPushId(Request& req) {
  auto os = req.text("os");
  auto pushId = req.text("push_id");
  if (!os || !pushId || os->size() > 8 || pushId->size() > 4096) return req.reply(err::kBadRequest);
  req.server.storage().setPushId(req.peer.state.user_seq, std::string(*os), std::string(*pushId));
  req.reply(err::kOk);
}

void lifeCheck(Request& req) { req.reply(err::kOk); }

}  // namespace

void registerAccountHandlers(Server& server) {
  auto& d = server.dispatcher();
  d.on(msg::kVersion, msg::kVersionReply, Needs::Nothing, version);
  d.on(msg::kLogin, msg::kLoginReply, Needs::Nothing, deviceLogin);
  d.on(msg::kAutoLogin, msg::kAutoLoginReply, Needs::Nothing, autoLogin);
  d.on(msg::kLifeCheck, msg::kLifeCheckReply, Needs::Nothing, lifeCheck);
  d.on(msg::kRegNickname, msg::kRegNicknameReply, Needs::Login, regNickname);
  d.on(msg::kRegPushId, msg::kRegPushIdReply, Needs::Login, regPushId);
}

}  // namespace server
