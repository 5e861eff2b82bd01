#include <cstdio>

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
    std::fprintf(stderr, "usage: kelo-bench COMMAND [ARGS...]\ncommands:");
    for (const auto& [name, fn] : all) std::fprintf(stderr, " %s", name.c_str());
    std::fprintf(stderr, "\n");
    return 2;
  }
  return all[argv[1]](std::vector<std::string>(argv + 2, argv + argc));
}
