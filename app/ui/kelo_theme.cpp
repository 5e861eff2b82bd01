/*
 * Builds the app's light and dark themes from one seed colour and applies one of them to the
 * application as a palette plus a style sheet. forSystem picks the brightness from an environment
 * override, then the desktop portal over D-Bus, then the current palette, in that order. The light
 * and dark themes are each built once and cached. applyTo also records the applied brightness,
 * which current reads back. Small helpers for device-ID text and a status green follow.
 */
#include "app/ui/kelo_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStyleHints>

namespace kelo {

KeloTheme::KeloTheme(Brightness brightness) : colors_(ColorScheme::fromSeed(kSeed, brightness)) {}

KeloTheme KeloTheme::base(Brightness brightness) { return KeloTheme(brightness); }

// Function-local statics: each theme is built on first use and shared for the rest of the run.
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
  // Any other value of KELO_THEME, including no value at all, falls through to the checks below.
  if (pinned == "dark") return true;
  if (pinned == "light") return false;
  // The desktop portal's appearance setting: 1 prefers dark, 2 prefers light.
  auto bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    msg << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
    // A blocking call capped at 300 ms, so a missing or slow portal holds up the caller for at
    // most that long.
    QDBusMessage reply = bus.call(msg, QDBus::Block, 300);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
      QVariant v = reply.arguments().first();
      while (v.canConvert<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
      bool ok = false;
      const uint scheme = v.toUInt(&ok);
      // Any other number, or a failed conversion, falls through to the palette check.
      if (ok && scheme == 1) return true;
      if (ok && scheme == 2) return false;
    }
  }
  // Otherwise the desktop's own palette: a dark window background means dark.
  if (qApp) {
    const QPalette pal = QGuiApplication::palette();
    // A window colour darker than its text means dark: lightness 30 against 220 returns true.
    return pal.color(QPalette::Window).lightness() < pal.color(QPalette::WindowText).lightness();
  }
  return false;
}

const KeloTheme& KeloTheme::forSystem() { return systemPrefersDark() ? dark() : light(); }

namespace {
// Set only by applyTo; until a theme has been applied, current reports light.
Brightness appliedBrightness = Brightness::light;
}  // namespace

const KeloTheme& KeloTheme::current() { return appliedBrightness == Brightness::dark ? dark() : light(); }

namespace {

// Material's disabled look: the on-surface colour at a fixed opacity (38% for
// content, 12% for containers and outlines).
QColor withOpacity(QColor color, double opacity) {
  // Only the alpha changes: 0.38 gives about 97 of 255, so whatever lies underneath shows through.
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

}  // namespace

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
  p.setColor(QPalette::LinkVisited, c.primary);
  p.setColor(QPalette::BrightText, c.error);
  p.setColor(QPalette::Mid, c.outline);
  p.setColor(QPalette::Dark, c.outlineVariant);
  p.setColor(QPalette::Shadow, c.shadow);
  // The two-argument setColor calls above set every colour group; these lines then override the
  // Disabled group.
  const QColor disabledContent = withOpacity(c.onSurface, 0.38);
  for (QPalette::ColorRole role :
       {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::PlaceholderText})
    p.setColor(QPalette::Disabled, role, disabledContent);
  p.setColor(QPalette::Disabled, QPalette::Button, withOpacity(c.onSurface, 0.12));
  p.setColor(QPalette::Disabled, QPalette::Base, withOpacity(c.onSurface, 0.04));
  return p;
}

