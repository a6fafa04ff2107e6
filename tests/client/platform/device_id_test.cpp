/*
 * Checks how the device identifier is made, stored and recovered, using a real folder on disk. The
 * first load creates the file and later loads must return the same text, so most tests load twice
 * and compare. Between loads they widen the file's permissions, fill it with bad content or block
 * the folder. The identifier itself must not appear in the captured log lines.
 */
#include "client/platform/device_id.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/log.h"

using namespace client;

namespace fs = std::filesystem;

namespace {

class DeviceIdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name give each test its own folder, even when several run side
    // by side.
    dir_ = fs::temp_directory_path() /
           ("cardhall-devid-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Masks off the file type, leaving the permission bits to compare.
  fs::perms mode(const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; }

  fs::path dir_;
};

TEST_F(DeviceIdTest, CreatedOnceReadableOnlyByTheUserAndNeverLogged) {
  engine::LogCapture log;
  // Neither folder level exists yet, so the load has to create both.
  std::string first = loadOrCreateDeviceId(dir_ / "nested");
  ASSERT_EQ(first.size(), 36u);
  // In the 8-4-4-4-12 layout, index 14 is the first digit of the third group, which holds the
  // version.
  EXPECT_EQ(first[14], '4') << "version 4";
  EXPECT_EQ(mode(dir_ / "nested" / "device_id"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(loadOrCreateDeviceId(dir_ / "nested"), first) << "the login must survive restarts";
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find(first), std::string::npos);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "nested"), fs::directory_iterator()), 1)
      << "no temporary file left behind";
}

TEST_F(DeviceIdTest, AWidenedFileIsNarrowedAndKept) {
  std::string id = loadOrCreateDeviceId(dir_);
  fs::permissions(dir_ / "device_id", fs::perms::all);
  EXPECT_EQ(loadOrCreateDeviceId(dir_), id);
  EXPECT_EQ(mode(dir_ / "device_id"), fs::perms::owner_read | fs::perms::owner_write);
}

// Without a replacement a damaged file would keep the player from logging in for ever.
TEST_F(DeviceIdTest, ADamagedFileIsReplacedByANewIdentifierAndKeptAside) {
  fs::create_directories(dir_);
  // Three kinds of damage: nothing at all, the wrong shape, and the right length and dashes with
  // letters that are not hex digits.
  for (const char* content : {"", "not-an-id", "ZZZZZZZZ-ZZZZ-4ZZZ-8ZZZ-ZZZZZZZZZZZZ"}) {
    SCOPED_TRACE(content);
    fs::remove(dir_ / "device_id");
    // The unnamed stream closes at the end of this statement, so the content is on disk before the
    // load reads it.
    std::ofstream(dir_ / "device_id") << content;
    engine::LogCapture log;
    std::string fresh = loadOrCreateDeviceId(dir_);
    ASSERT_EQ(fresh.size(), 36u);
    EXPECT_EQ(loadOrCreateDeviceId(dir_), fresh) << "the replacement is kept";
    EXPECT_TRUE(log.contains("made a new identifier"));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find(fresh), std::string::npos);
    std::ifstream in(dir_ / "device_id.damaged");
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The damaged copy from the round before is still there, so this also shows that a newer one
    // replaces it.
    EXPECT_EQ(kept, content);
  }
}

TEST_F(DeviceIdTest, UnusableFolderYieldsEmptyText) {
  fs::create_directories(dir_.parent_path());
  // A plain file at this path stops the folder from being created, and the failure must come back
  // as empty text.
  std::ofstream(dir_) << "a file where the folder should be";
  EXPECT_EQ(loadOrCreateDeviceId(dir_), "");
  fs::remove(dir_);
}

TEST(RandomUuid, DistinctAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string id = randomUuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    // Index 19 opens the fourth group. Its top two bits are fixed at binary 10, which leaves 8, 9,
    // a or b.
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so 64 entries from 64 draws means that none repeated.
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
