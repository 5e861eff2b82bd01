/*
 * Draws a checkbox row by hand on top of Pressable's checkable state. The constructor sets the
 * label font and a fixed height policy, and boxRect() and sizeHint() derive the box and row sizes
 * from three constants. paintEvent() reads the current theme on each paint and draws the state
 * layer, focus ring, box and elided label in that order.
 */
#include "app/ui/widgets/check_box.h"

#include <QPainter>
#include <QPainterPath>

#include "app/ui/widgets/theme_color.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {
constexpr int kTarget = 40;  // the state layer's circle, centred on the box
constexpr int kBox = 18;
constexpr int kGap = 4;      // from the state layer to the label
}  // namespace

CheckBox::CheckBox(const QString& label, QWidget* parent) : Pressable(parent) {
  setCheckable(true);
  setText(label);
  setFont(textFont(TextStyle::bodyMedium));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The box is centred across the 40-pixel target and down the widget's height: (40 - 18) / 2 = 11,
// so at height 40 the box spans 11 to 29 both ways.
QRect CheckBox::boxRect() const { return {(kTarget - kBox) / 2, (height() - kBox) / 2, kBox, kBox}; }

// The row's width is the target, the gap, the label's advance and 4 more pixels; its height is the
// target's, held by the constructor's fixed vertical policy.
QSize CheckBox::sizeHint() const { return {kTarget + kGap + fontMetrics().horizontalAdvance(text()) + 4, kTarget}; }

void CheckBox::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool on = isChecked();
  const bool enabled = isEnabled();
  const QColor disabled = withAlpha(c.onSurface, 0.38);

  const QRectF target(0, (height() - kTarget) / 2.0, kTarget, kTarget);
  // The state layer is painted only while Pressable reports a nonzero opacity, tinted primary when
  // ticked and on-surface otherwise.
  if (const double layer = stateLayerOpacity(); layer > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(on ? c.primary : c.onSurface, layer));
    p.drawEllipse(target);
  }
  if (hasKeyboardFocus() && enabled) {
    p.setPen(QPen(c.secondary, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(target.adjusted(1, 1, -1, -1));
  }

  const QRectF box = QRectF(boxRect());
  if (on) {
    p.setPen(Qt::NoPen);
    p.setBrush(enabled ? c.primary : disabled);
    p.drawRoundedRect(box, 2, 2);
    QPainterPath mark;
    // The tick's three points are fixed offsets inside the 18-pixel box, so they follow the box's
    // position but not a change of kBox.
    mark.moveTo(box.left() + 4.0, box.top() + 9.5);
    mark.lineTo(box.left() + 7.5, box.top() + 13.0);
    mark.lineTo(box.left() + 14.0, box.top() + 5.5);
    p.setPen(QPen(enabled ? c.onPrimary : c.surface, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
  } else {
    p.setPen(QPen(enabled ? c.onSurfaceVariant : disabled, 2));
    p.setBrush(Qt::NoBrush);
    // The outline is inset by one pixel so that the 2-pixel pen stays within the box's 18 pixels.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
  }

  const QRect textRect(kTarget + kGap, 0, width() - kTarget - kGap, height());
  p.setPen(enabled ? c.onSurface : disabled);
  p.setFont(font());
  // The label is elided to the width left after the target and gap, so a narrow row shows an
  // ellipsis rather than clipped text.
  p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

}  // namespace kelo
