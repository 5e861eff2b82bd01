#include "app/ui/connect_box.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QAccessible>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/accessible_roles.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/flow_layout.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

QValidator::State IdInputFilter::validate(QString& input, int& pos) const {
  QString kept;
  kept.reserve(input.size());
  int keptBeforeCursor = 0;
  for (qsizetype i = 0; i < input.size(); ++i) {
    const QChar ch = input.at(i);
    if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char(' ')) {
      kept += ch;
      if (i < pos) ++keptBeforeCursor;
    }
  }
  input = kept;
  pos = keptBeforeCursor;
  // Always acceptable, so that Enter submits whatever is left: the page says
  // what is wrong with an ID of the wrong length.
  return Acceptable;
}

ConnectBox::ConnectBox(QWidget* parent)
    : QFrame(parent),
      field_(new QLineEdit()),
      connect_(new Button(Button::Style::filled, QStringLiteral("Bağlan"), QStringLiteral("arrow_forward"))),
      password_(new Button(Button::Style::text, QStringLiteral("Parola ile bağlan (gözetimsiz erişim)"),
                           QStringLiteral("key"))),
      quickSend_(new Button(Button::Style::text, QStringLiteral("Sadece dosya gönder"), QStringLiteral("send"))) {
  setObjectName(QStringLiteral("ConnectBox"));
  setProperty("card", true);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  auto* title = new ClampedLabel(QStringLiteral("Uzak cihaza bağlan"));
  title->setFont(textFont(TextStyle::titleMedium));
  setAccessibleRole(title, QAccessible::Heading);
  // A group of controls under its title, not a window of its own.
  setAccessibleRole(this, QAccessible::Grouping);
  setAccessibleName(title->text());

  field_->setObjectName(QStringLiteral("RemoteId"));
  field_->setAccessibleName(QStringLiteral("Bilgisayar ID"));
  field_->setPlaceholderText(QStringLiteral("123 456 789"));
  field_->setInputMethodHints(Qt::ImhPreferNumbers);
  field_->setValidator(new IdInputFilter(field_));
  field_->setFont(textFont(TextStyle::bodyLarge));
  computerIcon_ = field_->addAction(QIcon(), QLineEdit::LeadingPosition);
  // The icon only shows what the field is for: it takes no focus, does
  // nothing when pressed, and is a picture to assistive technology.
  for (auto* icon : field_->findChildren<QToolButton*>()) {
    if (icon->defaultAction() != computerIcon_) continue;
    icon->setFocusPolicy(Qt::NoFocus);
    setAccessibleRole(icon, QAccessible::Graphic);
    icon->setAccessibleName(QStringLiteral("Bilgisayar"));
  }
  computerIcon_->setText(QStringLiteral("Bilgisayar"));
  connect(field_, &QLineEdit::returnPressed, this, [this] { Q_EMIT connectRequested(field_->text()); });
  connect(connect_, &QAbstractButton::clicked, this, [this] { Q_EMIT connectRequested(field_->text()); });
  connect(password_, &QAbstractButton::clicked, this, &ConnectBox::passwordConnectRequested);
  connect(quickSend_, &QAbstractButton::clicked, this, &ConnectBox::quickSendRequested);

  // On a narrow window the field gives way, never the button's label.
  connect_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  row->addWidget(field_, 1);
  row->addWidget(connect_);

  // Long labels wrap on a narrow window instead of being cut.
  password_->setWrapping(true);
  quickSend_->setWrapping(true);
  auto* more = new QWidget();
  auto* flow = new FlowLayout(more, 4, 4);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(password_);
  flow->addWidget(quickSend_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 16);
  column->setSpacing(12);
  column->addWidget(title);
  column->addLayout(row);
  column->addSpacing(-4);
  column->addWidget(more);
  applyColors();
}

void ConnectBox::applyColors() {
  computerIcon_->setIcon(MaterialIcons::icon(QStringLiteral("computer"), KeloTheme::current().colors().onSurfaceVariant));
}

void ConnectBox::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) applyColors();
}

}  // namespace kelo
