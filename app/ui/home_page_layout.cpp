// What the home page shows and what its controls do: the header, the permission
// banner, the connect box, the computers on the LAN, the recent connections and
// the footer. Hosting and requests are in home_page.cpp.
#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPainter>
#include <QVBoxLayout>

#include "app/core/account.h"
#include "app/core/kelo_config.h"
#include "app/core/recents_store.h"
#include "app/ui/account_sheet.h"
#include "app/ui/connect_box.h"
#include "app/ui/home_page.h"
#include "app/ui/host_settings_sheet.h"
#include "app/ui/my_id_card.h"
#include "app/ui/page_stack.h"
#include "app/ui/permission_banner.h"
#include "app/ui/recent_tile.h"
#include "app/ui/session_tabs.h"
#include "app/ui/session_tabs_page.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/flow_layout.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/type_scale.h"
#include "app/ui/widgets/accessible_roles.h"
#include "base/async.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHome)

namespace {

constexpr int kBadgeSize = 36;

// The small square in the primary colour with the lightning bolt, before the name.
class Badge : public QWidget {
 public:
  Badge() { setFixedSize(kBadgeSize, kBadgeSize); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ColorScheme& c = KeloTheme::current().colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
    paintIcon(p, QRectF(rect()), QStringLiteral("bolt"), 22, c.onPrimary);
  }
};

// A heading of the page's lists in the medium title style.
ClampedLabel* heading(const QString& text) {
  auto* label = new ClampedLabel(text);
  label->setFont(textFont(TextStyle::titleMedium));
  setAccessibleRole(label, QAccessible::Heading);
  return label;
}

// A row of controls that wraps, with no margin.
QWidget* flowOf(int spacing) {
  auto* widget = new QWidget();
  auto* flow = new FlowLayout(widget, spacing, spacing);
  flow->setContentsMargins(0, 0, 0, 0);
  return widget;
}

// The controls of a list that is built anew carry the key "focusKey": their
// kind and their entry ("favorite:123456789"). The control that had the focus
// before gets it back afterwards or, when its entry is gone, the control of the
// same kind now in its place.
class FocusKeeper {
 public:
  explicit FocusKeeper(QWidget* container) : container_(container) {
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !container->isAncestorOf(focused)) return;
    key_ = focused->property("focusKey").toString();
    keyboard_ = !qobject_cast<Pressable*>(focused) || static_cast<Pressable*>(focused)->hasKeyboardFocus();
    index_ = static_cast<int>(keyed().indexOf(focused));
    // Out of the way while the old controls go, so that the focus does not wander.
    container->window()->setFocus(Qt::OtherFocusReason);
  }

  // After the rebuild; `fallback` takes the focus when the list is now empty.
  void restore(QWidget* fallback) const {
    if (key_.isNull()) return;
    const QList<QWidget*> same = keyed();
    QWidget* target = nullptr;
    for (QWidget* w : same)
      if (w->property("focusKey").toString() == key_) target = w;
    if (!target && !same.isEmpty()) target = same.at(std::clamp(index_, 0, static_cast<int>(same.size()) - 1));
    if (!target) target = fallback;
    target->setFocus(keyboard_ ? Qt::TabFocusReason : Qt::MouseFocusReason);
  }

 private:
  // The controls of the list of the same kind as the one that had the focus, in order.
  QList<QWidget*> keyed() const {
    const QString kind = key_.section(QLatin1Char(':'), 0, 0) + QLatin1Char(':');
    QList<QWidget*> out;
    for (QWidget* w : container_->findChildren<QWidget*>())
      if (w->property("focusKey").toString().startsWith(kind)) out << w;
    return out;
  }

  QWidget* container_;
  QString key_;
  bool keyboard_ = false;
  int index_ = 0;
};

