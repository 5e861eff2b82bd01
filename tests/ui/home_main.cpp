#include <cstdio>

#include "tests/session/host_fixture.h"
#include "tests/support/netns_lan.h"
#include "tests/support/qt_test_main.h"

// The home page binds the LAN discovery port and broadcasts its ID. The program
// first moves into a network namespace of its own, so none of that can reach a
// real network even when it is run by hand outside the test runner.
int main(int argc, char** argv) {
  QString error;
  if (!kelo::test::enterPrivateNetwork(&error)) {
    std::fprintf(stderr, "home_page_tests must run as root (network namespaces): %s\n", qPrintable(error));
    return 1;
  }
  kelo::test::installHostTestEnvironment();
  return kelo::test::runQtTests(argc, argv);
}
