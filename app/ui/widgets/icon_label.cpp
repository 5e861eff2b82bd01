/*
 * Draws one named Material glyph centred in a rectangle through paintIcon(), and wraps that in
 * IconLabel. IconLabel repaints on a change of name or colour, and also re-lays out on a change of
 * size.
 */
#include "app/ui/widgets/icon_label.h"

#include <QPainter>

#include "app/ui/widgets/material_icons.h"

namespace kelo {

void paintIcon(QPainter& painter, const QRectF& rect, const QString& name, int size, const QColor& color) {
  const QString glyph = MaterialIcons::glyph(name);
  // An unknown name, or a font that failed to load, leaves the area unpainted.
  if (glyph.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setFont(MaterialIcons::font(size));
  painter.setPen(color);
  // A size-square box sits centred in the rect whatever the rect's size: rect 40×40 with size 24
  // gives the box at 8,8.
  const QRectF box(rect.center().x() - size / 2.0, rect.center().y() - size / 2.0, size, size);
  painter.drawText(box, Qt::AlignCenter, glyph);
  painter.restore();
}

IconLabel::IconLabel(const QString& name, int size, ThemeColor color, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), color_(color) {
  MaterialIcons::load();
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

void IconLabel::setName(const QString& name) {
  if (name_ == name) return;
  name_ = name;
  update();
}

void IconLabel::setColor(ThemeColor color) {
  color_ = color;
  update();
}

void IconLabel::setIconSize(int size) {
  if (size_ == size) return;
  size_ = size;
  // sizeHint follows size_, so the parent layout must ask again.
  updateGeometry();
  update();
}

void IconLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor c = color_.resolve();
  // A disabled label ignores its theme colour and uses onSurface at 38 % alpha.
  if (!isEnabled()) c = withAlpha(KeloTheme::current().colors().onSurface, 0.38);
  paintIcon(p, rect(), name_, size_, c);
}

}  // namespace kelo
