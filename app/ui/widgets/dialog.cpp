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
constexpr int kHeadGap = 16;    // between the title and what scrolls under it
// In a window lower than this the dialog keeps less room around itself and
// above its actions, so that what it asks for has more.
constexpr int kLowWindow = 480;
constexpr int kLowWindowMargin = 8;
constexpr int kLowActionGap = 16;
}  // namespace

Dialog::Dialog(QWidget* over)
    : ModalLayer(over),
      head_(new QWidget()),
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

  // The icon and the title stay in view; the rest scrolls under them.
  auto* headColumn = new QVBoxLayout(head_);
  headColumn->setContentsMargins(0, 0, 0, kHeadGap);
  headColumn->setSpacing(16);
  headColumn->addWidget(icon_, 0, Qt::AlignHCenter);
  headColumn->addWidget(title_);
  head_->hide();
  auto* bodyColumn = new QVBoxLayout(body_);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(16);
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
  head_->installEventFilter(this);
  panel()->installEventFilter(this);

  column_ = new QVBoxLayout(panel());
  column_->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column_->setSpacing(0);
  column_->addWidget(head_);
  column_->addWidget(scroll_, 1);
  column_->addSpacing(kActionGap);
  actionRow_->setSpacing(8);
  actionRow_->addStretch(1);
  column_->addLayout(actionRow_);
}

void Dialog::setIcon(const QString& name) {
  icon_->setName(name);
  icon_->setVisible(!name.isEmpty());
  head_->setVisible(!title_->isHidden() || !icon_->isHidden());
  // With an icon, Material centres the title under it.
  title_->setAlignment(name.isEmpty() ? Qt::AlignLeft : Qt::AlignHCenter);
  placePanel();
}

void Dialog::setTitle(const QString& title) {
  title_->setText(title);
  title_->setVisible(!title.isEmpty());
  head_->setVisible(!title_->isHidden() || !icon_->isHidden());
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

int Dialog::panelWidth() const {
  const int margin = height() < kLowWindow ? kLowWindowMargin : kWindowMargin;
  const int room = std::max(0, width() - 2 * margin);
  const int headWidth = head_->isHidden() ? 0 : head_->sizeHint().width();
  const int wanted =
      std::max({headWidth, body_->sizeHint().width(), actionRow_->sizeHint().width()}) + 2 * kPadding;
  return std::clamp(wanted, std::min(kMinWidth, room), std::min(kMaxWidth, room));
}

int Dialog::naturalHeight(int panelWidth) const {
  const int inner = std::max(0, panelWidth - 2 * kPadding);
  const auto heightAt = [inner](const QWidget* part) {
    if (part->isHidden()) return 0;
    return part->hasHeightForWidth() ? part->heightForWidth(inner) : part->sizeHint().height();
  };
  const int actionGap = height() < kLowWindow ? kLowActionGap : kActionGap;
  return 2 * kPadding + heightAt(head_) + heightAt(body_) + actionGap + actionRow_->sizeHint().height();
}

QRect Dialog::panelGeometry() const {
  const int margin = height() < kLowWindow ? kLowWindowMargin : kWindowMargin;
  const int w = panelWidth();
  // A low window keeps the title and the actions and scrolls the rest.
  const int h = std::min(naturalHeight(w), std::max(0, height() - 2 * margin));
  return {(width() - w) / 2, (height() - h) / 2, w, h};
}

void Dialog::resizeEvent(QResizeEvent* event) {
  ModalLayer::resizeEvent(event);
  const int gap = height() < kLowWindow ? kLowActionGap : kActionGap;
  // The spacer between the body and the actions.
  if (QSpacerItem* spacer = column_->itemAt(column_->indexOf(scroll_) + 1)->spacerItem();
      spacer && spacer->sizeHint().height() != gap) {
    spacer->changeSize(0, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    column_->invalidate();
  }
}

void Dialog::fitScrollBar() {
  // Decided from the panel's size, never from the bar's own last state: a bar
  // kept from a low window narrows the body, a line that fitted the width
  // exactly wraps, and the taller body then keeps needing the bar even in a
  // window with room for everything.
  const bool fits = naturalHeight(panel()->width()) <= panel()->height();
  const Qt::ScrollBarPolicy policy = fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  if (scroll_->verticalScrollBarPolicy() != policy) scroll_->setVerticalScrollBarPolicy(policy);
}

bool Dialog::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == body_ || watched == head_) && event->type() == QEvent::LayoutRequest) {
    placePanel();
    fitScrollBar();
  } else if (watched == panel() && event->type() == QEvent::Resize) {
    fitScrollBar();
  }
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
