// The operator console's door: off without a token, and no view or action without a session
// and the page's CSRF token; the rooms of a world of processes. (What the page shows is the
// browser tests'.)
#include "server/console/console.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>

#include "tests/server/harness.h"
#include "tests/server/play_fixture.h"

namespace server_test {
namespace {

namespace net = boost::asio;

// Drives the operator console of in-process test servers in two ways: over HTTP, with one
// hand-written request per connection, and by calling the console module directly for its views.
// The HTTP tests log in with this token first, then carry the cookie and CSRF token they were
// given into later requests. The tests with two servers join them through one Redis prefix and
// poll, because one server's state reaches the other's view with a delay. The last test leaves the
// console aside and reads the server's event list after breaking a table.
constexpr const char* kToken = "0123456789abcdef-console";

// The status stays 0 when the reply is too short to hold a status line; head is the text before
// the blank line.
struct Answer {
  int status = 0;
  std::string head, body;
};

// Sends one request and reads until the server closes, which "Connection: close" asks for.
// `headers` is pasted between two header lines, so it must be empty or end in \r\n. The calls are
// synchronous, so the io_context needs no run().
Answer http(std::uint16_t port, const std::string& method, const std::string& target,
            const std::string& headers = "", const std::string& body = "") {
  net::io_context io;
  net::ip::tcp::socket s(io);
  s.connect({net::ip::make_address("127.0.0.1"), port});
  const std::string req = method + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n" + headers +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  net::write(s, net::buffer(req));
  std::string all;
  boost::system::error_code ec;
  // Reading to the end finishes with an eof error, so the error code is taken here to keep read
  // from throwing and is not checked.
  net::read(s, net::dynamic_buffer(all), ec);
  Answer a;
  const auto split = all.find("\r\n\r\n");
  a.head = all.substr(0, split);
  a.body = split == std::string::npos ? "" : all.substr(split + 4);
  // "HTTP/1.1 " is 9 characters long, so in "HTTP/1.1 401 ..." the code is at 9 to 11.
  if (all.size() > 12) a.status = std::stoi(all.substr(9, 3));
  return a;
}

// 0 means that the console is not listening; the tests rely on that.
std::uint16_t consolePort(TestServer& srv) {
  return srv.call([](server::Server& s) { return s.module<server::Console>()->port(); });
}

TEST(Console, ListensOnlyWithAToken) {
  TempDir dir;
  const std::string good = dir.file("good"), shortOne = dir.file("short");
  // The file ends in a newline, as one written by hand would, and the token must still be
  // accepted.
  std::ofstream(good) << kToken << "\n";
  std::ofstream(shortOne) << "tooshort\n";
  struct Case {
    const char* what;
    std::string token, file;
    bool listens, throws;
  } cases[] = {
      {"no token", "", "", false, false},
      {"a token setting", kToken, "", true, false},
      {"a token file", "", good, true, false},
      {"a short token in the file", "", shortOne, false, true},
      {"a file that is not there", "", dir.file("missing"), false, true},
  };
  for (const Case& c : cases) {
    auto tweak = [&](server::Settings& s) {
      // Port 0 lets the system choose a free one, so the real port has to be asked for with
      // consolePort.
      s.admin_port = 0;
      s.admin_token = c.token;
      s.admin_token_file = c.file;
    };
    // A bad token file must stop the server from starting, not merely leave the console off, so
    // the constructor itself is expected to throw.
    if (c.throws) {
      EXPECT_THROW(TestServer{tweak}, std::exception) << c.what;
      continue;
    }
    TestServer srv(tweak);
    EXPECT_EQ(consolePort(srv) != 0, c.listens) << c.what;
  }
  TestServer off;  // no --admin-port: nothing at all
  EXPECT_EQ(consolePort(off), 0);
}

// The order matters: refusals without a session, then the login, the refused actions, the audit
// those actions left, and last the logout, which ends the cookie used until then.
TEST(Console, EveryViewAndActionNeedsASessionAndActionsTheCsrfToken) {
  TestServer srv([](server::Settings& s) {
    s.admin_port = 0;
    s.admin_token = kToken;
  });
  const auto port = consolePort(srv);
  const std::string json = "Content-Type: application/json\r\n";
  auto page = http(port, "GET", "/admin");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.head.find("Content-Security-Policy: default-src 'none'"), std::string::npos);

