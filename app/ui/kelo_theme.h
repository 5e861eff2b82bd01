#pragma once

#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QString>

namespace kelo {

enum class Brightness { light, dark };

// The Material 3 colour roles the screens use, generated from one seed colour by
// the tonal-spot scheme at standard contrast (see app/ui/material/).
struct ColorScheme {
  Brightness brightness = Brightness::light;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, onSurfaceVariant, surfaceVariant;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
      surfaceContainerHighest;
  QColor inverseSurface, onInverseSurface, inversePrimary;
  QColor outline, outlineVariant, shadow, scrim;
  QColor surfaceDim, surfaceBright, surfaceTint;
  // Accents that keep their tone in both brightnesses.
  QColor primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
  QColor secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
  QColor tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;

  static ColorScheme fromSeed(QRgb seed, Brightness brightness);
};

// The look of every screen: the colour scheme from the amber seed 0xFFF5B700 for
// one brightness, filled text fields with 12-radius outlines, flat cards with
// 16-radius corners and an outline-variant border. A card is a QFrame with the
// property card=true; a text field with error=true is outlined in the error colour.
class KeloTheme {
 public:
  static constexpr QRgb kSeed = 0xFFF5B700;

  static const KeloTheme& light();
  static const KeloTheme& dark();
  // The theme that the desktop's light or dark appearance picks.
  static const KeloTheme& forSystem();
  static bool systemPrefersDark();
  // The theme last applied to the application (light before any), which custom-painted
  // widgets read when they paint so that they follow a change of appearance.
  static const KeloTheme& current();

  const ColorScheme& colors() const { return colors_; }
  Brightness brightness() const { return colors_.brightness; }
  QPalette palette() const;
  QString styleSheet() const;
  void applyTo(QApplication& app) const;

 private:
  explicit KeloTheme(Brightness brightness);
  static KeloTheme base(Brightness brightness);
  QString fileDialogSheet() const;
  ColorScheme colors_;
};

// The green of what is fine (a host ready for connections, a permission
// granted, the computers on the LAN), which the amber scheme has no role for.
QColor okGreen(const ColorScheme& colors);

// Shows a device ID in groups of three: "123456789" → "123 456 789".
QString formatId(const QString& text);
// A typed ID reduced to its decimal digits ("123 456-789" → "123456789").
QString idDigits(const QString& text);

}  // namespace kelo
