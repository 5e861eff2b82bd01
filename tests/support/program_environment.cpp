/*
 * Keeps the installed ProgramEnvironment in a file-level pointer, so tests reach its keyring and
 * CA through static calls; GoogleTest runs SetUp before the first test and TearDown after the
 * last.
 */
#include "tests/support/program_environment.h"

namespace kelo::test {

namespace {
ProgramEnvironment* g_installed = nullptr;
}  // namespace

ProgramEnvironment* ProgramEnvironment::install(Tls tls) {
  g_installed = new ProgramEnvironment(tls);
  ::testing::AddGlobalTestEnvironment(g_installed);
  return g_installed;
}

SecretService* ProgramEnvironment::keyring() { return g_installed ? g_installed->keyring_.get() : nullptr; }

TestTls* ProgramEnvironment::tls() { return g_installed ? g_installed->tls_.get() : nullptr; }

void ProgramEnvironment::SetUp() {
  keyring_ = std::make_unique<SecretService>(SecretService::Keyring::unlocked);
  ASSERT_TRUE(keyring_->ok()) << keyring_->error().toStdString();
  keyring_->exportAddress();
  if (wantTls_) {
    tls_ = std::make_unique<TestTls>();
    ASSERT_TRUE(tls_->ok());
    qputenv("KELO_CA_FILE", tls_->caFile().toLocal8Bit());
  }
}

void ProgramEnvironment::TearDown() {
  // The CA is released before the keyring, the reverse of the order they were made in.
  tls_.reset();
  keyring_.reset();
}

}  // namespace kelo::test
