#pragma once

#include <QPointer>
#include <QScrollArea>

namespace kelo {

// A row of items that scrolls sideways when it does not fit (the tab strip,
// the viewer's toolbar controls, the shortcut bar): no scroll bars, the
// ordinary mouse wheel scrolls it as well as a sideways one, and the item that
// gets the keyboard focus, or that the owner asks for, comes into view once it
// has its place. Anchored at its right end, the row keeps its distance from
// that end when its content or its width changes, so it shows its right end
// first and stays where the user scrolled it.
class StripScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit StripScrollArea(QWidget* parent = nullptr);

  void setAnchoredRight(bool anchored);
  // Brings `item` (inside the row) into view; an item that has no place yet
  // (just added) is brought once the row is laid out.
  void keepInView(QWidget* item);
  // Logical pixels per wheel notch.
  static constexpr int kNotchPixels = 48;

 protected:
  void wheelEvent(QWheelEvent* event) override;

 private:
  void bringPending();
  void onRangeChanged(int min, int max);

  bool anchoredRight_ = false;
  int fromRight_ = 0;
  bool adjusting_ = false;
  bool bringQueued_ = false;
  QPointer<QWidget> pending_;
};

}  // namespace kelo
