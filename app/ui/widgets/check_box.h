#pragma once

#include "app/ui/widgets/pressable.h"

namespace kelo {

// Material 3's checkbox with its label after the box: an 18-pixel rounded box,
// outlined while unticked and filled in the primary colour with a check mark
// while ticked, inside a round state layer. A click anywhere on the row, Space,
// Enter or Return tick and untick it; assistive technology sees a check box
// named by its label.
class CheckBox : public Pressable {
  Q_OBJECT
 public:
  explicit CheckBox(const QString& label, QWidget* parent = nullptr);

  // Where the box is drawn, in the widget's coordinates.
  QRect boxRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelo
