#include "app/ui/viewer/status_view.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

// An indeterminate progress arc in white, turning while shown.
class StatusView::Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent), turn_(new QVariantAnimation(this)) {
    setFixedSize(36, 36);
    turn_->setStartValue(0.0);
    turn_->setEndValue(1.0);
    turn_->setDuration(1400);
    turn_->setLoopCount(-1);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      phase_ = v.toDouble();
      update();
    });
    setAccessibleName(QStringLiteral("Yükleniyor"));
  }
  bool spinning() const { return turn_->state() == QAbstractAnimation::Running; }

 protected:
  void showEvent(QShowEvent*) override { turn_->start(); }
  void hideEvent(QHideEvent*) override { turn_->stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 220), 3.5, Qt::SolidLine, Qt::RoundCap));
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    // The arc grows to three quarters and shrinks again while the whole turns.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(phase_ * 2 * M_PI));
    const double start = -phase_ * 720;
    p.drawArc(r, int(start * 16), int(-sweep * 16));
  }

 private:
  QVariantAnimation* turn_;
  double phase_ = 0;
};

StatusView::StatusView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("StatusView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(16);
  column->addStretch(1);
  spinner_ = new Spinner(this);
  icon_ = new IconLabel(QString(), 40, Qt::white);
  text_ = new QLabel();
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  text_->setFont(textFont(TextStyle::bodyLarge));
  text_->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, 178); background: transparent;"));
  text_->setMaximumWidth(520);
  retry_ = new Button(Button::Style::filled, QStringLiteral("Tekrar dene"), QStringLiteral("refresh"));
  connect(retry_, &QAbstractButton::clicked, this, &StatusView::retryClicked);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  column->addWidget(icon_, 0, Qt::AlignHCenter);
  column->addWidget(text_, 0, Qt::AlignHCenter);
  column->addSpacing(4);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch(1);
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
bool StatusView::spinning() const { return spinner_->isVisibleTo(this); }
QString StatusView::iconName() const { return icon_->isVisibleTo(this) ? icon_->name() : QString(); }

}  // namespace kelo
