/*
 * Keeps the fuzz consumer registry and the libFuzzer entry point, which passes each input to every
 * registered consumer in registration order as a string_view over the raw bytes. Consumers
 * register from static initializers, so the registry is a function-local static that is ready
 * whenever the first of them runs.
 */
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_consumers.h"

namespace kelo::fuzz {

namespace {
std::vector<std::pair<const char*, Consumer>>& registry() {
  static std::vector<std::pair<const char*, Consumer>> all;
  return all;
}
}  // namespace

bool addConsumer(const char* name, Consumer consumer) {
  registry().emplace_back(name, consumer);
  return true;
}

const std::vector<std::pair<const char*, Consumer>>& consumers() { return registry(); }

void check(bool cond, const char* what) {
  if (cond) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace kelo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, consume] : kelo::fuzz::consumers()) consume(text);
  return 0;
}
