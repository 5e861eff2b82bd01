// The sheets read and write the user's stores and talk to the account endpoint:
// one unlocked keyring on a private bus and one test CA serve the whole program.
#include <gtest/gtest.h>

#include "tests/support/program_environment.h"
#include "tests/support/qt_test_main.h"

namespace {
[[maybe_unused]] auto* const g_env = kelo::test::ProgramEnvironment::install(kelo::test::ProgramEnvironment::Tls::trusted);
}  // namespace

KELO_QT_TEST_MAIN()
