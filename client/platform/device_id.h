#pragma once
// The desktop's device identifier: a random UUID created once and kept in a file that only
// the user may read. It is the account's login on the server, so it is never logged or shown.

#include <filesystem>
#include <string>

namespace client {

// Returns the identifier kept in dir/device_id, creating dir and the file (0600) on
// first use. A good file is never replaced, even by a concurrent first run: the file is
// written under another name and linked into place. A file readable by others is narrowed
// to 0600. A damaged file (unreadable, or holding no identifier) is moved aside to
// device_id.damaged and a new identifier made in its place, which is logged (the identifier
// never is). Returns "" when the folder cannot be used.
std::string loadOrCreateDeviceId(const std::filesystem::path& dir);

// A random version-4 UUID in its usual text form (36 characters, lower-case hex).
std::string randomUuid();

// The user's config folder for the game: $XDG_CONFIG_HOME/cardhall, else ~/.config/cardhall.
std::filesystem::path defaultConfigDir();

}  // namespace client
