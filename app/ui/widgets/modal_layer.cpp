#include "app/ui/widgets/modal_layer.h"

#include <coroutine>
#include <vector>

#include <QAccessibleWidget>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

#include "app/ui/widgets/elevation.h"
#include "app/ui/widgets/notice_bar.h"
#include "app/ui/widgets/notices.h"
#include "base/async.h"

namespace kelo {

namespace {
// Material's scrim: the scheme's scrim colour at 32 %.
constexpr double kScrimOpacity = 0.32;
quint64 nextOrder = 0;

// What assistive technology hears of a layer: its own role (a dialog, an
// alert, a sheet), over the card the user sees rather than the whole window
// that its scrim covers.
class LayerAccessible : public QAccessibleWidget {
 public:
  explicit LayerAccessible(ModalLayer* layer) : QAccessibleWidget(layer, layer->accessibleRole()) {}

  QRect rect() const override {
    const QWidget* card = static_cast<ModalLayer*>(widget())->panel();
    if (!widget()->isVisible()) return {};
    return QRect(card->mapToGlobal(QPoint(0, 0)), card->size());
  }
};

QAccessibleInterface* accessibleLayer(const QString& className, QObject* object) {
  auto* layer = qobject_cast<ModalLayer*>(object);
  if (layer && className == QLatin1String(object->metaObject()->className())) return new LayerAccessible(layer);
  return nullptr;
}
}  // namespace

// The panel's surface; it swallows the clicks that its children leave, so that
// they never count as taps outside.
class ModalLayer::Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

  ThemeColor color = &ColorScheme::surfaceContainerHigh;
  int radius = 28;
  bool squareBottom = false;
  int elevation = 3;

  QPainterPath shape(const QRectF& r) const {
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (squareBottom) {
      QPainterPath bottom;
      bottom.addRect(r.adjusted(0, r.height() / 2, 0, 0));
      path = path.united(bottom);
    }
    return path.simplified();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(shape(QRectF(rect())), color.resolve());
  }
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
};

// Shared between the layer and whoever awaits it, so that the result outlives the layer.
struct ModalLayer::Completion {
  bool done = false;
  std::optional<QVariant> result;
  std::vector<std::coroutine_handle<>> waiters;

  void complete(std::optional<QVariant> value) {
    result = std::move(value);
    done = true;
    // Waiters resume from the event loop, after the close has run to its end.
    for (std::coroutine_handle<> waiter : std::exchange(waiters, {})) resumeOnNextTurn(waiter);
  }
};

class ModalLayer::CompletionAwaiter {
 public:
  explicit CompletionAwaiter(std::shared_ptr<Completion> completion) : completion_(std::move(completion)) {}
  bool await_ready() const noexcept { return completion_->done; }
  void await_suspend(std::coroutine_handle<> waiter) { completion_->waiters.push_back(waiter); }
  std::optional<QVariant> await_resume() const { return completion_->result; }

 private:
  std::shared_ptr<Completion> completion_;
};

ModalLayer::ModalLayer(QWidget* over)
    : QWidget(over->window()),
      window_(over->window()),
      panel_(new Panel(this)),
      completion_(std::make_shared<Completion>()) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(accessibleLayer);
    return true;
  }();
  Q_UNUSED(factoryInstalled);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  hide();
  window_->installEventFilter(this);
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

ModalLayer::~ModalLayer() {
  // The panel's children are destroyed after this body; one that holds the focus
  // then reports a focus change, which must not reach this half-destroyed layer.
  disconnect(focusWatch_);
  // A layer that goes with its window closes without a result; its waiters still hear of it.
  if (state_ != State::closed) {
    state_ = State::closed;
    completion_->complete(std::nullopt);
  }
}

QCoro::Task<std::optional<QVariant>> ModalLayer::open() {
  std::shared_ptr<Completion> completion = completion_;
  present();
  co_return co_await CompletionAwaiter(std::move(completion));
}

void ModalLayer::present() {
  if (state_ != State::built) return;
  state_ = State::open;
  order_ = ++nextOrder;
  focusBefore_ = QApplication::focusWidget();
  setGeometry(window_->rect());
  show();
  raise();
  if (Notices* notices = Notices::find(window_)) notices->raiseBar();
  placePanel();
  presented();
  focusInside();
  // A screen reader announces the layer as it opens.
  QAccessibleEvent opened(this, role_ == QAccessible::AlertMessage ? QAccessible::Alert : QAccessible::DialogStart);
  QAccessible::updateAccessibility(&opened);
}

void ModalLayer::bringToFront() {
  if (!isOpen()) return;
  order_ = ++nextOrder;
  raise();
  if (Notices* notices = Notices::find(window_)) notices->raiseBar();
  focusInside();
}

void ModalLayer::finish(const QVariant& value) { closeWith(value); }

void ModalLayer::dismiss() { closeWith(std::nullopt); }

QWidget* ModalLayer::panel() const { return panel_; }

std::optional<QVariant> ModalLayer::result() const { return completion_->result; }

