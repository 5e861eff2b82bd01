#pragma once

#include <string>

namespace kelo::server {

// One line on standard error with a UTC time stamp. Callers pass only what is
// safe to keep: device IDs, session IDs, message types, counts; never tokens,
// client identifiers, password proofs, device keys or session descriptions.
class ServerLog {
 public:
  ServerLog() = delete;
  static void info(const std::string& line);
  static void warn(const std::string& line);
  // Tests and the benchmark turn the lines off.
  static void setEnabled(bool enabled);
};

}  // namespace kelo::server