  EXPECT_EQ(http(port, "GET", "/admin/api/audit").status, 401);
  EXPECT_EQ(http(port, "POST", "/admin/api/bar", json, R"({"user_seq":1})").status, 401);
  // Only the last letter differs from kToken, in its case, so a comparison that ignores case or
  // stops early would fail here.
  EXPECT_EQ(http(port, "POST", "/admin/api/login", json, R"({"token":"0123456789abcdef-consolE"})")
                .status,
            401);
  // The token is right and only the content type is absent, so the 400 comes from the type and not
  // from the login.
  EXPECT_EQ(
      http(port, "POST", "/admin/api/login", "", std::string(R"({"token":")") + kToken + "\"}")
          .status,
      400)
      << "not JSON";
  auto login = http(port, "POST", "/admin/api/login", json,
                    std::string(R"({"token":")") + kToken + R"(","name":"ops"})");
  ASSERT_EQ(login.status, 200) << login.body;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      login.head, m,
      std::regex(
          "Set-Cookie: (cardhall_admin=[0-9a-f]+); Path=/admin; HttpOnly; SameSite=Strict")));
  // m[1] is copied into a string here because the next search overwrites m. The matches point into
  // login, which therefore has to stay alive.
  const std::string cookie = "Cookie: " + m[1].str() + "\r\n";
  ASSERT_TRUE(std::regex_search(login.body, m, std::regex("\"csrf\":\"([0-9a-f]+)\"")));
  const std::string csrf = "X-CSRF-Token: " + m[1].str() + "\r\n";
  // The login answer must not repeat the operator's token.
  EXPECT_EQ(login.body.find(kToken), std::string::npos);

  EXPECT_EQ(http(port, "GET", "/admin/api/audit", cookie).status, 200);
  // Each case spoils a request that has a valid cookie. Missing or wrong CSRF tokens and a foreign
  // Origin give 403, unusable input 400, and a target that does not exist 404. `says` is a part of
  // the answer's body, so that a right status for the wrong reason still fails.
  struct Case {
    const char* what;
    std::string headers, target, body;
    int status;
    const char* says;
  } cases[] = {
      {"no CSRF token", cookie + json, "/admin/api/bar", R"({"user_seq":1})", 403, "CSRF"},
      {"a wrong one", cookie + json + "X-CSRF-Token: 00\r\n", "/admin/api/bar", R"({"user_seq":1})",
       403, "CSRF"},
      {"another site", cookie + json + csrf + "Origin: http://evil.example\r\n", "/admin/api/bar",
       R"({"user_seq":1})", 403, "another site"},
      {"a form post", cookie + csrf + "Content-Type: application/x-www-form-urlencoded\r\n",
       "/admin/api/bar", "user_seq=1", 400, "JSON"},
      {"a text number", cookie + json + csrf, "/admin/api/bar", R"({"user_seq":"1"})", 400,
       "user_seq: a whole number"},
      {"no such account", cookie + json + csrf, "/admin/api/bar", R"({"user_seq":99})", 404,
       "no player account 99"},
      {"no reason", cookie + json + csrf, "/admin/api/tickets",
       R"({"user_seq":1,"delta":5,"reason":"  "})", 400, "reason"},
      {"zero tickets", cookie + json + csrf, "/admin/api/tickets",
       R"({"user_seq":1,"delta":0,"reason":"x"})", 400, "delta"},
      {"too many tickets", cookie + json + csrf, "/admin/api/tickets",
       R"({"user_seq":1,"delta":1e12,"reason":"x"})", 400, "delta"},
      {"no such room", cookie + json + csrf, "/admin/api/close-room", R"({"room":5})", 404,
       "no room 5"},
      {"not an object", cookie + json + csrf, "/admin/api/close-room", "[1]", 400,
       "not a JSON object"},
  };
  for (const Case& c : cases) {
    auto a = http(port, "POST", c.target, c.headers, c.body);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_NE(a.body.find(c.says), std::string::npos) << c.what << ": " << a.body;
  }
  // Text from the request comes back as JSON text, quotes and all.
  auto look = http(port, "GET", "/admin/api/account?q=%3Cb%3E%22x", cookie);
  EXPECT_EQ(look.status, 404);
  // %3Cb%3E%22x decodes to <b>"x; the angle brackets stay as they are and the quote gets a
  // backslash.
  EXPECT_EQ(look.body, R"({"error":"no account \"<b>\"x\""})");
  // Refusals of actions on real targets are audited; argument errors are not.
  auto audit = http(port, "GET", "/admin/api/audit", cookie);
  EXPECT_NE(audit.body.find("no player account 99"), std::string::npos) << audit.body;
  EXPECT_NE(audit.body.find("no room 5"), std::string::npos) << audit.body;
  // This searches the whole audit body, so any entry or field name containing "reason" would fail
  // it too.
  EXPECT_EQ(audit.body.find("reason"), std::string::npos) << audit.body;
  // After logging out the cookie opens nothing.
  EXPECT_EQ(http(port, "POST", "/admin/api/logout", cookie + json + csrf, "{}").status, 200);
  // The same cookie got 200 from this address before the logout.
  EXPECT_EQ(http(port, "GET", "/admin/api/audit", cookie).status, 401);
}

