/*
 * Runs every linked Google Test after switching server logging off.
 */
#include <gtest/gtest.h>

#include "server/server_log.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  kelo::server::ServerLog::setEnabled(false);
  return RUN_ALL_TESTS();
}
