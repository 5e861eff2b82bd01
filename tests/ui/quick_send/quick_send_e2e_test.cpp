// Quick send from end to end: the page's own session goes through the real
// kelo-signal and real peer connections to a HostSession in this process,
// whose host program is played by the test on "kelo/input".
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "app/core/identity/credential_store.h"
#include "app/core/session/host_session.h"
#include "base/prefs.h"
#include "tests/session/host_fixture.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/quick_send/quick_send_fixture.h"

namespace kelo::test {
namespace {

using View = QuickSendPage::View;

// Each byte is drawn from 0..255 on its own, so a reordered, truncated or doubled block shows up
// as a mismatch in the byte comparison.
QByteArray randomBytes(qsizetype n) {
  QByteArray bytes(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) bytes[i] = char(QRandomGenerator::global()->bounded(256));
  return bytes;
}

// Returns a marker text when the file cannot be opened, so a missing received file never compares
// equal to the empty content expected for "boş.txt".
QByteArray contentOf(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class QuickSendEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Both ends of every connection offer only loopback addresses.
    qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
    // The server is started once per suite and reused if it is already running; the loopback
    // variable is set before it starts and before any session exists.
    auto& env = SignalServerEnvironment::instance();
    if (!env.running()) {
      ASSERT_TRUE(env.start()) << "kelo-signal did not start";
    }
  }

  void SetUp() override {
    ASSERT_TRUE(home.isValid());
    ASSERT_TRUE(SignalServerEnvironment::instance().running());
    // Preferences go to a file in this test's temporary folder, and the stored host token is
    // removed, so nothing stored by an earlier test carries into this host.
    Prefs::useFile(home.filePath(QStringLiteral("prefs.ini")));
    runTask(CredentialStore::remove(QStringLiteral("host.token")));
    // The host saves what it receives under this test's own downloads folder.
    HostSession::Dependencies deps;
    // receivedFolder() builds on this same downloads path, adding "KeloRemote".
    deps.files.folders.downloads = home.filePath(QStringLiteral("İndirilenler"));
    deps.files.folders.temp = home.filePath(QStringLiteral("geçici"));
    deps.reportUsage = [](std::chrono::milliseconds) {};
    hostSession = std::make_unique<HostSession>(std::move(deps));
    // Requests and received files are kept in arrival order; request() hands back the first, and
    // the first test compares received[i] against its inputs by index.
    QObject::connect(hostSession.get(), &HostSession::requests, [this](const IncomingRequest& r) { requests.push_back(r); });
    QObject::connect(hostSession.get(), &HostSession::receivedFiles,
                     [this](const ReceivedFile& f) { received.push_back(f); });
    runTask(hostSession->start(QStringLiteral("Ofis")));
    // openPage dereferences hostSession->id(), so the test goes on only once the host is ready and
    // has an ID; on a timeout the host's last error is printed.
    ASSERT_TRUE(waitUntil([&] { return hostSession->state() == HostState::ready && hostSession->id(); }))
        << "the host did not register: " << hostSession->lastError().value_or(QString()).toStdString();
  }

  void TearDown() override {
    // The page, and with it the viewer session, goes first while the host still runs; a test may
    // already have disposed and reset the host, hence the null check.
    page.reset();
    if (hostSession) runTask(hostSession->dispose());
    hostSession.reset();
    Prefs::useFile({});
  }

  void openPage(QList<SendItem> items) {
    QuickSendPage::Options options;
    options.session.deviceKey = []() -> QCoro::Task<QString> { co_return QStringLiteral("VIEWER-DEVICE-KEY"); };
    options.session.reportUsage = [](std::chrono::milliseconds) {};
    page = std::make_unique<QuickSendPage>(*hostSession->id(), std::move(items), QStringLiteral("Dizüstü"),
                                           std::move(options));
    // The page is the connection's context, so the recorder stops when the page is destroyed;
    // screens holds every state the page went through, in order.
    QObject::connect(page.get(), &QuickSendPage::changed, page.get(), [this] { screens.push_back(screenOf(*page)); });
    page->resize(720, 520);
    page->show();
  }

  // The host's first request, once the server passed it on.
  std::optional<IncomingRequest> request() {
    // Returns nothing on timeout so the caller's ASSERT_TRUE stops the test instead of reading an
    // empty vector.
    if (!waitUntil([&] { return !requests.empty(); })) return std::nullopt;
    return requests.front();
  }

  bool waitView(View view, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const bool reached = waitUntil([&] { return page->view() == view; }, limit);
    // On a timeout the failure shows the page's current screen as PrintTo formats it.
    if (!reached) {
      std::ostringstream shown;
      PrintTo(screenOf(*page), &shown);
      ADD_FAILURE() << "the page shows " << shown.str();
    }
    return reached;
  }

  QString receivedFolder() const { return home.filePath(QStringLiteral("İndirilenler/KeloRemote")); }

  // Files to send, written to this test's own folder.
  SendItem fileWith(const QString& name, const QByteArray& content) {
    const QString path = home.filePath(QStringLiteral("gönderilecek/") + name);
    // The "gönderilecek" subfolder does not exist in a new temporary folder, so it is created
    // first.
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    return SendItem::fromPath(path);
  }

