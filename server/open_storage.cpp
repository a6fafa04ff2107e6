/*
 * Chooses the storage backend from the database setting and works out the instance name that the
 * PostgreSQL store is given. The SQLite branch returns early, without an instance name or a log
 * line.
 */
#include "server/open_storage.h"

#include <unistd.h>

#include "server/log.h"
#include "server/pg_storage.h"
#include "server/sqlite_storage.h"

namespace server {

std::string instanceName(const Settings& settings) {
  if (!settings.instance.empty()) return settings.instance;
  char host[256] = {};
  // The last byte is left out of the size and stays zero, so a truncated name is still terminated.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  const std::string name = host[0] ? host : "localhost";
  // A free port (--port 0) is another at each start; the process id at least keeps two
  // such processes from refunding each other's games.
  if (settings.port == 0) return name + ":pid" + std::to_string(getpid());
  // For example "myhost:8080", so two servers on one machine differ by port.
  return name + ":" + std::to_string(settings.port);
}

std::unique_ptr<Storage> openStorage(const Settings& settings, bool quiet) {
  if (!isPostgresUrl(settings.db)) {
    ensureDatabaseFolder(settings);
    return std::make_unique<SqliteStorage>(settings.db);
  }
  const std::string instance = instanceName(settings);
  if (!quiet && settings.instance.empty() && settings.port == 0)
    LOG_WARN(
        "storage: --port 0 without --instance; a restart will not refund this "
        "process's unfinished games unless started with --instance %s",
        instance.c_str());
  auto store = std::make_unique<PgStorage>(settings.db, instance);
  // Logged only once the store is constructed; an exception there skips the line.
  if (!quiet)
    logf("storage: PostgreSQL %s, instance %s", maskedUrl(settings.db).c_str(), instance.c_str());
  return store;
}

}  // namespace server
