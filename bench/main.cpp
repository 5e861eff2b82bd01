#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_command.h"

namespace kelo::bench {
std::map<std::string, Command>& commands() {
  static std::map<std::string, Command> all;
  return all;
}
}  // namespace kelo::bench

int main(int argc, char** argv) {
  auto& all = kelo::bench::commands();
  if (argc < 2 || !all.count(argv[1])) {
    std::fprintf(stderr, "usage: kelo-bench COMMAND [ARGS...] [--short]\ncommands:");
    for (const auto& [name, fn] : all) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  std::vector<std::string> args;
  for (int i = 2; i < argc; ++i) {
    // --short is every mode's, wherever it stands; the modes read it from the
    // environment, as the programs they start do.
    if (std::string(argv[i]) == "--short")
      setenv("KELO_BENCH_SHORT", "1", 1);
    else
      args.emplace_back(argv[i]);
  }
  return all[argv[1]](args);
}
