/*
 * Keeps a number pill over a host widget's icon. setCount() stores the count and calls follow(),
 * which shows the badge only while the count is positive and the host is visible, placing it
 * through reposition() and raising it above its siblings. An event filter on the host reruns
 * follow() whenever the host moves, resizes, shows, hides or changes stacking, and re-parents the
 * badge when the host changes parent.
 */
#include "app/ui/widgets/count_badge.h"

#include <QEvent>
#include <QPainter>

#include "app/ui/widgets/theme_color.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {
constexpr int kHeight = 16;
constexpr int kPadding = 4;
}  // namespace

CountBadge::CountBadge(QWidget* host, std::function<QRect()> anchor)
    : QWidget(host->parentWidget() ? host->parentWidget() : host), host_(host), anchor_(std::move(anchor)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  setFont(textFont(TextStyle::labelSmall));
  host->installEventFilter(this);
  connect(host, &QObject::destroyed, this, &QObject::deleteLater);
  hide();
}

void CountBadge::setCount(int count) {
  count_ = count;
  setAccessibleName(text());
  follow();
  update();
}

QString CountBadge::text() const { return count_ > 0 ? QString::number(count_) : QString(); }

QSize CountBadge::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  // The badge is at least 16 pixels wide, so a single digit makes a circle; a 14-pixel text gives
  // 14 + 8 = 22.
  return {std::max(kHeight, textWidth + 2 * kPadding), kHeight};
}

void CountBadge::follow() {
  const bool shown = count_ > 0 && host_ && host_->isVisible();
  if (shown) {
    reposition();
    raise();
  }
  setVisible(shown);
}

void CountBadge::reposition() {
  if (!host_) return;
  const QRect icon = anchor_ ? anchor_() : host_->rect();
  const QSize size = sizeHint();
  // It grows to the right as the count gets longer.
  QPoint topLeft(icon.right() + 1 - kOverlap, icon.top() - kRise);
  // For example, an icon at (8, 8, 24, 24) has right() 31, which gives (26, 4) in the host's
  // coordinates. The point is mapped into the parent unless the badge sits inside the host itself.
  if (parentWidget() != host_) topLeft = host_->mapTo(parentWidget(), topLeft);
  setGeometry(QRect(topLeft, size));
}

bool CountBadge::eventFilter(QObject* watched, QEvent* event) {
  if (watched == host_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ZOrderChange:
        follow();
        break;
      case QEvent::ParentChange:
        setParent(host_->parentWidget() ? host_->parentWidget() : host_.data());
        follow();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void CountBadge::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.error);
  const QRectF r = QRectF(rect());
  // A radius of half the height rounds both ends into a pill.
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setPen(c.onError);
  p.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace kelo
