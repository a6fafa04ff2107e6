/*
 * Turns the command line and an optional config file into a Settings, and derives the file
 * locations that depend on them. One table of options drives all of it: each entry pairs a name
 * with a setter that checks and stores the text, and the flag parser, the config reader and the
 * help text go through that same table. parseSettings first collects the flags, then applies the
 * config file, then the flags, so a flag overrides the file. The path helpers at the end work on a
 * filled Settings and fall back to a folder beside the database.
 */
#include "server/settings.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

#include "server/address_filter.h"
#include "server/redis_link.h"

namespace server {
namespace {

// One setting as the flag parser, config reader and help text see it. An empty `arg` marks a
// switch, which takes no following argument. `set` returns false to refuse a value, but some
// setters have stored it by then, so a Settings must not be used after a refusal.
struct Option {
  const char* name;
  const char* arg;
  const char* help;
  std::function<bool(Settings&, const std::string&)> set;
};

// Accepts only a whole decimal number within lo..hi and leaves `out` alone otherwise. The range is
// checked on the long long before the cast, so 65536 for a port is refused rather than wrapped to
// 0. from_chars takes no leading blank or plus sign, and "80x" fails because p stops before the
// end.
template <class T>
bool parseInt(const std::string& text, T& out, long long lo, long long hi) {
  long long v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < lo || v > hi) return false;
  out = static_cast<T>(v);
  return true;
}

bool parseSeconds(const std::string& text, double& out) {
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // Empty text needs its own test, since strtod would then stop at the start, which is also the
  // end. The range is written as a negated "inside" test so that NaN, which strtod can return for
  // "nan", fails too.
  if (text.empty() || end != text.c_str() + text.size() || !(v >= 0 && v <= 3600)) return false;
  out = v;
  return true;
}

// Built on the first call and never changed afterwards, so the pointers find() hands out stay
// valid. The order here is the order of the help text.
const std::vector<Option>& options() {
  static const std::vector<Option> table = {
      {"host", "ADDR", "address to listen on (default 127.0.0.1)",
       [](Settings& s, const std::string& v) {
         s.host = v;
         return !v.empty();
       }},
      {"port", "N", "TCP port, 0 picks a free one (default 3003)",
       [](Settings& s, const std::string& v) { return parseInt(v, s.port, 0, 65535); }},
      {"db", "PATH|URL",
       "SQLite database file (default ./data/cardhall.db), or postgres://USER@HOST:PORT/DB",
       [](Settings& s, const std::string& v) {
         s.db = v;
         return !v.empty();
       }},
      {"instance", "NAME",
       "this process's name in a shared PostgreSQL database; a restart under the same name "
       "refunds its unfinished games (default HOSTNAME:PORT)",
       [](Settings& s, const std::string& v) {
         s.instance = v;
         return !v.empty();
       }},
      {"redis", "URL",
       "redis://HOST:PORT shared by the server processes of one game world for presence and "
       "delivery (default: none, this process alone)",
       [](Settings& s, const std::string& v) {
         // The parsed address is thrown away: parsing serves only as the check, and the setting
         // keeps the URL as text.
         RedisAddress a;
         s.redis = v;
         return parseRedisUrl(v, a);
       }},
      {"redis-prefix", "NAME",
       "the start of every Redis key and channel; processes of one game world share it, "
       "another world on the same Redis takes another (default cardhall)",
       [](Settings& s, const std::string& v) {
         s.redis_prefix = v;
         // Blanks are refused, and so are the characters Redis treats as wildcards in key and
         // channel patterns, so the prefix matches only itself when used in a pattern.
         return !v.empty() && v.find_first_of(" \t\r\n*?[]") == std::string::npos;
       }},
      {"cluster-timeout", "SECONDS",
       "with --redis: a process silent this long is taken for dead; its rooms leave the list "
       "and its players their tables (default 10)",
       [](Settings& s, const std::string& v) {
         // parseSeconds allows 0 to 3600, and the second test raises the floor to 1: "0.5" parses
         // but is refused.
         return parseSeconds(v, s.cluster_timeout) && s.cluster_timeout >= 1;
       }},
      {"proxy-protocol", "",
       "every connection starts with a PROXY protocol v2 header (HAProxy send-proxy-v2) giving "
       "the player's address; without this setting such a header is refused",
       [](Settings& s, const std::string& v) {
         // An empty value means on, which is what a bare --proxy-protocol passes. The next line
         // tells a real "off" from a bad word: "0" stores false and is accepted, "maybe" stores
         // false and is refused.
         s.proxy_protocol = v.empty() || v == "1" || v == "true" || v == "yes";
         return s.proxy_protocol || v == "0" || v == "false" || v == "no";
       }},
      {"notice", "TEXT", "notice shown by the client after the version check",
       [](Settings& s, const std::string& v) {
         s.notice = v;
         return true;
       }},
      {"and-version", "VER", "current app version of the store build (default 1.0.0)",
       [](Settings& s, const std::string& v) {
         s.and_version = v;
         return true;
       }},
      {"one-version", "VER", "current app version of the ONE store build (default 1.0.0)",
       [](Settings& s, const std::string& v) {
         s.one_version = v;
         return true;
       }},
      {"start-coin", "N", "tickets of a new account (default 100)",
       [](Settings& s, const std::string& v) { return parseInt(v, s.start_coin, 0, 1000000000); }},
      {"attendance", "N", "daily attendance reward in tickets (default 50)",
       [](Settings& s, const std::string& v) { return parseInt(v, s.attendance, 0, 1000000000); }},
      {"dummy-delay", "SECONDS", "wait before a computer player takes an empty seat (default 3)",
       [](Settings& s, const std::string& v) { return parseSeconds(v, s.dummy_delay); }},
      {"forbidden-words", "FILE", "file of words banned from nicknames, one a line",
       [](Settings& s, const std::string& v) {
         s.forbidden_words = v;
         return true;
       }},
      {"tls-cert", "FILE", "certificate chain (PEM); with --tls-key the server speaks wss",
       [](Settings& s, const std::string& v) {
         s.tls_cert = v;
         return true;
       }},
      {"tls-key", "FILE", "private key (PEM) for --tls-cert",
       [](Settings& s, const std::string& v) {
         s.tls_key = v;
         return true;
       }},
      {"device-salt", "FILE",
       "salt file for device-identifier hashes (default: device.salt beside the database)",
       [](Settings& s, const std::string& v) {
         s.device_salt = v;
         return true;
       }},
      {"ping-interval", "MS", "Engine.IO ping interval (default 25000)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.ping_interval_ms, 50, 3600000);
       }},
      {"ping-timeout", "MS", "Engine.IO ping timeout (default 20000)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.ping_timeout_ms, 50, 3600000);
       }},
      {"max-connections", "N", "connections served at once (default 20000)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.max_connections, 1, 10000000);
       }},
      {"max-per-address", "N", "connections from one address; loopback is not capped (default 200)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.max_per_address, 1, 10000000);
       }},
      {"new-accounts-per-address", "N",
       "new accounts one address may make within 10 minutes, refilled evenly; loopback is not "
       "capped; 0 for no limit (default 5)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.new_accounts_per_address, 0, 10000000);
       }},
      {"new-accounts-per-minute", "N",
       "new accounts all other addresses together may make in a minute, refilled evenly; 0 for "
       "no limit (default 120)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.new_accounts_per_minute, 0, 10000000);
       }},
      {"connect-timeout", "MS",
       "time for a client to connect its namespace after the upgrade (default 10000)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.connect_timeout_ms, 50, 3600000);
       }},
      {"login-timeout", "MS", "time for a client to log in after the upgrade (default 30000)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.login_timeout_ms, 50, 3600000);
       }},
      {"message-rate", "N", "events per second one connection may send, on average (default 50)",
       [](Settings& s, const std::string& v) {
         // Read through an int, so a fraction such as 2.5 is refused, and the setting changes only
         // after the range check has passed.
         int n = 0;
         if (!parseInt(v, n, 1, 1000000)) return false;
         s.message_rate = n;
         return true;
       }},
      {"message-burst", "N",
       "events one connection may send at once; past it they wait for the rate (default 100)",
       [](Settings& s, const std::string& v) { return parseInt(v, s.message_burst, 1, 1000000); }},
      {"turn-seconds", "SECONDS",
       "time a mover (or the dummies' client) has for a turn before he is removed; 0 for no "
       "limit (default 40)",
       [](Settings& s, const std::string& v) { return parseSeconds(v, s.turn_seconds); }},
      {"room-list-max", "N", "rooms in one room-list answer (default 100)",
       [](Settings& s, const std::string& v) { return parseInt(v, s.room_list_max, 1, 100000); }},
      {"store-lanes", "N",
       "threads of the store worker, each with a connection of its own (default 4 on "
       "PostgreSQL, 1 on SQLite)",
       [](Settings& s, const std::string& v) { return parseInt(v, s.store_lanes, 1, 64); }},
      {"message-backlog", "N",
       "events of one connection waiting in a row past which it is closed (default 100)",
       [](Settings& s, const std::string& v) {
         return parseInt(v, s.message_backlog, 1, 1000000);
       }},
      {"log-level", "LEVEL", "error, warn, info or debug (default info)",
       [](Settings& s, const std::string& v) {
         auto level = parseLogLevel(v);
         // An unknown word leaves the level as it was.
         if (level) s.log_level = *level;
         return level.has_value();
       }},
      {"metrics-allow", "CIDR,...",
       "addresses besides the host's own that may read /metrics (e.g. 10.0.0.0/8)",
       [](Settings& s, const std::string& v) {
         // The list is parsed only to check it; the setting keeps the text.
         if (!parseCidrList(v)) return false;
         s.metrics_allow = v;
         return true;
       }},
      {"drain-seconds", "SECONDS",
       "on SIGTERM or SIGINT, how long running games may go on before their fees are refunded "
       "(default 5)",
       [](Settings& s, const std::string& v) { return parseSeconds(v, s.drain_seconds); }},
      {"game-log-dir", "DIR", "folder for game logs (default: games/ beside the database)",
       [](Settings& s, const std::string& v) {
         s.game_log_dir = v;
         return true;
       }},
      {"web-root", "DIR",
       "serve the browser client's page from this folder over HTTP on the game port",
       [](Settings& s, const std::string& v) {
         if (v.empty()) return false;
         s.web_root = v;
         return true;
       }},
      {"admin-port", "N",
       "port of the operator console /admin, 0 picks a free one (default: no console); needs "
       "--admin-token-file or admin-token",
       [](Settings& s, const std::string& v) { return parseInt(v, s.admin_port, 0, 65535); }},
      {"admin-bind", "ADDR", "address of the operator console (default 127.0.0.1)",
       [](Settings& s, const std::string& v) {
         s.admin_bind = v;
         return !v.empty();
       }},
      {"admin-token", "TEXT",
       "the console's token, 16 characters or more (better in the --config file or "
       "--admin-token-file: a flag shows in the process list)",
       [](Settings& s, const std::string& v) {
         s.admin_token = v;
         // Counts bytes, so a token of 15 ASCII characters is refused.
         return v.size() >= 16;
       }},
      {"admin-token-file", "FILE", "file whose first line is the console's token",
       [](Settings& s, const std::string& v) {
         // Only the path is kept here; the file is not opened at this point.
         s.admin_token_file = v;
         return !v.empty();
       }},
  };
  return table;
}

