#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelo::bench {

// A subcommand of kelo-bench: gets its own arguments, prints "key value" lines
// on standard output, returns the exit code.
using Command = std::function<int(const std::vector<std::string>& args)>;

std::map<std::string, Command>& commands();

struct Registrar {
  Registrar(const std::string& name, Command command) { commands()[name] = std::move(command); }
};

// The short form of every mode: `kelo-bench MODE --short`, or KELO_BENCH_SHORT=1,
// which main() sets for the --short flag so that the programs a mode starts
// (the rtc viewer, rtc under e2e) take it too. A mode in its short form goes
// through all of its steps over a fraction of their time and load and prints
// every key, so that CI sees each mode run through in a few seconds; what it
// prints then measures nothing worth keeping.
inline bool shortForm() {
  const char* v = std::getenv("KELO_BENCH_SHORT");
  return v && *v && std::string(v) != "0";
}

// A span a mode settles or measures over: as given, or in the short form a
// tenth of it, never under a quarter of a second.
inline std::chrono::milliseconds span(std::chrono::milliseconds full) {
  return shortForm() ? std::max(full / 10, std::chrono::milliseconds(250)) : full;
}

// A count of a mode (sessions, messages, bytes): the full one, or the short form's.
template <class T>
T amount(T full, T inShortForm) {
  return shortForm() ? inShortForm : full;
}

}  // namespace kelo::bench

// KELO_BENCH_COMMAND(signal, runSignalBench) in the subcommand's own file.
#define KELO_BENCH_COMMAND(name, fn) static ::kelo::bench::Registrar kelo_bench_registrar_##name(#name, fn)
