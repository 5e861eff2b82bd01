#include "app/core/account/account.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/identity/credential_store.h"
#include "app/core/signalling/http_body.h"
#include "app/core/signalling/https_post.h"
#include "app/core/signalling/kelo_config.h"
#include "base/prefs.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcAccount, "kelo.core.account")

namespace {

const QString kTokenKey = QStringLiteral("acct.token");
const QString kUserKey = QStringLiteral("acct.user");

QString textOf(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? qstr(it->get<std::string>()) : QString();
}

// The text under key, which the reply must carry.
std::string requiredText(const Json& reply, const char* key) {
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) throw AccountError(std::string("reply has no text \"") + key + "\"");
  return it->get<std::string>();
}

}  // namespace

QString AccountUser::name() const { return textOf(object_, "name"); }
QString AccountUser::email() const { return textOf(object_, "email"); }

Account& Account::instance() {
  // Lives as long as the application object, whose event loop it needs.
  static QPointer<Account> account;
  if (!account) account = new Account(Options{}, QCoreApplication::instance());
  return *account;
}

Account::Account(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), http_(new QNetworkAccessManager(this)) {}

Account::~Account() = default;

QUrl Account::apiUrl() const { return options_.url.isEmpty() ? KeloConfig::accountUrl() : options_.url; }

