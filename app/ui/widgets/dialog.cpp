#include "app/ui/widgets/dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/type_scale.h"
#include "app/ui/widgets/accessible_roles.h"

namespace kelo {

namespace {
constexpr int kMinWidth = 280;
constexpr int kMaxWidth = 560;
constexpr int kWindowMargin = 24;
constexpr int kPadding = 24;
constexpr int kActionGap = 24;  // between the body and the row of actions
}  // namespace

Dialog::Dialog(QWidget* over)
    : ModalLayer(over),
      body_(new QWidget()),
      scroll_(new QScrollArea()),
      icon_(new IconLabel(QString(), 24, &ColorScheme::secondary)),
      title_(new ClampedLabel()),
      text_(new ClampedLabel()),
      content_(new QVBoxLayout()),
      actionRow_(new QHBoxLayout()) {
  setPanelSurface(&ColorScheme::surfaceContainerHigh, 28, false, 3);
  title_->setFont(textFont(TextStyle::headlineSmall));
  kelo::setAccessibleRole(title_, QAccessible::Heading);
  title_->setColor(&ColorScheme::onSurface);
  text_->setFont(textFont(TextStyle::bodyMedium));
  text_->setColor(&ColorScheme::onSurfaceVariant);
  icon_->hide();
  title_->hide();
  text_->hide();

  auto* bodyColumn = new QVBoxLayout(body_);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(16);
  bodyColumn->addWidget(icon_, 0, Qt::AlignHCenter);
  bodyColumn->addWidget(title_);
  bodyColumn->addWidget(text_);
  content_->setSpacing(12);
  content_->setContentsMargins(0, 0, 0, 0);
  bodyColumn->addLayout(content_);
  body_->setAutoFillBackground(false);
  scroll_->setObjectName(QStringLiteral("DialogBody"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setAttribute(Qt::WA_TranslucentBackground);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setWidget(body_);
  body_->setAutoFillBackground(false);
  // The body follows its content as texts and content are set.
  body_->installEventFilter(this);

  auto* column = new QVBoxLayout(panel());
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(0);
  column->addWidget(scroll_, 1);
  column->addSpacing(kActionGap);
  actionRow_->setSpacing(8);
  actionRow_->addStretch(1);
  column->addLayout(actionRow_);
}

void Dialog::setIcon(const QString& name) {
  icon_->setName(name);
  icon_->setVisible(!name.isEmpty());
  // With an icon, Material centres the title under it.
  title_->setAlignment(name.isEmpty() ? Qt::AlignLeft : Qt::AlignHCenter);
  placePanel();
}

void Dialog::setTitle(const QString& title) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
  setAccessibleName(title);
  placePanel();
}

void Dialog::setText(const QString& text) {
  text_->setText(text);
  text_->setVisible(!text.isEmpty());
  setAccessibleDescription(text);
  placePanel();
}

QString Dialog::title() const { return title_->text(); }

QString Dialog::text() const { return text_->text(); }

void Dialog::addContent(QWidget* widget) {
  content_->addWidget(widget);
  placePanel();
}

QLineEdit* Dialog::addPasswordField(const QString& label) {
  auto* field = new QWidget();
  auto* column = new QVBoxLayout(field);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* caption = new ClampedLabel(label);
  caption->setFont(textFont(TextStyle::bodySmall));
  caption->setColor(&ColorScheme::primary);
  auto* edit = new QLineEdit();
  edit->setEchoMode(QLineEdit::Password);
  edit->setAccessibleName(label);
  column->addWidget(caption);
  column->addWidget(edit);
  addContent(field);
  return edit;
}

Button* Dialog::addAction(Button::Style style, const QString& label, const QVariant& result) {
  auto* button = new Button(style, label);
  actionRow_->addWidget(button);
  actions_ << button;
  connect(button, &QAbstractButton::clicked, this, [this, result] { finish(result); });
  placePanel();
  return button;
}

Dialog* Dialog::yesNo(QWidget* over, const QString& title, const QString& text, const QString& noLabel,
                      const QString& yesLabel) {
  auto* dialog = new Dialog(over);
  dialog->setTitle(title);
  dialog->setText(text);
  dialog->addAction(Button::Style::text, noLabel, false);
  dialog->addAction(Button::Style::filled, yesLabel, true);
  return dialog;
}

QRect Dialog::panelGeometry() const {
  const int room = std::max(0, width() - 2 * kWindowMargin);
  const int wanted = std::max(body_->sizeHint().width(), actionRow_->sizeHint().width()) + 2 * kPadding;
  const int w = std::clamp(wanted, std::min(kMinWidth, room), std::min(kMaxWidth, room));
  const int inner = std::max(0, w - 2 * kPadding);
  const int bodyHeight = body_->hasHeightForWidth() ? body_->heightForWidth(inner) : body_->sizeHint().height();
  const int natural = 2 * kPadding + bodyHeight + kActionGap + actionRow_->sizeHint().height();
  // A low window keeps the actions and scrolls the rest.
  const int h = std::min(natural, std::max(0, height() - 2 * kWindowMargin));
  return {(width() - w) / 2, (height() - h) / 2, w, h};
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::LayoutRequest) placePanel();
  return ModalLayer::eventFilter(watched, event);
}

void Dialog::presented() {
  // Tab goes through the content first, then the actions, whatever order they were added in.
  QList<QWidget*> order;
  const auto take = [&order, this](QWidget* w) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(panel())) order << w;
  };
  for (int i = 0; i < content_->count(); ++i) {
    QWidget* item = content_->itemAt(i)->widget();
    if (!item) continue;
    take(item);
    for (QWidget* child : item->findChildren<QWidget*>()) take(child);
  }
  for (Button* action : actions_) take(action);
  for (qsizetype i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
  if (!order.isEmpty() && !initialFocus()) setInitialFocus(order.first());
}

}  // namespace kelo
