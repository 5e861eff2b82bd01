/*
 * Builds the host's security sheet and keeps it in step with the stored settings. The constructor
 * lays out the controls, shows an empty state through apply, then starts load. load reads the
 * unattended-password hash, the trusted devices and the start-at-login flag, and hands them to
 * apply. Each action (setting or removing the password, flipping the switch, untrusting a device)
 * runs as a spawned coroutine that writes through Identity or SystemTools and then calls load
 * again, so the widgets mirror the last read. Each of these coroutines holds a QPointer to the
 * sheet and stops touching it if the sheet was deleted while it waited.
 */
#include "app/ui/host_settings_sheet.h"

#include <memory>

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>

#include "app/core/identity.h"
#include "app/core/system_tools.h"
#include "app/platform/input_services.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/divider.h"
#include "app/ui/widgets/flow_layout.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/switch.h"
#include "app/ui/widgets/type_scale.h"
#include "app/ui/widgets/accessible_roles.h"
#include "base/async.h"

namespace kelo {

namespace {

// Titles get the heading accessibility role so assistive tools can move between the sheet's
// sections; the colour is passed as a ColorScheme member pointer rather than a fixed colour.
ClampedLabel* heading(const QString& text, TextStyle style) {
  auto* label = new ClampedLabel(text);
  label->setFont(textFont(style));
  label->setColor(&ColorScheme::onSurface);
  setAccessibleRole(label, QAccessible::Heading);
  return label;
}

// A tap anywhere on a row works its control, as on Material's switch list item.
class RowTap : public QObject {
 public:
  // Parented to the row, so it is destroyed with it; it sees only events delivered to the row.
  RowTap(QWidget* row, QAbstractButton* control) : QObject(row), control_(control) { row->installEventFilter(this); }

 protected:
  // Press and release are both consumed, so the row takes no other action on them. A click fires
  // only for a left press seen here followed by a left release that lands inside the row while the
  // control is enabled. A release dragged outside the row does nothing, and a release whose press
  // was not seen here passes through untouched.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* row = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      pressed_ = true;
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && pressed_) {
      pressed_ = false;
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton && row->rect().contains(e->position().toPoint()) && control_->isEnabled()) {
        // Focus moves to the control before the click, so keyboard users carry on from the control
        // whose state just changed.
        control_->setFocus(Qt::MouseFocusReason);
        control_->click();
      }
      return true;
    }
    return false;
  }

 private:
  QAbstractButton* control_;
  bool pressed_ = false;
};

}  // namespace

QString trustedSince(const QDateTime& added) {
  const QDate day = added.toLocalTime().date();
  return QStringLiteral("Eklendi: %1.%2.%3").arg(day.day()).arg(day.month()).arg(day.year());
}

HostSettingsSheet::HostSettingsSheet(std::optional<QString> hostId, InputServices& input, QWidget* parent)
    : QWidget(parent),
      hostId_(std::move(hostId)),
      input_(input),
      passwordItem_(new ListItem(new IconLabel(QStringLiteral("key_outlined")))),
      removePassword_(new Button(Button::Style::text, QStringLiteral("Kapat"))),
      setPassword_(new Button(Button::Style::tonal, QStringLiteral("Parola belirle"))),
      autostartItem_(new ListItem(new IconLabel(QStringLiteral("power_settings_new")))),
      autostartSwitch_(new Switch()),
      noDevices_(new ClampedLabel(QStringLiteral(
          "Bağlantı isteğinde \"Bu cihaza her zaman izin ver\" seçilen cihazlar burada görünür."))),
      devices_(new QVBoxLayout()) {
  setObjectName(QStringLiteral("HostSettingsSheet"));
  setAttribute(Qt::WA_TranslucentBackground);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 0, 24, 16);
  column->setSpacing(0);

  // The title.
  column->addWidget(heading(QStringLiteral("Güvenlik"), TextStyle::titleLarge));
  column->addSpacing(8);

  // Unattended access.
  passwordItem_->setTitle(QStringLiteral("Gözetimsiz erişim"));
  auto* passwordButtons = new QWidget();
  auto* flow = new FlowLayout(passwordButtons, 8, 4);
  flow->setRowAlignment(Qt::AlignRight);
  flow->addWidget(removePassword_);
  flow->addWidget(setPassword_);
  passwordItem_->addTrailing(passwordButtons);
  column->addWidget(passwordItem_);
  // Clicks do not wait: each starts a coroutine with spawn and returns, and the sheet changes
  // later, when that coroutine's load completes.
  connect(removePassword_, &QAbstractButton::clicked, this,
          [this] { spawn(removePasswordNow(), QStringLiteral("removing the unattended-access password")); });
  connect(setPassword_, &QAbstractButton::clicked, this,
          [this] { spawn(setPassword(), QStringLiteral("setting the unattended-access password")); });

  // Start at login.
  autostartItem_->setTitle(QStringLiteral("Açılışta başlat"));
  autostartItem_->setSubtitle(QStringLiteral(
      "Bilgisayar açılınca KeloRemote kendiliğinden başlar. Uzaktan yeniden başlatma ve gözetimsiz erişim için "
      "gerekli."));
  // The switch carries the row's title and subtitle as its accessible name and description,
  // because assistive tools land on the switch and not on the row.
  autostartSwitch_->setAccessibleName(autostartItem_->title());
  autostartSwitch_->setAccessibleDescription(autostartItem_->subtitle());
  autostartItem_->addTrailing(autostartSwitch_);
  autostartItem_->setCursor(Qt::PointingHandCursor);
  // The filter makes the whole row toggle the switch; the row owns it, so the pointer from new is
  // not kept.
  new RowTap(autostartItem_, autostartSwitch_);
  column->addWidget(autostartItem_);
  // The switch shows the wanted setting at once; the fresh read afterwards shows the real one.
  connect(autostartSwitch_, &QAbstractButton::clicked, this,
          [this](bool on) { spawn(switchAutostart(on), QStringLiteral("switching start at login")); });

  // A divider.
  column->addSpacing(8);
  column->addWidget(new Divider());
  column->addSpacing(16);

  // Trusted devices.
  column->addWidget(heading(QStringLiteral("Güvenilir cihazlar"), TextStyle::titleMedium));
  noDevices_->setFont(textFont(TextStyle::bodySmall));
  noDevices_->setColor(&ColorScheme::onSurfaceVariant);
  column->addSpacing(8);
  column->addWidget(noDevices_);
  column->addSpacing(8);
  devices_->setContentsMargins(0, 0, 0, 0);
  devices_->setSpacing(0);
  column->addLayout(devices_);

  // Shows the unread state (no password, no autostart, no devices) until load replaces it; with an
  // empty list and no rows, nothing is rebuilt here.
  apply(false, false, {});
  spawn(load(), QStringLiteral("reading the host settings"));
}

