// Flags, the config file and the help text.
#include "server/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/server/harness.h"

namespace server_test {
namespace {

server::ParseOutcome parse(std::vector<std::string> args, server::Settings& s) {
  std::vector<const char*> argv{"cardhall-server"};
  for (auto& a : args) argv.push_back(a.c_str());
  return server::parseSettings(static_cast<int>(argv.size()), argv.data(), s);
}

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
  std::ofstream(dir.file("c.conf"))
      << "# settings\nport = 4000\nnotice = 점검 안내 = 오늘\n\nstart-coin=7\n";
  auto r = parse(
      {"--port", "5000", "--config", dir.file("c.conf"), "--dummy-delay=0.5", "admin", "bar", "3"},
      s);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s.port, 5000) << "the command line wins over the file";
  EXPECT_EQ(s.notice, "점검 안내 = 오늘");
  EXPECT_EQ(s.start_coin, 7);
  EXPECT_EQ(s.dummy_delay, 0.5);
  EXPECT_EQ(r.rest, (std::vector<std::string>{"admin", "bar", "3"}));
}

TEST(Settings, MistakesAreReportedByName) {
  TempDir dir;
  std::ofstream(dir.file("bad.conf")) << "colour = blue\n";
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
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    server::Settings s;
    auto r = parse(tc.args, s);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(tc.mentions), std::string::npos) << r.error;
  }
  server::Settings s;
  EXPECT_TRUE(parse({"--help"}, s).help);
  for (const char* flag : {"--host", "--port", "--db", "--notice", "--and-version", "--one-version",
                           "--start-coin", "--attendance", "--dummy-delay", "--forbidden-words",
                           "--tls-cert", "--tls-key", "--config"})
    EXPECT_NE(server::helpText().find(flag), std::string::npos) << flag;
}

}  // namespace
}  // namespace server_test
