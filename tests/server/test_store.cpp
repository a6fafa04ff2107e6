/*
 * Gives each test a store of its own and lets the same tests run on SQLite or on PostgreSQL.
 * Environment variables pick the backend; a TestDatabase then settles on a file path or creates a
 * schema, and whether schema_ is empty is what later steers open, exec and the destructor. The
 * PostgreSQL statements issued here go through pgExec, which connects anew for each call.
 */
#include "tests/server/test_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "server/pg_storage.h"
#include "server/sqlite_storage.h"
#include "tests/server/harness.h"

namespace server_test {
namespace {

const char* pgUrl() {
  const char* url = std::getenv("CARDHALL_TEST_PG_URL");
  return url && *url ? url : nullptr;
}

// The PostgreSQL run without a database to run on: every test is skipped, none fails.
// GoogleTest then still counts the tests as passed, so the line ctest reads as a skip is
// written here.
class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!onPostgres() || pgUrl()) return;
    std::printf("[  SKIPPED ] CARDHALL_TEST_PG_URL is not set (./cardhall test starts one)\n");
    GTEST_SKIP();
  }
};
// The initializer registers the environment before main runs; GoogleTest owns and deletes the
// object, so it must not be freed here.
[[maybe_unused]] auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

std::string withOption(const std::string& url, const std::string& option) {
  return url + (url.find('?') == std::string::npos ? "?" : "&") + option;
}

// Runs `sql` on a fresh connection to `url`; false with the message when it fails.
bool pgExec(const std::string& url, const std::string& sql, std::string* error) {
  PGconn* c = PQconnectdb(url.c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  // Silences notices, such as the list of objects a DROP ... CASCADE takes along.
  if (ok) PQclear(PQexec(c, "SET client_min_messages = warning"));
  if (ok) {
    PGresult* r = PQexec(c, sql.c_str());
    ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
  }
  // The message belongs to the connection, so it is copied before PQfinish frees it.
  if (!ok && error) *error = PQerrorMessage(c);
  PQfinish(c);
  return ok;
}

}  // namespace

bool onPostgres() {
  const char* store = std::getenv("CARDHALL_TEST_STORE");
  return store && std::string(store) == "postgres";
}

TestDatabase::TestDatabase(const TempDir& dir) {
  if (!onPostgres() || !pgUrl()) {
    url_ = dir.file("cardhall.db");
    return;
  }
  static std::atomic<int> serial{0};
  // The process id separates test processes running side by side, the serial separates databases
  // within one: test_4711_1, then test_4711_2.
  schema_ = "test_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
  std::string error;
  if (!pgExec(pgUrl(), "CREATE SCHEMA " + schema_, &error))
    throw std::runtime_error("cannot make schema " + schema_ + ": " + error);
  // %3D is an escaped "=", so each connection made with url_ starts with search_path set to the
  // schema, and unqualified table names resolve there.
  url_ = withOption(pgUrl(), "options=-csearch_path%3D" + schema_);
}

TestDatabase::~TestDatabase() {
  if (!schema_.empty()) pgExec(pgUrl(), "DROP SCHEMA " + schema_ + " CASCADE", nullptr);
}

std::unique_ptr<server::Storage> TestDatabase::open(const std::string& instance) const {
  if (schema_.empty()) return std::make_unique<server::SqliteStorage>(url_);
  return std::make_unique<server::PgStorage>(url_, instance);
}

bool TestDatabase::exec(const std::string& sql, std::string* error) const {
  if (!schema_.empty()) return pgExec(url_, sql, error);
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(url_.c_str(), &db) == SQLITE_OK;
  sqlite3_busy_timeout(db, 5000);
  char* err = nullptr;
  ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK;
  // err is set by sqlite3_exec alone; after a failed open it is still null and the handle has the
  // message.
  if (!ok && error) *error = err ? err : sqlite3_errmsg(db);
  sqlite3_free(err);
  sqlite3_close(db);
  return ok;
}

}  // namespace server_test