  QTemporaryDir home;
  ScriptedHostProgram program;
  std::unique_ptr<HostSession> hostSession;
  std::vector<IncomingRequest> requests;
  std::vector<ReceivedFile> received;
  std::unique_ptr<QuickSendPage> page;
  std::vector<Screen> screens;
};

TEST_F(QuickSendEndToEndTest, ThreeFilesArriveByteIdenticalInOrderEachConfirmed) {
  const QList<std::pair<QString, QByteArray>> files{
      {QStringLiteral("rapor.pdf"), randomBytes(300000)},
      {QStringLiteral("boş.txt"), QByteArray()},
      {QStringLiteral("fotoğraf.jpg"), randomBytes(1200000)},
  };
  QList<SendItem> items;
  for (const auto& [name, content] : files) items << fileWith(name, content);
  openPage(items);
  auto r = request();
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->fileOnly);
  EXPECT_EQ(r->viewerName, QStringLiteral("Dizüstü"));
  spawn(hostSession->accept(*r), QStringLiteral("host accept"));

  ASSERT_TRUE(waitView(View::finished));
  EXPECT_EQ(screenOf(*page).lines.value(0), QStringLiteral("3 dosya gönderildi"));
  // Each file went only after the one before it was confirmed.
  QStringList counts;
  // Only the first distinct status line of the sending screens is kept, so a file's many progress
  // screens collapse into one entry; e.g. five "(1/3)" screens then two "(2/3)" give ["(1/3)",
  // "(2/3)"].
  for (const Screen& s : screens)
    if (s.view == View::sending && !s.lines.isEmpty() && !counts.contains(s.lines[0])) counts << s.lines[0];
  EXPECT_EQ(counts, (QStringList{QStringLiteral("Gönderiliyor (1/3)"), QStringLiteral("Gönderiliyor (2/3)"),
                                 QStringLiteral("Gönderiliyor (3/3)")}));
  ASSERT_EQ(received.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(files[i].first.toStdString());
    EXPECT_EQ(received[i].name, files[i].first);
    // Each file lands directly in the KeloRemote subfolder of the downloads folder, not deeper.
    EXPECT_EQ(QFileInfo(received[i].path).absoluteDir(), QDir(receivedFolder()));
    EXPECT_EQ(contentOf(received[i].path), files[i].second);
  }
  // The page hangs up; the host is free for the next viewer.
  EXPECT_TRUE(waitUntil([&] { return page->session()->state() == ViewerState::ended; }));
  EXPECT_TRUE(waitUntil([&] { return hostSession->state() == HostState::ready; }));
  EXPECT_EQ(page->view(), View::finished);
}

TEST_F(QuickSendEndToEndTest, ARefusedRequestEndsThePageWithItsText) {
  openPage({fileWith(QStringLiteral("a.txt"), "a")});
  auto r = request();
  ASSERT_TRUE(r);
  hostSession->reject(*r);
  ASSERT_TRUE(waitView(View::ended));
  expectEnding(screenOf(*page), {QStringLiteral("Bağlantı isteği reddedildi")}, QStringLiteral("link_off"));
  EXPECT_FALSE(page->started());
  EXPECT_FALSE(QDir(receivedFolder()).exists() && !QDir(receivedFolder()).isEmpty());
}

TEST_F(QuickSendEndToEndTest, AHostThatGoesAwayMidFileFailsThatFileAndSendsNoMore) {
  // allowed starts at 1, so only the first 1 MiB part of the declared 2 MiB file flows; the second
  // part waits until the test raises it.
  auto allowed = std::make_shared<int>(1);
  const QByteArray head = randomBytes(1024 * 1024);
  const QList<QByteArray> parts{head, head};
  openPage({SendItem{QStringLiteral("büyük.bin"), 2 * head.size(), [=] { return steppedBytes(parts, allowed); }},
            fileWith(QStringLiteral("sonra.txt"), "sonra")});
  auto r = request();
  ASSERT_TRUE(r);
  spawn(hostSession->accept(*r), QStringLiteral("host accept"));
  // Half of the file is out when the host program quits.
  ASSERT_TRUE(waitUntil([&] {
    const auto file = page->session()->file();
    return file && file->got >= head.size();
  }, std::chrono::seconds(60)));
  runTask(hostSession->dispose());
  // Disposing and destroying the host leaves the page's session without a peer; the page first
  // shows the ended view with the session's text.
  hostSession.reset();
  ASSERT_TRUE(waitView(View::ended));
  EXPECT_EQ(screenOf(*page).lines, QStringList{QStringLiteral("Oturum kapatıldı")});
  *allowed = 2;
  // Only once the stream is let through to its second part does the page report the file as
  // failed.
  ASSERT_TRUE(waitView(View::failed));
  expectEnding(screenOf(*page), {QStringLiteral("\"büyük.bin\" gönderilemedi")}, QStringLiteral("error_outline"));
  EXPECT_TRUE(page->done());
  EXPECT_EQ(page->index(), 0);  // the next file never started
}

}  // namespace
}  // namespace kelo::test
