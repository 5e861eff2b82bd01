#pragma once

#include <QSslConfiguration>
#include <QUrl>

namespace kelo {

// Where the signalling server is and how its certificate is trusted. The address
// is a build setting; the environment variable KELO_SIGNAL_URL overrides it, and
// KELO_CA_FILE names a PEM file of extra trusted CAs for a self-hosted server.
// Certificates are always verified.
class KeloConfig {
 public:
  KeloConfig() = delete;

  // This build's version, as the home page and the usage report name it.
  static constexpr const char* kVersion = "0.3.6";

  // The signalling endpoint: an HTTPS URL whose path ends in "signal.php".
  static QUrl signalUrl();
  // The account endpoint: the signalling address with its trailing "signal.php"
  // replaced by "api.php".
  static QUrl accountUrl();
  // The web-app address on the same site, its path ending in "app/".
  static QUrl webAppUrl();
  // The site root: the web-app address without "app/".
  static QUrl siteRoot();

  // TLS settings for every request of the session core: the system's CAs, plus
  // those of KELO_CA_FILE, with peer verification on.
  static QSslConfiguration sslConfiguration();

  // The build default of the signalling address.
  static QUrl defaultSignalUrl();
  // Whether a URL is acceptable as signalling endpoint (HTTPS, path ending in "signal.php").
  static bool isValidSignalUrl(const QUrl& url);
};

}  // namespace kelo
