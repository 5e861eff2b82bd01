#include "app/ui/widgets/progress_spinner.h"

#include <cmath>

#include <QPainter>
#include <QVariantAnimation>

namespace kelo {

namespace {
// One cycle: the arc grows from a short tail to three quarters of the circle and
// shrinks again while the whole turns, as Material's indicator does.
constexpr int kCycleMs = 1333;
constexpr double kMinSweep = 20;
constexpr double kMaxSweep = 270;
}  // namespace

ProgressSpinner::ProgressSpinner(int size, QWidget* parent)
    : QWidget(parent), size_(size), turn_(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  turn_->setStartValue(0.0);
  turn_->setEndValue(1.0);
  turn_->setDuration(kCycleMs);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    phase_ = v.toDouble();
    update();
  });
}

bool ProgressSpinner::isSpinning() const { return turn_->state() == QAbstractAnimation::Running; }

void ProgressSpinner::showEvent(QShowEvent* event) {
  turn_->start();
  QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
  turn_->stop();
  QWidget::hideEvent(event);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double stroke = std::max(2.0, size_ / 10.0);
  const double edge = std::min(width(), height()) - stroke;
  const QRectF box((width() - edge) / 2, (height() - edge) / 2, edge, edge);
  // The sweep follows a smooth rise and fall; the start runs ahead so that the
  // tail seems to chase the head.
  const double wave = (1 - std::cos(phase_ * 2 * M_PI)) / 2;
  const double sweep = kMinSweep + (kMaxSweep - kMinSweep) * wave;
  const double start = 90 - phase_ * 720 - wave * 90;
  QPen pen(KeloTheme::current().colors().primary, stroke);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.drawArc(box, static_cast<int>(start * 16), static_cast<int>(-sweep * 16));
}

}  // namespace kelo
