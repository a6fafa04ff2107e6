// Logging in by device, attendance, barred accounts, resuming, the profile and push ids.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/admin.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

using Keys = std::vector<std::string>;
// expectWholeUser compares this list with ==, so an extra field in a reply fails as surely as a
// missing one.
const Keys kUserKeys = {"user_seq", "coin",     "exp",         "char_seq", "level_seq",
                        "max_exp",  "nickname", "free_charge", "is_dummy"};

// Login and resume replies carry is_black, so their callers pass true. The nickname reply leaves
// it out, so that caller passes false.
void expectWholeUser(const rapidjson::Value& u, bool withBlack) {
  Keys want = kUserKeys;
  if (withBlack) want.push_back("is_black");
  EXPECT_EQ(keys(u), want) << str(u);
  // EXPECT_EQ does not leave the function, and rapidjson's operator[] must not be used on a member
  // that is absent, so the type checks run only on a complete object.
  if (keys(u) != want) return;
  EXPECT_TRUE(u["user_seq"].IsInt64());
  EXPECT_TRUE(u["coin"].IsInt64());
  EXPECT_TRUE(u["exp"].IsInt());
  EXPECT_TRUE(u["char_seq"].IsInt());
  EXPECT_TRUE(u["level_seq"].IsInt());
  EXPECT_TRUE(u["max_exp"].IsInt());
  EXPECT_TRUE(u["nickname"].IsString());
  EXPECT_TRUE(u["free_charge"].IsInt());
  EXPECT_TRUE(u["is_dummy"].IsBool());
  if (withBlack) EXPECT_TRUE(u["is_black"].IsString());
}

// Follows one account through its first login and six later visits. Balances are exact: 100 for
// the new account plus 50 for each day it is seen, so three days end at 250.
TEST(Accounts, LoginChainCreatesAnAccountAndGrantsAttendanceOncePerDay) {
  TestServer srv;
  std::int64_t seq = 0;
  std::string token;
  {
    TestClient c(srv.port());
    EXPECT_EQ(c.request(1000, "{}", 1010).err, 0);
    Reply r = c.login("device-A");
    ASSERT_EQ(r.err, 0);
    EXPECT_EQ(keys(r.msg()), (Keys{"user", "myitems", "token"}));
    const auto& u = r.msg()["user"];
    expectWholeUser(u, true);
    seq = u["user_seq"].GetInt64();
    EXPECT_EQ(u["nickname"].GetString(), std::string());
    EXPECT_EQ(u["free_charge"].GetInt(), 50);
    EXPECT_EQ(u["coin"].GetInt64(), 150);  // the new account's 100 and today's 50
    EXPECT_EQ(u["level_seq"].GetInt(), 1);
    EXPECT_GT(u["max_exp"].GetInt(), 0);
    EXPECT_STREQ(u["is_black"].GetString(), "N");
    EXPECT_TRUE(r.msg()["myitems"].IsArray());
    // The length is pinned here, while the value is kept for the visits below that resume instead
    // of logging in.
    EXPECT_EQ(r.msg()["token"].GetStringLength(), 64u);
    token = r.msg()["token"].GetString();
    // Logged in: messages that need it now work.
    EXPECT_EQ(c.request(1003, R"({"os":"A","push_id":"push-1"})", 1013).err, 0);
    EXPECT_EQ(c.request(7001, "{}", 7011).err, 0);
  }
  // The rows run in order on one account and one clock, so each starts from what the row before
  // left. freeCharge is what this visit granted and coin is the balance after it: 150, then 200 a
  // day later, still 200 after another minute, and 250 after the next full day.
  struct Visit {
    const char* name;
    std::time_t advance;
    int freeCharge;
    std::int64_t coin;
    bool resume = false;  // by the token of the last login, as after the app was away
  } visits[] = {
      {"again the same day", 0, 0, 150},
      {"the next day", 24 * 3600, 50, 200},
      {"later that day", 60, 0, 200},
      {"resumed later that day", 60, 0, 200, true},
      {"resumed the day after", 24 * 3600, 50, 250, true},
      {"a login that day after the resume", 60, 0, 250},
  };
  for (const auto& v : visits) {
    SCOPED_TRACE(v.name);
    // The clock moves before the connection opens, so the whole visit falls on the new time.
    // Advances add up over the rows.
    srv.advanceClock(v.advance);
    TestClient c(srv.port());
    // Built anew on each pass because a login in an earlier row may have replaced the token.
    const std::string resume =
        "{\"user_seq\":" + std::to_string(seq) + ",\"token\":\"" + token + "\"}";
    Reply r = v.resume ? c.request(1004, resume, 1014) : c.login("device-A");
    ASSERT_EQ(r.err, 0);
    // A login issues a new token and a resume reply carries none. The two resumed rows therefore
    // both use the token from "later that day", which also shows that resuming does not use a
    // token up.
    if (r.msg().HasMember("token")) token = r.msg()["token"].GetString();
    EXPECT_EQ(r.msg()["user"]["user_seq"].GetInt64(), seq);
    EXPECT_EQ(r.msg()["user"]["free_charge"].GetInt(), v.freeCharge);
    EXPECT_EQ(r.msg()["user"]["coin"].GetInt64(), v.coin);
  }
  // The push id was sent on the first connection, long closed by now, so this reads what was kept
  // for the account and not for the session.
  auto push = srv.call([&](server::Server& s) { return s.storage().pushId(seq); });
  ASSERT_TRUE(push.has_value());
  EXPECT_EQ(push->first, "A");
  EXPECT_EQ(push->second, "push-1");
}

