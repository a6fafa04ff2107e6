/*
 * Tests the preference store against real files in a temporary folder. Setters save at once and
 * reload() reads the file again, so a set followed by a reload stands for a restart. Broken files
 * are written by hand to see how loading recovers from them. The store is a single shared
 * instance, so the fixture points it at the test's own file and puts the earlier path back
 * afterwards.
 */
#include "engine/preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/log.h"

namespace engine {
namespace {

// A missing file reads as an empty string, the same as an empty one.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content. The stream does not create folders, so the parent folder has to
// exist already.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array rather than a pointer to a literal, because mkdtemp replaces the six X
    // characters in place.
    char tmpl[] = "/tmp/cardhall-prefs-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
    // The two inner folders do not exist yet, so the first save has to create them.
    path_ = folder_ + "/nested/cardhall/preferences.json";
    prefs_ = Preferences::getInstance();
    previousPath_ = prefs_->getFilePath();
    prefs_->setFilePath(path_);
  }
  void TearDown() override {
    prefs_->setFilePath(previousPath_);
    std::string cmd = "rm -rf '" + folder_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  std::string folder_;
  std::string path_;
  std::string previousPath_;
  Preferences* prefs_ = nullptr;
};

TEST_F(PreferencesTest, DefaultsThenValuesSurviveARestart) {
  EXPECT_TRUE(prefs_->getBoolForKey("sound", true));
  EXPECT_EQ(prefs_->getIntegerForKey("skin", 0), 0);
  EXPECT_EQ(prefs_->getStringForKey("push_id", ""), "");

  prefs_->setBoolForKey("sound", false);
  prefs_->setIntegerForKey("skin", 3);
  prefs_->setStringForKey("push_id", "ab\"c\\ 한글");
  // The smallest 32-bit integer, written as a subtraction because 2147483648 does not fit in an
  // int and so cannot simply be negated.
  prefs_->setIntegerForKey("negative", -2147483647 - 1);
  prefs_->reload();  // as a new run would
  EXPECT_FALSE(prefs_->getBoolForKey("sound", true));
  EXPECT_EQ(prefs_->getIntegerForKey("skin", 0), 3);
  EXPECT_EQ(prefs_->getStringForKey("push_id", ""), "ab\"c\\ 한글");
  EXPECT_EQ(prefs_->getIntegerForKey("negative", 0), -2147483647 - 1);
  // A key read as another type falls back to the default.
  EXPECT_EQ(prefs_->getIntegerForKey("sound", 7), 7);
  EXPECT_EQ(prefs_->getStringForKey("skin", "x"), "x");

  struct stat st;
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  // The mask keeps just the permission bits; 0600 lets the owner read and write and gives nobody
  // else access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file may hold ids
}

// Loading must look at the real file alone and ignore a temporary one beside it, whose skin of 9
// would otherwise show up in place of 2.
TEST_F(PreferencesTest, ATornWriteLeavesTheOldFileIntact) {
  prefs_->setIntegerForKey("skin", 2);
  std::string before = readFile(path_);
  // A crash in the middle of a save leaves a half-written temporary file beside the real one.
  writeFile(path_ + ".tmp.1.1", "{\"skin\": 9, \"sou");
  prefs_->reload();
  EXPECT_EQ(prefs_->getIntegerForKey("skin", 0), 2);
  EXPECT_EQ(readFile(path_), before);
  // Saving goes on working beside the leftover.
  prefs_->setBoolForKey("shop", true);
  prefs_->reload();
  EXPECT_EQ(prefs_->getIntegerForKey("skin", 0), 2);
  EXPECT_TRUE(prefs_->getBoolForKey("shop", false));
}

// Content that is not a JSON object must not stop the program or be lost: the file moves to a
// ".bad" name, the defaults apply, and the next change starts a fresh file.
TEST_F(PreferencesTest, AnUnreadableFileIsSetAsideAndDefaultsUsed) {
  struct Case {
    const char* name;
    std::string content;
  };
  // The junk string is given an explicit length because it begins with a zero byte, which would
  // otherwise end it at once.
  const Case cases[] = {
      {"truncated json", "{\"sound\": fal"},
      {"not an object", "[1, 2, 3]"},
      {"binary junk", std::string("\x00\xff\x10garbage", 10)},
      {"empty file", ""},
  };
  // The ".bad" file is deleted at the start of each round; one left by the previous case would let
  // the check for it pass by itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((path_ + ".bad").c_str());
    prefs_->setBoolForKey("sound", false);  // creates the folders
    writeFile(path_, c.content);
    LogCapture captured;
    prefs_->reload();
    // The stored value was false before the file was overwritten, so true proves that the default
    // is used and nothing lingers in memory.
    EXPECT_TRUE(prefs_->getBoolForKey("sound", true));
    EXPECT_TRUE(exists(path_ + ".bad"));
    EXPECT_FALSE(exists(path_));
    EXPECT_TRUE(captured.contains("set aside"));
    // The store keeps working: the next change writes a fresh file.
    prefs_->setIntegerForKey("skin", 1);
    prefs_->reload();
    EXPECT_EQ(prefs_->getIntegerForKey("skin", 0), 1);
  }
}

TEST_F(PreferencesTest, AFailedWriteKeepsTheValueAndSaysSo) {
  // The folder is a file: nothing can be written, but the value stays for this run.
  prefs_->setFilePath(folder_ + "/blocker/preferences.json");
  // A regular file now stands where the store needs a folder, so creating the preferences file
  // beneath it fails.
  writeFile(folder_ + "/blocker", "");
  LogCapture captured;
  prefs_->setBoolForKey("sound", false);
  EXPECT_FALSE(prefs_->getBoolForKey("sound", true));
  EXPECT_TRUE(captured.contains("kept in memory"));
  // The setter reports the failure through the log; flush() reports it through its result.
  EXPECT_FALSE(prefs_->flush());
}

// Uses no fixture, because the default path is worked out from the environment without touching a
// file. An XDG_CONFIG_HOME that was set before the test is put back at the end.
TEST(PreferencesPath, FollowsXdgConfigHome) {
  const char* old = std::getenv("XDG_CONFIG_HOME");
  // Copied at once, since the pointer from getenv may no longer be valid after the environment
  // changes.
  std::string saved = old ? old : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/xdg-test", 1);
  EXPECT_EQ(Preferences::defaultFilePath(), "/tmp/xdg-test/cardhall/preferences.json");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (home)
    EXPECT_EQ(Preferences::defaultFilePath(),
              std::string(home) + "/.config/cardhall/preferences.json");
  if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace engine
