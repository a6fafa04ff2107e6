// The store --db names: a postgres:// URL selects PostgreSQL, anything else is an SQLite file.
#pragma once

#include <memory>
#include <string>

#include "server/settings.h"
#include "server/storage.h"

namespace server {

// `quiet`: no log line (the store worker opens one per lane).
std::unique_ptr<Storage> openStorage(const Settings& settings, bool quiet = false);
// The --instance setting, or HOSTNAME:PORT (HOSTNAME:pidN with --port 0): stable across
// restarts of one deployment, which is what lets a restarted process find its own
// unfinished games.
std::string instanceName(const Settings& settings);

}  // namespace server
