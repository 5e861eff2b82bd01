#pragma once

#include <memory>
#include <optional>

#include <QAccessible>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include "app/ui/widgets/theme_color.h"

namespace kelo {

// A modal surface inside a window: a scrim over everything the window shows and
// a panel on it (a dialog, a bottom sheet). Mouse input outside the panel taps
// the scrim; keyboard focus stays within the top layer of the window (Tab and
// Shift+Tab cycle inside it), apart from the notice at the bottom, which stays
// usable. Several layers may be open at once, one above the other; each closes
// on its own, also from the program.
//
// A layer closes once: with a result (finish), or without one (dismiss: Escape,
// a tap outside, a drag down, the program, or the window going away). A layer
// that is not dismissable ignores Escape and taps outside; the program can still
// close it. After closing it removes itself; keep a QPointer to it.
class ModalLayer : public QWidget {
  Q_OBJECT
 public:
  ~ModalLayer() override;
  ModalLayer(const ModalLayer&) = delete;
  ModalLayer& operator=(const ModalLayer&) = delete;

  bool isDismissable() const { return dismissable_; }
  void setDismissable(bool dismissable) { dismissable_ = dismissable; }

  // Opens the layer (at once, also when the task is not awaited) and completes
  // when it closes: with the value given to finish(), or with none when dismissed.
  QCoro::Task<std::optional<QVariant>> open();
  // The same with the result taken as a T (none when the value is not a T).
  template <typename T>
  QCoro::Task<std::optional<T>> openAs();

  void finish(const QVariant& value);
  void dismiss();
  // Puts an open layer above every other layer of its window and gives it the focus.
  void bringToFront();

  // What assistive technology is told this layer is: a dialog by default; one
  // that asks something urgent of the user is an alert, announced as it opens.
  QAccessible::Role accessibleRole() const { return role_; }
  void setAccessibleRole(QAccessible::Role role) { role_ = role; }

  bool isOpen() const { return state_ == State::open; }
  bool isClosed() const { return state_ == State::closed; }
  std::optional<QVariant> result() const;

  // The widget that gets the focus when the layer opens (else its first focusable one).
  void setInitialFocus(QWidget* widget) { initialFocus_ = widget; }
  QWidget* initialFocus() const { return initialFocus_; }
  QWidget* panel() const;

  // The layer that holds `widget`, or nullptr.
  static ModalLayer* enclosing(const QWidget* widget);
  // Whether `widget` is still on screen for its user: alive (the caller checks),
  // shown, and not in a layer that has closed. A screen's late asynchronous step
  // asks this before it raises a notice or rebuilds.
  static bool isStillShown(const QWidget* widget);
  // The open layers of the window that shows `widget`, bottom to top.
  static QList<ModalLayer*> openLayers(const QWidget* widget);

 Q_SIGNALS:
  // The layer closed; result() tells how.
  void closed();

 protected:
  // A layer over the window that shows `over`.
  explicit ModalLayer(QWidget* over);

  // Where the panel stands in the layer, for the layer's current size.
  virtual QRect panelGeometry() const = 0;
  // Called once the layer is on screen, before it takes the focus (to start an
  // entrance, to settle the Tab order).
  virtual void presented() {}
  // Lays the panel out again (after a size or content change).
  void placePanel();

  // The panel's surface: colour, corner radius, whether the bottom corners are
  // square (a sheet standing on the window's edge), and Material elevation level.
  void setPanelSurface(ThemeColor color, int radius, bool squareBottom, int elevation);
  // How much of the scrim shows (0..1), for entrances.
  void setScrimOpacity(double opacity);

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Panel;
  struct Completion;
  class CompletionAwaiter;
  enum class State { built, open, closed };

  void present();
  void closeWith(std::optional<QVariant> result);
  bool isTopmost() const;
  QList<QWidget*> focusables() const;
  void focusInside();
  void keepFocus(QWidget* now);
  // Scrolls the control with the focus wholly into view, in every part of the panel that scrolls.
  void showFocus();

  QWidget* window_;
  Panel* panel_;
  std::shared_ptr<Completion> completion_;
  State state_ = State::built;
  bool dismissable_ = true;
  bool pressedOutside_ = false;
  quint64 order_ = 0;
  double scrimOpacity_ = 1.0;
  QAccessible::Role role_ = QAccessible::Dialog;
  QPointer<QWidget> initialFocus_;
  QPointer<QWidget> focusBefore_;
  QPointer<QWidget> lastFocus_;
  QMetaObject::Connection focusWatch_;
};

template <typename T>
QCoro::Task<std::optional<T>> ModalLayer::openAs() {
  // Nothing of the layer is touched after the wait: it may be gone by then.
  const std::optional<QVariant> result = co_await open();
  if (!result || result->metaType() != QMetaType::fromType<T>()) co_return std::nullopt;
  co_return result->value<T>();
}

}  // namespace kelo
