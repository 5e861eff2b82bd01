#pragma once

#include <memory>

#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include "engine/value.h"
#include "runner/draw_view.h"
#include "runner/system/system.h"

namespace kelo::runner {

// Shows the viewer's strokes in a click-through window over the chosen
// display: a finished stroke stays for 3 s, fades in the fourth and goes; the
// window hides when no stroke is left. One instance lives for the whole run,
// owned by the input injector.
// A message or a fade step redraws only the area it changed (a new piece of
// line, a fading or vanished stroke), so a viewer drawing at its usual pace
// leaves the event loop free on screens of any size.
class DrawOverlay {
 public:
  explicit DrawOverlay(System& system);
  ~DrawOverlay();
  DrawOverlay(const DrawOverlay&) = delete;
  DrawOverlay& operator=(const DrawOverlay&) = delete;

  // One "draw" message: a stroke piece, or "drawClear" under "t".
  void handle(const engine::Value& message, DisplayId display);

  // The overlay window once made (it is never closed during the run), the view
  // with the strokes, whether the fade timer runs and how often it has ticked.
  QWidget* window() const { return window_.get(); }
  DrawView& view() { return *view_; }
  bool fading() const { return fadeTimer_ != nullptr; }
  int fadeTicks() const { return fadeTicks_; }

 private:
  // Makes the window on first use and lays it over the display's screen (the
  // main screen when no screen shows that display); false when there is no
  // screen at all. A new size or way of drawing makes the next refresh redraw
  // everything.
  bool ensureWindow(DisplayId display);
  // Shapes the window to its strokes where no compositor blends it.
  void followCompositor();
  void startFade();
  void fadeTick();
  void hideIfEmpty();
  // Redraws the area, once, and where the window is shaped, gives it the new shape.
  void refresh(QRegion area);

  System& system_;
  std::unique_ptr<QWidget> window_;
  // Owned by the window once it exists; until then, by the overlay.
  std::unique_ptr<DrawView> ownedView_;
  DrawView* view_;
  std::unique_ptr<QTimer> fadeTimer_;
  // When the fade timer last looked at the strokes.
  double lastTick_ = 0;
  int fadeTicks_ = 0;
  bool redrawAll_ = false;
};

}  // namespace kelo::runner
