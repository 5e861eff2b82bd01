#include "app/ui/kelo_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStyleHints>

namespace kelo {

KeloTheme::KeloTheme(Brightness brightness) : colors_(ColorScheme::fromSeed(kSeed, brightness)) {}

KeloTheme KeloTheme::base(Brightness brightness) { return KeloTheme(brightness); }

const KeloTheme& KeloTheme::light() {
  static const KeloTheme theme = base(Brightness::light);
  return theme;
}

const KeloTheme& KeloTheme::dark() {
  static const KeloTheme theme = base(Brightness::dark);
  return theme;
}

bool KeloTheme::systemPrefersDark() {
  // KELO_THEME lets a user or a test pin the appearance.
  const QByteArray pinned = qgetenv("KELO_THEME");
  if (pinned == "dark") return true;
  if (pinned == "light") return false;
  // The desktop portal's appearance setting: 1 prefers dark, 2 prefers light.
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    msg << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    QDBusMessage reply = bus.call(msg, QDBus::Block, 300);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      QVariant v = reply.arguments().first();
      while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
      bool ok = false;
      const uint scheme = v.toUInt(&ok);
      if (ok && scheme == 1) return true;
      if (ok && scheme == 2) return false;
    }
  }
  // Otherwise the desktop's own palette: a dark window background means dark.
  if (qApp) {
    const QPalette pal = QGuiApplication::palette();
    return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  }
  return false;
}

const KeloTheme& KeloTheme::forSystem() { return systemPrefersDark() ? dark() : light(); }

QPalette KeloTheme::palette() const {
  const ColorScheme& c = colors_;
  QPalette p;
  p.setColor(QPalette::Window, c.surface);
  p.setColor(QPalette::WindowText, c.onSurface);
  p.setColor(QPalette::Base, c.surfaceContainerHighest);
  p.setColor(QPalette::AlternateBase, c.surfaceContainer);
  p.setColor(QPalette::Text, c.onSurface);
  p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
  p.setColor(QPalette::Button, c.surfaceContainerLow);
  p.setColor(QPalette::ButtonText, c.primary);
  p.setColor(QPalette::Highlight, c.primary);
  p.setColor(QPalette::HighlightedText, c.onPrimary);
  p.setColor(QPalette::ToolTipBase, c.inverseSurface);
  p.setColor(QPalette::ToolTipText, c.onInverseSurface);
  p.setColor(QPalette::Link, c.primary);
  p.setColor(QPalette::BrightText, c.error);
  p.setColor(QPalette::Mid, c.outline);
  p.setColor(QPalette::Dark, c.outlineVariant);
  p.setColor(QPalette::Disabled, QPalette::Text, c.onSurfaceVariant);
  p.setColor(QPalette::Disabled, QPalette::WindowText, c.onSurfaceVariant);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, c.onSurfaceVariant);
  return p;
}

QString KeloTheme::styleSheet() const {
  const ColorScheme& c = colors_;
  // Text fields: filled, outlined with radius 12. Cards (QFrame#card): flat,
  // radius 16, a 1-pixel outline-variant border.
  return QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit {"
             " background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 10px 12px; }"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %4; }"
             "QFrame[card=\"true\"] { background: %5; border: 1px solid %6; border-radius: 16px; }")
      .arg(c.surfaceContainerHighest.name(), c.onSurface.name(), c.outline.name(), c.primary.name(),
           c.surfaceContainerLow.name(), c.outlineVariant.name());
}

void KeloTheme::applyTo(QApplication& app) const {
  app.setPalette(palette());
  app.setStyleSheet(styleSheet());
}

QString formatId(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 3 + 1);
  for (qsizetype i = 0; i < text.size(); i += 3) {
    out += text.mid(i, 3);
    out += QLatin1Char(' ');
  }
  return out.trimmed();
}

}  // namespace kelo
