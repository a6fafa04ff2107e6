/*
 * Turns the counters into Prometheus text and decides which array slot a message id is counted in.
 * render() appends to one string, family after family, and lets the caller's function add its own
 * at the end. It reads the counters without a lock, so it belongs on the thread that updates them.
 */
#include "server/metrics.h"

#include <cstdio>

#include "protocol/message_id.h"

namespace server {

void appendGauge(std::string& out, const char* name, const char* help, double value) {
  char line[256];
  // The name goes in three times, and the whole family has to fit in 256 bytes: snprintf would cut
  // off the tail, the value and closing newline first. A longer name or help text needs a larger
  // buffer.
  std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s gauge\n%s %.17g\n", name, help, name,
                name, value);
  out += line;
}

void appendCounter(std::string& out, const char* name, const char* help, std::uint64_t value) {
  char line[256];
  std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s counter\n%s %llu\n", name, help, name,
                name, static_cast<unsigned long long>(value));
  out += line;
}

// The table is built on the first call from the protocol's own id lists, and later calls only
// index it. The range test comes before the lookup, so -5 and 10000 give slot 0, as does an id
// within range that neither list holds.
std::size_t Metrics::slot(int id) {
  static const std::array<bool, 10000> known = [] {
    std::array<bool, 10000> k{};
    for (auto ids : {protocol::msg::clientIds(), protocol::msg::serverIds()})
      for (int i : ids)
        if (i > 0 && i < 10000) k[static_cast<std::size_t>(i)] = true;
    return k;
  }();
  return id > 0 && id < 10000 && known[static_cast<std::size_t>(id)] ? static_cast<std::size_t>(id)
                                                                     : 0;
}

std::string Metrics::render(const std::function<void(std::string&)>& extra) const {
  std::string out;
  char line[160];
  appendGauge(out, "cardhall_connections", "Open Socket.IO connections.",
              static_cast<double>(connections_));
  appendCounter(out, "cardhall_connections_total", "Connections accepted since start.",
                connectionsTotal_);
  // Writes one header, then a line for each id with a count. The same `line` buffer is reused,
  // which works because its text is copied into `out` straight away.
  auto family = [&](const char* name, const char* help,
                    const std::array<std::uint64_t, 10000>& counts) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n";
    for (std::size_t id = 0; id < counts.size(); ++id) {
      // Of the 10000 slots few are ever used, so an id has no series until it is first counted.
      if (counts[id] == 0) continue;
      if (id == 0)
        std::snprintf(line, sizeof line, "%s{id=\"other\"} %llu\n", name,
                      static_cast<unsigned long long>(counts[id]));
      else
        std::snprintf(line, sizeof line, "%s{id=\"%zu\"} %llu\n", name, id,
                      static_cast<unsigned long long>(counts[id]));
      out += line;
    }
  };
  family("cardhall_messages_in_total", "Events received, by message id.", in_);
  family("cardhall_messages_out_total", "Events sent, by message id.", out_);
  out +=
      "# HELP cardhall_errors_total Error replies, by code.\n# TYPE cardhall_errors_total "
      "counter\n";
  // The map holds only codes that have occurred, and gives them in ascending order.
  for (const auto& [code, n] : errors_) {
    std::snprintf(line, sizeof line, "cardhall_errors_total{code=\"%d\"} %llu\n", code,
                  static_cast<unsigned long long>(n));
    out += line;
  }
  appendCounter(out, "cardhall_socket_writes_total", "Gathered socket writes.", writes_);
  appendCounter(out, "cardhall_frames_written_total", "WebSocket frames those writes carried.",
                framesWritten_);
  appendCounter(out, "cardhall_messages_delayed_total",
                "Events held back until the sender's rate allowed them.", delayed_);
  appendCounter(out, "cardhall_connections_delayed_total",
                "Times a connection went over its rate and was read no further until it refilled.",
                delayedConnections_);
  appendCounter(out, "cardhall_flood_closes_total", "Connections closed for flooding.",
                floodClosed_);
  // An empty std::function would throw if called. What it appends follows directly, so it must
  // write whole lines.
  if (extra) extra(out);
  return out;
}

}  // namespace server
