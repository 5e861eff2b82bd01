#include "app/ui/widgets/bottom_sheet.h"

#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kelo {

namespace {
constexpr int kHandleArea = 36;
// Room above a sheet that is as tall as its content, so that the window stays in view.
constexpr int kTopGap = 56;
// A drag farther than this part of the sheet's height, or faster than the
// speed below, closes the sheet; anything less lets it spring back.
constexpr double kCloseDistance = 0.35;
constexpr double kCloseSpeed = 700.0;

QAccessibleInterface* accessibleHandle(const QString&, QObject* object);

// The drag handle: a short rounded bar centred at the top of the sheet.
class DragHandle : public QWidget {
 public:
  explicit DragHandle(BottomSheet* sheet, QWidget* parent) : QWidget(parent), sheet_(sheet) {
    // Before the name: setting it makes the handle's interface.
    static const bool accessible = [] {
      QAccessible::installFactory(accessibleHandle);
      return true;
    }();
    Q_UNUSED(accessible);
    setFixedHeight(kHandleArea);
    setAccessibleName(QStringLiteral("Tutamaç"));
    setAccessibleDescription(QStringLiteral("Aşağı sürükleyince kapanır"));
    setCursor(Qt::OpenHandCursor);
  }
  BottomSheet* sheet() const { return sheet_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(KeloTheme::current().colors().onSurfaceVariant, 0.4));
    p.drawRoundedRect(QRectF(width() / 2.0 - 16, 16, 32, 4), 2, 2);
  }

 private:
  BottomSheet* sheet_;
};

// What a screen reader hears of the handle: a button that does what the drag
// does, since a drag is out of its user's reach (a grip has no role there).
class DragHandleAccessible : public QAccessibleWidget {
 public:
  explicit DragHandleAccessible(DragHandle* handle) : QAccessibleWidget(handle, QAccessible::PushButton) {}

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    BottomSheet* sheet = static_cast<DragHandle*>(widget())->sheet();
    if (action == pressAction() && sheet->isDismissable() && sheet->isOpen()) sheet->dismiss();
  }
};

QAccessibleInterface* accessibleHandle(const QString&, QObject* object) {
  // DragHandle has no meta-object of its own: it is known by its type.
  auto* handle = dynamic_cast<DragHandle*>(object);
  return handle ? new DragHandleAccessible(handle) : nullptr;
}

}  // namespace

BottomSheet::BottomSheet(QWidget* over, QWidget* content)
    : ModalLayer(over), handle_(new DragHandle(this, panel())), scroll_(new QScrollArea(panel())), slide_(new QVariantAnimation(this)) {
  setPanelSurface(&ColorScheme::surfaceContainerLow, 28, true, 1);
  auto* column = new QVBoxLayout(panel());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(handle_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setFocusPolicy(Qt::NoFocus);
  column->addWidget(scroll_, 1);
  panel()->installEventFilter(this);

  slide_->setDuration(250);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toDouble()); });
  if (content) setContent(content);
}

void BottomSheet::setContent(QWidget* content) {
  if (content_) content_->deleteLater();
  content_ = content;
  scroll_->setWidget(content_);
  // A sheet as tall as its content follows it as it grows or shrinks.
  content_->installEventFilter(this);
  // The scroll area fills its widget's background; the sheet's surface shows instead.
  content_->setAutoFillBackground(false);
  placePanel();
}

void BottomSheet::setHeightFraction(std::optional<double> fraction) {
  if (fraction) fraction = std::clamp(*fraction, 0.05, 1.0);
  fraction_ = fraction;
  placePanel();
}

void BottomSheet::setDragHandleShown(bool shown) {
  handle_->setVisible(shown);
  placePanel();
}

int BottomSheet::sheetHeight(int width) const {
  const int windowHeight = height();
  if (fraction_) return static_cast<int>(windowHeight * *fraction_ + 0.5);
  int natural = handle_->isVisibleTo(panel()) ? kHandleArea : 0;
  if (content_) {
    const int h = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    natural += std::clamp(h, content_->minimumHeight(), content_->maximumHeight());
  }
  return std::min(natural, std::max(0, windowHeight - kTopGap));
}

QRect BottomSheet::panelGeometry() const {
  const int w = std::min(kMaxWidth, width());
  const int h = sheetHeight(w);
  const int y = height() - h + static_cast<int>(offset_ + 0.5);
  return {(width() - w) / 2, y, w, h};
}

void BottomSheet::setOffset(double offset) {
  offset_ = std::max(0.0, offset);
  const double h = std::max(1, sheetHeight(std::min(kMaxWidth, width())));
  setScrimOpacity(std::clamp(1.0 - offset_ / h, 0.0, 1.0));
  placePanel();
}

void BottomSheet::presented() {
  // Rises from below the window's edge.
  const int h = sheetHeight(std::min(kMaxWidth, width()));
  slide_->stop();
  slide_->setStartValue(static_cast<double>(h));
  slide_->setEndValue(0.0);
  setOffset(h);
  slide_->start();
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == content_ && event->type() == QEvent::LayoutRequest && !fraction_ && !dragging_ &&
      slide_->state() != QAbstractAnimation::Running)
    placePanel();
  if (watched != panel()) return ModalLayer::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton || !isDismissable() || !isOpen()) break;
      slide_->stop();
      dragging_ = true;
      dragStartY_ = lastY_ = e->globalPosition().y();
      dragStartOffset_ = offset_;
      lastTime_ = e->timestamp();
      velocity_ = 0;
      break;
    }
    case QEvent::MouseMove: {
      if (!dragging_) break;
      auto* e = static_cast<QMouseEvent*>(event);
      const double y = e->globalPosition().y();
      const quint64 ms = std::max<quint64>(1, e->timestamp() - std::min(lastTime_, e->timestamp()));
      velocity_ = (y - lastY_) * 1000.0 / static_cast<double>(ms);
      lastY_ = y;
      lastTime_ = e->timestamp();
      setOffset(dragStartOffset_ + (y - dragStartY_));
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!dragging_) break;
      dragging_ = false;
      if (!isOpen()) break;
      // A pointer that rested before letting go throws nothing.
      if (static_cast<QMouseEvent*>(event)->timestamp() > lastTime_ + 100) velocity_ = 0;
      const double h = std::max(1, sheetHeight(std::min(kMaxWidth, width())));
      if (offset_ > h * kCloseDistance || (offset_ > 0 && velocity_ > kCloseSpeed)) {
        dismiss();
      } else if (offset_ > 0) {
        slide_->setStartValue(offset_);
        slide_->setEndValue(0.0);
        slide_->start();
      }
      break;
    }
    default:
      break;
  }
  return ModalLayer::eventFilter(watched, event);
}

}  // namespace kelo
