#include "tests/support/qt_test_main.h"

#include <QApplication>
#include <QTimer>

namespace kelo::test {

int runQtTests(int argc, char** argv) {
  // Widget tests need no display unless a test starts its own Xvfb.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace kelo::test
