#include "server/server_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelo::server {

namespace {
bool gEnabled = true;

void write(const char* level, const std::string& line) {
  if (!gEnabled) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
  std::fprintf(stderr, "%s.%03dZ %s %s\n", stamp, static_cast<int>(ms), level, line.c_str());
}
}  // namespace

void ServerLog::info(const std::string& line) { write("info", line); }
void ServerLog::warn(const std::string& line) { write("warn", line); }
void ServerLog::setEnabled(bool enabled) { gEnabled = enabled; }

}  // namespace kelo::server