QCoro::Task<> HostSettingsSheet::open(QWidget* over, std::optional<QString> hostId, InputServices& input) {
  // The settings widget is made without a parent and handed to the BottomSheet; the returned task
  // ends only when the sheet closes.
  auto* sheet = new BottomSheet(over, new HostSettingsSheet(std::move(hostId), input));
  sheet->setAccessibleName(QStringLiteral("Güvenlik"));
  co_await sheet->open();
}

QCoro::Task<> HostSettingsSheet::load() {
  const QPointer<HostSettingsSheet> self(this);
  // The three reads are awaited one after another; only whether a hash exists is used, never its
  // value.
  const std::optional<QString> hash = co_await Identity::unattendedHash();
  QList<TrustedDevice> trusted = co_await Identity::trusted();
  const bool autostart = co_await SystemTools::autostartEnabled(input_);
  // The sheet may have been closed and deleted during any of the awaits; then nothing is written
  // to it.
  if (!self) co_return;
  apply(hash.has_value(), autostart, std::move(trusted));
  Q_EMIT loaded();
}

void HostSettingsSheet::apply(bool passwordSet, bool autostart, QList<TrustedDevice> trusted) {
  // A control that had the keyboard's focus and goes away hands it to its neighbour.
  const bool removeHadFocus = removePassword_->hasFocus();
  // Both focus facts are read before removePassword_ is hidden below, because hiding it takes its
  // focus away. The next control is then focused the way the removed one was: with TabFocusReason
  // for keyboard focus, otherwise with PopupFocusReason.
  const Qt::FocusReason handover = removePassword_->hasKeyboardFocus() ? Qt::TabFocusReason : Qt::PopupFocusReason;

  passwordSet_ = passwordSet;
  autostart_ = autostart;
  passwordItem_->setSubtitle(passwordSet ? QStringLiteral("Açık: parolayı bilen onaysız bağlanır")
                                         : QStringLiteral("Kapalı: her bağlantı onay ister"));
  setPassword_->setLabel(passwordSet ? QStringLiteral("Değiştir") : QStringLiteral("Parola belirle"));
  // Focus moves only when the remove button had it and is about to be hidden; the set button is
  // its neighbour in the same row.
  if (removeHadFocus && !passwordSet) setPassword_->setFocus(handover);
  removePassword_->setVisible(passwordSet);
  autostartSwitch_->setChecked(autostart);

  // Compared before the move. The count check also rebuilds when the rows have fallen out of step
  // with the list. Equal lists with matching counts keep the existing rows and any focus on them.
  const bool sameDevices = trusted == trusted_;
  trusted_ = std::move(trusted);
  if (!sameDevices || deviceItems_.size() != trusted_.size()) rebuildDevices();
}

