#pragma once

#include <memory>

#include <gtest/gtest.h>

#include "tests/support/secret_service.h"
#include "tests/support/test_tls.h"

namespace kelo::test {

// What the tests of one program share, made once before the first test and
// ended after the last: an unlocked keyring on a private session bus (a process
// keeps the first bus it connects to), and with Tls::trusted a throw-away CA
// that KELO_CA_FILE names for the whole program.
class ProgramEnvironment : public ::testing::Environment {
 public:
  enum class Tls { none, trusted };

  // Registers the program's environment with GoogleTest; a namespace-scope
  // initialiser is early enough.
  static ProgramEnvironment* install(Tls tls = Tls::none);

  // The program's keyring and CA while its tests run; nullptr otherwise (and
  // the CA without Tls::trusted).
  static SecretService* keyring();
  static TestTls* tls();

  void SetUp() override;
  void TearDown() override;

 private:
  explicit ProgramEnvironment(Tls tls) : wantTls_(tls == Tls::trusted) {}

  bool wantTls_;
  std::unique_ptr<SecretService> keyring_;
  std::unique_ptr<TestTls> tls_;
};

}  // namespace kelo::test
