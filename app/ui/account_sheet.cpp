/*
 * Builds the account bottom sheet and its avatar. AccountSheet lays out every part once, in one
 * column, and shows only the parts of the current state. state() derives that state from the
 * Account: a user means signed in, otherwise busy means signing in. Each Account::changed signal
 * runs sync(), which refreshes the user row, moves the focus out of parts about to hide, and then
 * hides them. Buttons only start account work through spawn, and the notifications drive the view.
 */
#include "app/ui/account_sheet.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "app/core/account/account.h"
#include "app/core/signalling/kelo_config.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/flow_layout.h"
#include "app/ui/widgets/icon_label.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/material_icons.h"
#include "app/ui/widgets/progress_spinner.h"
#include "app/ui/widgets/type_scale.h"
#include "base/async.h"

namespace kelo {

QString displayName(const AccountUser& user) { return user.name().isEmpty() ? user.email() : user.name(); }

// toNextBoundary gives the end of the first grapheme cluster; when it reports no positive
// boundary, the whole text is taken. For "ilker" the end is 1, which gives "I".
QString avatarLetter(const QString& text) {
  if (text.isEmpty()) return {};
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = graphemes.toNextBoundary();
  return text.left(end > 0 ? end : text.size()).toUpper();
}

Avatar::Avatar(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  setFont(textFont(TextStyle::titleMedium));
  // The icon set is loaded before any paint, which may draw the person icon.
  MaterialIcons::load();
}

void Avatar::setLetter(const QString& letter) {
  letter_ = letter;
  update();
}

void Avatar::paintEvent(QPaintEvent*) {
  const ColorScheme& c = KeloTheme::current().colors();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(c.primaryContainer);
  // The circle is kSize across and centred in whatever size the layout gives; in a 60×50 widget it
  // starts at (10, 5).
  const QRectF circle((width() - kSize) / 2.0, (height() - kSize) / 2.0, kSize, kSize);
  p.drawEllipse(circle);
  if (letter_.isEmpty()) {
    // A record without a name and without an address: a person stands in for the letter.
    paintIcon(p, circle, QStringLiteral("person"), 24, c.onPrimaryContainer);
    return;
  }
  p.setPen(c.onPrimaryContainer);
  p.setFont(font());
  p.drawText(circle, Qt::AlignCenter, letter_);
}

AccountSheet::AccountSheet(QWidget* parent) : AccountSheet(Account::instance(), parent) {}

// Members initialise in declaration order, which puts userItem_ before avatar_; that is what lets
// avatar_ be cast back from the Avatar just handed to the ListItem as its leading widget.
AccountSheet::AccountSheet(Account& account, QWidget* parent)
    : QWidget(parent),
      account_(account),
      signIn_(new Button(Button::Style::filled, QStringLiteral("Google veya Apple ile giriş yap"), QStringLiteral("login"))),
      progressRow_(new QWidget()),
      spinner_(new ProgressSpinner(20)),
      cancel_(new Button(Button::Style::text, QStringLiteral("Vazgeç"))),
      userItem_(new ListItem(new Avatar())),
      avatar_(static_cast<Avatar*>(userItem_->leading())),
      userButtons_(new QWidget()),
      logout_(new Button(Button::Style::outlined, QStringLiteral("Çıkış yap"))),
      delete_(new Button(Button::Style::text, QStringLiteral("Hesabımı sil"))),
      terms_(new Button(Button::Style::text, QStringLiteral("Kullanım Koşulları"))),
      privacy_(new Button(Button::Style::text, QStringLiteral("Gizlilik ve KVKK"))) {
  setObjectName(QStringLiteral("AccountSheet"));
  setAttribute(Qt::WA_TranslucentBackground);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 0, 24, 16);
  column->setSpacing(12);

  // The title.
  auto* title = new ClampedLabel(QStringLiteral("Hesap"));
  title->setFont(textFont(TextStyle::titleLarge));
  column->addWidget(title);

  // Signed out: the sign-in button, or the progress of a sign-in.
  signIn_->setShapeHeight(48);
  signIn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  column->addWidget(signIn_);
  // The sheet follows the result through the account's notifications.
  connect(signIn_, &QAbstractButton::clicked, this, [this] {
    // A click that lands after the state moved on (a key's delayed click, say) starts nothing.
    if (state() == State::signedOut) spawn(account_.login(), QStringLiteral("signing in"));
  });

