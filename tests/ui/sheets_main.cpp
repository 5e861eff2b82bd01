// The sheets read and write the user's stores and talk to the account endpoint:
// one unlocked keyring on a private bus and one test CA serve the whole program.
#include <gtest/gtest.h>

#include "tests/support/qt_test_main.h"
#include "tests/support/secret_service.h"
#include "tests/support/test_tls.h"
#include "tests/ui/sheets_environment.h"

namespace kelo::test {

SecretService* g_keyring = nullptr;
TestTls* g_tls = nullptr;

namespace {

class SheetsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_keyring = new SecretService(SecretService::Keyring::unlocked);
    ASSERT_TRUE(g_keyring->ok()) << g_keyring->error().toStdString();
    g_keyring->exportAddress();
    g_tls = new TestTls;
    ASSERT_TRUE(g_tls->ok());
    qputenv("KELO_CA_FILE", g_tls->caFile().toLocal8Bit());
  }
  void TearDown() override {
    delete g_tls;
    delete g_keyring;
  }
};
[[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new SheetsEnvironment);

}  // namespace
}  // namespace kelo::test

KELO_QT_TEST_MAIN()
