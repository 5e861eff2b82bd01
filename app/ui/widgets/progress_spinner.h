#pragma once

#include <QWidget>

#include "app/ui/widgets/theme_color.h"

class QVariantAnimation;

namespace kelo {

// Material's indeterminate circular progress indicator: an arc in the primary
// colour that turns and grows and shrinks while the work goes on. It turns only
// while shown.
class ProgressSpinner : public QWidget {
  Q_OBJECT
 public:
  // `size` is the edge of the square it fills; the stroke is a tenth of it (at least 2).
  explicit ProgressSpinner(int size = 24, QWidget* parent = nullptr);

  bool isSpinning() const;

  QSize sizeHint() const override { return {size_, size_}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  int size_;
  double phase_ = 0;  // 0..1 over one cycle
  QVariantAnimation* turn_;
};

}  // namespace kelo