// Takes the controls of a rebuilt list off the page at once; they are deleted
// later, as one of them may be running the handler that led here.
template <typename T>
void retire(QList<T*>& items) {
  for (T* item : std::exchange(items, {})) {
    item->hide();
    item->setParent(nullptr);
    item->deleteLater();
  }
}

}  // namespace

void HomePage::buildLayout(QVBoxLayout* column) {
  // The header.
  auto* title = new ClampedLabel(QStringLiteral("KeloRemote"));
  title->setFont(textFont(TextStyle::headlineSmall));
  title->setMaxLines(1);
  setAccessibleRole(title, QAccessible::Heading);
  account_ = new Button(Button::Style::text, QStringLiteral("Giriş yap"), QStringLiteral("account_circle_outlined"));
  connect(account_, &QAbstractButton::clicked, this,
          [this] { spawn(AccountSheet::open(this, *accountModel_), QStringLiteral("account sheet")); });
  connect(accountModel_, &Account::changed, this, &HomePage::rebuildAccount);
  // The host's security settings, over the page with the ID of this moment.
  settings_ = new IconButton(QStringLiteral("settings_outlined"), QStringLiteral("Ayarlar"));
  settings_->setVisible(false);
  connect(settings_, &QAbstractButton::clicked, this, [this] {
    if (!host_) return;
    spawn(HostSettingsSheet::open(this, host_->id(), *input_), QStringLiteral("host settings"));
  });
  auto* header = new QHBoxLayout();
  header->setSpacing(12);
  header->addWidget(new Badge(), 0, Qt::AlignVCenter);
  header->addWidget(title, 0, Qt::AlignVCenter);
  header->addStretch(1);
  header->addWidget(account_, 0, Qt::AlignVCenter);
  header->addWidget(settings_, 0, Qt::AlignVCenter);
  column->addLayout(header);
  rebuildAccount();

  // The permission banner, the ID card, the connect box.
  banner_ = new PermissionBanner(*input_);
  banner_->setVisible(false);
  column->addWidget(banner_);
  card_ = new MyIdCard(nullptr);
  column->addWidget(card_);
  box_ = new ConnectBox();
  connect(box_, &ConnectBox::connectRequested, this,
          [this](const QString& text) { spawn(connectTo(text), QStringLiteral("connecting")); });
  connect(box_, &ConnectBox::passwordConnectRequested, this,
          [this] { spawn(connectWithPassword(), QStringLiteral("connecting with a password")); });
  connect(box_, &ConnectBox::quickSendRequested, this,
          [this] { spawn(quickSend(), QStringLiteral("sending files only")); });
  column->addWidget(box_);

  // The computers on the LAN and the recents: a heading over a wrapping group each.
  lanSection_ = new QWidget();
  auto* lan = new QVBoxLayout(lanSection_);
  lan->setContentsMargins(0, 8, 0, 0);
  lan->setSpacing(12);
  auto* lanHeading = new QHBoxLayout();
  lanHeading->setSpacing(8);
  auto* wifi = new IconLabel(QStringLiteral("wifi"), 22, okGreen(KeloTheme::current().colors()));
  wifi->setObjectName(QStringLiteral("LanIcon"));
  lanHeading->addWidget(wifi);
  lanHeading->addWidget(heading(QStringLiteral("Aynı ağdaki bilgisayarlar")), 1);
  lan->addLayout(lanHeading);
  lanFlow_ = flowOf(8);
  lan->addWidget(lanFlow_);
  lanSection_->setVisible(false);
  column->addWidget(lanSection_);

  recentsSection_ = new QWidget();
  auto* recents = new QVBoxLayout(recentsSection_);
  recents->setContentsMargins(0, 8, 0, 0);
  recents->setSpacing(12);
  recents->addWidget(heading(QStringLiteral("Son oturumlar")));
  recentsFlow_ = flowOf(12);
  recents->addWidget(recentsFlow_);
  recentsSection_->setVisible(false);
  column->addWidget(recentsSection_);

  // The footer, right after the lists; the free height stays below it.
  footer_ = new ClampedLabel(QStringLiteral("KeloRemote ") + QString::fromLatin1(KeloConfig::kVersion) +
                             QStringLiteral(" · uçtan uca şifreli"));
  footer_->setFont(textFont(TextStyle::bodySmall));
  footer_->setColor(&ColorScheme::onSurfaceVariant);
  footer_->setAlignment(Qt::AlignHCenter);
  column->addSpacing(8);
  column->addWidget(footer_);
  column->addStretch(1);
}

