#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "base/json.h"

namespace kelo {

// A call to the account endpoint that failed: no reply (transport error,
// time-out), or a reply that is not a JSON object, or one that lacks what the
// operation needs.
class AccountError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The signed-in user's record as the account server sent it, kept whole; the
// account sheet reads its name and e-mail address.
class AccountUser {
 public:
  explicit AccountUser(Json object) : object_(std::move(object)) {}

  const Json& json() const { return object_; }
  // "name" and "email" of the record; empty when absent, null or not a text.
  QString name() const;
  QString email() const;

 private:
  Json object_;
};

// The optional user account of this installation: sign-in by device code through
// the system browser, the signed-in user's record, sign-out, deletion of the
// account, and a report of the length of every finished session. One instance
// serves the process (instance()); it talks JSON over HTTPS to the account
// endpoint beside the signalling server.
//
// The bearer token lives in the credential store as "acct.token", the user record
// as JSON text in the key-value store as "acct.user". A present user means signed
// in to the user interface.
//
// States: signed out --login()--> busy (polling) --"ok"--> signed in
//         busy --cancelLogin(), "expired", 600 s, a failure--> signed out
//         signed in --logout(), deleteAccount(), refresh() told "unauthorized"--> signed out
class Account : public QObject {
  Q_OBJECT
 public:
  struct Options {
    QUrl url;  // empty: KeloConfig::accountUrl()
    std::chrono::milliseconds requestTimeout{10000};
    // A monotonic clock in ms; empty: std::chrono::steady_clock.
    std::function<qint64()> nowMs;
    // The pause between two polls of a sign-in; empty: a timer.
    std::function<QCoro::Task<>(std::chrono::milliseconds)> wait;
    // Opens the sign-in page; empty: the system browser (QDesktopServices).
    std::function<void(const QUrl&)> openUrl;
  };

  static constexpr std::chrono::milliseconds kPollInterval{2000};
  static constexpr std::chrono::milliseconds kLoginTimeLimit{600000};
  // The sessions' roles in a usage report.
  static constexpr const char* kRoleViewer = "viewer";
  static constexpr const char* kRoleHost = "host";

  // The account of this process, made on first use (no token, no user, not busy).
  static Account& instance();

  explicit Account(Options options, QObject* parent = nullptr);
  ~Account() override;
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  const std::optional<QString>& token() const { return token_; }
  const std::optional<AccountUser>& user() const { return user_; }
  bool busy() const { return busy_; }

  // The account endpoint: the signalling address ending in "api.php" instead of "signal.php".
  QUrl apiUrl() const;

  // Reads the stored token and user; with a token, starts a refresh without
  // waiting for it. Failures of the stores reach the caller.
  QCoro::Task<> load();
  // Signs in through the browser; true when signed in. False at once while a
  // sign-in runs; every failure gives false.
  QCoro::Task<bool> login();
  // Asks the running sign-in to stop before its next poll.
  void cancelLogin();
  // Reloads the user record ("me"); "unauthorized" signs out; failures are ignored.
  QCoro::Task<> refresh();
  // Tells the server (failures ignored), then forgets the account here.
  QCoro::Task<> logout();
  QCoro::Task<> deleteAccount();
  // Reports a finished session of at least 5 whole seconds while signed in; role
  // is kRoleViewer or kRoleHost; failures are ignored.
  QCoro::Task<> reportSession(std::chrono::milliseconds duration, QString role);

 Q_SIGNALS:
  void changed();

 private:
  QCoro::Task<Json> call(QString op, Json params = Json::object());
  QCoro::Task<> forget(QString op);
  QCoro::Task<bool> signIn(quint64 run);
  bool signInWanted(quint64 run) const { return busy_ && run == loginRun_; }
  QCoro::Task<> setUser(Json user);
  QCoro::Task<> clear();
  qint64 now() const;

  Options options_;
  QNetworkAccessManager* http_;
  std::optional<QString> token_;
  std::optional<AccountUser> user_;
  bool busy_ = false;
  // Numbers the sign-ins, so that one cancelled and followed by a new one at once
  // does not take the new one's busy flag for its own.
  quint64 loginRun_ = 0;
};

}  // namespace kelo
