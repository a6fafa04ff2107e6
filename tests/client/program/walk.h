// Runs the headless client with the autopilot against a server on loopback, one frame a step,
// so the client's clock runs far faster than the real one while the server answers on its
// own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/program/autopilot.h"

namespace client_test {

struct Walk {
  std::vector<std::string> lines;  ///< what the autopilot printed
  std::string nickname;
  bool reached = false;
  std::optional<int> exitCode;

  std::string printed() const;
  // The first line starting with `prefix`, or lines.end().
  std::vector<std::string>::const_iterator at(const std::string& prefix) const;
};

struct WalkSetup {
  client::Autopilot::Options options;
  std::chrono::seconds limit{10};  ///< of real time
  // Registered after the lobby's and the table's steps, so it may replace them.
  std::function<void(client::Autopilot&)> steps;
};

// One run of the client with the profile in `profile` until `done` holds (asked before each
// frame with what was printed so far) or the autopilot ends.
Walk walk(std::uint16_t port, const std::filesystem::path& profile,
          const std::function<bool(const std::string& out)>& done, const WalkSetup& setup = {});

inline bool never(const std::string&) { return false; }

}  // namespace client_test
