/*
 * Tests the account sheet against a scripted HTTPS endpoint on loopback. The fixture's handler
 * gives each device_start a fresh code and answers device_poll with pollAnswer only for the latest
 * code, so a test moves the sign-in forward by changing pollAnswer. open() shows the sheet and
 * keeps the task that ends when it closes, which TearDown runs. shows() tells when the widgets
 * have caught up with a state, and expectShows() checks each control's visibility for it. The
 * tests cover confirming, expiry, cancelling, closing, deleting, signing out, users without a
 * name, avatarLetter, legal page URLs and keyboard use.
 */
#include "app/ui/account_sheet.h"

#include <QDesktopServices>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotimer.h>

#include "app/core/account/account.h"
#include "app/core/identity/credential_store.h"
#include "app/core/signalling/kelo_config.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/list_item.h"
#include "app/ui/widgets/progress_spinner.h"
#include "base/prefs.h"
#include "tests/support/qt_printers.h"
#include "tests/support/scripted_https_server.h"
#include "tests/support/test_tls.h"
#include "tests/support/program_environment.h"
#include "tests/ui/widget_fixture.h"

namespace kelo {

// Receives the pages the sheet opens instead of a browser.
class PageRecorder : public QObject {
  Q_OBJECT
 public:
  // Every URL passed to open(), in the order the slot received them.
  QList<QUrl> pages;
 public Q_SLOTS:
  // The slot name must match the "open" string given to QDesktopServices::setUrlHandler.
  void open(const QUrl& url) { pages << url; }
};

namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ScriptedHttpsServer;
using test::waitUntil;
using Reply = ScriptedHttpsServer::Reply;
using Request = ScriptedHttpsServer::Request;
using State = AccountSheet::State;

// A finished sign-in with token tok-7; the deletion test expects exactly that bearer token.
const char* const kOk = R"({"status":"ok","token":"tok-7","user":{"name":"ayşe","email":"ayse@example.com"}})";

std::string opOf(const Request& req) {
  const auto body = parseJson(req.body.toStdString());
  // Gives an empty string when the body is not a JSON object or has no op, so such requests match
  // no operation in count().
  return body && body->is_object() && body->contains("op") ? body->at("op").get<std::string>() : std::string();
}

// The account endpoint on loopback: a sign-in waits until the test confirms the
// code in "the browser", or is told that the code expired. The account polls
// without the 2 s pause, and the page it opens is recorded.
class AccountSheetTest : public test::WindowTest {
 protected:
  QTemporaryDir dir;
  ScriptedHttpsServer server{test::ProgramEnvironment::tls()->certFile(), test::ProgramEnvironment::tls()->keyFile()};
  // Polls stay pending until a test points this at another answer, such as kOk or an expired
  // status.
  const char* pollAnswer = R"({"status":"pending"})";
  int codes = 0;
  // With codes at 1 and answerFrom set to 2, polls stay pending until the next device_start raises
  // codes to 2.
  int answerFrom = 0;  // the first code that gets pollAnswer
  // The code of the latest device_start; only polls for it can get pollAnswer.
  std::string latestCode;
  // Pages the account asked to open, in order, in place of a real browser.
  QList<QUrl> browser;
  std::unique_ptr<Account> account;
  // QPointer turns null once the sheet is deleted, so TearDown skips dismissing a sheet that is
  // already gone.
  QPointer<BottomSheet> sheet;
  // Kept in an optional so a test that runs the task itself can reset it, and TearDown does not
  // run it twice.
  std::optional<QCoro::Task<>> closed;

  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(server.listening());
    Prefs::useFile(dir.filePath(QStringLiteral("prefs.ini")));
    runTask(CredentialStore::remove(QStringLiteral("acct.token")));
    server.setHandler([this](const Request& req) -> std::optional<Reply> {
      const std::string op = opOf(req);
      if (op == "device_start") {
        // Every sign-in gets a code of its own; the answer that the test sets is
        // for the latest one, so a sign-in given up earlier stays pending.
        latestCode = QStringLiteral("C-%1").arg(++codes).toStdString();
        // Codes run C-1, C-2 and so on, while the page URL is the same for every code.
        return Reply{200, QByteArray::fromStdString(R"({"code":")" + latestCode + R"(","url":"https://kelo.example/cihaz?c=C-7"})")};
      }
      if (op == "device_poll") {
        // The answer is for the codes handed out since it was set: a sign-in given up
        // earlier whose poll arrives before the next sign-in's start stays pending too.
        const auto body = parseJson(req.body.toStdString());
        // After two sign-ins latestCode is "C-2"; a late poll for "C-1" still gets pending.
        const bool answered = body->value("code", std::string()) == latestCode && codes >= answerFrom;
        return Reply{200, answered ? pollAnswer : R"({"status":"pending"})"};
      }
      // Other operations such as logout and delete_account get an empty object.
      return Reply{200, "{}"};
    });
    Account::Options o;
    o.url = QUrl(server.url(QStringLiteral("/api.php")));
    // A 5 ms pause replaces the real wait between polls.
    o.wait = [](std::chrono::milliseconds) -> QCoro::Task<> { co_await QCoro::sleepFor(5ms); };
    o.openUrl = [this](const QUrl& page) { browser << page; };
    account = std::make_unique<Account>(o);
  }
  void TearDown() override {
    // The order matters: the sheet is closed and its task run, then any sign-in is cancelled, and
    // only then is the account destroyed and the prefs file detached.
    if (sheet) sheet->dismiss();
    if (closed) runTask(std::move(*closed));
    if (account) account->cancelLogin();
    account.reset();
    Prefs::useFile({});
    WindowTest::TearDown();
  }

  AccountSheet* open() {
    closed.emplace(AccountSheet::open(field, *account));
    sheet = qobject_cast<BottomSheet*>(ModalLayer::openLayers(window.get()).last());
    // The sheet just opened is the last layer, and its content is the AccountSheet.
    return qobject_cast<AccountSheet*>(sheet->content());
  }
  qsizetype count(const std::string& op) const {
    qsizetype n = 0;
    // Counts only requests made since the last clearRequests(); each match adds 1.
    for (const auto& r : server.requests()) n += opOf(r) == op;
    return n;
  }
  void signIn(AccountSheet* s) {
    // Every poll is answered with kOk, so the first poll completes the sign-in.
    pollAnswer = kOk;
    QTest::mouseClick(s->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedIn); }));
    // Requests are cleared so later checks see only what follows the sign-in.
    server.clearRequests();
  }

  // Whether the sheet shows the state (the account may change a moment before it tells).
  static bool shows(AccountSheet* s, State state) {
    if (s->state() != state) return false;
    switch (state) {
      case State::signedOut: return s->signInButton()->isVisible();
      case State::signingIn: return s->cancelButton()->isVisible();
      case State::signedIn: return s->userItem()->isVisible();
    }
    return false;
  }
  // What a user sees of each state.
  void expectShows(AccountSheet* s, State state) {
    EXPECT_EQ(s->state(), state);
    EXPECT_EQ(s->signInButton()->isVisible(), state == State::signedOut);
    EXPECT_EQ(s->cancelButton()->isVisible(), state == State::signingIn);
    EXPECT_EQ(s->userItem()->isVisible(), state == State::signedIn);
    EXPECT_EQ(s->logoutButton()->isVisible(), state == State::signedIn);
    EXPECT_EQ(s->deleteButton()->isVisible(), state == State::signedIn);
    EXPECT_TRUE(s->termsButton()->isVisible());
    EXPECT_TRUE(s->privacyButton()->isVisible());
    test::expectNamedControls(s);
  }
};

