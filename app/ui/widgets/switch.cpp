#include "app/ui/widgets/switch.h"

#include <QPainter>
#include <QVariantAnimation>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

namespace {
constexpr int kTrackWidth = 52;
constexpr int kTrackHeight = 32;
// Room around the track for the 40-pixel state layer of the handle.
constexpr int kMargin = 4;
constexpr double kStateLayer = 40;
}  // namespace

Switch::Switch(QWidget* parent) : Pressable(parent), slide_(new QVariantAnimation(this)) {
  setCheckable(true);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  slide_->setDuration(150);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    position_ = v.toDouble();
    update();
  });
}

QSize Switch::sizeHint() const { return {kTrackWidth + 2 * kMargin, kTrackHeight + 2 * kMargin}; }

QRectF Switch::trackRect() const {
  return {(width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight};
}

bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::slideTo(bool on) {
  slide_->stop();
  slide_->setStartValue(position_);
  slide_->setEndValue(on ? 1.0 : 0.0);
  slide_->start();
}

// A toggle by the user slides the handle; a change by the program (setChecked) moves it at once.
void Switch::nextCheckState() {
  userToggle_ = true;
  QAbstractButton::nextCheckState();
  userToggle_ = false;
  slideTo(isChecked());
}

void Switch::checkStateSet() {
  if (!userToggle_) {
    slide_->stop();
    position_ = isChecked() ? 1 : 0;
  }
  update();
}

void Switch::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track = trackRect();
  const double t = position_;
  const bool enabled = isEnabled();
  const bool on = isChecked();

  // The track: outlined in the off place, filled with primary in the on place.
  QColor trackColor = blend(c.surfaceContainerHighest, c.primary, t);
  QColor outline = withAlpha(c.outline, 1.0 - t);
  if (!enabled) {
    trackColor = on ? withAlpha(c.onSurface, 0.12) : withAlpha(c.surfaceContainerHighest, 0.12);
    outline = on ? QColor(Qt::transparent) : withAlpha(c.onSurface, 0.12);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(trackColor);
  p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
  if (outline.alpha() > 0) {
    p.setPen(QPen(outline, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), track.height() / 2 - 1, track.height() / 2 - 1);
  }

  // The handle: 16 across when off, 24 when on, 28 while pressed.
  const double offX = track.left() + track.height() / 2;
  const double onX = track.right() - track.height() / 2;
  const QPointF centre(offX + (onX - offX) * t, track.center().y());
  double size = 16 + 8 * t;
  if (isDown() && enabled) size = 28;

  // The state layer around the handle.
  const double layer = stateLayerOpacity();
  if (layer > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(on ? c.primary : c.onSurface, layer));
    p.drawEllipse(centre, kStateLayer / 2, kStateLayer / 2);
  }

  QColor handle = on ? c.onPrimary : c.outline;
  if (layer > 0) handle = on ? c.primaryContainer : c.onSurfaceVariant;
  if (!enabled) handle = on ? c.surface : withAlpha(c.onSurface, 0.38);
  p.setPen(Qt::NoPen);
  p.setBrush(handle);
  p.drawEllipse(centre, size / 2, size / 2);

  // Keyboard focus: Material's focus ring just outside the track.
  if (hasKeyboardFocus() && enabled) {
    p.setPen(QPen(c.secondary, 2));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = track.adjusted(-3, -3, 3, 3);
    p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
  }
}

}  // namespace kelo
