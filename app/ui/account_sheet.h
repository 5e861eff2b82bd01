#pragma once

#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

namespace kelo {

class Account;
class AccountUser;
class Button;
class ClampedLabel;
class ListItem;
class ProgressSpinner;

// The round avatar of the signed-in user: one letter (or a person icon when
// there is none) on the primary container colour.
class Avatar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kSize = 40;

  explicit Avatar(QWidget* parent = nullptr);
  QString letter() const { return letter_; }
  void setLetter(const QString& letter);

  QSize sizeHint() const override { return {kSize, kSize}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString letter_;
};

// The optional user account, in a bottom sheet from the home page: sign-in
// through the browser, who is signed in, sign-out, deletion of the account, and
// the legal pages. The account itself does the work; the sheet shows its state
// and follows every change it announces. Closing the sheet during a sign-in does
// not stop the sign-in.
class AccountSheet : public QWidget {
  Q_OBJECT
 public:
  enum class State { signedOut, signingIn, signedIn };

  explicit AccountSheet(Account& account, QWidget* parent = nullptr);
  // The process's account.
  explicit AccountSheet(QWidget* parent = nullptr);

  // Opens the sheet, with a drag handle, over the window that shows `over`;
  // completes when it closes.
  static QCoro::Task<> open(QWidget* over);
  static QCoro::Task<> open(QWidget* over, Account& account);

  // The site root (the web-app address without its "app/"), which holds the legal pages.
  static QUrl siteRoot();
  static QUrl termsUrl();
  static QUrl privacyUrl();

  State state() const;

  Button* signInButton() const { return signIn_; }
  // "Vazgeç" beside the progress of a sign-in.
  Button* cancelButton() const { return cancel_; }
  ListItem* userItem() const { return userItem_; }
  Avatar* avatar() const { return avatar_; }
  Button* logoutButton() const { return logout_; }
  Button* deleteButton() const { return delete_; }
  Button* termsButton() const { return terms_; }
  Button* privacyButton() const { return privacy_; }

 private:
  void sync();
  QCoro::Task<> confirmDelete();

  Account& account_;
  Button* signIn_;
  QWidget* progressRow_;
  ProgressSpinner* spinner_;
  Button* cancel_;
  ListItem* userItem_;
  Avatar* avatar_;
  QWidget* userButtons_;
  Button* logout_;
  Button* delete_;
  Button* terms_;
  Button* privacy_;
};

// The name the sheet shows for a user: the name, or the e-mail address when the
// name is empty.
QString displayName(const AccountUser& user);
// The avatar's letter: the first user-perceived character of the text (a whole
// grapheme cluster: a flag, a letter with its combining marks), upper-cased by
// Unicode's rules, which are the same for every language ("i" gives "I").
QString avatarLetter(const QString& text);

}  // namespace kelo
