/*
 * Entry point for the rtc tests, from the shared Qt test main.
 */
#include "tests/support/qt_test_main.h"

KELO_QT_TEST_MAIN()