QLineEdit* HomePage::idField() const { return box_->idField(); }

void HomePage::rebuildAccount() {
  const std::optional<AccountUser>& user = accountModel_->user();
  account_->setIconName(user ? QStringLiteral("account_circle") : QStringLiteral("account_circle_outlined"));
  const QString label = user ? displayName(*user) : QStringLiteral("Giriş yap");
  // On a narrow window the icon stands alone; its name and tooltip keep the label.
  account_->setLabel(narrow_ ? QString() : label);
  account_->setToolTip(narrow_ ? label : QString());
  account_->setAccessibleName(narrow_ ? label : QString());
}

void HomePage::rebuildLan() {
  // This computer hears its own announcement too; that one is left out.
  const std::optional<QString> own = host_ ? host_->id() : std::nullopt;
  QList<std::pair<QString, QString>> shown;
  for (const LanPeer& peer : lan_->peers())
    if (peer.id != own) shown.append({peer.id, peer.name});
  // The wifi icon keeps its green in either look.
  if (auto* wifi = lanSection_->findChild<IconLabel*>(QStringLiteral("LanIcon")))
    wifi->setColor(okGreen(KeloTheme::current().colors()));
  if (shown == chipsShown_) return;
  chipsShown_ = shown;

  const FocusKeeper focus(lanFlow_);
  retire(chips_);
  for (const auto& [id, name] : shown) {
    auto* chip = new Button(Button::Style::outlined, name + QStringLiteral(" · ") + formatId(id), QStringLiteral("computer"));
    chip->setCompact(true);
    chip->setProperty("focusKey", QStringLiteral("chip:") + id);
    connect(chip, &QAbstractButton::clicked, this, [this, id, name] {
      spawn(connectTo(id, name), QStringLiteral("connecting to a computer on the LAN"));
    });
    lanFlow_->layout()->addWidget(chip);
    chip->show();  // at once, so that the focus can come back to it
    chips_ << chip;
  }
  lanSection_->setVisible(!shown.isEmpty());
  focus.restore(idField());
}

void HomePage::rebuildRecents() {
  const FocusKeeper focus(recentsFlow_);
  retire(tiles_);
  for (const RecentSession& recent : std::as_const(recents_)) {
    auto* tile = new RecentTile(recent);
    tile->setProperty("focusKey", QStringLiteral("tile:") + recent.id);
    if (tile->wakeButton()) tile->wakeButton()->setProperty("focusKey", QStringLiteral("wake:") + recent.id);
    tile->favoriteButton()->setProperty("focusKey", QStringLiteral("favorite:") + recent.id);
    const QString id = recent.id;
    const QString name = recent.name;
    connect(tile, &QAbstractButton::clicked, this, [this, id, name] {
      spawn(connectTo(id, name), QStringLiteral("connecting to a recent computer"));
    });
    connect(tile, &RecentTile::changed, this, [this] { spawn(loadRecents(), QStringLiteral("loading the recents")); });
    recentsFlow_->layout()->addWidget(tile);
    tile->show();  // at once, so that the focus can come back to it
    tiles_ << tile;
  }
  recentsSection_->setVisible(!recents_.isEmpty());
  focus.restore(idField());
}

