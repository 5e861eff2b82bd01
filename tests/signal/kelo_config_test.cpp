/*
 * Checks KeloConfig's addresses taken from KELO_SIGNAL_URL, its fallback to the default address
 * when the value is unacceptable, and its TLS peer verification.
 */
#include "app/core/signalling/kelo_config.h"

#include <gtest/gtest.h>

using kelo::KeloConfig;

namespace {

// Saves the variable on construction and writes the saved value back when the test ends.
struct EnvGuard {
  QByteArray saved = qgetenv("KELO_SIGNAL_URL");
  ~EnvGuard() { qputenv("KELO_SIGNAL_URL", saved); }
};

TEST(KeloConfig, AddressesDeriveFromTheSignallingAddress) {
  EnvGuard guard;
  const struct {
    const char* env;
    const char* signal;
    const char* account;
    const char* webApp;
    const char* root;
  } cases[] = {
      {"https://kelo.example/signal.php", "https://kelo.example/signal.php", "https://kelo.example/api.php",
       "https://kelo.example/app/", "https://kelo.example/"},
      {"https://h:9443/kelo/signal.php", "https://h:9443/kelo/signal.php", "https://h:9443/kelo/api.php",
       "https://h:9443/kelo/app/", "https://h:9443/kelo/"},
      // Only the trailing "signal.php" makes way for "api.php".
      {"https://h/kelosignal.php", "https://h/kelosignal.php", "https://h/keloapi.php", "https://h/app/",
       "https://h/"},
      {"https://h/signal.php/x/signal.php", "https://h/signal.php/x/signal.php", "https://h/signal.php/x/api.php",
       "https://h/signal.php/x/app/", "https://h/signal.php/x/"},
  };
  for (const auto& c : cases) {
    qputenv("KELO_SIGNAL_URL", c.env);
    EXPECT_EQ(KeloConfig::signalUrl().toString(), c.signal);
    EXPECT_EQ(KeloConfig::accountUrl().toString(), c.account);
    EXPECT_EQ(KeloConfig::webAppUrl().toString(), c.webApp);
    EXPECT_EQ(KeloConfig::siteRoot().toString(), c.root);
  }
}

TEST(KeloConfig, OnlyHttpsSignalAddressesOverrideTheDefault) {
  EnvGuard guard;
  // A plain-http scheme, another file name, a non-URL and a missing host all fall back to the
  // default.
  for (const char* bad : {"http://h/signal.php", "https://h/other.php", "not a url", "https:///signal.php"}) {
    qputenv("KELO_SIGNAL_URL", bad);
    EXPECT_EQ(KeloConfig::signalUrl(), KeloConfig::defaultSignalUrl()) << bad;
  }
  qunsetenv("KELO_SIGNAL_URL");
  EXPECT_EQ(KeloConfig::signalUrl(), KeloConfig::defaultSignalUrl());
  // The default address itself passes the same check.
  EXPECT_TRUE(KeloConfig::isValidSignalUrl(KeloConfig::defaultSignalUrl()));
}

TEST(KeloConfig, TlsAlwaysVerifiesPeers) {
  EXPECT_EQ(KeloConfig::sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

}  // namespace
