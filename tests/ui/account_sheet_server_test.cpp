// The account sheet against the real kelo-signal: the user signs in through the
// server's sign-in page (posted as a browser posts it), sees the account, opens
// the legal pages the server serves, and deletes the account.
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <qcoro/qcorotimer.h>

#include "app/core/account/account.h"
#include "app/core/identity/credential_store.h"
#include "app/ui/account_sheet.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/list_item.h"
#include "base/prefs.h"
#include "tests/server/https_poster.h"
#include "tests/support/signal_server_process.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_tls.h"
#include "tests/support/program_environment.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// Runs a real signal server process over TLS, with its database in the temporary directory, and an
// Account aimed at its /api.php. Pages the account would open in a browser are collected in
// `opened`.
class AccountSheetServerTest : public test::WindowTest {
 protected:
  QTemporaryDir dir;
  test::SignalServerProcess server;
  test::HttpsPoster browser{test::ProgramEnvironment::tls()->caFile()};
  QList<QUrl> opened;
  std::unique_ptr<Account> account;

  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    // Prefs go to a file in the temporary directory so the test starts from empty settings.
    Prefs::useFile(dir.filePath(QStringLiteral("prefs.ini")));
    // A token left by an earlier run is removed so the sheet starts signed out.
    runTask(CredentialStore::remove(QStringLiteral("acct.token")));
    ASSERT_TRUE(server.start({"--cert", test::ProgramEnvironment::tls()->certFile(), "--key", test::ProgramEnvironment::tls()->keyFile(), "--db",
                              dir.filePath(QStringLiteral("devices.sqlite"))}));
    Account::Options o;
    o.url = at(QStringLiteral("/api.php"));
    // The pause between polls is cut to 20 ms so the sign-in is picked up quickly.
    o.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_await QCoro::sleepFor(20ms); };
    o.openUrl = [this](const QUrl& page) { opened << page; };
    account = std::make_unique<Account>(o);
  }
  void TearDown() override {
    // Any sign-in still polling is stopped before the account is destroyed.
    if (account) account->cancelLogin();
    account.reset();
    Prefs::useFile({});
    WindowTest::TearDown();
  }
  // Keeps the server's scheme, host and port, and replaces only the path.
  QUrl at(const QString& path) const {
    QUrl url = server.url();
    url.setPath(path);
    return url;
  }
};

TEST_F(AccountSheetServerTest, SignInThroughTheServersPageThenDeleteTheAccount) {
  auto closed = AccountSheet::open(field, *account);
  // The last open layer is the bottom sheet that open() just showed.
  auto* sheet = qobject_cast<BottomSheet*>(ModalLayer::openLayers(window.get()).last());
  auto* s = qobject_cast<AccountSheet*>(sheet->content());

  QTest::mouseClick(s->signInButton(), Qt::LeftButton);
  // A page reaches `opened` only once the account has started a sign-in with the server.
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_TRUE(s->cancelButton()->isVisible());

  // The browser shows the page; the person fills it in and sends it.
  const QUrl page = opened.first();
  // The page is fetched first, as a browser would, to show that the server serves it.
  const auto form = browser.send(page, "GET");
  ASSERT_EQ(form.status, 200);
  // The code travels in the opened page's "kod" query item and goes back in the posted form.
  const QString code = QUrlQuery(page).queryItemValue(QStringLiteral("kod"));
  ASSERT_FALSE(code.isEmpty());
  QUrlQuery fields;
  fields.addQueryItem(QStringLiteral("kod"), code);
  fields.addQueryItem(QStringLiteral("ad"), QStringLiteral("çağrı öztürk"));
  fields.addQueryItem(QStringLiteral("eposta"), QStringLiteral("cagri@example.org"));
  // The Origin is the server's own address and port, as a browser posting the server's own form
  // would send it.
  const QByteArray origin = "https://127.0.0.1:" + QByteArray::number(server.url().port());
  // Resolving "giris" against the page URL replaces only the last path segment.
  const auto sent = browser.send(page.resolved(QUrl(QStringLiteral("giris"))), "POST",
                                 fields.query(QUrl::FullyEncoded).toUtf8(),
                                 {{"Content-Type", "application/x-www-form-urlencoded"}, {"Origin", origin}});
  ASSERT_EQ(sent.status, 200);

  ASSERT_TRUE(waitUntil([&] { return s->userItem()->isVisible(); }));
  EXPECT_EQ(s->userItem()->title(), QStringLiteral("çağrı öztürk"));
  EXPECT_EQ(s->userItem()->subtitle(), QStringLiteral("cagri@example.org"));
  EXPECT_EQ(s->avatar()->letter(), QStringLiteral("Ç"));
  // The token is kept to check after deletion that the server no longer accepts it.
  const QString token = account->token().value_or(QString());
  ASSERT_FALSE(token.isEmpty());

  // The legal pages the sheet links to are the server's own.
  qputenv("KELO_SIGNAL_URL", server.url().toString().toUtf8());
  for (const QUrl& legal : {AccountSheet::termsUrl(), AccountSheet::privacyUrl()}) {
    SCOPED_TRACE(legal.toString().toStdString());
    const auto shown = browser.send(legal, "GET");
    EXPECT_EQ(shown.status, 200);
    EXPECT_TRUE(shown.header("Content-Type").startsWith("text/html"));
  }
  qunsetenv("KELO_SIGNAL_URL");

  // Deleting asks first; "Sil" deletes the account on the server.
  QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
  Dialog* d = test::topLayer<Dialog>(window.get());
  ASSERT_NE(d, nullptr);
  // Action 1 is the confirming "Sil" button; action 0 would cancel.
  QTest::mouseClick(d->actions().at(1), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return s->signInButton()->isVisible(); }));
  const test::HttpsPoster::Headers auth{{"Content-Type", "application/json"}, {"Authorization", "Bearer " + token.toUtf8()}};
  // The old token is sent again; the only accepted answer is the unauthorized error.
  const auto after = browser.send(at(QStringLiteral("/api.php")), "POST", R"({"op":"me"})", auth);
  EXPECT_EQ(parseJson(after.body.toStdString()), std::optional<Json>(Json{{"error", "unauthorized"}}))
      << "the token is gone on the server";

  // Dismissing the sheet lets the task from open() finish; running it here keeps it from outliving
  // the test.
  sheet->dismiss();
  runTask(std::move(closed));
}

}  // namespace
}  // namespace kelo
