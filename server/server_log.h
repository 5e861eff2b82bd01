#pragma once

#include <chrono>
#include <functional>
#include <map>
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
  // Tests read the lines ("info …", "warn …") instead; an empty sink restores standard error.
  static void setSink(std::function<void(const std::string&)> sink);
};

// Keeps a flood of one line from flooding the log: the first occurrence of a
// line is written at once; repeats within the next minute are only counted and
// written as one line with the count when that minute is over (on the next
// occurrence or flush, whichever comes first). Warnings and information alike.
class RepeatedWarnings {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds kPeriod{60};

  void warn(const std::string& line, TimePoint now) { write(true, line, now); }
  void info(const std::string& line, TimePoint now) { write(false, line, now); }
  // Writes the counts of periods that are over; run it now and then.
  void flush(TimePoint now);

 private:
  struct Seen {
    TimePoint since;
    long long repeats = 0;
    bool warning = true;
  };
  void write(bool warning, const std::string& line, TimePoint now);
  static void emit(bool warning, const std::string& line);
  std::map<std::string, Seen> seen_;
};

}  // namespace kelo::server