void ModalLayer::closeWith(std::optional<QVariant> result) {
  if (state_ == State::closed) return;
  state_ = State::closed;
  completion_->complete(std::move(result));

  // A layer above that would give the focus back into this one gives it where this one would.
  for (ModalLayer* other : openLayers(window_))
    if (other->focusBefore_ && isAncestorOf(other->focusBefore_)) other->focusBefore_ = focusBefore_;

  const bool hadFocus = isAncestorOf(QApplication::focusWidget());
  if (role_ != QAccessible::AlertMessage) {
    QAccessibleEvent ended(this, QAccessible::DialogEnd);
    QAccessible::updateAccessibility(&ended);
  }
  hide();
  if (hadFocus) {
    // Focus goes back to the layer below, or to where it was before this one opened.
    const QList<ModalLayer*> below = openLayers(window_);
    if (!below.isEmpty())
      below.last()->focusInside();
    else if (focusBefore_ && focusBefore_->isVisible())
      focusBefore_->setFocus(Qt::PopupFocusReason);
  }
  Q_EMIT closed();
  deleteLater();
}

ModalLayer* ModalLayer::enclosing(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget())
    if (auto* layer = qobject_cast<ModalLayer*>(const_cast<QWidget*>(w))) return layer;
  return nullptr;
}

bool ModalLayer::isStillShown(const QWidget* widget) {
  if (!widget) return false;
  if (const ModalLayer* layer = enclosing(widget)) return layer->isOpen();
  return widget->isVisible();
}

QList<ModalLayer*> ModalLayer::openLayers(const QWidget* widget) {
  QList<ModalLayer*> layers;
  if (!widget) return layers;
  for (ModalLayer* layer : widget->window()->findChildren<ModalLayer*>(QString(), Qt::FindDirectChildrenOnly))
    if (layer->isOpen()) layers << layer;
  std::sort(layers.begin(), layers.end(), [](ModalLayer* a, ModalLayer* b) { return a->order_ < b->order_; });
  return layers;
}

bool ModalLayer::isTopmost() const {
  const QList<ModalLayer*> layers = openLayers(window_);
  return !layers.isEmpty() && layers.last() == this;
}

void ModalLayer::placePanel() {
  if (state_ == State::built) return;
  panel_->setGeometry(panelGeometry());
  update();
}

void ModalLayer::setPanelSurface(ThemeColor color, int radius, bool squareBottom, int elevation) {
  panel_->color = color;
  panel_->radius = radius;
  panel_->squareBottom = squareBottom;
  panel_->elevation = elevation;
  update();
}

void ModalLayer::setScrimOpacity(double opacity) {
  scrimOpacity_ = opacity;
  update();
}

void ModalLayer::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.fillRect(rect(), withAlpha(c.scrim, kScrimOpacity * scrimOpacity_));
  if (panel_->isVisible())
    paintShadow(p, QRectF(panel_->geometry()), panel_->radius, panel_->elevation, c.shadow);
}

void ModalLayer::mousePressEvent(QMouseEvent* event) {
  // A tap outside is a press and a release on the scrim.
  pressedOutside_ = event->button() == Qt::LeftButton && !panel_->geometry().contains(event->position().toPoint());
  event->accept();
}

void ModalLayer::mouseReleaseEvent(QMouseEvent* event) {
  const bool tapOutside =
      pressedOutside_ && event->button() == Qt::LeftButton && !panel_->geometry().contains(event->position().toPoint());
  pressedOutside_ = false;
  event->accept();
  if (tapOutside && dismissable_ && isOpen()) dismiss();
}

void ModalLayer::wheelEvent(QWheelEvent* event) { event->accept(); }

void ModalLayer::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (event->key() == Qt::Key_Escape && dismissable_ && isOpen()) dismiss();
}

QList<QWidget*> ModalLayer::focusables() const {
  QList<QWidget*> list;
  for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
      list << w;
  }
  return list;
}

bool ModalLayer::focusNextPrevChild(bool next) {
  const QList<QWidget*> list = focusables();
  if (list.isEmpty()) return true;
  const qsizetype at = list.indexOf(QApplication::focusWidget());
  qsizetype to = 0;
  if (at < 0)
    to = next ? 0 : list.size() - 1;
  else
    to = (at + (next ? 1 : -1) + list.size()) % list.size();
  list[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void ModalLayer::focusInside() {
  QWidget* target = nullptr;
  if (lastFocus_ && isAncestorOf(lastFocus_) && lastFocus_->isVisible() && lastFocus_->isEnabled())
    target = lastFocus_;
  else if (initialFocus_ && initialFocus_->isVisible() && initialFocus_->isEnabled())
    target = initialFocus_;
  else if (const QList<QWidget*> list = focusables(); !list.isEmpty())
    target = list.first();
  // As a popup's focus: buttons show their focus ring only once the user tabs.
  if (target)
    target->setFocus(Qt::PopupFocusReason);
  else
    setFocus(Qt::PopupFocusReason);
}

void ModalLayer::keepFocus(QWidget* now) {
  if (!isOpen() || !now || now->window() != window_) return;
  if (isAncestorOf(now)) {
    lastFocus_ = now;
    // A control reached by Tab in a part that scrolls comes into view.
    for (QWidget* w = now->parentWidget(); w && w != this; w = w->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(now, 8, 8);
    return;
  }
  if (!isTopmost()) return;
  // The notice at the bottom stays usable over every layer.
  if (Notices* notices = Notices::find(window_); notices && notices->bar()->isAncestorOf(now)) return;
  QMetaObject::invokeMethod(this, [this] { if (isOpen()) focusInside(); }, Qt::QueuedConnection);
}

bool ModalLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize && state_ != State::closed) {
    setGeometry(window_->rect());
    placePanel();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kelo