void HostSettingsSheet::rebuildDevices() {
  // Records which remove button held focus as an index, because every button is deleted below.
  qsizetype focused = -1;
  Qt::FocusReason handover = Qt::PopupFocusReason;
  for (qsizetype i = 0; i < removeDevice_.size(); ++i) {
    if (!removeDevice_[i]->hasFocus()) continue;
    focused = i;
    if (removeDevice_[i]->hasKeyboardFocus()) handover = Qt::TabFocusReason;
  }

  // std::exchange empties deviceItems_ before the deletes, so the member never holds deleted rows;
  // removeDevice_ is cleared alongside, since its buttons were added to those rows.
  for (ListItem* item : std::exchange(deviceItems_, {})) delete item;
  removeDevice_.clear();
  noDevices_->setVisible(trusted_.isEmpty());
  for (const TrustedDevice& device : trusted_) {
    auto* item = new ListItem(new IconLabel(QStringLiteral("devices")));
    item->setTitle(device.name);
    item->setSubtitle(trustedSince(device.added));
    auto* remove = new IconButton(QStringLiteral("delete_outline"), QStringLiteral("Kaldır"));
    remove->setAccessibleDescription(device.name);
    // Removing asks nothing: the device can be trusted again from its next request.
    connect(remove, &QAbstractButton::clicked, this,
            [this, digest = device.digest] { spawn(untrust(digest), QStringLiteral("removing a trusted device")); });
    item->addTrailing(remove);
    devices_->addWidget(item);
    deviceItems_ << item;
    removeDevice_ << remove;
  }

  // Focus goes back to the same position, clamped to the new last row. With focus on the third of
  // three and one device removed, index 2 becomes 1. With no devices left, focus goes to the
  // start-at-login switch.
  if (focused >= 0) {
    if (!removeDevice_.isEmpty())
      removeDevice_[std::min(focused, removeDevice_.size() - 1)]->setFocus(handover);
    else
      autostartSwitch_->setFocus(handover);
  }
}

QCoro::Task<> HostSettingsSheet::setPassword() {
  const QPointer<HostSettingsSheet> self(this);

  auto* dialog = new Dialog(this);
  dialog->setTitle(QStringLiteral("Gözetimsiz erişim parolası"));
  dialog->setText(QStringLiteral(
      "Bu parolayı bilen biri, sen bilgisayar başında olmasan da onaysız bağlanabilir. En az 8 karakter kullan."));
  QLineEdit* edit = dialog->addPasswordField(QStringLiteral("Yeni parola"));
  edit->setObjectName(QStringLiteral("NewPassword"));
  dialog->addAction(Button::Style::text, QStringLiteral("Vazgeç"), false);
  dialog->addAction(Button::Style::filled, QStringLiteral("Kaydet"), true);
  dialog->setInitialFocus(edit);
  // The text outlives the dialog, which goes away as it closes.
  auto entered = std::make_shared<QString>();
  connect(edit, &QLineEdit::textChanged, dialog, [entered](const QString& text) { *entered = text; });

  // Only an answer of true goes on. False and no answer both end here, as does a sheet deleted
  // while the dialog was open.
  const std::optional<bool> save = co_await dialog->ask();
  if (save != true || !self) co_return;
  // Without a device ID there is nothing to bind the password to, so the entry is dropped without
  // a message.
  if (!hostId_) co_return;
  // Counted as typed: blanks count and nothing is trimmed.
  if (entered->size() >= kMinPasswordLength) {
    // The length check runs only after the dialog has closed, so a short entry also closes it. For
    // example, 7 characters lead to the notice, while 8 are saved and followed by a reload.
    co_await Identity::setUnattendedPassword(*hostId_, *entered);
    if (self) co_await load();
  } else if (ModalLayer::isStillShown(this)) {
    // The notice appears only while the sheet is still on screen.
    notice(QStringLiteral("Parola en az 8 karakter olmalı"));
  }
}

QCoro::Task<> HostSettingsSheet::removePasswordNow() {
  const QPointer<HostSettingsSheet> self(this);
  // No password asks Identity to remove the stored one; the reload then shows the outcome.
  co_await Identity::setUnattendedPassword(hostId_.value_or(QString()), std::nullopt);
  if (self) co_await load();
}

QCoro::Task<> HostSettingsSheet::switchAutostart(bool on) {
  const QPointer<HostSettingsSheet> self(this);
  // The sheet reloads on success and on failure alike. The switch already shows the wanted state
  // from the click, and it moves back to the stored state if the change did not take.
  const bool ok = co_await SystemTools::setAutostart(input_, on);
  if (!self) co_return;
  if (!ok && ModalLayer::isStillShown(this)) notice(QStringLiteral("Ayar değiştirilemedi"));
  co_await load();
}

// The digest is taken by value, so the coroutine keeps its own copy across the await, even after
// the row that captured it is deleted.
QCoro::Task<> HostSettingsSheet::untrust(QString digest) {
  const QPointer<HostSettingsSheet> self(this);
  co_await Identity::untrust(digest);
  if (self) co_await load();
}

void HostSettingsSheet::notice(const QString& text) { Notices::of(this)->show(text); }

}  // namespace kelo