TEST_F(AccountSheetTest, SignInCompletesOnceTheCodeIsConfirmedInTheBrowser) {
  AccountSheet* s = open();
  expectShows(s, State::signedOut);
  EXPECT_EQ(s->signInButton()->text(), QStringLiteral("Google veya Apple ile giriş yap"));
  EXPECT_EQ(s->signInButton()->iconName(), QStringLiteral("login"));
  EXPECT_EQ(s->signInButton()->height(), 48);
  // The button spans the sheet's contents width less 48 pixels.
  EXPECT_EQ(s->signInButton()->width(), s->contentsRect().width() - 48) << "across the sheet";

  QTest::mouseClick(s->signInButton(), Qt::LeftButton);
  expectShows(s, State::signingIn);
  EXPECT_TRUE(s->findChild<ProgressSpinner*>()->isSpinning());
  // Two polls show that polling goes on while the code is pending.
  ASSERT_TRUE(waitUntil([&] { return count("device_poll") >= 2; }));
  // Exactly one page was opened: the URL from device_start.
  EXPECT_EQ(browser, QList<QUrl>{QUrl(QStringLiteral("https://kelo.example/cihaz?c=C-7"))});
  expectShows(s, State::signingIn);

  pollAnswer = kOk;  // the user confirmed the code
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedIn); }));
  expectShows(s, State::signedIn);
  EXPECT_EQ(s->userItem()->title(), QStringLiteral("ayşe"));
  EXPECT_EQ(s->userItem()->subtitle(), QStringLiteral("ayse@example.com"));
  EXPECT_EQ(s->avatar()->letter(), QStringLiteral("A"));
  EXPECT_TRUE(sheet->isOpen()) << "the sheet stays open throughout";
}

