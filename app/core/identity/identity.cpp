#include "app/core/identity/identity.h"

#include <exception>
#include <memory>
#include <stdexcept>

#include <QCryptographicHash>
#include <QObject>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>

#include "app/core/identity/credential_store.h"
#include "base/prefs.h"

namespace kelo {

namespace {

const QString kDevKey = QStringLiteral("dev.key");
const QString kPwHash = QStringLiteral("host.pwHash");
const QString kTrusted = QStringLiteral("host.trusted");

// The read-or-make of the device key that is running, with its outcome once done.
class KeyMaking : public QObject {
  Q_OBJECT
 public:
  std::optional<QString> key;
  std::exception_ptr error;
 Q_SIGNALS:
  void finished();
};
std::weak_ptr<KeyMaking> g_keyMaking;

}  // namespace

QString sha256Hex(const QString& text) {
  return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<Prefs*> Identity::prefs() { co_return co_await Prefs::instance(); }

QString Identity::randomKey() {
  QByteArray bytes(32, Qt::Uninitialized);
  auto* rng = QRandomGenerator::system();
  for (auto& b : bytes) b = static_cast<char>(rng->bounded(256));
  return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QCoro::Task<QString> Identity::readOrMakeKey() {
  std::optional<QString> stored = co_await CredentialStore::read(kDevKey);
  if (stored) co_return *stored;
  QString key = randomKey();
  co_await CredentialStore::write(kDevKey, key);
  co_return key;
}

QCoro::Task<QString> Identity::deviceKey() {
  // Two first calls that overlap (a host and a viewer starting together) would
  // both find no key and each store one of their own, the later write replacing
  // the key that the earlier caller already uses. So one read-or-make runs at a
  // time, and a caller that comes meanwhile takes its outcome.
  // (Declared outside the condition: g++ 12 does not keep a condition's variable
  // across a suspension.)
  const std::shared_ptr<KeyMaking> running = g_keyMaking.lock();
  if (running) {
    co_await qCoro(running.get(), &KeyMaking::finished);
    if (running->error) std::rethrow_exception(running->error);
    co_return QString(*running->key);  // a copy: QCoro moves from an lvalue given to co_return
  }
  auto making = std::make_shared<KeyMaking>();
  g_keyMaking = making;
  try {
    making->key = co_await readOrMakeKey();
  } catch (...) {
    making->error = std::current_exception();
  }
  g_keyMaking.reset();
  Q_EMIT making->finished();
  if (making->error) std::rethrow_exception(making->error);
  co_return QString(*making->key);
}

QString Identity::passwordProof(const QString& hostId, const QString& password) {
  return sha256Hex(QLatin1String(kProofTag) + hostId + QLatin1Char(':') + password);
}

QCoro::Task<> Identity::setUnattendedPassword(const QString& hostId, const std::optional<QString>& password) {
  // Copied before the first suspension: the caller's argument may not outlive it.
  const std::optional<QString> pw = password;
  const QString id = hostId;
  Prefs* p = co_await prefs();
  if (pw && !pw->isEmpty())
    co_await p->setString(kPwHash, sha256Hex(passwordProof(id, *pw)));
  else
    co_await p->remove(kPwHash);
}

QCoro::Task<std::optional<QString>> Identity::unattendedHash() {
  Prefs* p = co_await prefs();
  co_return p->getString(kPwHash);
}

QCoro::Task<bool> Identity::checkPassword(const QString& proof) {
  const QString given = proof;
  const std::optional<QString> stored = co_await unattendedHash();
  if (!stored || given.isEmpty()) co_return false;
  co_return *stored == sha256Hex(given);
}

QCoro::Task<QList<TrustedDevice>> Identity::trusted() {
  Prefs* p = co_await prefs();
  const std::optional<QString> text = p->getString(kTrusted);
  QList<TrustedDevice> list;
  if (!text) co_return list;
  const std::optional<Json> parsed = parseJson(sstr(*text));
  if (!parsed) throw std::invalid_argument("\"host.trusted\" is not JSON");
  if (!parsed->is_array()) throw std::invalid_argument("\"host.trusted\" is not a JSON array");
  for (const Json& item : *parsed) list.append(TrustedDevice::fromJson(item));
  co_return list;
}

QCoro::Task<> Identity::saveTrusted(const QList<TrustedDevice>& list) {
  Json array = Json::array();
  for (const TrustedDevice& d : list) array.push_back(d.toJson());
  const QString text = qstr(toJsonText(array));
  Prefs* p = co_await prefs();
  co_await p->setString(kTrusted, text);
}

QCoro::Task<> Identity::trust(const QString& deviceKey, const QString& name) {
  const QString digest = sha256Hex(deviceKey);
  const QString shownName = name;
  QList<TrustedDevice> list = co_await trusted();
  list.removeIf([&](const TrustedDevice& d) { return d.digest == digest; });
  list.append(TrustedDevice{digest, shownName, QDateTime::currentDateTime()});
  co_await saveTrusted(list);
}

QCoro::Task<> Identity::untrust(const QString& digest) {
  const QString target = digest;
  QList<TrustedDevice> list = co_await trusted();
  list.removeIf([&](const TrustedDevice& d) { return d.digest == target; });
  co_await saveTrusted(list);
}

QCoro::Task<bool> Identity::isTrusted(const QString& deviceKey) {
  if (deviceKey.isEmpty()) co_return false;
  const QString digest = sha256Hex(deviceKey);
  const QList<TrustedDevice> list = co_await trusted();
  co_return std::any_of(list.begin(), list.end(), [&](const TrustedDevice& d) { return d.digest == digest; });
}

}  // namespace kelo

#include "identity.moc"