// Exact, case-sensitive match; null for an unknown name. "config", "help" and "version" are not in
// the table, so a config file cannot name another config file.
const Option* find(const std::string& name) {
  for (const auto& o : options())
    if (name == o.name) return &o;
  return nullptr;
}

// Carriage return is in the set so that lines of a file with CRLF endings lose it, as getline
// strips only the newline.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool readConfig(const std::string& path, Settings& out, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read config file " + path;
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::string t = trim(line);
    // A # starts a comment only at the beginning of a line. In "port = 80 # web" the value is "80
    // # web", which parseInt refuses.
    if (t.empty() || t[0] == '#') continue;
    // Splits at the first =, so a value may contain more of them.
    size_t eq = t.find('=');
    std::string key = trim(t.substr(0, eq));
    const Option* o = eq == std::string::npos ? nullptr : find(key);
    if (!o) {
      error = path + ":" + std::to_string(n) + ": expected `key = value` with a known key, got \"" +
              t + "\"";
      return false;
    }
    // With nothing after the =, eq + 1 equals the length and substr gives an empty string, so
    // "notice =" clears the notice.
    if (!o->set(out, trim(t.substr(eq + 1)))) {
      error = path + ":" + std::to_string(n) + ": bad value for " + key;
      return false;
    }
  }
  return true;
}

}  // namespace

