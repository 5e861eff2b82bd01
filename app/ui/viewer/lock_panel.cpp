/*
 * Builds the card shown over the viewer while the host is locked: a lock icon, a title, a wrapped
 * explanation, a labelled password field and an unlock button, centred in the widget by stretches
 * on both axes. Pressing Return in the field and clicking the button both emit unlockRequested;
 * the panel does nothing with the text itself. The title is rebuilt by setHostName, and each time
 * the panel shows, the field takes the focus.
 */
#include "app/ui/viewer/lock_panel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

LockPanel::LockPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("LockPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(16, 16, 16, 16);
  // This stretch and the one added after the middle row split the spare height equally, which
  // keeps the card vertically centred.
  outer->addStretch(1);

  auto* card = new QFrame();
  card->setProperty("card", true);
  // Expanding lets the card grow with the row, but never past kMaxWidth (380).
  card->setMaximumWidth(kMaxWidth);
  card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);

  auto* icon = new IconLabel(QStringLiteral("lock"), 40, &ColorScheme::primary);
  column->addWidget(icon, 0, Qt::AlignHCenter);

  title_ = new QLabel();
  title_->setFont(textFont(TextStyle::titleLarge));
  title_->setAlignment(Qt::AlignCenter);
  title_->setWordWrap(true);
  column->addWidget(title_);

  // The label is also kept in explanation_ so that explanation() can hand it out.
  auto* explanation = explanation_ = new QLabel(QStringLiteral(
      "macOS kilit ekranı görüntülenemez. Bilgisayarın kullanıcı parolasını yazıp kilidi aç; kilit açılınca ekran "
      "kendiliğinden gelir. Parola uçtan uca şifreli gider, hiçbir yerde saklanmaz."));
  explanation->setWordWrap(true);
  explanation->setAlignment(Qt::AlignCenter);
  explanation->setFont(textFont(TextStyle::bodyMedium));
  // The placeholder role draws the explanation in the palette's dimmer text colour.
  explanation->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(explanation);

  auto* label = new QLabel(QStringLiteral("Mac parolası"));
  label->setFont(textFont(TextStyle::labelMedium));
  column->addSpacing(4);
  column->addWidget(label);
  field_ = new QLineEdit();
  field_->setEchoMode(QLineEdit::Password);
  field_->setAccessibleName(QStringLiteral("Mac parolası"));
  field_->setPlaceholderText(QStringLiteral("Mac parolası"));
  // No completion, no prediction: the text is a password.
  field_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase |
                              Qt::ImhNoPredictiveText);
  label->setBuddy(field_);
  column->addWidget(field_);

  unlock_ = new Button(Button::Style::filled, QStringLiteral("Kilidi aç"), QStringLiteral("lock_open"));
  column->addWidget(unlock_);

  // Centred by stretches rather than by alignment: an aligned card gets the
  // height of its preferred width, and its wrapped explanation lost its last
  // lines; in a row the card's height follows the width it gets.
  auto* middle = new QHBoxLayout();
  middle->setContentsMargins(0, 0, 0, 0);
  middle->addStretch(1);
  // The card's factor of 1000 against 1 on each side gives it nearly all the width until it
  // reaches kMaxWidth. The side stretches then split what is left: at 600 wide, less 32 of
  // margins, the card stops at 380 and each side gets 94.
  middle->addWidget(card, 1000);
  middle->addStretch(1);
  outer->addLayout(middle);
  outer->addStretch(1);

  connect(field_, &QLineEdit::returnPressed, this, &LockPanel::unlockRequested);
  connect(unlock_, &QAbstractButton::clicked, this, &LockPanel::unlockRequested);
  // Sets the default title before any host name is known.
  setHostName(QString());
}

void LockPanel::setHostName(const QString& name) {
  // An empty name gives "Bilgisayar kilitli"; "ofis" gives "ofis kilitli".
  title_->setText((name.isEmpty() ? QStringLiteral("Bilgisayar") : name) + QStringLiteral(" kilitli"));
}

QString LockPanel::title() const { return title_->text(); }

void LockPanel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The field takes the focus as soon as the panel shows.
  QTimer::singleShot(0, field_, [f = field_] { f->setFocus(Qt::OtherFocusReason); });
}

}  // namespace kelo