TEST(Accounts, TheDeviceIdentifierIsNeverStoredInTheClear) {
  TestServer srv;
  // Long and distinctive, so a match in the files cannot be a coincidence.
  const std::string device = "device-identifier-7f3a9c";
  {
    TestClient c(srv.port());
    ASSERT_EQ(c.login(device).err, 0);
  }
  srv.call([](server::Server&) { return 0; });  // the login's writes are done
  // With write-ahead logging SQLite puts new pages in the -wal file first and moves them to the
  // main file at a checkpoint, so the row may be in either one.
  for (const char* f : {"cardhall.db", "cardhall.db-wal"}) {
    std::ifstream in(srv.dir().file(f), std::ios::binary);
    // The parentheses around the first iterator keep the line from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(device), std::string::npos) << f;
  }
}

TEST(Accounts, MessagesBeforeALoginAreRefusedAndChangeNothing) {
  TestServer srv;
  TestClient c(srv.port());
  // A reply's id is its request's id plus ten. The bodies carry the fields a real request would,
  // so the purchases below would have something to act on if they got through.
  struct Case {
    int id, reply;
    const char* json;
  } cases[] = {
      {1002, 1012, R"({"nickname":"abc","char_seq":1})"},
      {1003, 1013, R"({"os":"A","push_id":"x"})"},
      {2001, 2011, R"({"channel_idx":1})"},
      {6000, 6010, "{}"},
      {6001, 6011, R"({"cnt":"5"})"},
      {7001, 7011, "{}"},
      {7002, 7012, R"({"item_flag":4,"item_seq":15,"cnt":1})"},
      {7003, 7013, R"({"item_seq":11})"},
      {8000, 8010, "{}"},
      {8001, 8011, R"({"friend_seq":1})"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.id);
    // An id with no registered handler is passed over, so the list may name messages this server
    // does not handle.
    if (srv.call([&](server::Server& s) { return s.dispatcher().find(tc.id) == nullptr; }))
      continue;
    EXPECT_EQ(c.request(tc.id, tc.json, tc.reply).err, -4);
  }
  // The heartbeat and the version pass before a login.
  EXPECT_EQ(c.request(9000, "{}", 9010).err, 0);
  EXPECT_EQ(c.request(1000, "{}", 1010).err, 0);
  // The login uses the connection that was just refused repeatedly, so a refusal neither closes it
  // nor spoils it. The account is new, hence 150 coins and no items.
  Reply r = c.login("device-B");
  ASSERT_EQ(r.err, 0);
  EXPECT_EQ(r.msg()["user"]["coin"].GetInt64(), 150);  // no purchase went through
  EXPECT_EQ(r.msg()["myitems"].Size(), 0u);
}

