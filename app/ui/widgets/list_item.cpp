#include "app/ui/widgets/list_item.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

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
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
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
}

QString ListItem::title() const { return title_->text(); }

QString ListItem::subtitle() const { return subtitle_->text(); }

void ListItem::addTrailing(QWidget* widget) { row_->addWidget(widget, 0, Qt::AlignVCenter); }

void ListItem::updateMinimumHeight() { setMinimumHeight(subtitle_->isVisibleTo(this) ? 72 : 56); }

}  // namespace kelo
