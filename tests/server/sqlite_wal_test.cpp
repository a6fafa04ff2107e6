// The SQLite store's write-ahead log under nonstop commits: it must stay bounded, and give
// the disk back once the commits stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "server/sqlite_storage.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

using namespace std::chrono_literals;

std::uintmax_t walSize(const std::string& db) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(db + "-wal", ec);
  return ec ? 0 : n;
}

TEST(SqliteWal, NonstopLoginsKeepTheLogBoundedAndIdleTruncatesIt) {
  TempDir dir;
  const std::string path = dir.file("wal.db");
  server::SqliteStorage store(path);
  // Every login of a new device is a commit of a few pages, as fast as the thread can go:
  // without a checkpoint that reaches the log's end the log passes the bound in seconds.
  std::uintmax_t largest = 0;
  int logins = 0;
  const auto until = std::chrono::steady_clock::now() + 6s;
  while (std::chrono::steady_clock::now() < until && largest <= server::SqliteStorage::kWalBound) {
    for (int i = 0; i < 200; ++i)
      store.loginByDevice("device-" + std::to_string(logins++), "2027-01-05", 150, 50);
    largest = std::max(largest, walSize(path));
  }
  EXPECT_LE(largest, static_cast<std::uintmax_t>(server::SqliteStorage::kWalBound))
      << "after " << logins << " logins";
  EXPECT_GT(logins, 2000);
  EXPECT_TRUE(eventually([&] { return walSize(path) == 0; }, 5s))
      << "idle, the log still holds " << walSize(path) << " bytes";
  EXPECT_EQ(store.account(1)->coin, 200);
}

}  // namespace
}  // namespace server_test
