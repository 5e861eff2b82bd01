#include "app/ui/appearance_follower.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QEvent>
#include <QLoggingCategory>
#include <QWidget>

namespace kelo {

Q_LOGGING_CATEGORY(lcAppearance, "kelo.ui.appearance")

namespace {
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
}  // namespace

AppearanceFollower::AppearanceFollower(QObject* parent) : QObject(parent) {
  if (qEnvironmentVariableIsSet("KELO_THEME")) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  following_ = bus.connect(kPortalService, kPortalPath, kSettings, QStringLiteral("SettingChanged"), this,
                           SLOT(settingChanged(QDBusMessage)));
}

void AppearanceFollower::settingChanged(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (args.size() < 3 || args[0].toString() != QLatin1String("org.freedesktop.appearance") ||
      args[1].toString() != QLatin1String("color-scheme"))
    return;
  QVariant value = args[2];
  while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = value.toUInt(&ok);
  if (!ok) return;
  const KeloTheme& theme = scheme == 1 ? KeloTheme::dark() : KeloTheme::light();
  if (&theme == &KeloTheme::current()) return;
  qCInfo(lcAppearance) << "desktop appearance changed to" << (scheme == 1 ? "dark" : "light");
  theme.applyTo(*qApp);
  // Custom-painted widgets read the theme as they paint; widgets that keep a
  // colour of their own (a palette set from the theme) take it again on a
  // palette change, which Qt does not send to a widget whose own palette holds.
  for (QWidget* widget : QApplication::allWidgets()) {
    QEvent changed(QEvent::PaletteChange);
    QCoreApplication::sendEvent(widget, &changed);
    widget->update();
  }
  Q_EMIT applied(theme.brightness());
}

}  // namespace kelo
