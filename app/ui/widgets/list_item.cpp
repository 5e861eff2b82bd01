#include "app/ui/widgets/list_item.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {

// The narrowest a trailing control can be without cutting anything: a single
// control as wide as it asks, a group that wraps (a FlowLayout) as wide as its
// widest member, so that a long button label wraps onto a new line instead of
// being cut.
int wholeWidth(QWidget* w) {
  QLayout* layout = w->layout();
  if (!layout) return std::max(w->minimumSizeHint().width(), w->sizeHint().width());
  int widest = 0;
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (!item->isEmpty()) widest = std::max(widest, item->sizeHint().width());
  }
  const QMargins m = layout->contentsMargins();
  return std::max(w->minimumSizeHint().width(), widest + m.left() + m.right());
}

}  // namespace

ListItem::ListItem(QWidget* leading, QWidget* parent)
    : QWidget(parent), leading_(leading), title_(new ClampedLabel()), subtitle_(new ClampedLabel()), row_(new QHBoxLayout(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  title_->setFont(textFont(TextStyle::bodyLarge));
  title_->setColor(&ColorScheme::onSurface);
  subtitle_->setFont(textFont(TextStyle::bodyMedium));
  subtitle_->setColor(&ColorScheme::onSurfaceVariant);
  subtitle_->hide();

  row_->setContentsMargins(0, 8, 0, 8);
  row_->setSpacing(16);
  if (leading_) row_->addWidget(leading_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  // A row made taller by its controls keeps its text together in the middle.
  texts->addStretch(1);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  texts->addStretch(1);
  row_->addLayout(texts, 1);
  updateMinimumHeight();
}

void ListItem::setTitle(const QString& title) {
  title_->setText(title);
  setAccessibleName(title);
}

void ListItem::setSubtitle(const QString& subtitle) {
  subtitle_->setText(subtitle);
  subtitle_->setVisible(!subtitle.isEmpty());
  setAccessibleDescription(subtitle);
  updateMinimumHeight();
  shareWidth();
}

QString ListItem::title() const { return title_->text(); }

QString ListItem::subtitle() const { return subtitle_->text(); }

void ListItem::addTrailing(QWidget* widget) {
  row_->addWidget(widget, 0, Qt::AlignVCenter);
  trailing_ << widget;
  shareWidth();
}

void ListItem::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  shareWidth();
}

void ListItem::shareWidth() {
  // A box layout would squeeze the text first (it is the one that stretches);
  // the trailing controls are held to what the text leaves instead.
  const QMargins m = row_->contentsMargins();
  int room = width() - m.left() - m.right() - row_->spacing() * static_cast<int>(trailing_.size());
  if (leading_) room -= leading_->sizeHint().width() + row_->spacing();
  const int textNeeds = std::max(title_->sizeHint().width(), subtitle_->isVisibleTo(this) ? subtitle_->sizeHint().width() : 0);
  const int textKeeps = std::min(textNeeds, room / 2);
  const int share = (room - textKeeps) / std::max<int>(1, static_cast<int>(trailing_.size()));
  for (QWidget* w : trailing_) {
    const int most = std::max(wholeWidth(w), share);
    if (w->maximumWidth() != most) w->setMaximumWidth(most);
  }
}

void ListItem::updateMinimumHeight() { setMinimumHeight(subtitle_->isVisibleTo(this) ? 72 : 56); }

}  // namespace kelo
