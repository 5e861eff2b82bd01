#pragma once

#include "app/ui/widgets/pressable.h"

class QVariantAnimation;

namespace kelo {

// Material 3's switch: a 52 × 32 pill track with a round handle that grows and
// slides to the right when the switch is on. It toggles on a click and on
// Space, Enter or Return, takes focus by Tab (not by a click), and paints its
// own state layer (hover, press, keyboard focus) around the handle. Assistive
// technology sees a checkable control named by its accessible name.
class Switch : public Pressable {
  Q_OBJECT
 public:
  explicit Switch(QWidget* parent = nullptr);

  // How far the handle stands from its off place (0) to its on place (1).
  double handlePosition() const { return position_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void checkStateSet() override;
  void nextCheckState() override;

 private:
  QRectF trackRect() const;
  void slideTo(bool on);

  double position_ = 0;
  bool userToggle_ = false;
  QVariantAnimation* slide_;
};

}  // namespace kelo
