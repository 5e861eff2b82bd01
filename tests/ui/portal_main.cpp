// The desktop portal's part in the program: a private session bus for the
// whole program, on which each test puts a fake portal (or none).
#include <gtest/gtest.h>

#include "tests/support/program_environment.h"
#include "tests/support/qt_test_main.h"

namespace {
[[maybe_unused]] auto* const g_env = kelo::test::ProgramEnvironment::install(kelo::test::ProgramEnvironment::Tls::none);
}  // namespace

KELO_QT_TEST_MAIN()