// Works in two passes, so the place of --config among the flags does not matter: with "--port 4000
// --config f" and "port = 3003" in f, the port is 4000. `out` is untouched while the arguments are
// scanned, so help, version and an unknown option return before any setting changes.
ParseOutcome parseSettings(int argc, const char* const* argv, Settings& out) {
  ParseOutcome r;
  // Pairs of (name, value) in order; the config file is applied first.
  std::vector<std::pair<std::string, std::string>> given;
  std::string config;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      r.help = true;
      return r;
    }
    if (a == "--version") {
      r.version = true;
      return r;
    }
    // Words without a leading "--" are handed back in order for the caller to interpret, such as
    // the admin commands of the help text.
    if (a.rfind("--", 0) != 0) {
      r.rest.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    size_t eq = name.find('=');
    bool inlineValue = eq != std::string::npos;
    if (inlineValue) {
      // The value must be cut out before `name` is shortened. "--notice=a=b" gives the name
      // "notice" and the value "a=b".
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Refusing unknown names here is also what lets the last pass use find(name) without a null
    // check.
    if (name != "config" && !find(name)) {
      r.ok = false;
      r.error = "unknown option --" + name + " (see --help)";
      return r;
    }
    const Option* opt = name == "config" ? nullptr : find(name);
    // A switch does not take the next argument: in "--proxy-protocol admin", "admin" goes to
    // r.rest. Turning it off needs the inline form, --proxy-protocol=0.
    if (!inlineValue && opt && opt->arg[0] == '\0') {
      value = "";  // a switch: given means on
    } else if (!inlineValue) {
      if (i + 1 >= argc) {
        r.ok = false;
        r.error = "--" + name + " needs a value";
        return r;
      }
      // The next argument is taken as it stands, even if it begins with "--".
      value = argv[++i];
    }
    // A repeated --config replaces the earlier path, so just the last file is read.
    if (name == "config")
      config = value;
    else
      given.emplace_back(name, value);
  }
  if (!config.empty() && !readConfig(config, out, r.error)) {
    r.ok = false;
    return r;
  }
  // Flags are applied in the order given, so the last of a repeated flag wins, yet each one must
  // hold a valid value.
  for (const auto& [name, value] : given) {
    if (!find(name)->set(out, value)) {
      r.ok = false;
      r.error = "bad value for --" + name + ": \"" + value + "\"";
      return r;
    }
  }
  // Checked once both sources are merged, so the certificate may come from the config file and the
  // key from a flag. The comparison is true when exactly one of them is set.
  if (out.tls_cert.empty() != out.tls_key.empty()) {
    r.ok = false;
    r.error = "--tls-cert and --tls-key go together";
  }
  return r;
}

