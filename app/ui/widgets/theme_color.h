#pragma once

#include <QColor>

#include "app/ui/kelo_theme.h"

namespace kelo {

// A colour named by its role in the colour scheme, read from the current theme
// when it is painted, so that a widget follows a change between light and dark.
// A fixed colour stands for the few places that keep theirs (white over video).
class ThemeColor {
 public:
  using Role = QColor ColorScheme::*;

  ThemeColor(Role role) : role_(role) {}  // NOLINT: a role reads as a colour
  ThemeColor(const QColor& fixed) : fixed_(fixed) {}  // NOLINT
  ThemeColor(Qt::GlobalColor fixed) : fixed_(fixed) {}  // NOLINT

  QColor resolve(const ColorScheme& scheme) const { return role_ ? scheme.*role_ : fixed_; }
  QColor resolve() const { return resolve(KeloTheme::current().colors()); }

  friend bool operator==(const ThemeColor& a, const ThemeColor& b) {
    return a.role_ == b.role_ && (a.role_ || a.fixed_ == b.fixed_);
  }

 private:
  Role role_ = nullptr;
  QColor fixed_;
};

// The colour at the given opacity (0..1), as Material's state layers and
// disabled looks use it.
inline QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity * color.alphaF()));
  return color;
}

// Paints `over` at `opacity` onto `base`, as a state layer does on its container.
inline QColor blend(const QColor& base, const QColor& over, double opacity) {
  const auto mix = [opacity](int a, int b) { return static_cast<int>(a + (b - a) * opacity + 0.5); };
  QColor c(mix(base.red(), over.red()), mix(base.green(), over.green()), mix(base.blue(), over.blue()));
  c.setAlpha(base.alpha());
  return c;
}

}  // namespace kelo
