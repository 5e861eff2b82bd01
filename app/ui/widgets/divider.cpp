/*
 * A 1-pixel, horizontally expanding widget that is filled with the current theme's outline-variant
 * colour on each paint.
 */
#include "app/ui/widgets/divider.h"

#include <QPainter>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

Divider::Divider(QWidget* parent) : QWidget(parent) {
  setFixedHeight(1);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

void Divider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), KeloTheme::current().colors().outlineVariant);
}

}  // namespace kelo