// With Redis the world view lists the other processes' players too, each with his process.
TEST(Console, TheWorldViewHoldsThePlayersOfEveryProcess) {
  const char* redis = std::getenv("CARDHALL_TEST_REDIS_URL");
  if (!redis || !*redis) GTEST_SKIP() << "needs CARDHALL_TEST_REDIS_URL (./cardhall test sets it)";
  // Both servers share the prefix and so form one world; the pid keeps test runs going on at the
  // same time apart.
  const std::string prefix = "console-" + std::to_string(getpid());
  auto process = [&](const char* name) {
    // `name` is captured by value because it is a parameter of the outer lambda and is gone when
    // the inner one runs.
    return [&, name](server::Settings& s) {
      s.redis = redis;
      s.redis_prefix = prefix;
      s.instance = name;
      s.admin_port = 0;
      s.admin_token = kToken;
    };
  };
  TestServer a(process("procA")), b(process("procB"));
  Player there = joinAs(b, "elsewhere");
  // The comma closes the number, so that seq 1 does not match an entry of seq 12.
  const std::string entry = "{\"seq\":" + std::to_string(there.seq) + ",";
  std::string view;
  EXPECT_TRUE(eventually([&] {
    view = a.call([](server::Server& s) { return s.module<server::Console>()->overviewJson(); });
    const auto at = view.find(entry);
    // The search for the process starts at the player's entry, so a procB named earlier in the
    // view does not count.
    return at != std::string::npos && view.find("\"process\":\"procB\"", at) != std::string::npos;
  })) << view;
  EXPECT_NE(view.find("\"instance\":\"procA\""), std::string::npos) << view;
  EXPECT_NE(view.find("\"remote\":1"), std::string::npos) << view;
}

// The headers of a logged-in page: its session cookie and CSRF token.
std::string consoleSession(std::uint16_t port) {
  auto login = http(port, "POST", "/admin/api/login", "Content-Type: application/json\r\n",
                    std::string(R"({"token":")") + kToken + "\"}");
  EXPECT_EQ(login.status, 200) << login.body;
  std::smatch cookie, csrf;
  std::regex_search(login.head, cookie, std::regex("Set-Cookie: (cardhall_admin=[0-9a-f]+)"));
  std::regex_search(login.body, csrf, std::regex("\"csrf\":\"([0-9a-f]+)\""));
  return "Cookie: " + cookie[1].str() + "\r\nX-CSRF-Token: " + csrf[1].str() +
         "\r\nContent-Type: application/json\r\n";
}

// Room `idx` of an overview, or null.
const rapidjson::Value* roomRow(const rapidjson::Document& view, int idx) {
  if (!view.IsObject() || !view.HasMember("rooms")) return nullptr;
  for (const auto& r : view["rooms"].GetArray())
    if (r["idx"].GetInt() == idx) return &r;
  return nullptr;
}

