#pragma once

#include <gtest/gtest.h>

#include "tests/support/event_loop.h"

namespace kelo::test {

// main() of a test program whose tests need a QApplication.
int runQtTests(int argc, char** argv);

}  // namespace kelo::test

// Defines main() for a test program that needs a QApplication.
#define KELO_QT_TEST_MAIN() \
  int main(int argc, char** argv) { return kelo::test::runQtTests(argc, argv); }
