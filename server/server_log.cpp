/*
 * Writes each log line either to a sink set by setSink or to standard error with a UTC time stamp
 * to the millisecond. RepeatedWarnings groups occurrences of the same line into 60-second periods,
 * writing the first at once and the count of the rest later. The sink takes precedence over
 * setEnabled, so tests with a sink see every line even while output is disabled.
 */
#include "server/server_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelo::server {

namespace {
bool gEnabled = true;
std::function<void(const std::string&)> gSink;

void write(const char* level, const std::string& line) {
  if (gSink) {
    gSink(std::string(level) + " " + line);
    return;
  }
  if (!gEnabled) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // The milliseconds come from the same now as t, so the fraction belongs to the printed second.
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
void ServerLog::setSink(std::function<void(const std::string&)> sink) { gSink = std::move(sink); }

void RepeatedWarnings::emit(bool warning, const std::string& line) {
  if (warning)
    ServerLog::warn(line);
  else
    ServerLog::info(line);
}

void RepeatedWarnings::write(bool warning, const std::string& line, TimePoint now) {
  // try_emplace inserts only for a line not seen before, which is written at once.
  auto [it, inserted] = seen_.try_emplace(line, Seen{now, 0, warning});
  if (inserted) {
    emit(warning, line);
    return;
  }
  if (now - it->second.since < kPeriod) {
    ++it->second.repeats;
    return;
  }
  // A new period begins with this occurrence; the last one's count goes first.
  if (it->second.repeats > 0)
    emit(warning, line + " (" + std::to_string(it->second.repeats) + " more times in the minute before)");
  emit(warning, line);
  it->second = Seen{now, 0, warning};
}

void RepeatedWarnings::flush(TimePoint now) {
  for (auto it = seen_.begin(); it != seen_.end();) {
    // Entries whose period is over are erased, even with no repeats, so the next occurrence counts
    // as a first and is written at once.
    if (now - it->second.since < kPeriod) {
      ++it;
      continue;
    }
    if (it->second.repeats > 0)
      emit(it->second.warning,
           it->first + " (" + std::to_string(it->second.repeats) + " more times in the minute before)");
    it = seen_.erase(it);
  }
}

}  // namespace kelo::server
