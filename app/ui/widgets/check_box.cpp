#include "app/ui/widgets/check_box.h"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/widgets/theme_color.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {
constexpr int kTarget = 40;  // the state layer's circle, centred on the box
constexpr int kBox = 18;
constexpr int kGap = 4;      // from the state layer to the label
constexpr double kHoverLayer = 0.08;
constexpr double kPressLayer = 0.10;
constexpr double kFocusLayer = 0.10;
}  // namespace

CheckBox::CheckBox(const QString& label, QWidget* parent) : QCheckBox(label, parent) {
  setFont(textFont(TextStyle::bodyMedium));
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QRect CheckBox::boxRect() const {
  const int top = (height() - kBox) / 2;
  return {(kTarget - kBox) / 2, top, kBox, kBox};
}

QSize CheckBox::sizeHint() const {
  return {kTarget + kGap + fontMetrics().horizontalAdvance(text()) + 4, kTarget};
}

bool CheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void CheckBox::focusInEvent(QFocusEvent* event) {
  keyboardFocus_ = event->reason() != Qt::MouseFocusReason;
  QCheckBox::focusInEvent(event);
}

void CheckBox::mousePressEvent(QMouseEvent* event) {
  // A pointer takes over from the keyboard: the focus ring goes.
  keyboardFocus_ = false;
  QCheckBox::mousePressEvent(event);
}

void CheckBox::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QCheckBox::focusOutEvent(event);
}

void CheckBox::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const bool enabled = isEnabled();
  const QColor accent = enabled ? c.primary : withAlpha(c.onSurface, 0.38);

  const QRectF target(0, (height() - kTarget) / 2.0, kTarget, kTarget);
  double layer = 0;
  if (enabled) {
    if (isDown())
      layer = kPressLayer;
    else if (keyboardFocus_ && hasFocus())
      layer = kFocusLayer;
    else if (underMouse())
      layer = kHoverLayer;
  }
  if (layer > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(on ? c.primary : c.onSurface, layer));
    p.drawEllipse(target);
  }
  if (keyboardFocus_ && hasFocus() && enabled) {
    p.setPen(QPen(c.secondary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(target.adjusted(1, 1, -1, -1));
  }

  const QRectF box = QRectF(boxRect());
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(accent);
    p.drawRoundedRect(box, 2, 2);
    // The check mark, in the colour that reads on the filled box.
    QPainterPath mark;
    mark.moveTo(box.left() + 4.0, box.top() + 9.5);
    mark.lineTo(box.left() + 7.5, box.top() + 13.0);
    mark.lineTo(box.left() + 14.0, box.top() + 5.5);
    p.setPen(QPen(enabled ? c.onPrimary : c.surface, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
  } else {
    p.setPen(QPen(enabled ? c.onSurfaceVariant : withAlpha(c.onSurface, 0.38), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
  }

  const QRect textRect(kTarget + kGap, 0, width() - kTarget - kGap, height());
  p.setPen(enabled ? c.onSurface : withAlpha(c.onSurface, 0.38));
  p.setFont(font());
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
             fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

}  // namespace kelo
