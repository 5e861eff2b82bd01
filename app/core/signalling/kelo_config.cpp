/*
 * Derives the signalling, account, web-app and site-root addresses from one base URL, and builds
 * the shared TLS settings. signalUrl prefers KELO_SIGNAL_URL when it passes isValidSignalUrl and
 * otherwise falls back to the build default. The other three addresses are rewrites of whatever
 * signalUrl returns. sslConfiguration keeps one cached result and rebuilds it only when
 * KELO_CA_FILE changes.
 */
#include "app/core/signalling/kelo_config.h"

#include <optional>

#include <QLoggingCategory>
#include <QSslCertificate>

#ifndef KELO_DEFAULT_SIGNAL_URL
#define KELO_DEFAULT_SIGNAL_URL "https://127.0.0.1:8443/signal.php"
#endif

namespace kelo {

Q_LOGGING_CATEGORY(lcConfig, "kelo.core.config")

namespace {
const QString kSignalFile = QStringLiteral("signal.php");

// Replaces the last path segment ("signal.php") of the signalling address.
QUrl withLastSegment(const QUrl& url, const QString& segment) {
  QUrl out = url;
  QString path = url.path();
  // Keeps everything up to and including the last slash: "/a/signal.php" becomes "/a/", then
  // "/a/app/" for the web app; with no slash, -1 + 1 empties the path.
  path.truncate(path.lastIndexOf(QLatin1Char('/')) + 1);
  out.setPath(path + segment);
  // Query and fragment of the signalling address belong to it alone and are dropped from every
  // derived address.
  out.setQuery(QString());
  out.setFragment(QString());
  return out;
}
}  // namespace

QUrl KeloConfig::defaultSignalUrl() { return QUrl(QStringLiteral(KELO_DEFAULT_SIGNAL_URL)); }

bool KeloConfig::isValidSignalUrl(const QUrl& url) {
  // The suffix test alone also admits "/kelosignal.php".
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
         url.path().endsWith(kSignalFile);
}

QUrl KeloConfig::signalUrl() {
  const QByteArray env = qgetenv("KELO_SIGNAL_URL");
  if (!env.isEmpty()) {
    // StrictMode makes a malformed value fail isValid, so it falls through to the default.
    QUrl url(QString::fromUtf8(env), QUrl::StrictMode);
    if (isValidSignalUrl(url)) return url;
    // The variable is read on every call; the static flag limits the warning to one per process.
    static bool warned = false;
    if (!warned) {
      warned = true;
      qCWarning(lcConfig) << "KELO_SIGNAL_URL is not an HTTPS address ending in signal.php; using the default";
    }
  }
  return defaultSignalUrl();
}

QUrl KeloConfig::accountUrl() {
  // Only the trailing "signal.php" gives way: "/kelosignal.php" becomes "/keloapi.php".
  QUrl url = signalUrl();
  QString path = url.path();
  if (!path.endsWith(kSignalFile)) return url;
  // "/kelosignal.php" loses its 10 trailing characters to give "/kelo", then "/keloapi.php".
  path.chop(kSignalFile.size());
  url.setPath(path + QStringLiteral("api.php"));
  url.setQuery(QString());
  url.setFragment(QString());
  return url;
}

QUrl KeloConfig::webAppUrl() { return withLastSegment(signalUrl(), QStringLiteral("app/")); }

QUrl KeloConfig::siteRoot() { return withLastSegment(signalUrl(), QString()); }

QSslConfiguration KeloConfig::sslConfiguration() {
  // Every poll of every session asks for this; read the CA file once per value
  // of KELO_CA_FILE rather than on each request.
  static QString cachedFor;
  static std::optional<QSslConfiguration> cached;
  const QString caFile = qEnvironmentVariable("KELO_CA_FILE");
  // An unset variable compares equal to an empty cachedFor, so the system-only configuration is
  // cached as well.
  if (cached && cachedFor == caFile) return *cached;

  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!caFile.isEmpty()) {
    const auto certs = QSslCertificate::fromPath(caFile, QSsl::Pem);
    // A file that holds no PEM certificate leaves only the system CAs; the result is still cached,
    // so the warning comes once per value.
    if (certs.isEmpty())
      qCWarning(lcConfig) << "KELO_CA_FILE holds no PEM certificate:" << caFile;
    else
      conf.addCaCertificates(certs);
  }
  cachedFor = caFile;
  cached = conf;
  return conf;
}

}  // namespace kelo