TEST(Accounts, LoginRefusals) {
  TestServer srv;
  TestClient c(srv.port());
  struct Case {
    const char* name;
    std::string json;
    int err;
  } cases[] = {
      {"no identifier", "{}", -4},
      {"empty identifier", R"({"email":""})", -4},
      {"identifier of another type", R"({"email":12})", -4},
      {"identifier far too long", "{\"email\":\"" + std::string(300, 'x') + "\"}", -4},
  };
  // All the refusals share one connection, and device-C then logs in on it: a malformed login does
  // not use up the connection's single login.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(c.request(1001, tc.json, 1011).err, tc.err);
  }
  ASSERT_EQ(c.login("device-C").err, 0);
  EXPECT_EQ(c.login("device-D").err, -3) << "one login per connection";
}

// A connection from any address, held in memory; it keeps the payloads sent to it.
class AddressedPeer final : public server::Peer {
 public:
  // The address is set on construction, so it is in place before onOpen and before the login that
  // is counted against it.
  AddressedPeer(std::uint64_t id, const std::string& from) : Peer(id) {
    setAddress(boost::asio::ip::make_address(from));
  }
  // The payload is copied into a string of its own, so the test can read it after the frame is
  // gone.
  void deliver(const server::ws::Frame& f) override {
    sent.emplace_back(server::ws::payloadOf(*f));
  }
  // Nothing is torn down; the flag only makes open() report false from here on.
  void close() override { closed = true; }
  bool open() const override { return !closed; }
  std::vector<std::string> sent;
  bool closed = false;
};

// A device login from `from`: the reply's err.
int deviceLoginFrom(TestServer& srv, const std::string& from, const std::string& device) {
  // The shared pointer is handed back so that the peer outlives this call and can still receive
  // the reply. The device is pasted into the JSON as is, so it must hold no quotes or backslashes.
  auto p = srv.call([&](server::Server& s) {
    auto peer = std::make_shared<AddressedPeer>(s.nextPeerId(), from);
    s.onOpen(*peer);
    s.onEvent(*peer, "1001", "{\"email\":\"" + device + "\"}");
    return peer;
  });
  // The store answers on its own time.
  std::string reply;
  // The reply is looked up through srv.call, like every other use of the peer here, because the
  // server is what appends to `sent`.
  eventually([&] {
    reply = srv.call([&](server::Server&) { return p->sent.empty() ? "" : p->sent.back(); });
    return !reply.empty();
  });
  srv.call([&](server::Server& s) {
    s.onClose(*p);
    return 0;
  });
  // 42["1011",{"err":N,...}]
  const auto at = reply.find("\"err\":");
  // The six skipped characters are "err": with its quotes and colon; atoi then reads the sign and
  // digits and stops at the comma. With no such field, or no reply in time, the result is 9999,
  // which no case expects.
  return at == std::string::npos ? 9999 : std::atoi(reply.c_str() + at + 6);
}

// Works through both limits with one shared server, so the order of the rows matters. The accounts
// that count are a1, a2, v1, v2, w1 and b1, which makes six, so c1 meets the total although its
// own address has made none.
TEST(Accounts, NewAccountsAreRateLimitedPerAddressAndInTotalAndARefusalMakesNothing) {
  TestServer srv([](server::Settings& s) {
    s.new_accounts_per_address = 2;
    s.new_accounts_per_minute = 6;
  });
  struct Case {
    const char* from;
    const char* device;
    int err;
  } cases[] = {
      {"10.0.0.1", "a1", 0},         {"10.0.0.1", "a2", 0},
      {"10.0.0.1", "a3", -2},  // the address's share
      {"10.0.0.1", "a1", 0},   // an account it made logs in again
      {"2001:db8::1", "v1", 0},      {"2001:db8::2", "v2", 0},
      {"2001:db8::3", "v3", -2},                              // the same /64
      {"2001:db8:0:1::1", "w1", 0},                           // another one
      {"::ffff:10.0.0.1", "a4", -2},                          // IPv4 as IPv6 is the same address
      {"10.0.0.2", "b1", 0},         {"10.0.0.3", "c1", -2},  // six made: the total
      {"127.0.0.1", "local", 0},  // the operator's own tools are not counted
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.from) + " " + tc.device);
    EXPECT_EQ(deviceLoginFrom(srv, tc.from, tc.device), tc.err);
  }
  const std::string metrics = srv.call([](server::Server& s) { return s.renderMetrics(); });
  // The three are a3, v3 and a4. They took nothing from the total, or b1 would have been refused
  // as well.
  EXPECT_NE(metrics.find("cardhall_new_accounts_refused_total{limit=\"address\"} 3"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("cardhall_new_accounts_refused_total{limit=\"total\"} 1"),
            std::string::npos);
  // Ten minutes on, both buckets have refilled.
  srv.advanceClock(600);
  // The same two devices that were refused above now get their accounts, so a refusal is not
  // remembered against a device.
  EXPECT_EQ(deviceLoginFrom(srv, "10.0.0.1", "a3"), 0);
  EXPECT_EQ(deviceLoginFrom(srv, "10.0.0.3", "c1"), 0);
  int accounts = 0;
  // Seven accounts come from the table, the local one included, and two from the logins after the
  // wait. The range runs well past nine so that accounts made by refused logins would be counted
  // too.
  for (std::int64_t seq = 1; seq <= 20; ++seq)
    accounts += srv.call([&](server::Server& s) { return s.storage().account(seq).has_value(); });
  EXPECT_EQ(accounts, 9) << "a refused login made an account";
}