qint64 Account::now() const {
  if (options_.nowMs) return options_.nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

QCoro::Task<Json> Account::call(QString op, Json params) {
  QPointer<Account> self(this);
  Json body = Json::object();
  body["op"] = sstr(op);
  for (auto& [key, value] : params.items()) body[key] = std::move(value);
  QList<QPair<QByteArray, QByteArray>> headers;
  if (token_) headers.append({QByteArrayLiteral("Authorization"), "Bearer " + token_->toUtf8()});
  const HttpsReply reply = co_await postJson(http_, apiUrl(), QByteArray::fromStdString(toJsonText(body)),
                                             std::move(headers), options_.requestTimeout);
  if (!self) throw AccountError("account gone");
  if (!reply.status) throw AccountError(op.toStdString() + ": " + reply.error.toStdString());
  // The status is not examined: the server answers its refusals as JSON too.
  const std::optional<std::string> text = decodeHttpText(reply.body, reply.contentType);
  std::optional<Json> parsed = text ? parseJson(*text) : std::nullopt;
  if (!parsed || !parsed->is_object())
    throw AccountError(op.toStdString() + ": reply (HTTP " + std::to_string(*reply.status) + ") is not a JSON object");
  co_return std::move(*parsed);
}

QCoro::Task<> Account::load() {
  QPointer<Account> self(this);
  const std::optional<QString> token = co_await CredentialStore::read(kTokenKey);
  Prefs* prefs = co_await Prefs::instance();
  const std::optional<QString> userText = prefs->getString(kUserKey);
  if (!self) co_return;
  token_ = token;
  if (userText) {
    std::optional<Json> parsed = parseJson(sstr(*userText));
    if (parsed && parsed->is_object())
      user_.emplace(std::move(*parsed));
    else
      qCWarning(lcAccount) << "stored \"acct.user\" is not a JSON object; read as no user";
  }
  Q_EMIT changed();
  if (token_) refresh();  // runs on by itself; start-up does not wait for the server
}

QCoro::Task<bool> Account::login() {
  if (busy_) co_return false;
  busy_ = true;
  const quint64 run = ++loginRun_;
  Q_EMIT changed();
  QPointer<Account> self(this);
  bool signedIn = false;
  try {
    signedIn = co_await signIn(run);
  } catch (const std::exception& e) {
    qCInfo(lcAccount) << "sign-in failed:" << e.what();
  }
  if (!self) co_return false;
  // A sign-in cancelled while its last poll was under way may still succeed; a
  // newer sign-in started meanwhile then has nothing left to wait for and stops
  // at its next poll instead of polling on for a signed-in account.
  if (run == loginRun_ || signedIn) {
    busy_ = false;
    Q_EMIT changed();
  }
  co_return signedIn;
}

QCoro::Task<bool> Account::signIn(quint64 run) {
  QPointer<Account> self(this);
  const Json start = co_await call(QStringLiteral("device_start"));
  const std::string code = requiredText(start, "code");
  const QUrl page(qstr(requiredText(start, "url")), QUrl::StrictMode);
  // The page goes to the desktop's URL handler, which would also open local files
  // and other programs' schemes: only a web page is the browser's to show.
  if (!page.isValid() || (page.scheme() != QLatin1String("https") && page.scheme() != QLatin1String("http")))
    throw AccountError("sign-in address is not a web address");
  if (options_.openUrl)
    options_.openUrl(page);
  else
    QDesktopServices::openUrl(page);

  const qint64 deadline = now() + kLoginTimeLimit.count();
  Json reply;
  for (;;) {
    // A cancellation is seen here only: a poll already under way is let finish.
    if (now() >= deadline || !signInWanted(run)) co_return false;
    if (options_.wait)
      co_await options_.wait(kPollInterval);
    else
      co_await QCoro::sleepFor(kPollInterval);
    if (!self) co_return false;
    Json params = Json::object();
    params["code"] = code;
    reply = co_await call(QStringLiteral("device_poll"), std::move(params));
    const auto status = reply.find("status");
    if (status != reply.end() && status->is_string()) {
      if (*status == "ok") break;
      if (*status == "expired") co_return false;
    }
  }

  // Both must be there before anything is kept: a token without its user would
  // be an account that reports sessions while the user sees none signed in.
  const QString token = qstr(requiredText(reply, "token"));
  const auto user = reply.find("user");
  if (user == reply.end() || !user->is_object()) throw AccountError("reply has no \"user\" object");
  Json userObject = *user;
  co_await CredentialStore::write(kTokenKey, token);
  if (!self) co_return false;
  token_ = token;
  co_await setUser(std::move(userObject));
  co_return true;
}

void Account::cancelLogin() {
  busy_ = false;
  Q_EMIT changed();
}

QCoro::Task<> Account::refresh() {
  QPointer<Account> self(this);
  const std::optional<QString> askedFor = token_;
  try {
    const Json reply = co_await call(QStringLiteral("me"));
    // Signed out, or in anew, while "me" was under way: the reply is about an
    // account this installation no longer holds.
    if (!self || token_ != askedFor) co_return;
    const auto user = reply.find("user");
    const auto error = reply.find("error");
    if (user != reply.end() && !user->is_null()) {
      if (!user->is_object()) throw AccountError("\"user\" is not an object");
      co_await setUser(*user);
    } else if (error != reply.end() && *error == "unauthorized") {
      co_await clear();
    }
  } catch (const std::exception& e) {
    qCDebug(lcAccount) << "refresh failed:" << e.what();
  }
}

QCoro::Task<> Account::forget(QString op) {
  QPointer<Account> self(this);
  try {
    co_await call(op);
  } catch (const std::exception& e) {
    qCDebug(lcAccount) << op << "failed:" << e.what();
  }
  if (!self) co_return;
  co_await clear();
}

QCoro::Task<> Account::logout() { return forget(QStringLiteral("logout")); }

QCoro::Task<> Account::deleteAccount() { return forget(QStringLiteral("delete_account")); }

QCoro::Task<> Account::reportSession(std::chrono::milliseconds duration, QString role) {
  if (!token_) co_return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  if (seconds < 5) co_return;
  try {
    Json params = Json::object();
    params["seconds"] = seconds;
    params["platform"] = "macOS";
    params["version"] = KeloConfig::kVersion;
    params["role"] = sstr(role);
    co_await call(QStringLiteral("usage"), std::move(params));
  } catch (const std::exception& e) {
    qCDebug(lcAccount) << "usage report failed:" << e.what();
  }
}

QCoro::Task<> Account::setUser(Json user) {
  QPointer<Account> self(this);
  const QString text = qstr(toJsonText(user));
  user_.emplace(std::move(user));
  Prefs* prefs = co_await Prefs::instance();
  co_await prefs->setString(kUserKey, text);
  if (self) Q_EMIT changed();
}

QCoro::Task<> Account::clear() {
  QPointer<Account> self(this);
  token_.reset();
  user_.reset();
  // Both entries go even when one of them cannot, and the change is told either way.
  std::exception_ptr failure;
  try {
    co_await CredentialStore::remove(kTokenKey);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    Prefs* prefs = co_await Prefs::instance();
    co_await prefs->remove(kUserKey);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (self) Q_EMIT changed();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace kelo
