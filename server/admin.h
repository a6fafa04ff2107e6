// `cardhall-server admin ...`: operator commands run against the database directly.
#pragma once

#include <string>
#include <vector>

#include "server/settings.h"

namespace server {

// args are the words after "admin". Prints what it did; returns the process exit code.
int runAdmin(const Settings& settings, const std::vector<std::string>& args);

}  // namespace server