TEST(Accounts, BarredAccountsAreToldSoAndNotLoggedIn) {
  TestServer srv;
  std::int64_t seq = 0;
  {
    TestClient c(srv.port());
    seq = c.login("device-E").msg()["user"]["user_seq"].GetInt64();
  }
  // The admin command gets a copy of the running server's settings and so works on the same data;
  // the next login sees the change without a restart.
  server::Settings admin = srv.settings();
  EXPECT_EQ(server::runAdmin(admin, {"bar", std::to_string(seq)}), 0);
  // The exit status tells the cases apart: 0 when done, 1 for an account that does not exist, 2
  // for an argument that is not a number.
  EXPECT_EQ(server::runAdmin(admin, {"bar", "999999"}), 1);
  EXPECT_EQ(server::runAdmin(admin, {"bar", "x"}), 2);
  {
    TestClient c(srv.port());
    Reply r = c.login("device-E");
    // A barred login is answered with err 0 and is_black "Y", not with an error code. What shows
    // that it did not log in is the missing token, the missing attendance grant and the -4 on the
    // next request.
    ASSERT_EQ(r.err, 0);
    EXPECT_STREQ(r.msg()["user"]["is_black"].GetString(), "Y");
    EXPECT_FALSE(r.msg().HasMember("token"));
    EXPECT_EQ(r.msg()["user"]["free_charge"].GetInt(), 0);
    EXPECT_EQ(c.request(6000, "{}", 6010).err, -4);
  }
  EXPECT_EQ(server::runAdmin(admin, {"unbar", std::to_string(seq)}), 0);
  TestClient c(srv.port());
  Reply r = c.login("device-E");
  EXPECT_STREQ(r.msg()["user"]["is_black"].GetString(), "N");
  EXPECT_EQ(c.request(6000, "{}", 6010).err, 0);
}

