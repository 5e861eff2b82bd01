/*
 * Builds the banner as one column: a heading, one ListItem row for each entry of kPermissions (an
 * icon plus a settings button), then a hint beside the relaunch button. Button clicks call
 * InputServices and hand the returned task to spawn. rows_, icons_ and settings_ are filled in the
 * same order as kPermissions, and apply() relies on that shared index to tie each row to the
 * PermissionStatus flag it shows. apply() runs again on each setStatus and on palette or style
 * changes, and paintEvent draws the rounded background behind the children.
 */
#include "app/ui/permission_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/platform/input_services.h"
#include "app/ui/kelo_theme.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"

namespace kelo {

namespace {

constexpr int kRadius = 16;

// One row's description. granted is a pointer to a bool member of PermissionStatus, so apply()
// reads the flag for row i as status_.*granted and needs no branch per permission.
struct Permission {
  const char* title;
  const char* subtitle;
  bool PermissionStatus::*granted;
  const char* pane;  // the system settings pane that grants it
};

// Row order follows this array, since the constructor loop appends rows, icons and buttons in this
// order and apply() indexes this array with the same i.
const Permission kPermissions[] = {
    {"Ekran Kaydı", "Ekranının karşı tarafa gösterilmesi için", &PermissionStatus::screen, "screen"},
    {"Erişilebilirlik", "Fare ve klavyenin uzaktan kontrolü için", &PermissionStatus::accessibility, "accessibility"},
};

}  // namespace

// relaunch_ is created in the initializer list because it is a member. The other widgets are
// locals that the layouts reparent to the banner.
PermissionBanner::PermissionBanner(InputServices& input, QWidget* parent)
    : QWidget(parent), relaunch_(new Button(Button::Style::filled, QStringLiteral("Yeniden başlat"))) {
  setObjectName(QStringLiteral("PermissionBanner"));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 16, 16, 16);
  column->setSpacing(4);
  auto* title = new ClampedLabel(QStringLiteral("Bu Mac'e uzaktan bağlanılabilmesi için iki izin gerekli"));
  title->setFont(textFont(TextStyle::titleSmall));
  title->setColor(&ColorScheme::onErrorContainer);
  column->addWidget(title);

  for (const Permission& permission : kPermissions) {
    // Every row starts with the missing mark. apply() at the end of the constructor switches it to
    // match status_.
    auto* icon = new IconLabel(QStringLiteral("error_outline"), 24);
    auto* row = new ListItem(icon);
    row->setTitle(QString::fromUtf8(permission.title));
    row->setSubtitle(QString::fromUtf8(permission.subtitle));
    row->titleLabel()->setColor(&ColorScheme::onErrorContainer);
    row->subtitleLabel()->setColor(&ColorScheme::onErrorContainer);
    auto* open = new Button(Button::Style::outlined, QStringLiteral("Ayarları aç"));
    // Every row has a button of the same label: the name says which permission it opens.
    open->setAccessibleName(QStringLiteral("Ayarları aç: ") + row->title());
    // The pane name is copied into a QString that the lambda captures by value, so the lambda
    // keeps no reference to the loop variable. input is captured by reference.
    const QString pane = QString::fromLatin1(permission.pane);
    // Passing this as the context object ties the connection to the banner, so it is dropped when
    // the banner is destroyed.
    connect(open, &QAbstractButton::clicked, this,
            [&input, pane] { spawn(input.openSettings(pane), QStringLiteral("opening the system settings")); });
    row->addTrailing(open);
    column->addWidget(row);
    rows_ << row;
    icons_ << icon;
    settings_ << open;
  }

  auto* restartRow = new QHBoxLayout();
  restartRow->setSpacing(12);
  auto* hint = new ClampedLabel(QStringLiteral("Listede KeloRemote'u açtıktan sonra uygulamayı yeniden başlat."));
  hint->setFont(textFont(TextStyle::bodyMedium));
  hint->setColor(&ColorScheme::onErrorContainer);
  restartRow->addWidget(hint, 1);
  restartRow->addWidget(relaunch_, 0, Qt::AlignVCenter);
  connect(relaunch_, &QAbstractButton::clicked, this,
          [&input] { spawn(input.relaunch(), QStringLiteral("relaunching")); });
  column->addSpacing(4);
  column->addLayout(restartRow);
  // Brings the icons and buttons in line with the default-constructed status_ before any setStatus
  // call.
  apply();
}

void PermissionBanner::setStatus(const PermissionStatus& status) {
  status_ = status;
  apply();
}

void PermissionBanner::apply() {
  const ColorScheme& c = KeloTheme::current().colors();
  for (qsizetype i = 0; i < rows_.size(); ++i) {
    const bool granted = status_.*(kPermissions[i].granted);
    icons_[i]->setName(granted ? QStringLiteral("check_circle") : QStringLiteral("error_outline"));
    icons_[i]->setColor(granted ? ThemeColor(okGreen(c)) : ThemeColor(&ColorScheme::error));
    // A granted permission hides its settings button, so its row keeps only the tick.
    settings_[i]->setVisible(!granted);
  }
}

// apply() reads the theme colours each time it runs, so a palette or style change reapplies them
// after the base class has handled the event.
void PermissionBanner::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) apply();
}

// Fills the whole widget with the error container at kRadius corners and no outline. The child
// widgets paint on top of it.
void PermissionBanner::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.errorContainer);
  p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
}

}  // namespace kelo
