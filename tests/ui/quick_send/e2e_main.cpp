#include "tests/session/host_fixture.h"

// The host keeps its token in a keyring of the program's own.
int main(int argc, char** argv) {
  kelo::test::installHostTestEnvironment();
  return kelo::test::runQtTests(argc, argv);
}
