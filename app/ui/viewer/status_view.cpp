/*
 * Lays out a centred column of spinner, icon, wrapped text and retry button between two equal
 * stretches, and switches it between two states. showProgress shows the spinner and hides the icon
 * and button; showIcon hides the spinner and shows the icon, with the button only when asked. The
 * button's click is re-emitted as retryClicked. The accessors read the state back through
 * isVisibleTo, so they answer even while the view itself is not on screen.
 */
#include "app/ui/viewer/status_view.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/progress_spinner.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

StatusView::StatusView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StatusView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  // This stretch and the one at the end keep the column vertically centred.
  column->addStretch(1);
  spinner_ = new ProgressSpinner(36);
  spinner_->setAccessibleName(QStringLiteral("Yükleniyor"));
  icon_ = new IconLabel(QString(), 40, Qt::white);
  text_ = new QLabel();
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setFont(textFont(TextStyle::bodyLarge));
  text_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 178); background: transparent;"));
  // A centred word-wrapped label is only as wide as Qt's guess for it, which
  // breaks even a short error text over several lines.
  text_->setMinimumWidth(320);
  // Caps the line length so longer texts wrap instead of spreading across the page.
  text_->setMaximumWidth(520);
  retry_ = new Button(Button::Style::filled, QStringLiteral("Tekrar dene"), QStringLiteral("refresh"));
  connect(retry_, &QAbstractButton::clicked, this, &StatusView::retryClicked);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addWidget(text_, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // Starts in the progress state with empty text, so exactly one indicator is visible from the
  // start.
  showProgress(QString());
}

void StatusView::showProgress(const QString& text) {
  spinner_->show();
  icon_->hide();
  text_->setText(text);
  text_->setAccessibleName(text);
  retry_->hide();
}

void StatusView::showIcon(const QString& iconName, const QColor& color, const QString& text, bool retry) {
  spinner_->hide();
  icon_->setName(iconName);
  icon_->setColor(color);
  icon_->show();
  text_->setText(text);
  text_->setAccessibleName(text);
  retry_->setVisible(retry);
}

QString StatusView::text() const { return text_->text(); }
// isVisibleTo(this) reports whether the spinner is shown within this view, regardless of whether
// the view is visible.
bool StatusView::spinning() const { return spinner_->isVisibleTo(this); }
QString StatusView::iconName() const { return icon_->isVisibleTo(this) ? icon_->name() : QString(); }

}  // namespace kelo
