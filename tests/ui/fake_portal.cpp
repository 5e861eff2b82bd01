/*
 * Stands in for the desktop portal on a given D-Bus bus, so tests can answer colour-scheme reads,
 * emit setting changes and answer file-open requests with choices set in advance. The constructor
 * opens a named connection, moves a QDBusVirtualObject to its own thread and registers it for the
 * portal path and every path below it, then claims the portal service name. ok_ is true only when
 * both registrations succeed. The stored scheme, the choice, the last OpenFile call and the call
 * count live in the service behind its mutex, and FakePortal's methods take that lock to set or
 * read them.
 */
#include "tests/ui/fake_portal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QUrl>

namespace kelo::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kConnectionName = QStringLiteral("kelo-fake-portal");
}  // namespace

// Handles each message addressed to the portal path or below it, replying over the connection the
// message came in on.
class FakePortal::Service : public QDBusVirtualObject {
 public:
  explicit Service(QDBusConnection bus) : bus_(std::move(bus)) {}

  // Guards the four fields below; mutable so the lock can be taken in const contexts.
  mutable std::mutex mutex;
  uint scheme = 0;
  Choice choice;
  std::optional<OpenFileCall> lastCall;
  int calls = 0;

  QString introspect(const QString&) const override { return {}; }

  // Returns true for every message, so each one gets exactly one reply or error from here and none
  // is passed on.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    QDBusConnection bus = connection;
    const QString iface = message.interface();
    const QString member = message.member();
    const QVariantList args = message.arguments();
    // Only the appearance namespace's color-scheme key is known; any other namespace or key gets
    // the NotFound error.
    if (iface == kSettings && member == QLatin1String("Read") && args.size() == 2) {
      if (args[0].toString() != QLatin1String("org.freedesktop.appearance") ||
          args[1].toString() != QLatin1String("color-scheme")) {
        bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting")));
        return true;
      }
      std::lock_guard lock(mutex);
      // The portal's older form: a variant inside a variant.
      const QVariant inner = QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme)));
      bus.send(message.createReply(QVariant::fromValue(QDBusVariant(inner))));
      return true;
    }
    // Any property Get on the FileChooser interface answers the unsigned value 3, whatever
    // property name args[1] holds.
    if (iface == kProperties && member == QLatin1String("Get") && args.size() == 2 && args[0].toString() == kFileChooser) {
      bus.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(3))))));
      return true;
    }
    // The three arguments are taken as parent window, title and an options map; the call and its
    // count are recorded, and the choice is copied under the lock so the replies below use one
    // consistent choice.
    if (iface == kFileChooser && member == QLatin1String("OpenFile") && args.size() == 3) {
      const QVariantMap options = qdbus_cast<QVariantMap>(args[2]);
      Choice now;
      {
        std::lock_guard lock(mutex);
        lastCall = OpenFileCall{args[0].toString(), args[1].toString(), options};
        ++calls;
        now = choice;
      }
      // The request path comes from the caller's unique bus name without its first character and
      // with dots turned to underscores, plus the handle_token option: caller ":1.42" with token
      // "t" gives the portal path followed by /request/1_42/t.
      QString sender = message.service().mid(1);
      sender.replace(QLatin1Char('.'), QLatin1Char('_'));
      const QString handle =
          kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + options.value(QStringLiteral("handle_token")).toString();
      // The handle reply is sent before the Response signal on that path, so on this connection
      // the signal follows the reply.
      bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(handle))));
      QStringList uris;
      for (const QString& file : now.files) uris << QUrl::fromLocalFile(file).toString();
      QVariantMap results;
      // A cancelled choice sends response code 1 with no uris entry; otherwise code 0 with each
      // chosen file as a file URL.
      if (!now.cancelled) results.insert(QStringLiteral("uris"), uris);
      QDBusMessage response =
          QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
      response << uint(now.cancelled ? 1 : 0) << results;
      bus.send(response);
      return true;
    }
    bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member));
    return true;
  }

  void announce(const QString& ns, const QString& key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kSettings, QStringLiteral("SettingChanged"));
    // Unlike Read's double wrapping, the changed value is wrapped in a single variant.
    signal << ns << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus_.send(signal);
  }

 private:
  QDBusConnection bus_;
};

FakePortal::FakePortal(const QString& busAddress) {
  // Named connection so the destructor can find it again by kConnectionName; if it fails to
  // connect no service is made and ok_ is left as it is.
  QDBusConnection bus = QDBusConnection::connectToBus(busAddress, kConnectionName);
  if (!bus.isConnected()) return;
  service_ = new Service(bus);
  service_->moveToThread(&thread_);
  thread_.start();
  // SubPath makes request paths under the portal path reach the same object.
  ok_ = bus.registerVirtualObject(kPath, service_, QDBusConnection::SubPath) && bus.registerService(kService);
}

FakePortal::~FakePortal() {
  // Undoes the constructor in reverse: drop the name and the object first so no new message
  // arrives, stop the thread, then delete the service and close the connection.
  QDBusConnection bus(kConnectionName);
  bus.unregisterService(kService);
  bus.unregisterObject(kPath);
  thread_.quit();
  thread_.wait();
  delete service_;
  QDBusConnection::disconnectFromBus(kConnectionName);
}

void FakePortal::setColorScheme(uint scheme) {
  std::lock_guard lock(service_->mutex);
  service_->scheme = scheme;
}

void FakePortal::changeColorScheme(uint scheme) {
  // The value is stored before the signal goes out, so a Read prompted by the signal returns the
  // new scheme.
  setColorScheme(scheme);
  service_->announce(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), scheme);
}

void FakePortal::changeOtherSetting() {
  // Same key under another namespace, value 1; the stored scheme is left unchanged.
  service_->announce(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), 1);
}

void FakePortal::setChoice(Choice choice) {
  std::lock_guard lock(service_->mutex);
  service_->choice = std::move(choice);
}

// Copies the record under the lock; empty until the first OpenFile arrives.
std::optional<FakePortal::OpenFileCall> FakePortal::lastOpenFile() const {
  std::lock_guard lock(service_->mutex);
  return service_->lastCall;
}

int FakePortal::openFileCalls() const {
  std::lock_guard lock(service_->mutex);
  return service_->calls;
}

}  // namespace kelo::test