TEST_F(AccountSheetTest, AnExpiredCodeReturnsToTheSignInButton) {
  AccountSheet* s = open();
  QTest::mouseClick(s->signInButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count("device_poll") >= 1; }));
  pollAnswer = R"({"status":"expired"})";
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedOut); }));
  expectShows(s, State::signedOut);
  // An expired code leaves no token.
  EXPECT_FALSE(account->token());
}

TEST_F(AccountSheetTest, VazgecStopsTheSignInAtOnce) {
  AccountSheet* s = open();
  QTest::mouseClick(s->signInButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count("device_poll") >= 1; }));
  EXPECT_EQ(s->cancelButton()->text(), QStringLiteral("Vazgeç"));
  QTest::mouseClick(s->cancelButton(), Qt::LeftButton);
  expectShows(s, State::signedOut);
  // The sign-in ends by its next round: at most the poll under way goes out.
  const qsizetype polls = count("device_poll");
  // Events are processed for a short while so a sign-in that had not stopped would have time to
  // send more polls; one more is allowed.
  QTest::qWait(0);
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_LE(count("device_poll"), polls + 1);
  EXPECT_FALSE(account->user());
}

TEST_F(AccountSheetTest, ClosingTheSheetDoesNotStopASignIn) {
  AccountSheet* s = open();
  QTest::mouseClick(s->signInButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return count("device_poll") >= 1; }));
  // Escape closes the sheet, which ends the task from open().
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  runTask(std::move(*closed));
  // Resetting closed keeps TearDown from running the moved-from task again.
  closed.reset();
  // busy() true shows that the sign-in kept polling after the sheet closed.
  EXPECT_TRUE(account->busy());
  pollAnswer = kOk;
  EXPECT_TRUE(waitUntil([&] { return account->user().has_value(); }));
}

