#pragma once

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

}  // namespace kelo::bench

// KELO_BENCH_COMMAND(signal, runSignalBench) in the subcommand's own file.
#define KELO_BENCH_COMMAND(name, fn) static ::kelo::bench::Registrar kelo_bench_registrar_##name(#name, fn)
