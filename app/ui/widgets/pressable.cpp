/*
 * Tracks what the state layer needs: whether the focus came from the keyboard, and where the
 * pointer was last seen, so that stateLayerOpacity() can pick one layer.
 */
#include "app/ui/widgets/pressable.h"

#include <QHoverEvent>
#include <QKeyEvent>

namespace kelo {

namespace {
// Opacity of the state layer over the container (Material 3).
constexpr double kHoverLayer = 0.08;
constexpr double kPressLayer = 0.10;
constexpr double kFocusLayer = 0.10;
}  // namespace

Pressable::Pressable(QWidget* parent) : QAbstractButton(parent) {
  // A click leaves the keyboard where it was (a remote screen keeps every
  // key); the control is reached by Tab.
  setFocusPolicy(Qt::TabFocus);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
}

// Press wins over keyboard focus, which wins over hover; only one layer shows at a time.
double Pressable::stateLayerOpacity() const {
  if (!isEnabled()) return 0;
  if (isDown()) return kPressLayer;
  if (hasKeyboardFocus()) return kFocusLayer;
  if (hovered()) return kHoverLayer;
  return 0;
}

// pointerAt_ is kept in screen coordinates, so a control that moved from under a still pointer
// maps it to a point outside its rect.
bool Pressable::hovered() const { return underMouse() && rect().contains(mapFromGlobal(pointerAt_)); }

void Pressable::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    animateClick();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void Pressable::focusInEvent(QFocusEvent* event) {
  // OtherFocusReason counts as keyboard focus, which is the reason a plain setFocus() gives; a
  // mouse reason does not.
  keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                   event->reason() == Qt::ShortcutFocusReason || event->reason() == Qt::OtherFocusReason;
  QAbstractButton::focusInEvent(event);
}

void Pressable::focusOutEvent(QFocusEvent* event) {
  keyboardFocus_ = false;
  QAbstractButton::focusOutEvent(event);
}

bool Pressable::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
      pointerAt_ = mapToGlobal(static_cast<QHoverEvent*>(event)->position().toPoint());
      if (event->type() == QEvent::HoverEnter) update();
      break;
    case QEvent::HoverLeave:
      update();
      break;
    case QEvent::MouseButtonPress:
      // A click clears the keyboard flag, so the focus ring goes even while the focus stays.
      keyboardFocus_ = false;
      break;
    default:
      break;
  }
  return QAbstractButton::event(event);
}

}  // namespace kelo
