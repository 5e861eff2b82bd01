#pragma once

#include <QFont>

namespace kelo {

// Material 3's type scale: the named text styles that the screens ask for
// ("small headline", "medium title", "small label", ...).
enum class TextStyle {
  headlineLarge,
  headlineSmall,
  titleLarge,
  titleMedium,
  titleSmall,
  bodyLarge,
  bodyMedium,
  bodySmall,
  labelLarge,
  labelMedium,
  labelSmall,
};

// The application's font in the size, weight and letter spacing of one style.
QFont textFont(TextStyle style);
QFont textFont(TextStyle style, QFont base);

}  // namespace kelo
