/*
 * Installs the host test environment, then runs the tests under Qt.
 */
#include "tests/session/host_fixture.h"

int main(int argc, char** argv) {
  kelo::test::installHostTestEnvironment();
  return kelo::test::runQtTests(argc, argv);
}
