#pragma once

#include <memory>

#include <QPointer>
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
class DrawOverlay {
 public:
  explicit DrawOverlay(System& system);
  ~DrawOverlay();
  DrawOverlay(const DrawOverlay&) = delete;
  DrawOverlay& operator=(const DrawOverlay&) = delete;

  // One "draw" message: a stroke piece, or "drawClear" under "t".
  void handle(const engine::Value& message, DisplayId display);

  // The overlay window once made (it is never closed during the run), the view
  // with the strokes, and whether the fade timer runs.
  QWidget* window() const { return window_.get(); }
  DrawView& view() { return *view_; }
  bool fading() const { return fadeTimer_ != nullptr; }

 private:
  void ensureWindow(DisplayId display);
  void startFade();
  void fadeTick();
  void hideIfEmpty();
  // Marks the view for repainting and, where the window is shaped, reshapes it.
  void needsDisplay();

  System& system_;
  std::unique_ptr<QWidget> window_;
  // Owned by the window once it exists; until then, by the overlay.
  std::unique_ptr<DrawView> ownedView_;
  DrawView* view_;
  std::unique_ptr<QTimer> fadeTimer_;
};

}  // namespace kelo::runner