TEST(Accounts, ResumeNeedsTheTokenOfThatAccount) {
  TestServer srv;
  std::int64_t seqA = 0, seqB = 0;
  std::string tokenA, tokenB, staleA;
  {
    // device-F logs in again below, which replaces this token; it is kept to show that only the
    // latest one resumes.
    TestClient first(srv.port());
    staleA = first.login("device-F").msg()["token"].GetString();
  }
  {
    TestClient a(srv.port()), b(srv.port());
    Reply ra = a.login("device-F"), rb = b.login("device-G");
    seqA = ra.msg()["user"]["user_seq"].GetInt64();
    seqB = rb.msg()["user"]["user_seq"].GetInt64();
    tokenA = ra.msg()["token"].GetString();
    tokenB = rb.msg()["token"].GetString();
  }
  // Writes user_seq as a number. The "user_seq as text" case is spelled out by hand because it
  // differs only in that type.
  auto resume = [&](std::int64_t seq, const std::string& token) {
    return "{\"user_seq\":" + std::to_string(seq) + ",\"token\":\"" + token + "\"}";
  };
  struct Case {
    const char* name;
    std::string json;
  } refused[] = {
      {"no token", "{\"user_seq\":" + std::to_string(seqA) + "}"},
      {"wrong token", resume(seqA, std::string(64, '0'))},
      {"the token of an earlier login", resume(seqA, staleA)},
      {"another account's token", resume(seqA, tokenB)},
      {"an account that does not exist", resume(seqB + 100, tokenA)},
      {"user_seq as text",
       "{\"user_seq\":\"" + std::to_string(seqA) + "\",\"token\":\"" + tokenA + "\"}"},
  };
  for (const auto& tc : refused) {
    SCOPED_TRACE(tc.name);
    // Each case gets a fresh connection, and the second request proves that the refused resume
    // left it logged out.
    TestClient c(srv.port());
    EXPECT_EQ(c.request(1004, tc.json, 1014).err, -4);
    EXPECT_EQ(c.request(8000, "{}", 8010).err, -4);
  }
  TestClient c(srv.port());
  // The right token still works after all the refused attempts on the account.
  Reply r = c.request(1004, resume(seqA, tokenA), 1014);
  ASSERT_EQ(r.err, 0);
  // No new token comes back: the client keeps the one it has.
  EXPECT_EQ(keys(r.msg()), (Keys{"user", "myitems"}));
  expectWholeUser(r.msg()["user"], true);
  EXPECT_EQ(r.msg()["user"]["user_seq"].GetInt64(), seqA);
  EXPECT_EQ(c.request(8000, "{}", 8010).err, 0);
}

TEST(Accounts, ASecondLoginOfTheSameAccountClosesTheFirstConnection) {
  TestServer srv;
  TestClient first(srv.port());
  ASSERT_EQ(first.login("device-H").err, 0);
  TestClient second(srv.port());
  ASSERT_EQ(second.login("device-H").err, 0);
  // The close reaches the first client on its own time, so the test waits up to three seconds for
  // it.
  EXPECT_TRUE(first.waitClosed(std::chrono::seconds(3)));
  EXPECT_EQ(second.request(8000, "{}", 8010).err, 0);
}