TEST_F(AccountSheetTest, DeletingAsksFirstAndVazgecSendsNothing) {
  AccountSheet* s = open();
  signIn(s);
  EXPECT_EQ(s->deleteButton()->text(), QStringLiteral("Hesabımı sil"));

  enum class Answer { no, escape, tapOutside, yes };
  // The three ways of saying no come before yes, so each is checked while still signed in, with no
  // request sent.
  for (Answer answer : {Answer::no, Answer::escape, Answer::tapOutside, Answer::yes}) {
    SCOPED_TRACE(static_cast<int>(answer));
    QTest::mouseClick(s->deleteButton(), Qt::LeftButton);
    Dialog* d = test::topLayer<Dialog>(window.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title(), QStringLiteral("Hesabı sil"));
    EXPECT_EQ(d->text(), QStringLiteral("Hesabın ve kullanım verilerin kalıcı olarak silinecek. Bu işlem geri alınamaz."));
    ASSERT_EQ(d->actions().size(), 2);
    EXPECT_EQ(d->actions()[0]->text(), QStringLiteral("Vazgeç"));
    EXPECT_EQ(d->actions()[0]->style(), Button::Style::text);
    EXPECT_EQ(d->actions()[1]->text(), QStringLiteral("Sil"));
    EXPECT_EQ(d->actions()[1]->style(), Button::Style::filled);
    QPointer<Dialog> gone = d;
    switch (answer) {
      case Answer::no: QTest::mouseClick(d->actions()[0], Qt::LeftButton); break;
      case Answer::escape: QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); break;
      case Answer::tapOutside: QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3)); break;
      case Answer::yes: QTest::mouseClick(d->actions()[1], Qt::LeftButton); break;
    }
    // Each answer must close the dialog before the next round opens a new one.
    ASSERT_TRUE(test::waitGone(gone));
    if (answer != Answer::yes) {
      for (int i = 0; i < 10; ++i) QApplication::processEvents();
      EXPECT_TRUE(server.requests().isEmpty()) << "nothing is sent";
      expectShows(s, State::signedIn);
    }
  }
  // After "Sil" the sheet returns to signed out.
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedOut); }));
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_EQ(opOf(server.requests()[0]), "delete_account");
  // The bearer token is tok-7, the one kOk handed out.
  EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer tok-7");
  expectShows(s, State::signedOut);
  // Deleting the account also removes the stored token.
  EXPECT_FALSE(runTask(CredentialStore::read(QStringLiteral("acct.token"))));
}

TEST_F(AccountSheetTest, SigningOutTellsTheServerAndShowsTheSignInButton) {
  AccountSheet* s = open();
  signIn(s);
  QTest::mouseClick(s->logoutButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedOut); }));
  ASSERT_EQ(server.requests().size(), 1);
  // Signing out sends exactly one request, the logout.
  EXPECT_EQ(opOf(server.requests()[0]), "logout");
  expectShows(s, State::signedOut);
}

TEST_F(AccountSheetTest, AUserWithoutANameIsShownByTheAddress) {
  AccountSheet* s = open();
  // The title falls back to the e-mail when the name is empty or missing, and the letter comes
  // from the title; with no name and no e-mail all three are empty.
  const struct {
    const char* user;
    const char* title;
    const char* subtitle;
    const char* letter;
  } cases[] = {
      {R"({"name":"","email":"zeynep@example.com"})", "zeynep@example.com", "zeynep@example.com", "Z"},
      {R"({"email":"ilker@example.com"})", "ilker@example.com", "ilker@example.com", "I"},
      {R"({"name":"Çağla"})", "Çağla", "", "Ç"},
      {R"({})", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    // Each case starts signed out and with no recorded requests.
    runTask(account->logout());
    server.clearRequests();
    const std::string ok = std::string(R"({"status":"ok","token":"t","user":)") + c.user + "}";
    // The handler captures ok by value because it is kept after this loop iteration ends.
    server.setHandler([ok](const Request& req) -> std::optional<Reply> {
      if (opOf(req) == "device_start") return Reply{200, R"({"code":"C","url":"https://kelo.example/d"})"};
      if (opOf(req) == "device_poll") return Reply{200, QByteArray::fromStdString(ok)};
      return Reply{200, "{}"};
    });
    QTest::mouseClick(s->signInButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedIn); }));
    EXPECT_EQ(s->userItem()->title(), QString::fromUtf8(c.title));
    EXPECT_EQ(s->userItem()->subtitle(), QString::fromUtf8(c.subtitle));
    EXPECT_EQ(s->avatar()->letter(), QString::fromUtf8(c.letter));
  }
}

