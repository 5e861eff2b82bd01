#include "base/prefs.h"

#include <QDateTime>
#include <QFileInfo>
#include <QHash>


namespace kelo {


namespace {

QString g_path;
std::unique_ptr<Prefs> g_instance;

// Names whose values are credentials: they live only in the credential store.
bool isCredentialName(const QString& key) {
  return key == QLatin1String("dev.key") || key == QLatin1String("host.token") || key == QLatin1String("acct.token");
}

// Files found broken, with the size and time they had then. QSettings keeps parsed
// files in a process-wide cache and reports a format error only when it parses,
// so a broken file that has not changed since must be recognised here.
QHash<QString, std::pair<qint64, QDateTime>>& brokenFiles() {
  static QHash<QString, std::pair<qint64, QDateTime>> files;
  return files;
}

void checkReadable(const QSettings& settings) {
  const QString name = settings.fileName();
  const QFileInfo info(name);
  const std::pair<qint64, QDateTime> stamp{info.size(), info.lastModified()};
  switch (settings.status()) {
    case QSettings::NoError: break;
    case QSettings::AccessError: throw StoreError("the settings file cannot be read: " + name.toStdString());
    case QSettings::FormatError: brokenFiles().insert(name, stamp); break;
  }
  const auto it = brokenFiles().constFind(name);
  if (it == brokenFiles().constEnd()) return;
  if (info.exists() && *it == stamp) throw StoreError("the settings file is damaged: " + name.toStdString());
  brokenFiles().erase(it);
}

}  // namespace

Prefs::Prefs(QString path) : path_(std::move(path)) {}

QCoro::Task<Prefs*> Prefs::instance() {
  if (!g_instance) g_instance.reset(new Prefs(g_path));
  co_return g_instance.get();
}

void Prefs::useFile(const QString& path) {
  g_path = path;
  g_instance.reset();
}

std::unique_ptr<QSettings> Prefs::open() const {
  // A fresh QSettings per operation: it rereads the file when another writer has
  // changed it, and its error status belongs to this operation alone.
  std::unique_ptr<QSettings> s;
  if (path_.isEmpty())
    s = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("KeloRemote"),
                                    QStringLiteral("KeloRemote"));
  else
    s = std::make_unique<QSettings>(path_, QSettings::IniFormat);
  s->setFallbacksEnabled(false);
  return s;
}

QString Prefs::fileName() const { return open()->fileName(); }

bool Prefs::contains(const QString& key) const {
  auto s = open();
  checkReadable(*s);
  return s->contains(key);
}

std::optional<QString> Prefs::getString(const QString& key) const {
  auto s = open();
  checkReadable(*s);
  const QVariant v = s->value(key);
  if (!v.isValid()) return std::nullopt;
  if (v.typeId() != QMetaType::QString) throw StoreError("\"" + key.toStdString() + "\" is not text");
  return v.toString();
}

std::optional<bool> Prefs::getBool(const QString& key) const {
  auto s = open();
  checkReadable(*s);
  const QVariant v = s->value(key);
  if (!v.isValid()) return std::nullopt;
  // The INI file holds every value as text; booleans are written as "true"/"false".
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString();
    if (t == QLatin1String("true")) return true;
    if (t == QLatin1String("false")) return false;
  }
  throw StoreError("\"" + key.toStdString() + "\" is not a boolean");
}

void Prefs::commit(QSettings& settings) const {
  settings.sync();
  if (settings.status() != QSettings::NoError)
    throw StoreError("the settings file cannot be written: " + settings.fileName().toStdString());
}

QCoro::Task<> Prefs::setString(const QString& key, const QString& value) {
  if (isCredentialName(key)) throw StoreError("\"" + key.toStdString() + "\" is kept only in the credential store");
  auto s = open();
  checkReadable(*s);
  s->setValue(key, value);
  commit(*s);
  co_return;
}

QCoro::Task<> Prefs::setBool(const QString& key, bool value) {
  if (isCredentialName(key)) throw StoreError("\"" + key.toStdString() + "\" is kept only in the credential store");
  auto s = open();
  checkReadable(*s);
  s->setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
  commit(*s);
  co_return;
}

QCoro::Task<> Prefs::remove(const QString& key) {
  auto s = open();
  checkReadable(*s);
  s->remove(key);
  commit(*s);
  co_return;
}

}  // namespace kelo
