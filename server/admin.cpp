/*
 * Runs one operator command against the storage and turns its outcome into an exit code: 0 when
 * done, 1 when the target does not exist or an exception was thrown, 2 when the command is
 * malformed. Arguments are parsed and range-checked before anything is written. Results go to
 * stdout, errors and usage to stderr.
 */
#include "server/admin.h"

#include <charconv>
#include <cstdio>
#include <exception>

#include "server/open_storage.h"

namespace server {
namespace {

// The whole string must be a number: "12x", an empty string, "+5" and a value too large for long
// long all fail.
bool number(const std::string& s, long long& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

int usage() {
  std::fprintf(stderr,
               "usage: cardhall-server [--db PATH|URL] admin bar|unbar USER_SEQ\n"
               "       cardhall-server [--db PATH|URL] admin item ITEM_SEQ PRICE MIN_LEVEL\n");
  return 2;
}

}  // namespace

int runAdmin(const Settings& settings, const std::vector<std::string>& args) {
  if (args.empty()) return usage();
  try {
    // Opened before the command is examined, so an exception here gives exit code 1 even if the
    // command is malformed.
    auto store = openStorage(settings);
    Storage& db = *store;
    const std::string& cmd = args[0];
    if ((cmd == "bar" || cmd == "unbar") && args.size() == 2) {
      long long seq = 0;
      if (!number(args[1], seq) || seq <= 0) return usage();
      if (!db.setBarred(seq, cmd == "bar")) {
        std::fprintf(stderr, "no player account %lld\n", seq);
        return 1;
      }
      // A connected player is refused at his next login or resume.
      std::printf("account %lld %s\n", seq, cmd == "bar" ? "barred" : "unbarred");
      return 0;
    }
    if (cmd == "item" && args.size() == 4) {
      long long seq = 0, price = 0, level = 0;
      // These bounds also make the casts to int below lossless. Item 0 and a price of 0 are
      // accepted, while an account number must be above 0.
      if (!number(args[1], seq) || !number(args[2], price) || !number(args[3], level) ||
          price < 0 || level < 1 || level > 1000 || seq < 0 || seq > 1000000)
        return usage();
      if (!db.setCatalogueItem(static_cast<int>(seq), price, static_cast<int>(level))) {
        std::fprintf(stderr, "no item %lld in the catalogue\n", seq);
        return 1;
      }
      std::printf("item %lld: price %lld, minimum level %lld\n", seq, price, level);
      return 0;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "admin: %s\n", e.what());
    return 1;
  }
  // Reached by an unknown command or a wrong number of arguments.
  return usage();
}

}  // namespace server
