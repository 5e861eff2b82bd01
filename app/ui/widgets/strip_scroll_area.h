#pragma once

#include <QPointer>
#include <QScrollArea>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

// A row of items that scrolls sideways when it does not fit (the tab strip,
// the viewer's toolbar controls, the shortcut bar): no scroll bars, the
// ordinary mouse wheel scrolls it as well as a sideways one, and the item that
// gets the keyboard focus, or that the owner asks for, comes into view once it
// has its place. Anchored at its right end, the row keeps its distance from
// that end when its content or its width changes, so it shows its right end
// first and stays where the user scrolled it. An edge beyond which items lie
// out of view fades into the strip's background under a chevron, so that the
// user sees there is more.
class StripScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  explicit StripScrollArea(QWidget* parent = nullptr);

  void setAnchoredRight(bool anchored);
  // Brings `item` (inside the row) into view, and again whenever the row's
  // width changes (the active tab stays in view as the window narrows); an item
  // that has no place yet (just added) is brought once the row is laid out.
  void keepInView(QWidget* item);
  // The strip's background, which the edges fade into (the surface by default).
  void setFadeColor(ThemeColor color);
  // The edges beyond which items lie out of view, and those that show a fade now.
  Qt::Edges hiddenEdges() const;
  Qt::Edges fadedEdges() const;
  // Logical pixels per wheel notch.
  static constexpr int kNotchPixels = 48;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class Fade;
  void bring(QWidget* item);
  void bringPending();
  void onRangeChanged(int min, int max);
  void updateFade();

  bool anchoredRight_ = false;
  int fromRight_ = 0;
  bool adjusting_ = false;
  bool bringQueued_ = false;
  QPointer<QWidget> pending_;
  QPointer<QWidget> kept_;
  Fade* fade_;
};

}  // namespace kelo
