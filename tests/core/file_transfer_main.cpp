#include <cstdio>

#include "tests/core/private_mounts.h"
#include "tests/support/qt_test_main.h"

// The receive tests fill a small disk and make a directory read-only, each a
// tmpfs mounted inside a mount namespace of the program's own. Without root
// those cases are skipped; the rest runs anyway.
int main(int argc, char** argv) {
  QString error;
  if (!kelo::test::enterPrivateMounts(&error))
    std::fprintf(stderr, "file_transfer_tests: no private mounts (%s); the cases that need them are skipped\n",
                 qPrintable(error));
  return kelo::test::runQtTests(argc, argv);
}
