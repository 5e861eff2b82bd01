#include <gtest/gtest.h>

#include "tests/rtc/peer_pair.h"
#include "tests/support/qt_test_main.h"

TEST(Placeholder, Nothing) {}
