#pragma once

#include <QAbstractButton>

namespace kelo {

// What Material's pressable controls (buttons, switches) add to Qt's button:
// they take focus by Tab but not by a click (the keyboard stays where it was,
// with a remote screen or a text field), are pressed by Enter and Return as well as
// Space, repaint as the pointer comes and goes, and know whether they hold the
// focus from the keyboard, when they show their focus ring. Their state layer
// (hover, press, keyboard focus) has Material's opacities.
class Pressable : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Pressable(QWidget* parent = nullptr);

  // Whether the control holds the focus from the keyboard (and shows its focus ring).
  bool hasKeyboardFocus() const { return keyboardFocus_ && hasFocus(); }

 protected:
  // The opacity of the state layer over the control now: pressed, focused from
  // the keyboard, hovered, or none (0); none while disabled.
  double stateLayerOpacity() const;
  // Whether the pointer is over the control: also false once the control has
  // moved from under a pointer that stood still (Qt tells of that only when
  // the pointer next moves).
  bool hovered() const;

  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool keyboardFocus_ = false;
  QPoint pointerAt_;  // where the pointer was last seen over the control, in screen coordinates
};

}  // namespace kelo
