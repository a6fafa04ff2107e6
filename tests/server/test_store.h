// The store under test. The server suite runs twice: on SQLite, and (ctest's "pg." run,
// CARDHALL_TEST_STORE=postgres) on the PostgreSQL database CARDHALL_TEST_PG_URL names, which
// `./cardhall test` provides; without it that run's tests are skipped.
#pragma once

#include <memory>
#include <string>

#include "server/storage.h"

namespace server_test {

class TempDir;

bool onPostgres();

// A database of one test's own: an SQLite file in `dir`, or on PostgreSQL a schema of its
// own in the test database (so tests in parallel never meet), dropped at the end.
class TestDatabase {
 public:
  explicit TestDatabase(const TempDir& dir);
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // What --db takes.
  const std::string& url() const { return url_; }
  std::unique_ptr<server::Storage> open(const std::string& instance = "test") const;
  // Runs SQL on a connection of its own, the way an operator's tool would; false (with the
  // message in `error`) when the database refused it.
  bool exec(const std::string& sql, std::string* error = nullptr) const;

 private:
  std::string url_;
  std::string schema_;  // PostgreSQL only
};

}  // namespace server_test