// Each case expects the first character a reader sees, upper-cased: combining marks, skin tones,
// flags and joined emoji stay with their base, and a lower-case dotted i gives I.
TEST(AvatarLetter, TheFirstCharacterAsAPersonSeesItUpperCasedForEveryLanguage) {
  const struct {
    const char* name;
    QString text;
    QString letter;
  } cases[] = {
      {"plain", "ayşe", "A"},
      {"c with cedilla", "çağla", "Ç"},
      {"dotted i", "ilker", "I"},
      {"capital dotted I stays", "İpek", "İ"},
      {"dotless i", "ırmak", "I"},
      {"e-mail address", "zeynep@example.com", "Z"},
      {"flag", "🇹🇷 Türkiye", "🇹🇷"},
      {"combining acute", QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")},
      {"two combining marks", QStringLiteral("o\u0308\u0301zge"), QStringLiteral("O\u0308\u0301")},
      {"emoji with skin tone", "👍🏽 tamam", "👍🏽"},
      {"joined emoji", "👩‍💻 geliştirici", "👩‍💻"},
      {"digit", "7even", "7"},
      {"one letter", "x", "X"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(avatarLetter(c.text), c.letter) << c.name;
}

TEST_F(AccountSheetTest, LegalPagesOpenFromTheSiteRoot) {
  // The variable is saved here and restored at the end of the test.
  const QByteArray saved = qgetenv("KELO_SIGNAL_URL");
  qputenv("KELO_SIGNAL_URL", "https://kelo.example/uzak/signal.php");
  PageRecorder recorder;
  // https URLs opened through QDesktopServices now go to the recorder instead of a browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");

  // The site root drops the last path segment of the signal URL: .../uzak/signal.php gives
  // .../uzak/.
  EXPECT_EQ(AccountSheet::siteRoot(), QUrl(QStringLiteral("https://kelo.example/uzak/")));
  EXPECT_EQ(KeloConfig::webAppUrl(), QUrl(QStringLiteral("https://kelo.example/uzak/app/")));
  AccountSheet* s = open();
  EXPECT_EQ(s->termsButton()->text(), QStringLiteral("Kullanım Koşulları"));
  EXPECT_EQ(s->privacyButton()->text(), QStringLiteral("Gizlilik ve KVKK"));
  QTest::mouseClick(s->termsButton(), Qt::LeftButton);
  QTest::mouseClick(s->privacyButton(), Qt::LeftButton);
  signIn(s);
  QTest::mouseClick(s->privacyButton(), Qt::LeftButton);
  // The terms and privacy pages open while signed out, and the privacy page opens again once
  // signed in.
  EXPECT_EQ(recorder.pages, (QList<QUrl>{QUrl("https://kelo.example/uzak/legal/kullanim-kosullari.html"),
                                         QUrl("https://kelo.example/uzak/legal/gizlilik.html"),
                                         QUrl("https://kelo.example/uzak/legal/gizlilik.html")}));

  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  // isNull tells an unset variable from one set to an empty value, so each is restored as it was.
  if (saved.isNull())
    qunsetenv("KELO_SIGNAL_URL");
  else
    qputenv("KELO_SIGNAL_URL", saved);
}

TEST_F(AccountSheetTest, WorksByKeyboardAlone) {
  AccountSheet* s = open();
  ASSERT_TRUE(test::tabTo(s->signInButton()));
  QTest::keyClick(s->signInButton(), Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signingIn); }));
  // Focus follows the control that replaced the sign-in button.
  EXPECT_TRUE(s->cancelButton()->hasFocus()) << "the focus moves to what replaced the button";
  QTest::keyClick(s->cancelButton(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedOut); }));
  EXPECT_TRUE(s->signInButton()->hasFocus());
  // Waiting until the account is not busy makes sure the cancelled sign-in has ended before the
  // next one starts.
  ASSERT_TRUE(waitUntil([&] { return !account->busy(); }));

  pollAnswer = kOk;
  // Only the next code is answered, so a late poll for the cancelled code stays pending.
  answerFrom = codes + 1;
  QTest::keyClick(s->signInButton(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return shows(s, State::signedIn); }));
  server.clearRequests();
  ASSERT_TRUE(test::tabTo(s->deleteButton()));
  QTest::keyClick(s->deleteButton(), Qt::Key_Return);
  Dialog* d = test::topLayer<Dialog>(window.get());
  ASSERT_NE(d, nullptr);
  // actions()[0] is "Vazgeç"; Return on it must send no delete_account and leave the user signed
  // in.
  ASSERT_TRUE(test::tabTo(d->actions()[0]));
  QPointer<Dialog> gone = d;
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_TRUE(test::waitGone(gone));
  EXPECT_EQ(count("delete_account"), 0);
  EXPECT_EQ(s->state(), State::signedIn);
}

}  // namespace
}  // namespace kelo

#include "account_sheet_test.moc"
