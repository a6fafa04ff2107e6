// Flags, the config file and the help text.
#include "server/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "server/address_filter.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

// Puts a program name in slot 0, as a real command line has, and passes the rest to parseSettings.
// The pointers borrow from args, which is taken by value and so outlives the call.
server::ParseOutcome parse(std::vector<std::string> args, server::Settings& s) {
  std::vector<const char*> argv{"cardhall-server"};
  for (auto& a : args) argv.push_back(a.c_str());
  return server::parseSettings(static_cast<int>(argv.size()), argv.data(), s);
}

// The first checks pin the built-in defaults. The rest layers a file and flags over the same
// Settings object, so a value neither source names would keep its default.
TEST(Settings, DefaultsConfigFileAndFlags) {
  server::Settings s;
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.port, 3003);
  EXPECT_EQ(s.db, "./data/cardhall.db");
  EXPECT_EQ(s.start_coin, 100);
  EXPECT_EQ(s.attendance, 50);
  EXPECT_EQ(s.dummy_delay, 3.0);
  EXPECT_EQ(s.and_version, "1.0.0");

  TempDir dir;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before parse reads it. The text mixes a comment, a blank line, and keys with and without
  // spaces around the equals sign.
  std::ofstream(dir.file("c.conf"))
      << "# settings\nport = 4000\nnotice = 점검 안내 = 오늘\n\nstart-coin=7\n";
  // --port stands before --config here, so the flag must win by rank and not merely because it was
  // read last. Both spellings, "--flag value" and "--flag=value", are used.
  auto r = parse(
      {"--port", "5000", "--config", dir.file("c.conf"), "--dummy-delay=0.5", "admin", "bar", "3"},
      s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s.port, 5000) << "the command line wins over the file";
  // Only the first equals sign splits key from value; the second belongs to the notice.
  EXPECT_EQ(s.notice, "점검 안내 = 오늘");
  EXPECT_EQ(s.start_coin, 7);
  EXPECT_EQ(s.dummy_delay, 0.5);
  // Words that are not flags or flag values come back in their order, for the caller to read as a
  // command.
  EXPECT_EQ(r.rest, (std::vector<std::string>{"admin", "bar", "3"}));
}

TEST(Settings, MistakesAreReportedByName) {
  TempDir dir;
  std::ofstream(dir.file("bad.conf")) << "colour = blue\n";
  // The mentions field is the fragment the error must contain: the flag at fault, the absent
  // partner flag, or for a file its name and, for a bad key, the line, as in bad.conf:1.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {"unknown flag", {"--colour", "blue"}, "--colour"},
      {"port out of range", {"--port", "70000"}, "--port"},
      {"not a number", {"--start-coin", "lots"}, "--start-coin"},
      {"missing value", {"--db"}, "--db"},
      {"unknown key in the file", {"--config", dir.file("bad.conf")}, "bad.conf:1"},
      {"missing config file", {"--config", dir.file("none.conf")}, "none.conf"},
      {"a certificate without its key", {"--tls-cert", "c.pem"}, "--tls-key"},
      {"an unknown log level", {"--log-level", "verbose"}, "--log-level"},
      {"a network that is not one", {"--metrics-allow", "10.0.0.0/33"}, "--metrics-allow"},
      {"an address that is not one", {"--metrics-allow", "10.0.0.1,nowhere"}, "--metrics-allow"},
      {"a negative drain", {"--drain-seconds", "-1"}, "--drain-seconds"},
      {"redis without its scheme", {"--redis", "127.0.0.1:6379"}, "--redis"},
      {"redis with a password", {"--redis", "redis://u:p@127.0.0.1:6379"}, "--redis"},
      {"redis on port 0", {"--redis", "redis://127.0.0.1:0"}, "--redis"},
      {"a prefix that matches others", {"--redis-prefix", "a*"}, "--redis-prefix"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A fresh object for each case, so a value set by one cannot make the next pass or fail.
    server::Settings s;
    auto r = parse(tc.args, s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(tc.mentions), std::string::npos) << r.error;
  }
  server::Settings s;
  EXPECT_TRUE(parse({"--help"}, s).help);
  EXPECT_TRUE(parse({"--version"}, s).version);
  // Valid counterparts of the refused values above: a list with a space after its comma and an
  // IPv6 network, and a fractional drain time.
  ASSERT_TRUE(parse({"--log-level", "debug", "--metrics-allow", "10.0.0.0/8, 2001:db8::/32",
                     "--drain-seconds", "0.5", "--message-backlog", "7"},
                    s)
                  .ok);
  EXPECT_EQ(s.log_level, server::LogLevel::kDebug);
  EXPECT_EQ(s.drain_seconds, 0.5);
  EXPECT_EQ(s.message_backlog, 7);
  for (const char* flag :
       {"--host", "--port", "--db", "--notice", "--and-version", "--one-version", "--start-coin",
        "--attendance", "--dummy-delay", "--forbidden-words", "--tls-cert", "--tls-key", "--config",
        "--log-level", "--metrics-allow", "--drain-seconds", "--message-backlog", "--version"})
    EXPECT_NE(server::helpText().find(flag), std::string::npos) << flag;
}

// Only the default folder is made; a mistyped one is named, not created.
TEST(Settings, TheDatabaseFolderIsMadeOnlyWhenItIsTheDefault) {
  TempDir dir;
  server::Settings s;
  s.db = dir.file("missing/cardhall.db");
  // Caught by hand instead of with EXPECT_THROW because the message is checked too: it must name
  // the missing folder. ADD_FAILURE covers the path where nothing is thrown.
  try {
    server::ensureDatabaseFolder(s);
    ADD_FAILURE() << "a missing folder was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(dir.file("missing")), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  // The parent is now the temporary folder itself, which exists, so a path other than the default
  // is accepted.
  s.db = dir.file("cardhall.db");
  EXPECT_NO_THROW(server::ensureDatabaseFolder(s));
}

TEST(Settings, MetricsAnswerTheHostAndTheAllowedNetworksOnly) {
  namespace ip = boost::asio::ip;
  auto allowed = server::parseCidrList("10.0.0.0/8,192.168.1.7,2001:db8::/32,172.16.0.0/12");
  ASSERT_TRUE(allowed.has_value());
  server::AddressFilter filter(*allowed);
  // Stands for the address the connection came in on. A caller with the same address is the host
  // itself and passes without being listed, as loopback does.
  const auto local = ip::make_address("192.0.2.1");
  struct Case {
    const char* from;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},      {"::1", true},
      {"192.0.2.1", true},  // the address it was reached on: this host
      {"10.200.3.4", true},     {"::ffff:10.1.2.3", true},
      {"192.168.1.7", true},    {"192.168.1.8", false},
      {"172.31.255.255", true}, {"172.32.0.1", false},
      {"2001:db8:1::5", true},  {"2001:db9::5", false},
      {"203.0.113.9", false},   {"11.0.0.1", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.from);
    EXPECT_EQ(filter.allows(ip::make_address(tc.from), local), tc.allowed);
  }
  EXPECT_TRUE(server::parseCidrList("")->empty());
  // In order: no prefix length, text after the length, empty entries, a length above IPv6's 128
  // bits, and an octet above 255. One bad entry fails the whole list.
  for (const char* bad : {"10.0.0.0/", "10.0.0.0/8x", ",", "::/129", "300.1.1.1"})
    EXPECT_FALSE(server::parseCidrList(bad).has_value()) << bad;
}

}  // namespace
}  // namespace server_test
