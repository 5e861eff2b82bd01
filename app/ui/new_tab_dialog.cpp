/*
 * Builds the new-tab connect dialog: an ID field under its label, then up to kRecentsShown rows
 * for recent connections, each painting its own icon, name and grouped ID. Submitting the field,
 * pressing "Bağlan" or clicking a row all end the dialog through finish(); digitsOf() reduces what
 * it closed with to digits.
 */
#include "app/ui/new_tab_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/pressable.h"
#include "app/ui/widgets/type_scale.h"

namespace kelo {

namespace {

// One recent connection: a star (favourite) or history icon, the name and,
// under it, the ID in groups of three.
class RecentRow : public Pressable {
 public:
  // The row keeps copies of the name and the grouped ID; the accessible name reads the name
  // followed by that ID.
  RecentRow(const RecentSession& recent, QWidget* parent = nullptr)
      : Pressable(parent), favorite_(recent.favorite), name_(recent.name), id_(formatId(recent.id)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(name_ + QStringLiteral(", ") + id_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Expanding width lets the row fill the column, while the fixed vertical policy holds it at 56
  // px.
  QSize sizeHint() const override { return {NewTabDialog::kContentWidth, 56}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The state layer is drawn only when its opacity is above zero, as onSurface at that alpha.
    if (const double layer = stateLayerOpacity(); layer > 0) {
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(c.onSurface, layer));
      p.drawRoundedRect(rect(), 12, 12);
    }
    if (hasKeyboardFocus()) {
      p.setPen(QPen(c.secondary, 2));
      p.setBrush(Qt::NoBrush);
      // Inset by 1 px so the 2 px focus pen stays inside the row.
      p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
    }
    // The icon sits in a 24 px column starting at x = 8; the text starts at x = 48.
    paintIcon(p, QRectF(8, 0, 24, height()), favorite_ ? QStringLiteral("star") : QStringLiteral("history"), 22,
              favorite_ ? c.primary : c.onSurfaceVariant);
    const QRect text = rect().adjusted(48, 8, -8, -8);
    p.setPen(c.onSurface);
    p.setFont(textFont(TextStyle::bodyLarge));
    // Only the name is elided to the text width; the ID is drawn in full at the bottom.
    p.drawText(text, Qt::AlignLeft | Qt::AlignTop,
               QFontMetrics(p.font()).elidedText(name_, Qt::ElideRight, text.width()));
    p.setPen(c.onSurfaceVariant);
    p.setFont(textFont(TextStyle::bodyMedium));
    p.drawText(text, Qt::AlignLeft | Qt::AlignBottom, id_);
  }

 private:
  bool favorite_;
  QString name_;
  QString id_;
};

}  // namespace

NewTabDialog::NewTabDialog(QWidget* over, const QList<RecentSession>& recents) : Dialog(over) {
  setObjectName(QStringLiteral("NewTabDialog"));
  setTitle(QStringLiteral("Yeni sekmede bağlan"));

  auto* content = new QWidget();
  content->setFixedWidth(kContentWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  auto* label = new QLabel(QStringLiteral("Bilgisayar ID"));
  label->setFont(textFont(TextStyle::labelMedium));
  column->addWidget(label);
  field_ = new QLineEdit();
  field_->setAccessibleName(QStringLiteral("Bilgisayar ID"));
  field_->setPlaceholderText(QStringLiteral("123 456 789"));
  field_->setInputMethodHints(Qt::ImhPreferNumbers);
  label->setBuddy(field_);
  column->addWidget(field_);
  connect(field_, &QLineEdit::returnPressed, this, [this] { finish(field_->text()); });

  // The gap appears only when at least one row follows.
  if (!recents.isEmpty()) column->addSpacing(8);
  // mid() takes at most kRecentsShown entries, fewer when the list is shorter.
  for (const RecentSession& recent : recents.mid(0, kRecentsShown)) {
    auto* row = new RecentRow(recent);
    // The ID is copied so the lambda holds its own value rather than referring to the loop
    // variable.
    const QString id = recent.id;
    connect(row, &QAbstractButton::clicked, this, [this, id] { finish(id); });
    column->addWidget(row);
    rows_ << row;
  }
  addContent(content);
  setInitialFocus(field_);

  addAction(Button::Style::text, QStringLiteral("Vazgeç"), QVariant());
  connect_ = addAction(Button::Style::filled, QStringLiteral("Bağlan"), QVariant());
  // "Bağlan" closes with what the field holds when it is pressed.
  disconnect(connect_, &QAbstractButton::clicked, this, nullptr);
  connect(connect_, &QAbstractButton::clicked, this, [this] { finish(field_->text()); });
}

// A missing result passes an empty QString to idDigits().
QString NewTabDialog::digitsOf(const std::optional<QString>& result) { return idDigits(result.value_or(QString())); }

}  // namespace kelo
