#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kelo {

// Material icons by name ("settings", "chat_bubble_outline", ...) from the
// Material Icons font of the system (package fonts-material-design-icons-iconfont):
// the font file is added to the application's fonts and the names are read from
// the package's code point map, both once, on first use.
//
// The font holds the filled style; a name asked for in the outlined, rounded or
// sharp style ("lock_outlined") is served by its "_outline" glyph when the font
// has one, else by the plain glyph.
class MaterialIcons {
 public:
  static constexpr const char* kFontFile =
      "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
  static constexpr const char* kCodepointFile =
      "/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss";

  // Loads the font and the names; false when either is missing (icons then draw nothing).
  static bool load();

  // The code point of a named icon, or 0 when the font has no such icon.
  static char32_t codepoint(const QString& name);
  // The one-character text that draws the icon in font(), empty when unknown.
  static QString glyph(const QString& name);
  // The icon font at a pixel size (the icon's square edge).
  static QFont font(int pixelSize);

  // The icon as a picture, for places that take a QIcon (menus, tabs, windows).
  static QPixmap pixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio = 1.0);
  static QIcon icon(const QString& name, const QColor& color, int size = 24);
};

}  // namespace kelo