QCoro::Task<> HomePage::loadRecents() {
  QPointer<HomePage> self(this);
  QList<RecentSession> list;
  try {
    list = co_await RecentsStore::load();
  } catch (const std::exception& e) {
    // The list on screen stays as it was; the stored one is left for the user to fix.
    qCWarning(lcHome) << "recent connections unreadable:" << e.what();
    co_return;
  }
  if (!self || closed_) co_return;
  if (list == recents_ && !tiles_.isEmpty()) co_return;
  recents_ = std::move(list);
  rebuildRecents();
}

QCoro::Task<> HomePage::connectTo(QString text, std::optional<QString> name, std::optional<QString> password) {
  QPointer<HomePage> self(this);
  const QString digits = idDigits(text);
  if (digits.size() != 9) {
    notice(QStringLiteral("ID 9 haneli olmalı"));
    co_return;
  }
  try {
    co_await RecentsStore::touch(digits, name.value_or(formatId(digits)));
  } catch (const std::exception& e) {
    // A damaged list of recents must not keep the user from connecting.
    qCWarning(lcHome) << "recent connections not updated:" << e.what();
  }
  if (!self || closed_) co_return;
  SessionTabs& tabs = SessionTabs::instance();
  tabs.open(digits, std::move(password));
  if (!tabs.pageOpen()) {
    const QPointer<QWidget> focused = QApplication::focusWidget();
    co_await PageStack::push(this, new SessionTabsPage(deviceName_, viewerEnv_));
    if (!self || closed_) co_return;
    returnFocus(focused);
  }
  co_await loadRecents();
}

QCoro::Task<> HomePage::connectWithPassword() {
  QPointer<HomePage> self(this);
  const QString digits = idDigits(idField()->text());
  auto* dialog = new Dialog(this);
  dialog->setTitle(QStringLiteral("Parola ile bağlan"));
  dialog->setText(QStringLiteral("Karşı bilgisayarda gözetimsiz erişim parolası ayarlıysa onay beklemeden bağlanırsın.\nID: ") +
                  (digits.isEmpty() ? QStringLiteral("—") : formatId(digits)));
  QLineEdit* field = dialog->addPasswordField(QStringLiteral("Parola"));
  field->setObjectName(QStringLiteral("ConnectPassword"));
  connect(field, &QLineEdit::returnPressed, dialog, [dialog] { dialog->finish(true); });
  dialog->addAction(Button::Style::text, QStringLiteral("Vazgeç"), false);
  dialog->addAction(Button::Style::filled, QStringLiteral("Bağlan"), true);
  dialog->setInitialFocus(field);
  // The text outlives the dialog, which goes away as it closes.
  auto entered = std::make_shared<QString>();
  connect(field, &QLineEdit::textChanged, dialog, [entered](const QString& text) { *entered = text; });

  const std::optional<bool> go = co_await dialog->ask();
  if (go != true || !self || closed_) co_return;
  co_await connectTo(digits, std::nullopt, *entered);
}

QCoro::Task<> HomePage::quickSend() {
  QPointer<HomePage> self(this);
  const QString digits = idDigits(idField()->text());
  if (digits.size() != 9) {
    notice(QStringLiteral("Önce karşı bilgisayarın 9 haneli ID'sini yaz"));
    co_return;
  }
  QList<SendItem> items = co_await SendItem::pick(this);
  if (items.isEmpty() || !self || closed_) co_return;
  auto* page = new QuickSendPage(digits, std::move(items), deviceName_, quickSendOptions_);
  connect(page, &QuickSendPage::closeRequested, page, [page] { PageStack::pop(page); });
  const QPointer<QWidget> focused = QApplication::focusWidget();
  co_await PageStack::push(this, page);
  if (self && !closed_) returnFocus(focused);
}

void HomePage::returnFocus(QWidget* focused) {
  // Back on this page, the user goes on where they left it.
  if (focused && isAncestorOf(focused) && focused->isVisible())
    focused->setFocus(Qt::OtherFocusReason);
  else
    idField()->setFocus(Qt::OtherFocusReason);
}

}  // namespace kelo
