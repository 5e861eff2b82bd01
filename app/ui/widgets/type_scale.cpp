/*
 * Maps each TextStyle to a pixel size, weight and absolute letter spacing and applies them to a
 * given font, or to the application's font, leaving its family and other properties as they were.
 */
#include "app/ui/widgets/type_scale.h"

#include <QApplication>

namespace kelo {

namespace {

struct StyleMetrics {
  int pixelSize;
  QFont::Weight weight;
  double letterSpacing;  // px
};

StyleMetrics metricsOf(TextStyle style) {
  switch (style) {
    case TextStyle::headlineLarge: return {32, QFont::Normal, 0.0};
    case TextStyle::headlineSmall: return {24, QFont::Normal, 0.0};
    case TextStyle::titleLarge: return {22, QFont::Normal, 0.0};
    case TextStyle::titleMedium: return {16, QFont::Medium, 0.15};
    case TextStyle::titleSmall: return {14, QFont::Medium, 0.1};
    case TextStyle::bodyLarge: return {16, QFont::Normal, 0.5};
    case TextStyle::bodyMedium: return {14, QFont::Normal, 0.25};
    case TextStyle::bodySmall: return {12, QFont::Normal, 0.4};
    case TextStyle::labelLarge: return {14, QFont::Medium, 0.1};
    case TextStyle::labelMedium: return {12, QFont::Medium, 0.5};
    case TextStyle::labelSmall: return {11, QFont::Medium, 0.5};
  }
  // Reached only by a value outside the enumerators: a 14-pixel regular font without extra
  // spacing.
  return {14, QFont::Normal, 0.0};
}

}  // namespace

// The base font is taken by value, so the caller's font is not changed.
QFont textFont(TextStyle style, QFont base) {
  const StyleMetrics m = metricsOf(style);
  base.setPixelSize(m.pixelSize);
  base.setWeight(m.weight);
  // Absolute spacing adds pixels between characters rather than a percentage: bodyLarge adds half
  // a pixel.
  base.setLetterSpacing(QFont::AbsoluteSpacing, m.letterSpacing);
  return base;
}

QFont textFont(TextStyle style) { return textFont(style, QApplication::font()); }

}  // namespace kelo