QString KeloTheme::styleSheet() const {
  const ColorScheme& c = colors_;
  // Used for the disabled colours, whose transparency QColor::name() would drop.
  const auto rgba = [](const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
  };
  // Text fields: filled, outlined with radius 12; the focused outline is 2 px in
  // primary, with the padding one pixel smaller so the text does not move. A field
  // with the property error="true" is outlined in the error colour. Hidden
  // characters of a password field show as "•" (U+2022). Cards
  // (property card="true"): flat, radius 16, a 1-pixel outline-variant border.
  // Scroll bars: a thin rounded handle in outline-variant (outline under the
  // pointer) on no track, without arrows.
  return QStringLiteral(
             "QLineEdit, QPlainTextEdit, QTextEdit {"
             " background: %1; color: %2; border: 1px solid %3; border-radius: 12px; padding: 10px 12px; }"
             "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus {"
             " border: 2px solid %4; padding: 9px 11px; }"
             "QLineEdit[error=\"true\"], QPlainTextEdit[error=\"true\"], QTextEdit[error=\"true\"] {"
             " border-color: %7; }"
             "QLineEdit { lineedit-password-character: 8226; }"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled {"
             " color: %8; border-color: %9; }"
             "QFrame[card=\"true\"] { background: %5; border: 1px solid %6; border-radius: 16px; }"
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }"
             "QScrollBar::handle { background: %6; border-radius: 3px; }"
             "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %3; }"
             "QScrollBar::handle:vertical { min-height: 32px; }"
             "QScrollBar::handle:horizontal { min-width: 32px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
             .arg(c.surfaceContainerHighest.name(), c.onSurface.name(), c.outline.name(), c.primary.name(),
                  c.surfaceContainerLow.name(), c.outlineVariant.name(), c.error.name(),
                  rgba(withOpacity(c.onSurface, 0.38)), rgba(withOpacity(c.onSurface, 0.12))) +
         fileDialogSheet();
}

QString KeloTheme::fileDialogSheet() const {
  const ColorScheme& c = colors_;
  // Qt's own file dialog (where the desktop offers none) in the theme's
  // colours: its buttons as Material's filled and tonal buttons, its lists on
  // the surface. A disabled button keeps a readable label on an opaque face.
  const auto mixed = [](const QColor& base, const QColor& over, double amount) {
    // A linear blend: amount 0 gives base and 1 gives over, while 0.12 moves each channel 12
    // percent of the way. The result is opaque whatever the inputs' alpha.
    return QColor::fromRgbF(static_cast<float>(base.redF() + (over.redF() - base.redF()) * amount),
                            static_cast<float>(base.greenF() + (over.greenF() - base.greenF()) * amount),
                            static_cast<float>(base.blueF() + (over.blueF() - base.blueF()) * amount));
  };
  // The placeholders run past 9, so the arguments are split over two arg calls: the first fills %1
  // to %9, and the second, as the lowest placeholders left are then %10 to %13, fills those.
  return QStringLiteral(
             "QFileDialog { background: %1; color: %2; }"
             "QFileDialog QPushButton { background: %3; color: %4; border: none; border-radius: 18px;"
             " padding: 8px 20px; min-height: 20px; min-width: 64px; }"
             "QFileDialog QPushButton:default { background: %5; color: %6; }"
             "QFileDialog QPushButton:hover { border: 1px solid %7; }"
             "QFileDialog QPushButton:focus { border: 2px solid %8; }"
             "QFileDialog QPushButton:disabled { background: %9; color: %10; border: none; }"
             "QFileDialog QListView, QFileDialog QTreeView { background: %11; color: %2;"
             " border: 1px solid %12; border-radius: 12px; }"
             "QFileDialog QComboBox { background: %11; color: %2; border: 1px solid %13; border-radius: 12px;"
             " padding: 6px 12px; }"
             "QFileDialog QToolButton { background: transparent; border: none; border-radius: 16px; padding: 4px; }"
             "QFileDialog QToolButton:hover { background: %9; }")
      .arg(c.surfaceContainerHigh.name(), c.onSurface.name(), c.secondaryContainer.name(), c.onSecondaryContainer.name(),
           c.primary.name(), c.onPrimary.name(), c.outline.name(), c.primary.name(),
           mixed(c.surfaceContainerHigh, c.onSurface, 0.12).name())
      .arg(mixed(c.surfaceContainerHigh, c.onSurface, 0.62).name(), c.surfaceContainerLow.name(), c.outlineVariant.name(),
           c.outline.name());
}

void KeloTheme::applyTo(QApplication& app) const {
  // The brightness is recorded before the palette and style sheet are set, so current already
  // reports the new theme to anything that reads it during the change.
  appliedBrightness = brightness();
  app.setPalette(palette());
  app.setStyleSheet(styleSheet());
}

// Keeps only the ASCII digits, in order: "123 456-789" gives "123456789". Everything else,
// non-ASCII digits included, is dropped.
QString idDigits(const QString& text) {
  QString digits;
  for (QChar ch : text)
    if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) digits += ch;
  return digits;
}

QColor okGreen(const ColorScheme& colors) {
  // The status green depends only on the scheme's brightness: one fixed colour for dark and one
  // for light.
  return QColor::fromRgb(colors.brightness == Brightness::dark ? 0xFF81C995 : 0xFF1E8E3E);
}

QString formatId(const QString& text) {
  QString out;
  // Reserves room for the text, one separator per group and one spare.
  out.reserve(text.size() + text.size() / 3 + 1);
  // Groups of three are taken from the left, each followed by a space, and trimmed removes the
  // last one: "123456789" gives "123 456 789", and "1234" gives "123 4".
  for (qsizetype i = 0; i < text.size(); i += 3) {
    out += text.mid(i, 3);
    out += QLatin1Char(' ');
  }
  return out.trimmed();
}

}  // namespace kelo
