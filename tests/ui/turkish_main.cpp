// A program under a Turkish system: tr_TR.UTF-8 is set before Qt first reads
// the locale (scripts/install-deps generates it), on a private session bus
// with no portal, so that Qt's own file dialog is the one that opens.
#include <QByteArray>
#include <gtest/gtest.h>

#include "tests/support/program_environment.h"
#include "tests/support/qt_test_main.h"

namespace {
[[maybe_unused]] const bool g_turkish = [] {
  qunsetenv("LANGUAGE");
  qputenv("LC_ALL", QByteArrayLiteral("tr_TR.UTF-8"));
  qputenv("LANG", QByteArrayLiteral("tr_TR.UTF-8"));
  return true;
}();
[[maybe_unused]] auto* const g_env = kelo::test::ProgramEnvironment::install(kelo::test::ProgramEnvironment::Tls::none);
}  // namespace

KELO_QT_TEST_MAIN()
