#pragma once

#include <QWidget>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

// One Material icon, drawn by name in a theme colour, as a square of `size`
// pixels. Decorative unless given an accessible name.
class IconLabel : public QWidget {
  Q_OBJECT
 public:
  explicit IconLabel(const QString& name, int size = 24, ThemeColor color = &ColorScheme::onSurfaceVariant,
                     QWidget* parent = nullptr);

  QString name() const { return name_; }
  void setName(const QString& name);
  ThemeColor color() const { return color_; }
  void setColor(ThemeColor color);
  int iconSize() const { return size_; }
  void setIconSize(int size);

  QSize sizeHint() const override { return {size_, size_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  int size_;
  ThemeColor color_;
};

// Draws a named icon centred in `rect` (shared by every widget that shows one).
void paintIcon(QPainter& painter, const QRectF& rect, const QString& name, int size, const QColor& color);

}  // namespace kelo