TEST(Accounts, NicknameAndCharacterRules) {
  TestServer srv([](server::Settings& s) {
    // The word list goes next to the device salt, and the stream closes at the end of its
    // statement, so the file is complete when this function returns. Its comment and blank line
    // must be skipped: an empty word would be found in every nickname.
    s.forbidden_words = std::filesystem::path(s.device_salt).replace_filename("words").string();
    std::ofstream(s.forbidden_words) << "badword\n# a comment\n\n욕설\n";
  });
  // This login must come first: it makes account 1, so device-J becomes account 2, which the loop
  // below reads by number.
  TestClient other(srv.port());
  other.login("device-I");
  ASSERT_EQ(other.request(1002, R"({"nickname":"선점","char_seq":0})", 1012).err, 0);

  TestClient c(srv.port());
  c.login("device-J");
  // The last two fields are what the store holds after the row. A refusal leaves both as they
  // were, so a bad nickname also blocks the character sent with it. Character 45 is accepted and
  // 46 is not; ten Korean characters pass although they take 30 bytes in UTF-8, so the length is
  // counted in characters.
  struct Case {
    const char* name;
    const char* json;
    int err;
    const char* nicknameAfter;
    int charAfter;
  } cases[] = {
      {"a first nickname", R"({"nickname":"하나","char_seq":3})", 0, "하나", 3},
      {"empty keeps the nickname, changes the character", R"({"nickname":"","char_seq":45})", 0,
       "하나", 45},
      {"ten Korean characters", R"({"nickname":"가나다라마바사아자차","char_seq":1})", 0,
       "가나다라마바사아자차", 1},
      {"eleven characters", R"({"nickname":"가나다라마바사아자차카","char_seq":1})", -3,
       "가나다라마바사아자차", 1},
      {"taken by another player", R"({"nickname":"선점","char_seq":2})", -7, "가나다라마바사아자차",
       1},
      {"a forbidden word, any case", R"({"nickname":"xBadWordx","char_seq":2})", -6,
       "가나다라마바사아자차", 1},
      {"a forbidden Korean word", R"({"nickname":"나쁜욕설","char_seq":2})", -6,
       "가나다라마바사아자차", 1},
      {"character out of range", R"({"nickname":"둘","char_seq":46})", -3, "가나다라마바사아자차",
       1},
      {"negative character", R"({"nickname":"둘","char_seq":-1})", -3, "가나다라마바사아자차", 1},
      {"a control character", R"({"nickname":"a\u0007b","char_seq":1})", -3, "가나다라마바사아자차",
       1},
      {"no nickname field", R"({"char_seq":1})", -3, "가나다라마바사아자차", 1},
      {"only a space", R"({"nickname":" ","char_seq":1})", -3, "가나다라마바사아자차", 1},
      {"only combining marks", R"({"nickname":"\u0301\u0308\u20DD","char_seq":1})", -6,
       "가나다라마바사아자차", 1},
      {"combining marks around a space", R"({"nickname":"\u0301 \u0302","char_seq":1})", -6,
       "가나다라마바사아자차", 1},
      {"a trailing space", R"({"nickname":"선점 ","char_seq":1})", -3, "가나다라마바사아자차", 1},
      {"a leading ideographic space", R"({"nickname":"　선점","char_seq":1})", -3,
       "가나다라마바사아자차", 1},
      {"the own nickname again", R"({"nickname":"가나다라마바사아자차","char_seq":7})", 0,
       "가나다라마바사아자차", 7},
      {"a letter with its marks", R"({"nickname":"e\u0301\u0302","char_seq":1})", 0,
       "e\u0301\u0302", 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Reply r = c.request(1002, tc.json, 1012);
    EXPECT_EQ(r.err, tc.err);
    auto acc = srv.call([](server::Server& s) { return s.storage().account(2); });
    ASSERT_TRUE(acc.has_value());
    // In the last row the name is kept as it was sent, a plain e followed by two marks, not turned
    // into a composed letter.
    EXPECT_EQ(acc->nickname, tc.nicknameAfter);
    EXPECT_EQ(acc->char_seq, tc.charAfter);
    if (tc.err == 0) expectWholeUser(r.msg()["user"], false);
  }
}

// Names that display as a taken one, or as something they are not, are refused: invisible
// and direction-changing code points with -6, a lookalike by case or composition with -7.
TEST(Accounts, NicknamesThatLookLikeATakenOneAreRefused) {
  TestServer srv;
  TestClient bob(srv.port()), cafe(srv.port()), c(srv.port());
  bob.login("device-bob");
  ASSERT_EQ(bob.request(1002, R"({"nickname":"bob","char_seq":0})", 1012).err, 0);
  cafe.login("device-cafe");
  // Taken with a capital C and a composed é, so the cases below can differ from it in case, in
  // composition or in both.
  ASSERT_EQ(cafe.request(1002, R"({"nickname":"Caf\u00e9","char_seq":0})", 1012).err, 0);
  c.login("device-look");
  struct Case {
    const char* name;
    const char* nickname;  // JSON text
    int err;
  } cases[] = {
      {"a zero-width space inside", R"(bo\u200bb)", -6},
      {"a right-to-left override", R"(b\u202eob)", -6},
      {"a word joiner at the end", R"(bob\u2060)", -6},
      {"a byte order mark", R"(\ufeffbob)", -6},
      {"a variation selector", R"(bob\ufe0f)", -6},
      {"a Hangul filler", R"(\u3164bob)", -6},
      {"another case", R"(BoB)", -7},
      {"decomposed where the taken one is composed", R"(cafe\u0301)", -7},
      {"another case of a composed letter", R"(CAF\u00c9)", -7},
      {"a name of its own", R"(bobby)", 0},
  };
  // Only the last row succeeds, so until then this account has no nickname and each refusal comes
  // from the name itself or from another player's.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Reply r =
        c.request(1002, std::string(R"({"nickname":")") + tc.nickname + R"(","char_seq":1})", 1012);
    EXPECT_EQ(r.err, tc.err) << r.text;
  }
  // Its holder may still save it, in the same form.
  EXPECT_EQ(bob.request(1002, R"({"nickname":"bob","char_seq":5})", 1012).err, 0);
}

}  // namespace
}  // namespace server_test
