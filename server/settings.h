// The server's settings: every one is a flag and may also be given in a config file of
// `key = value` lines (`--config FILE`); a flag on the command line wins over the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/log.h"

namespace server {

struct Settings {
  std::string host = "127.0.0.1";
  std::uint16_t port = 3003;
  std::string db = "./data/cardhall.db";  // or a postgres:// URL
  // Names this process in a shared PostgreSQL database, so that its restart refunds its own
  // unfinished games and no other's; empty: HOSTNAME:PORT.
  std::string instance;
  // redis://HOST:PORT: presence and delivery shared with the other processes; empty: this
  // process alone.
  std::string redis;
  std::string redis_prefix = "cardhall";  // of every key and channel: one per game world
  // A process not heard from this long (seconds) is gone: its rooms leave the list, its
  // players leave the tables of the others, and the tables it hosted end for theirs.
  double cluster_timeout = 10;
  // Connections start with a PROXY protocol v2 header (from a load balancer) naming the
  // player's address; without it such a header is refused.
  bool proxy_protocol = false;
  std::string notice;
  std::string and_version = "1.0.0";
  std::string one_version = "1.0.0";
  std::int64_t start_coin = 100;
  std::int64_t attendance = 50;
  double dummy_delay = 3.0;     // seconds
  std::string forbidden_words;  // file of banned nickname words, one a line
  std::string tls_cert;
  std::string tls_key;
  std::string device_salt;  // file holding the device-hash salt; created on first start
  int ping_interval_ms = 25000;
  int ping_timeout_ms = 20000;
  std::string game_log_dir;  // where finished games are written; empty: next to the db
  std::string web_root;      // folder of the browser client served over HTTP; empty: none
  // A client that lets a turn run this long (seconds) is removed as a player who left; 0: no
  // turn clock. An honest client's slowest turn is about 20 s.
  double turn_seconds = 40;
  int room_list_max = 100;  // rooms in one answer to the room list
  // Store worker lanes (threads, each with its own connection); 0: 4 on PostgreSQL, 1 on
  // SQLite (one writer at a time there anyway).
  int store_lanes = 0;
  // Hostile peers: connections held open without playing, and floods.
  int max_connections = 20000;  // in total
  int max_per_address = 200;    // from one address; loopback is not capped
  // Every new account gets tickets: one address may make a few at once (a family), and all
  // of them together only so many a minute. Loopback (the operator's own tools) is not capped.
  int new_accounts_per_address = 5;   // within 10 minutes
  int new_accounts_per_minute = 120;  // in total
  int connect_timeout_ms = 10000;     // for the Socket.IO connect after the upgrade
  int login_timeout_ms = 30000;       // for a login after the upgrade
  double message_rate = 50;           // events a connection may send per second, on average
  int message_burst = 100;            // and at once; past it they wait for the rate
  int message_backlog = 100;          // waiting in a row past which the connection is closed
  // Operators.
  LogLevel log_level = LogLevel::kInfo;
  std::string metrics_allow;  // CIDRs besides the host's own addresses that may read /metrics
  double drain_seconds = 5;   // on SIGTERM/SIGINT, how long running games may go on
  // The operator console: off unless a port and a token are given; there is no default token.
  int admin_port = -1;  // -1: off; 0 picks a free port
  std::string admin_bind = "127.0.0.1";
  std::string admin_token;       // at least 16 characters; prefer the file (a flag shows in ps)
  std::string admin_token_file;  // its first line is the token
};

struct ParseOutcome {
  bool ok = true;
  bool help = false;              // --help was given: print helpText() and exit 0
  bool version = false;           // --version was given: print the version and exit 0
  std::string error;              // set when !ok
  std::vector<std::string> rest;  // positional words (e.g. "admin bar 12")
};

// Reads argv (argv[0] is skipped). Positional words are returned in `rest`, so a subcommand
// can follow the flags.
ParseOutcome parseSettings(int argc, const char* const* argv, Settings& out);
std::string helpText();

// The salt file path actually used: the setting, or "device.salt" beside the database.
std::string deviceSaltPath(const Settings& s);
// The database's folder must exist; only the default ./data is made when it is missing, so
// that a mistyped --db fails with its name instead of starting an empty database elsewhere.
// Throws std::runtime_error naming the folder.
void ensureDatabaseFolder(const Settings& s);
// The game-log folder actually used: the setting, or "games" beside the database.
std::string gameLogDir(const Settings& s);

}  // namespace server
