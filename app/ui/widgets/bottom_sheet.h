#pragma once

#include <optional>

#include "app/ui/widgets/modal_layer.h"

class QScrollArea;
class QVariantAnimation;

namespace kelo {

// Material's modal bottom sheet: a panel that rises from the bottom edge of the
// window, at most 640 pixels wide and centred, with a drag handle at its top. It
// is as tall as its content (scrolling when the window is too low), or a given
// fraction of the window's height, though not lower than its content's
// minimum while the window has room. Unless made not dismissable it closes without
// a result on Escape, a tap outside it, or a drag down; its content closes it
// with a result through finish() (ModalLayer::enclosing finds the sheet).
class BottomSheet : public ModalLayer {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 640;

  explicit BottomSheet(QWidget* over, QWidget* content = nullptr);

  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // The sheet's height as a fraction (0..1] of the window's; none: as tall as the content.
  void setHeightFraction(std::optional<double> fraction);
  void setDragHandleShown(bool shown);

 protected:
  QRect panelGeometry() const override;
  void presented() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int sheetHeight(int width) const;
  void setOffset(double offset);

  QWidget* handle_;
  QScrollArea* scroll_;
  QWidget* content_ = nullptr;
  std::optional<double> fraction_;
  double offset_ = 0;  // how far the sheet stands below its resting place
  QVariantAnimation* slide_;
  // A drag on the sheet: where it began, and the motion's latest sample (by the
  // input events' own time stamps, in ms).
  bool dragging_ = false;
  double dragStartY_ = 0;
  double dragStartOffset_ = 0;
  double lastY_ = 0;
  quint64 lastTime_ = 0;
  double velocity_ = 0;  // px/s, downwards positive
};

}  // namespace kelo