// Every process's rooms are in the rooms view, marked with their host; only the host's
// console closes one, and the others say so.
TEST(Console, TheRoomsViewHoldsTheWorldsRoomsAndOnlyTheHostClosesOne) {
  const char* redis = std::getenv("CARDHALL_TEST_REDIS_URL");
  if (!redis || !*redis) GTEST_SKIP() << "needs CARDHALL_TEST_REDIS_URL (./cardhall test sets it)";
  const std::string prefix = "console-rooms-" + std::to_string(getpid());
  auto process = [&](const char* name) {
    return [&, name](server::Settings& s) {
      s.redis = redis;
      s.redis_prefix = prefix;
      s.instance = name;
      s.admin_port = 0;
      s.admin_token = kToken;
    };
  };
  TestServer a(process("procA")), b(process("procB"));
  Player owner = joinAs(b, "host-side");
  const int fee = server::channelFees(1)[1];
  // The arguments come back in the row checked below: channel 1, the fee, items on, teams off,
  // three seats.
  const int idx = makeRoom(owner, 1, fee, true, false, 3);
  ASSERT_GT(idx, 0);
  auto overview = [](TestServer& srv) {
    auto view = std::make_unique<rapidjson::Document>();
    // Parse copies the strings it keeps, so the temporary JSON text may go away after this
    // statement.
    view->Parse(
        srv.call([](server::Server& s) { return s.module<server::Console>()->overviewJson(); })
            .c_str());
    return view;
  };
  std::unique_ptr<rapidjson::Document> view;
  ASSERT_TRUE(eventually([&] {
    view = overview(a);
    return roomRow(*view, idx) != nullptr;
  }));
  // This refers into the document held by `view`; assigning `view` again below frees it, so `row`
  // must not be used after that.
  const rapidjson::Value& row = *roomRow(*view, idx);
  EXPECT_STREQ(row["process"].GetString(), "procB");
  EXPECT_EQ(row["channel"].GetInt(), 1);
  EXPECT_EQ(row["fee"].GetInt(), fee);
  EXPECT_EQ(row["max"].GetInt(), 3);
  EXPECT_TRUE(row["item"].GetBool());
  EXPECT_FALSE(row["team"].GetBool());
  EXPECT_FALSE(row["playing"].GetBool());
  ASSERT_GE(row["seats"].Size(), 1u);
  EXPECT_EQ(row["seats"][0]["seq"].GetInt64(), owner.seq);
  // On its host the same room is a local one.
  view = overview(b);
  // Asserted first, because the next line dereferences the result.
  ASSERT_NE(roomRow(*view, idx), nullptr);
  EXPECT_STREQ((*roomRow(*view, idx))["process"].GetString(), "procB");

  const std::string table =
      a.call([idx](server::Server& s) { return s.module<server::Console>()->tableJson(idx); });
  EXPECT_NE(table.find("\"host\":\"procB\""), std::string::npos) << table;

  const std::string body = "{\"room\":" + std::to_string(idx) + "}";
  const auto portA = consolePort(a), portB = consolePort(b);
  // A's console knows the room but does not host it, hence 409 and not the 404 of an unknown room.
  auto refused = http(portA, "POST", "/admin/api/close-room", consoleSession(portA), body);
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_NE(refused.body.find("hosted by process procB"), std::string::npos) << refused.body;
  EXPECT_TRUE(b.call([idx](server::Server& s) {
    return s.module<server::Rooms>()->room(idx) != nullptr;
  })) << "a refused close leaves the room";
  auto audit = http(portA, "GET", "/admin/api/audit", consoleSession(portA));
  // The audit says "hosted by procB" while the answer says "hosted by process procB"; the two
  // texts are checked separately.
  EXPECT_NE(audit.body.find("hosted by procB"), std::string::npos) << audit.body;

  auto closed = http(portB, "POST", "/admin/api/close-room", consoleSession(portB), body);
  EXPECT_EQ(closed.status, 200) << closed.body;
  EXPECT_TRUE(eventually([&] {
    view = overview(a);
    // roomRow is also null for a view that is no object, so IsObject keeps a failed parse from
    // passing as a closed room.
    return view->IsObject() && roomRow(*view, idx) == nullptr;
  })) << "a room closed on its host leaves every process's view";
}

// A store that fails under a handler is an event the operator sees, with the message.
TEST(Console, StoreFailuresUnderAHandlerAreEvents) {
  TestServer srv;
  std::string error;
  // With the table renamed, the login's query fails in the database while the server itself keeps
  // running.
  ASSERT_TRUE(srv.database().exec("ALTER TABLE accounts RENAME TO accounts_away", &error)) << error;
  TestClient c(srv.port());
  EXPECT_EQ(c.login("store-away").err, -2);
  auto events = srv.call([](server::Server& s) { return s.events().since(0); });
  // Asserted before events[0] is read; it also shows that one failure makes one event and that
  // starting the server made none.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "storage");
  // rfind with position 0 tests for a prefix; the database's own message follows it and is left
  // unchecked.
  EXPECT_EQ(events[0].text.rfind("message 1001: the store failed: ", 0), 0u) << events[0].text;
  ASSERT_TRUE(srv.database().exec("ALTER TABLE accounts_away RENAME TO accounts", &error)) << error;
}

}  // namespace
}  // namespace server_test
