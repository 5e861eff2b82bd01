#pragma once

#include <QCheckBox>

namespace kelo {

// Material 3's checkbox with its label after the box: an 18-pixel rounded box,
// outlined while unticked and filled in the primary colour with a check mark
// while ticked, inside a round state layer (hover, press, keyboard focus). It
// stays a QCheckBox for everything else: Space toggles it, a click anywhere on
// the row does, and assistive technology sees a check box named by its label.
class CheckBox : public QCheckBox {
  Q_OBJECT
 public:
  explicit CheckBox(const QString& label, QWidget* parent = nullptr);

  // Where the box is drawn, in the widget's coordinates.
  QRect boxRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool keyboardFocus_ = false;
};

}  // namespace kelo