  auto* progress = new QHBoxLayout(progressRow_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(12);
  auto* waiting = new ClampedLabel(QStringLiteral("Tarayıcıda girişi tamamla, burası otomatik güncellenecek…"));
  waiting->setFont(textFont(TextStyle::bodyMedium));
  waiting->setColor(&ColorScheme::onSurfaceVariant);
  progress->addWidget(spinner_, 0, Qt::AlignVCenter);
  progress->addWidget(waiting, 1, Qt::AlignVCenter);
  progress->addWidget(cancel_, 0, Qt::AlignVCenter);
  // The whole row carries the waiting text as its name, so a screen reader says it for the row.
  progressRow_->setAccessibleName(waiting->text());
  column->addWidget(progressRow_);
  // Cancelling only asks the account to stop; the sheet changes when the account announces the
  // change.
  connect(cancel_, &QAbstractButton::clicked, this, [this] { account_.cancelLogin(); });

  // Signed in: who, and what can be done with the account.
  column->addWidget(userItem_);
  auto* userFlow = new FlowLayout(userButtons_, 8, 8);
  userFlow->addWidget(logout_);
  userFlow->addWidget(delete_);
  // Deletion is tinted with the scheme's error colour.
  delete_->setContentColor(ThemeColor(&ColorScheme::error));
  column->addWidget(userButtons_);
  connect(logout_, &QAbstractButton::clicked, this, [this] { spawn(account_.logout(), QStringLiteral("signing out")); });
  // The deletion runs only after the confirmation in confirmDelete.
  connect(delete_, &QAbstractButton::clicked, this,
          [this] { spawn(confirmDelete(), QStringLiteral("deleting the account")); });

  // The legal pages, in every state.
  auto* legal = new QWidget();
  auto* legalFlow = new FlowLayout(legal, 12, 4);
  legalFlow->addWidget(terms_);
  legalFlow->addWidget(privacy_);
  column->addWidget(legal);
  // These links open in the system's handler and work in every state.
  connect(terms_, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(termsUrl()); });
  connect(privacy_, &QAbstractButton::clicked, this, [] { QDesktopServices::openUrl(privacyUrl()); });

  // Running sync() once here makes the sheet open in the account's current state; after that it
  // runs on each change.
  connect(&account_, &Account::changed, this, &AccountSheet::sync);
  sync();
}

QCoro::Task<> AccountSheet::open(QWidget* over) { return open(over, Account::instance()); }

QCoro::Task<> AccountSheet::open(QWidget* over, Account& account) {
  auto* sheet = new BottomSheet(over, new AccountSheet(account));
  sheet->setAccessibleName(QStringLiteral("Hesap"));
  // The task completes when the bottom sheet closes.
  co_await sheet->open();
}

QUrl AccountSheet::siteRoot() { return KeloConfig::siteRoot(); }

QUrl AccountSheet::termsUrl() { return QUrl(siteRoot().toString() + QStringLiteral("legal/kullanim-kosullari.html")); }

QUrl AccountSheet::privacyUrl() { return QUrl(siteRoot().toString() + QStringLiteral("legal/gizlilik.html")); }

// A present user wins over busy, so while a user exists the sheet shows signed in even if the
// account is busy.
AccountSheet::State AccountSheet::state() const {
  if (account_.user()) return State::signedIn;
  return account_.busy() ? State::signingIn : State::signedOut;
}

void AccountSheet::sync() {
  // Each part is paired with whether it belongs to the new state; exactly one state is true, so
  // the sign-in button, the progress row, or the user row with its buttons is shown.
  const State now = state();
  const std::pair<QWidget*, bool> parts[] = {{signIn_, now == State::signedOut},
                                             {progressRow_, now == State::signingIn},
                                             {userItem_, now == State::signedIn},
                                             {userButtons_, now == State::signedIn}};
  // The user row is filled only while signed in; when signed out it keeps its old text but is
  // hidden.
  if (const std::optional<AccountUser>& user = account_.user()) {
    const QString name = displayName(*user);
    userItem_->setTitle(name);
    userItem_->setSubtitle(user->email());
    avatar_->setLetter(avatarLetter(name));
  }
  // New parts are shown first, so the control that receives the focus is already visible.
  for (const auto& [part, shown] : parts)
    if (shown) part->show();

  // A control with the focus that goes with the old state hands it to the new
  // state's first control before it hides, so that the keyboard always has a
  // place; the focus ring stays only for a user who works by keyboard.
  QWidget* focused = QApplication::focusWidget();
  const bool leaving = focused && std::any_of(std::begin(parts), std::end(parts), [focused](const auto& p) {
                         return !p.second && (p.first == focused || p.first->isAncestorOf(focused));
                       });
  if (leaving) {
    const auto* button = qobject_cast<const Button*>(focused);
    const bool fromKeyboard = button && button->hasKeyboardFocus();
    // signedOut maps to signIn_, signingIn to cancel_, and signedIn to logout_.
    Button* first = now == State::signedOut ? signIn_ : now == State::signingIn ? cancel_ : logout_;
    first->setFocus(fromKeyboard ? Qt::TabFocusReason : Qt::PopupFocusReason);
  }
  // Hiding comes last, after the focus has moved, so Qt does not pass the focus of a hidden widget
  // on to a widget of its own choosing.
  for (const auto& [part, shown] : parts)
    if (!shown) part->hide();
}

QCoro::Task<> AccountSheet::confirmDelete() {
  // The account outlives the sheet; nothing of the sheet is touched after the dialog.
  Account& account = account_;
  const std::optional<bool> answer =
      co_await Dialog::yesNo(this, QStringLiteral("Hesabı sil"),
                             QStringLiteral("Hesabın ve kullanım verilerin kalıcı olarak silinecek. Bu işlem geri alınamaz."),
                             QStringLiteral("Vazgeç"), QStringLiteral("Sil"))
          ->ask();
  // Only an explicit yes deletes; a no, or an empty answer when the dialog closed without one,
  // leaves the account untouched.
  if (answer == true) co_await account.deleteAccount();
}

}  // namespace kelo