std::string helpText() {
  std::ostringstream o;
  o << "usage: cardhall-server [options]\n"
       "       cardhall-server [options] admin bar|unbar USER_SEQ\n"
       "       cardhall-server [options] admin item ITEM_SEQ PRICE MIN_LEVEL\n\n"
       "options (each may also be a `key = value` line of the --config file):\n"
       "  --config FILE              read settings from FILE first\n";
  for (const auto& opt : options()) {
    std::string left = std::string("--") + opt.name + (opt.arg[0] ? " " : "") + opt.arg;
    // Pads the left column to 27 characters: "--port N" has 8 and gets 19 spaces. Longer entries
    // get one space; without that test the unsigned subtraction would wrap to a huge count.
    o << "  " << left << std::string(left.size() < 27 ? 27 - left.size() : 1, ' ') << opt.help
      << "\n";
  }
  o << "  --version                  the version\n";
  o << "  --help                     this text\n";
  return o.str();
}

namespace {

// Where files that live "beside the database" go; a database URL has no folder.
std::filesystem::path dataFolder(const Settings& s) {
  // For a bare file name such as "x.db" the parent path is empty, so the derived files land in the
  // working directory.
  if (s.db.find("://") != std::string::npos) return "./data";
  return std::filesystem::path(s.db).parent_path();
}

}  // namespace

// An explicit setting wins. This only names the path; it neither reads nor creates the file.
std::string deviceSaltPath(const Settings& s) {
  if (!s.device_salt.empty()) return s.device_salt;
  return (dataFolder(s) / "device.salt").string();
}

// For a file path only: unlike dataFolder it does not look for "://", so a database URL would be
// taken for a path. A bare file name has no folder to make and returns at once.
void ensureDatabaseFolder(const Settings& s) {
  const std::filesystem::path folder = std::filesystem::path(s.db).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  // The error_code form does not throw; a folder that cannot be examined counts as absent.
  if (std::filesystem::is_directory(folder, ec)) return;
  // Only the default path gets its folder created; a folder the user named must already exist. The
  // comparison is on the text, so "data/cardhall.db" without the leading "./" does not count as
  // the default.
  if (s.db != Settings{}.db)
    throw std::runtime_error("the database folder " + folder.string() +
                             " does not exist (create it, or give another --db)");
  // Resets `ec`, so the test below sees this call's result and not that of is_directory.
  std::filesystem::create_directories(folder, ec);
  if (ec)
    throw std::runtime_error("cannot create the database folder " + folder.string() + ": " +
                             ec.message());
}

// Follows the same rule as the salt file: with the default database the answer is "./data/games",
// and a database URL gives the same.
std::string gameLogDir(const Settings& s) {
  if (!s.game_log_dir.empty()) return s.game_log_dir;
  return (dataFolder(s) / "games").string();
}

}  // namespace server
