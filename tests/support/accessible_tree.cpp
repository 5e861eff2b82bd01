#include "tests/support/accessible_tree.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QUuid>

namespace kelo::test {

namespace {

const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kComponent = QStringLiteral("org.a11y.atspi.Component");
constexpr int kTimeoutMs = 3000;
// AT-SPI state bits (AtspiStateType).
constexpr int kStateFocused = 12;
constexpr int kStateShowing = 25;
// Deeper than any screen of the program; a guard against a cycle.
constexpr int kMaxDepth = 64;

const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");

// The desktop's accessibility service as a program asks it: whether
// accessibility is on, and the address of the bus to publish on.
class BusService : public QDBusVirtualObject {
 public:
  explicit BusService(QString address) : address_(std::move(address)) {}
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() == kBusService && message.member() == QLatin1String("GetAddress"))
      return connection.send(message.createReply(address_));
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
        message.member() == QLatin1String("Get"))
      return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
    return false;
  }

 private:
  QString address_;
};

}  // namespace

AccessibleTree::AccessibleTree(const QString& busAddress)
    : connectionName_(QStringLiteral("a11y-") + QUuid::createUuid().toString(QUuid::Id128)),
      busService_(std::make_unique<BusService>(busAddress)) {
  QDBusConnection bus = QDBusConnection::connectToBus(busAddress, connectionName_);
  bus.registerVirtualObject(kBusPath, static_cast<BusService*>(busService_.get()));
  bus.registerService(kBusService);
}

AccessibleTree::~AccessibleTree() {
  QDBusConnection(connectionName_).unregisterObject(kBusPath);
  QDBusConnection::disconnectFromBus(connectionName_);
}

bool AccessibleTree::ok() const {
  QDBusConnection bus(connectionName_);
  return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kBusService).value();
}

void AccessibleTree::setProgram(qint64 pid) {
  pid_ = pid;
  program_.clear();
}

bool AccessibleTree::locate() {
  if (!program_.isEmpty()) return true;
  QDBusConnection bus(connectionName_);
  if (!bus.isConnected() || !bus.interface()) return false;
  const QStringList names = bus.interface()->registeredServiceNames().value();
  for (const QString& name : names) {
    if (!name.startsWith(QLatin1Char(':')) || bus.interface()->servicePid(name).value() != pid_) continue;
    // The program has other connections to the bus; its bridge's is the one that answers at the root.
    QDBusMessage call = QDBusMessage::createMethodCall(name, kRoot, kAccessible, QStringLiteral("GetChildren"));
    if (bus.call(call, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ReplyMessage) {
      program_ = name;
      return true;
    }
  }
  return false;
}

QList<AccessibleElement> AccessibleTree::showing() {
  QList<AccessibleElement> out;
  if (locate()) walk(kRoot, 0, out);
  return out;
}

std::optional<AccessibleElement> AccessibleTree::find(const QString& name, const QString& role) {
  for (const AccessibleElement& e : showing())
    if (e.name == name && (role.isEmpty() || e.role == role)) return e;
  return std::nullopt;
}

QString AccessibleTree::describe() {
  QString text;
  for (const AccessibleElement& e : showing())
    text += QStringLiteral("\n  %1 \"%2\"%3").arg(e.role, e.name, e.focused ? QStringLiteral(" (focused)") : QString());
  return text;
}

void AccessibleTree::walk(const QString& path, int depth, QList<AccessibleElement>& out) {
  QDBusConnection bus(connectionName_);
  const auto ask = [&](const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(program_, path, interface, method);
    call.setArguments(args);
    return bus.call(call, QDBus::Block, kTimeoutMs);
  };

  if (path != kRoot) {
    const QDBusMessage state = ask(kAccessible, QStringLiteral("GetState"));
    if (state.type() != QDBusMessage::ReplyMessage) return;
    QList<uint> bits;
    const QDBusArgument stateArg = state.arguments().value(0).value<QDBusArgument>();
    stateArg >> bits;
    const auto has = [&bits](int bit) { return bits.size() > bit / 32 && (bits[bit / 32] >> (bit % 32)) & 1u; };
    if (!has(kStateShowing)) return;

    AccessibleElement element;
    element.focused = has(kStateFocused);
    const QDBusMessage name = ask(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                  {kAccessible, QStringLiteral("Name")});
    element.name = name.arguments().value(0).value<QDBusVariant>().variant().toString();
    element.role = ask(kAccessible, QStringLiteral("GetRoleName")).arguments().value(0).toString();
    // Screen coordinates (ATSPI_COORD_TYPE_SCREEN).
    const QDBusMessage extents = ask(kComponent, QStringLiteral("GetExtents"), {QVariant::fromValue(uint(0))});
    if (extents.type() == QDBusMessage::ReplyMessage) {
      const QDBusArgument rect = extents.arguments().value(0).value<QDBusArgument>();
      int x = 0, y = 0, w = 0, h = 0;
      rect.beginStructure();
      rect >> x >> y >> w >> h;
      rect.endStructure();
      element.extents = QRect(x, y, w, h);
    }
    out << element;
  }
  if (depth >= kMaxDepth) return;

  const QDBusMessage children = ask(kAccessible, QStringLiteral("GetChildren"));
  if (children.type() != QDBusMessage::ReplyMessage) return;
  const QDBusArgument list = children.arguments().value(0).value<QDBusArgument>();
  QStringList paths;
  list.beginArray();
  while (!list.atEnd()) {
    QString service;
    QDBusObjectPath child;
    list.beginStructure();
    list >> service >> child;
    list.endStructure();
    paths << child.path();
  }
  list.endArray();
  for (const QString& child : paths) walk(child, depth + 1, out);
}

}  // namespace kelo::test
