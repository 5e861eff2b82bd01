#pragma once

#include <string_view>
#include <utility>
#include <vector>

// The fuzz targets of what a peer can send on a session's data channels. Each
// input is one received text message; every registered consumer gets it in
// turn: today the control-message readers, and in the same way the host's and
// the viewer's control handlers. A consumer must survive any input; it aborts
// (fuzz::check) when an input breaks one of its promises.
//
// The same entry point runs under libFuzzer (the clang build, control_fuzz) and
// over the stored corpus as an ordinary test (fuzz_corpus_tests).
//
// Adding a consumer: a source file in this folder with
//   KELO_FUZZ_CONSUMER(name) { ... use `text` ... }
// listed in FUZZ_SOURCES of CMakeLists.txt.
namespace kelo::fuzz {

using Consumer = void (*)(std::string_view text);

// Registers a consumer before main() runs; returns true for a static initializer.
bool addConsumer(const char* name, Consumer consumer);
const std::vector<std::pair<const char*, Consumer>>& consumers();

// Aborts with the consumer's broken promise when cond does not hold.
void check(bool cond, const char* what);

}  // namespace kelo::fuzz

#define KELO_FUZZ_CONSUMER(name)                                                            \
  static void kelo_fuzz_consumer_##name(std::string_view text);                            \
  [[maybe_unused]] static const bool kelo_fuzz_registered_##name =                          \
      ::kelo::fuzz::addConsumer(#name, &kelo_fuzz_consumer_##name);                         \
  static void kelo_fuzz_consumer_##name(std::string_view text)
