#include "app/ui/kelo_theme.h"

namespace kelo {

// Placeholder until the tonal-palette generator lands.
ColorScheme ColorScheme::fromSeed(QRgb seed, Brightness brightness) {
  ColorScheme c;
  c.brightness = brightness;
  const bool dark = brightness == Brightness::dark;
  c.primary = QColor::fromRgb(seed);
  c.onPrimary = dark ? QColor(Qt::black) : QColor(Qt::white);
  c.surface = dark ? QColor(0x1e, 0x1b, 0x16) : QColor(0xff, 0xf8, 0xf1);
  c.onSurface = dark ? QColor(0xe9, 0xe1, 0xd9) : QColor(0x1e, 0x1b, 0x16);
  c.onSurfaceVariant = c.onSurface;
  c.surfaceVariant = c.surface;
  c.surfaceContainerLowest = c.surfaceContainerLow = c.surfaceContainer = c.surfaceContainerHigh =
      c.surfaceContainerHighest = c.surface;
  c.inverseSurface = c.onSurface;
  c.onInverseSurface = c.surface;
  c.outline = c.outlineVariant = QColor(0x80, 0x80, 0x80);
  c.error = QColor(0xba, 0x1a, 0x1a);
  c.onError = Qt::white;
  return c;
}

}  // namespace kelo
