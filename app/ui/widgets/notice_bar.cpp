/*
 * Builds and paints the notice bar: a row with the clamped text, an optional text action and a
 * close button, all inset by the shadow's reach so that the shadow paints inside the bar's own
 * rectangle. present() fills the row for one notice and invalidates the layout so that the next
 * sizeFor() measures the new content. boxRect() and paintEvent() use the same inset as the
 * layout's margins.
 */
#include "app/ui/widgets/notice_bar.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/elevation.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {
constexpr int kElevation = 3;
constexpr int kRadius = 4;
constexpr int kMinWidth = 344;
constexpr int kMaxWidth = 600;
}  // namespace

NoticeBar::NoticeBar(QWidget* window)
    : QWidget(window),
      label_(new ClampedLabel()),
      action_(new Button(Button::Style::text, QString())),
      close_(new IconButton(QStringLiteral("close"), QStringLiteral("Kapat"))) {
  setObjectName(QStringLiteral("NoticeBar"));
  // The bar is larger than its box by the shadow's reach on each side; a translucent background
  // lets the window show through that margin.
  setAttribute(Qt::WA_TranslucentBackground);
  label_->setFont(textFont(TextStyle::bodyMedium));
  label_->setColor(&ColorScheme::onInverseSurface);
  action_->setContentColor(ThemeColor(&ColorScheme::inversePrimary));
  action_->setObjectName(QStringLiteral("NoticeAction"));
  close_->setContentColor(ThemeColor(&ColorScheme::onInverseSurface));
  close_->setObjectName(QStringLiteral("NoticeClose"));

  const int reach = shadowReach(kElevation);
  auto* row = new QHBoxLayout(this);
  // Each margin starts with the shadow's reach so that the content lands inside the painted box;
  // the rest is inner padding, 16 on the text side and 8 beside the close button.
  row->setContentsMargins(reach + 16, reach + 4, reach + 8, reach + 4);
  row->setSpacing(4);
  auto* text = new QWidget();
  auto* textColumn = new QVBoxLayout(text);
  textColumn->setContentsMargins(0, 10, 8, 10);
  textColumn->addWidget(label_);
  row->addWidget(text, 1);
  row->addWidget(action_, 0, Qt::AlignVCenter);
  row->addWidget(close_, 0, Qt::AlignVCenter);

  connect(action_, &QAbstractButton::clicked, this, &NoticeBar::actionClicked);
  connect(close_, &QAbstractButton::clicked, this, &NoticeBar::closeClicked);
  // Starts hidden; Notices shows it once a notice is current.
  hide();
}

void NoticeBar::present(const QString& text, const QString& actionLabel, int maxLines, bool closable) {
  label_->setText(text);
  label_->setMaxLines(maxLines);
  action_->setLabel(actionLabel);
  action_->setVisible(!actionLabel.isEmpty());
  close_->setVisible(closable);
  setAccessibleName(text);
  // Without this, the layout's cached size hint could still describe the previous text when
  // sizeFor() asks for it.
  layout()->invalidate();
  // Announced only when the bar is already on screen, as when a keyed notice gets new text in
  // place.
  if (isVisible()) {
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
  }
}

QSize NoticeBar::sizeFor(int available) const {
  const int reach = shadowReach(kElevation);
  const int widest = std::min(kMaxWidth + 2 * reach, available);
  // The lower bound is cut down to the upper one, since std::clamp needs low not above high: with
  // a shadow reach of 6 and 300 pixels available, widest is 300 and narrowest becomes 300 instead
  // of 356.
  const int narrowest = std::min(kMinWidth + 2 * reach, widest);
  const int width = std::clamp(layout()->sizeHint().width(), narrowest, widest);
  return {width, layout()->totalHeightForWidth(width)};
}

QRect NoticeBar::boxRect() const {
  const int reach = shadowReach(kElevation);
  return rect().adjusted(reach, reach, -reach, -reach);
}

void NoticeBar::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box = boxRect();
  paintShadow(p, box, kRadius, kElevation, c.shadow);
  p.setPen(Qt::NoPen);
  p.setBrush(c.inverseSurface);
  p.drawRoundedRect(box, kRadius, kRadius);
}

void NoticeBar::keyPressEvent(QKeyEvent* event) {
  // Escape takes the same path as the close button, also on a bar whose close button is hidden.
  if (event->key() == Qt::Key_Escape) {
    Q_EMIT closeClicked();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace kelo
