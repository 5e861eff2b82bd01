#pragma once

#include <QWidget>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

// Word-wrapped text in a theme colour that shows at most `maxLines` lines and
// cuts the last one with an ellipsis when the text goes on (0: no limit).
// Its height follows its width. To assistive technology it is a label (or
// what setAccessibleRole() makes it) whose name is the whole text.
class ClampedLabel : public QWidget {
  Q_OBJECT
 public:
  explicit ClampedLabel(const QString& text = {}, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  int maxLines() const { return maxLines_; }
  void setMaxLines(int lines);
  ThemeColor color() const { return color_; }
  void setColor(ThemeColor color);
  void setAlignment(Qt::Alignment alignment);

  // The lines shown at a width, the last one cut when the text did not fit.
  QStringList linesAt(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QString text_;
  int maxLines_ = 0;
  ThemeColor color_ = &ColorScheme::onSurface;
  Qt::Alignment alignment_ = Qt::AlignLeft;
};

}  // namespace kelo
