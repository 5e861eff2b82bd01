/*
 * Resolves Material icon names to code points and draws them with the icon font. iconFont() loads
 * the font file and the name map together, once, on first use; every other member goes through it.
 * codepoint() tries the exact name and then the style fallbacks. glyph() turns the code point into
 * text, font() gives the face to draw it in, and pixmap() and icon() render it to images.
 */
#include "app/ui/widgets/material_icons.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QLoggingCategory>
#include <QPainter>
#include <QRegularExpression>

namespace kelo {

Q_LOGGING_CATEGORY(lcIcons, "kelo.ui.widgets")

namespace {

struct IconFont {
  QString family;
  QHash<QString, char32_t> codepoints;
};

// The package's SCSS map lists every icon as  "name": hex,
QHash<QString, char32_t> readCodepoints(const QString& path) {
  QHash<QString, char32_t> map;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    qCWarning(lcIcons) << "cannot read the icon names" << path << file.errorString();
    return map;
  }
  // The pattern takes a quoted lowercase name followed by 2–6 hex digits. Lines that do not match
  // are skipped.
  static const QRegularExpression entry(QStringLiteral(R"re("([a-z0-9_]+)"\s*:\s*([0-9a-fA-F]{2,6}))re"));
  const QString text = QString::fromUtf8(file.readAll());
  for (auto it = entry.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    bool ok = false;
    const uint code = m.captured(2).toUInt(&ok, 16);
    // Zero is never stored, so that 0 can mean an unknown name in codepoint().
    if (ok && code > 0) map.insert(m.captured(1), static_cast<char32_t>(code));
  }
  return map;
}

const IconFont& iconFont() {
  // The function-local static runs the loader once. A missing font or map stays missing for the
  // life of the process, and load() then returns false.
  static const IconFont loaded = [] {
    IconFont f;
    const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(MaterialIcons::kFontFile));
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty())
      qCWarning(lcIcons) << "cannot load the icon font" << MaterialIcons::kFontFile;
    else
      f.family = families.first();
    f.codepoints = readCodepoints(QString::fromLatin1(MaterialIcons::kCodepointFile));
    return f;
  }();
  return loaded;
}

}  // namespace

bool MaterialIcons::load() {
  const IconFont& f = iconFont();
  return !f.family.isEmpty() && !f.codepoints.isEmpty();
}

char32_t MaterialIcons::codepoint(const QString& name) {
  const auto& map = iconFont().codepoints;
  if (auto it = map.constFind(name); it != map.cend()) return *it;
  // Style fallback is reached only when the exact name is absent. For "lock_outlined" it chops to
  // "lock", then tries "lock_outline" and then "lock"; a name with no such suffix yields 0.
  for (const QLatin1String style : {QLatin1String("_outlined"), QLatin1String("_rounded"), QLatin1String("_sharp")}) {
    if (!name.endsWith(style)) continue;
    const QString plain = name.chopped(style.size());
    if (auto it = map.constFind(plain + QLatin1String("_outline")); it != map.cend()) return *it;
    if (auto it = map.constFind(plain); it != map.cend()) return *it;
  }
  return 0;
}

QString MaterialIcons::glyph(const QString& name) {
  const char32_t code = codepoint(name);
  if (code == 0) return {};
  return QString::fromUcs4(&code, 1);
}

QFont MaterialIcons::font(int pixelSize) {
  QFont f(iconFont().family);
  f.setPixelSize(pixelSize);
  // Disables font fallback, so a character that this font lacks is not drawn from another font.
  f.setStyleStrategy(QFont::NoFontMerging);
  f.setHintingPreference(QFont::PreferNoHinting);
  return f;
}

QPixmap MaterialIcons::pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
  // Device pixels scale with the ratio: size 24 at 2.0 is a 48×48 pixmap, painted in 24 logical
  // pixels.
  QPixmap pm(QSize(size, size) * devicePixelRatio);
  pm.setDevicePixelRatio(devicePixelRatio);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setFont(font(size));
  p.setPen(color);
  p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph(name));
  return pm;
}

QIcon MaterialIcons::icon(const QString& name, const QColor& color, int size) {
  QIcon icon;
  // Adds the same icon at 1× and 2× so QIcon can pick the sharper one for the screen.
  for (const qreal dpr : {1.0, 2.0}) icon.addPixmap(pixmap(name, size, color, dpr));
  return icon;
}

}  // namespace kelo
