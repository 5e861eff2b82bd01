// The quick-send page driven as a user meets it: the host is played by the
// test over a real kelo-signal, and what the page shows is read off its widgets.
#include <QApplication>
#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include "app/ui/widgets/button.h"
#include "app/ui/widgets/progress_spinner.h"
#include "tests/support/qt_printers.h"
#include "tests/ui/layout_checks.h"
#include "tests/ui/quick_send/quick_send_fixture.h"
#include "tests/ui/widget_fixture.h"

namespace kelo::test {
namespace {

using View = QuickSendPage::View;

// The second line of a finished screen, under the count of files sent.
const QString kSaved = QStringLiteral("Karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi.");

// Joins the blocks in arrival order, so the comparison checks order as well as content.
QByteArray joined(const QList<QByteArray>& blocks) {
  QByteArray all;
  for (const QByteArray& b : blocks) all += b;
  return all;
}

TEST_F(QuickSendPageTest, TwoConfirmedFilesGoOneAfterTheOtherAndTheSessionHangsUp) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("rapor.pdf"), "abc"),
                            SendItem::fromBytes(QStringLiteral("notlar.txt"), "hello")});
  ASSERT_FALSE(sid.isEmpty());
  // The title the page shows before the server named the host.
  const QString formatted = QStringLiteral("Dosya gönder → ") + formatId(host->id());
  // Before the server named the host: the formatted ID; from "pending" on: the host's name.
  EXPECT_EQ(screens.front().title, formatted);
  EXPECT_EQ(screens.front().lines, QStringList{QStringLiteral("Bağlanıyor…")});
  EXPECT_TRUE(screens.front().spinner);
  Screen waiting = screenOf(*page);
  EXPECT_EQ(waiting.title, QStringLiteral("Dosya gönder → Ofis"));
  EXPECT_EQ(waiting.lines, QStringList{QStringLiteral("Karşı tarafın onayı bekleniyor…")});
  EXPECT_TRUE(waiting.spinner);
  EXPECT_EQ(waiting.button, QStringLiteral("İptal"));
  EXPECT_FALSE(waiting.buttonFilled);

  approve(sid);
  // The first file's end has reached the host; with no confirmation yet, the page stays on that
  // file.
  ASSERT_TRUE(waitHostGot("fe", 1));
  // The first file is out and waits for its confirmation; the second is not announced yet.
  Screen first = screenOf(*page);
  EXPECT_EQ(first.view, View::sending);
  // 3 bytes of 3 read as "0.0 / 0.0 MB" with one decimal, while the bar is full at 3/3 = 1.0.
  EXPECT_EQ(first.lines, (QStringList{QStringLiteral("Gönderiliyor (1/2)"), QStringLiteral("rapor.pdf"),
                                      QStringLiteral("0.0 / 0.0 MB")}));
  EXPECT_TRUE(first.bar);
  EXPECT_FALSE(first.barBusy);
  EXPECT_DOUBLE_EQ(first.barAt, 1.0);
  EXPECT_EQ(first.button, QStringLiteral("İptal"));
  EXPECT_EQ(hostGot("fs").size(), 1u);
  // Before the first file was offered the bar moved without a value under the first item's name.
  EXPECT_TRUE(anyScreen([](const Screen& s) {
    return s.view == View::sending && s.barBusy && s.lines == QStringList{QStringLiteral("Gönderiliyor (1/2)"),
                                                                            QStringLiteral("rapor.pdf")};
  }));

  // Only the confirmation lets the second file start, which waitHostGot("fe", 2) then shows.
  confirm(QStringLiteral("rapor.pdf"), 3);
  ASSERT_TRUE(waitHostGot("fe", 2));
  EXPECT_EQ(screenOf(*page).lines, (QStringList{QStringLiteral("Gönderiliyor (2/2)"), QStringLiteral("notlar.txt"),
                                                QStringLiteral("0.0 / 0.0 MB")}));
  confirm(QStringLiteral("notlar.txt"), 5);
  ASSERT_TRUE(waitView(View::finished));
  expectEnding(screenOf(*page), {QStringLiteral("2 dosya gönderildi"), kSaved}, QStringLiteral("check_circle"));

  // What the host got: both files announced in order, their bytes in order.
  const auto fs = hostGot("fs");
  ASSERT_EQ(fs.size(), 2u);
  EXPECT_EQ(fs[0], (Json{{"t", "fs"}, {"name", "rapor.pdf"}, {"size", 3}}));
  EXPECT_EQ(fs[1], (Json{{"t", "fs"}, {"name", "notlar.txt"}, {"size", 5}}));
  // The host's "file" channel got "abc" then "hello", with nothing between them.
  EXPECT_EQ(joined(fileBytes), QByteArray("abchello"));

  // Then the page hangs up, and still shows the success.
  auto ended = host->waitFor("ended");
  ASSERT_TRUE(ended);
  // The reason sent is "bye", and afterwards the page keeps its finished view with no session
  // error.
  EXPECT_EQ((*ended)["reason"], "bye");
  EXPECT_TRUE(waitUntil([&] { return page->session()->state() == ViewerState::ended; }));
  EXPECT_EQ(page->view(), View::finished);
  EXPECT_EQ(page->session()->error(), std::nullopt);
}

TEST_F(QuickSendPageTest, ProgressFollowsTheBytesHandedToTheChannel) {
  // 10 MiB split into 4 MiB, 64 KiB and the rest; allowed 1 releases only the first.
  const QByteArray big(10 * 1024 * 1024, 'x');
  auto allowed = std::make_shared<int>(1);
  const QList<QByteArray> parts{big.left(4 * 1024 * 1024), big.mid(4 * 1024 * 1024, 65536), big.mid(4 * 1024 * 1024 + 65536)};
  const QString sid = open({SendItem{QStringLiteral("video.mp4"), big.size(), [=] { return steppedBytes(parts, allowed); }}});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  // Once the 4 MiB are handed over and the report window has passed, the 64 KiB part goes too, so
  // the screen shows 4194304 + 65536 = 4259840 bytes.
  stepOnscreen(allowed, parts[0].size());
  // MB here counts 1048576 bytes: 4259840 bytes is 4.0625, shown rounded to one decimal.
  ASSERT_TRUE(waitUntil([&] { return screenOf(*page).lines.value(2) == QStringLiteral("4.1 / 10.0 MB"); }));
  const Screen partway = screenOf(*page);
  EXPECT_FALSE(partway.barBusy);
  // The bar follows the same bytes: 4259840 / 10485760 = 0.40625.
  EXPECT_NEAR(partway.barAt, double(parts[0].size() + parts[1].size()) / big.size(), 0.001);
  EXPECT_EQ(partway.lines.value(0), QStringLiteral("Gönderiliyor (1/1)"));
  *allowed = 3;
  // With allowed at 3 the rest goes; the total then reads 10.0 / 10.0 MB with a full bar.
  ASSERT_TRUE(waitHostGot("fe", 1));
  ASSERT_TRUE(waitUntil([&] { return screenOf(*page).lines.value(2) == QStringLiteral("10.0 / 10.0 MB"); }));
  EXPECT_DOUBLE_EQ(screenOf(*page).barAt, 1.0);
  confirm(QStringLiteral("video.mp4"), big.size());
  ASSERT_TRUE(waitView(View::finished));
  EXPECT_EQ(screenOf(*page).lines.value(0), QStringLiteral("1 dosya gönderildi"));
  // All 10485760 bytes reached the host, in order.
  EXPECT_EQ(joined(fileBytes), big);
}

TEST_F(QuickSendPageTest, AFileOfUnknownSizeShowsItsBarAtTheStart) {
  // The picker did not know the size: the bar stays at 0 and the total reads 0.0 MB.
  SendItem item = SendItem::fromBytes(QStringLiteral("akış.log"), QByteArray(200000, 'z'));
  // A zero size, as the picker gives when it does not know the size.
  item.size = 0;
  const QString sid = open({item});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitHostGot("fe", 1));
  Screen s = screenOf(*page);
  // 200000 bytes read as 0.19 MB, shown as "0.2", over a total of 0.0; the bar stays at 0 rather
  // than turning busy.
  EXPECT_EQ(s.lines, (QStringList{QStringLiteral("Gönderiliyor (1/1)"), QStringLiteral("akış.log"),
                                  QStringLiteral("0.2 / 0.0 MB")}));
  EXPECT_FALSE(s.barBusy);
  EXPECT_EQ(s.barAt, 0.0);
  // The announcement carries the zero size as given.
  EXPECT_EQ(hostGot("fs")[0]["size"], 0);
  confirm(QStringLiteral("akış.log"), 0);
  EXPECT_TRUE(waitView(View::finished));
}

TEST_F(QuickSendPageTest, AFileNeverConfirmedEndsTheSendingWithItsName) {
  // With no confirmation at all, the page gives up on the first file after 400 ms.
  confirmWait = std::chrono::milliseconds(400);
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.bin"), "1234"),
                            SendItem::fromBytes(QStringLiteral("b.bin"), "5678")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitView(View::failed));
  expectEnding(screenOf(*page), {QStringLiteral("\"a.bin\" için karşı taraftan onay gelmedi")},
               QStringLiteral("error_outline"));
  // The sending ends there: the page hangs up, and the second file never went.
  ASSERT_TRUE(host->waitFor("ended"));
  EXPECT_TRUE(page->done());
  // Only "a.bin" was announced; "b.bin" never started.
  EXPECT_EQ(hostGot("fs").size(), 1u);
  EXPECT_EQ(page->view(), View::failed);
}

TEST_F(QuickSendPageTest, AConfirmationJustBeforeTheSessionEndsStillCounts) {
  // Sets the session's bye wait to zero, through the session fixture's timings rather than the
  // page's.
  timings.byeWait = std::chrono::milliseconds(0);
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitHostGot("fe", 1));
  confirm(QStringLiteral("a.txt"), 1);
  // Waits until the session marks the file done from the host's confirmation.
  ASSERT_TRUE(waitUntil([&] {
    const auto file = page->session()->file();
    return file && file->done;
  }));
  // The session ends (and lets go of its transfer) before the page looks again.
  runTask(page->session()->hangUp());
  // After hang-up the session holds no transfer; the page must still finish with the file counted,
  // as the next lines require.
  ASSERT_FALSE(page->session()->file());
  ASSERT_TRUE(waitUntil([&] { return page->done(); }, std::chrono::seconds(10)));
  EXPECT_EQ(page->view(), View::finished);
  EXPECT_EQ(screenOf(*page).lines.value(0), QStringLiteral("1 dosya gönderildi"));
}

TEST_F(QuickSendPageTest, AFileThatCannotBeReadIsRefusedAndStopsTheRest) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("silindi.txt"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 9 bytes, the size fromPath records before the file is removed.
    f.write("gone soon");
  }
  SendItem vanished = SendItem::fromPath(path);
  EXPECT_EQ(vanished.size, 9);
  ASSERT_TRUE(QFile::remove(path));  // gone between the pick and the send
  // The second item is in memory and readable, yet it is never announced.
  const QString sid = open({vanished, SendItem::fromBytes(QStringLiteral("sonra.txt"), "later")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitView(View::failed));
  EXPECT_EQ(screenOf(*page).lines, QStringList{QStringLiteral("\"silindi.txt\" gönderilemedi")});
  ASSERT_TRUE(host->waitFor("ended"));
  // The unreadable file was announced once before its read failed.
  EXPECT_EQ(hostGot("fs").size(), 1u);
  // Its end says that no byte went out and that the file was given up, so
  // the host neither waits for the rest nor keeps the part.
  EXPECT_TRUE(hostGot("fe").empty());
  ASSERT_EQ(hostGot("fx").size(), 1u);
  // value("sent", -1) tells a missing field apart from a reported zero.
  EXPECT_EQ(hostGot("fx")[0].value("sent", -1), 0);
}

// The page decides on each file's result from the session's queue, never on
// the words of a notice: a notice, whatever it says, changes nothing.
TEST_F(QuickSendPageTest, NoticesAreNotThePagesBusiness) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("bir.txt"), "1"),
                            SendItem::fromBytes(QStringLiteral("iki.txt"), "2")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitHostGot("fe", 1));
  int notices = 0;
  // Connected after the first file is out, so only the two notices below are counted.
  QObject::connect(page->session(), &ViewerSession::notice, page.get(), [&] { ++notices; });
  host->sendCtl(Json{{"t", "notice"}, {"s", "Merhaba"}});
  host->sendCtl(Json{{"t", "notice"}, {"s", "Önceki dosya hâlâ gönderiliyor"}});
  ASSERT_TRUE(waitUntil([&] { return notices == 2; }));
  // Both notices arrived, yet the page still sends, waiting for the confirmation.
  EXPECT_EQ(page->view(), View::sending);
  confirm(QStringLiteral("bir.txt"), 1);
  ASSERT_TRUE(waitHostGot("fe", 2));
  confirm(QStringLiteral("iki.txt"), 1);
  ASSERT_TRUE(waitView(View::finished));
  EXPECT_EQ(screenOf(*page).lines.value(0), QStringLiteral("2 dosya gönderildi"));
  // No screen in the history ever showed the notice text.
  EXPECT_FALSE(anyScreen([](const Screen& s) { return s.lines.join(QLatin1Char(' ')).contains(QStringLiteral("Merhaba")); }));
}

// A file the receiver could not save shows the receiver's reason; a file
// that no answer came for says that no confirmation came.
struct FailedFile {
  // what names the instance in the test name; answer, when set, is sent by the host after the
  // first file's end; shown is the single status line expected.
  const char* what;
  std::optional<Json> answer;
  QString shown;
};

class QuickSendFailedFileTest : public QuickSendPageTest, public ::testing::WithParamInterface<FailedFile> {};

TEST_P(QuickSendFailedFileTest, ShowsTheReceiversReasonOrTheMissingAnswer) {
  // 500 ms bounds the wait in the no-answer case; in the refused case the answer arrives before
  // that.
  confirmWait = std::chrono::milliseconds(500);
  const QString sid = open({SendItem::fromBytes(QStringLiteral("bir.txt"), "1"),
                            SendItem::fromBytes(QStringLiteral("iki.txt"), "2")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitHostGot("fe", 1));
  // With no answer, the page waits out confirmWait and then reports the missing confirmation.
  if (GetParam().answer) host->sendCtl(*GetParam().answer);
  ASSERT_TRUE(waitView(View::failed));
  EXPECT_EQ(screenOf(*page).lines, QStringList{GetParam().shown});
  // The host's raw "No space" error never appears on any screen.
  EXPECT_FALSE(anyScreen([](const Screen& s) { return s.lines.join(QLatin1Char(' ')).contains(QStringLiteral("No space")); }))
      << "the technical reason stays in the log";
  ASSERT_TRUE(host->waitFor("ended"));
  // "iki.txt" was never announced.
  EXPECT_EQ(hostGot("fs").size(), 1u) << "the first failure ends the sending";
}

// Each instance's what string becomes its test name suffix, e.g.
// QuickSend/QuickSendFailedFileTest.ShowsTheReceiversReasonOrTheMissingAnswer/refused.
INSTANTIATE_TEST_SUITE_P(
    QuickSend, QuickSendFailedFileTest,
    ::testing::Values(
        FailedFile{"refused",
                   Json{{"t", "fok"}, {"name", "bir.txt"}, {"got", 0}, {"size", 1}, {"err", "No space left on device"}},
                   QStringLiteral("\"bir.txt\" gönderilemedi: Karşı taraf dosyayı kaydedemedi")},
        FailedFile{"noAnswer", std::nullopt, QStringLiteral("\"bir.txt\" için karşı taraftan onay gelmedi")}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(QuickSendPageTest, ANoticeAfterAnErrorLeavesTheError) {
  // The confirmation wait runs out after 300 ms, and a hangUpDelay of 3 s keeps the session open
  // after the failure, so a notice can still reach the page.
  confirmWait = std::chrono::milliseconds(300);
  pageTimings.hangUpDelay = std::chrono::milliseconds(3000);
  const QString sid = open({SendItem::fromBytes(QStringLiteral("bir.txt"), "1")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitView(View::failed));
  const QStringList error{QStringLiteral("\"bir.txt\" için karşı taraftan onay gelmedi")};
  EXPECT_EQ(screenOf(*page).lines, error);
  bool noticed = false;
  QObject::connect(page->session(), &ViewerSession::notice, page.get(), [&] { noticed = true; });
  host->sendCtl(Json{{"t", "notice"}, {"s", "Dosya hâlâ gönderiliyor"}});
  ASSERT_TRUE(waitUntil([&] { return noticed; }));
  // The notice arrived, yet the error line is unchanged.
  EXPECT_EQ(screenOf(*page).lines, error);
}

TEST_F(QuickSendPageTest, ARejectedRequestShowsTheSessionsText) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  host->reject(sid);
  ASSERT_TRUE(waitView(View::ended));
  // The text comes from the session and shows under the link_off icon.
  expectEnding(screenOf(*page), {QStringLiteral("Bağlantı isteği reddedildi")}, QStringLiteral("link_off"));
  // The page never started sending.
  EXPECT_FALSE(page->started());
}

TEST_F(QuickSendPageTest, ASessionClosedWithoutATextReadsConnectionClosed) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  // The session ends by a plain hang-up, which leaves no error text.
  runTask(page->session()->hangUp());
  ASSERT_TRUE(waitView(View::ended));
  // With no error text, the page falls back to "Bağlantı kapandı".
  EXPECT_EQ(screenOf(*page).lines, QStringList{QStringLiteral("Bağlantı kapandı")});
}

TEST_F(QuickSendPageTest, CancellingWhileWaitingClosesThePageAndWithdrawsTheRequest) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  Button* cancel = nullptr;
  // The İptal button is found by its text; the last match wins.
  for (auto* b : page->findChildren<Button*>())
    if (b->text() == QStringLiteral("İptal")) cancel = b;
  ASSERT_TRUE(cancel);
  QTest::mouseClick(cancel, Qt::LeftButton);
  // The click both asks the owner to close the page and disposes it at once.
  EXPECT_EQ(closeRequests, 1);
  EXPECT_TRUE(page->disposed());
  auto ended = host->waitFor("ended");
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->contains("reason"));  // withdrawn before an answer
  // Nothing more shows on the page, and nothing was sent.
  const size_t shown = screens.size();
  QCoreApplication::processEvents();
  // Processing pending events after disposal adds no screen.
  EXPECT_EQ(screens.size(), shown);
  // The host received no "signal" messages, as the request was withdrawn before any answer.
  EXPECT_EQ(host->count("signal"), 0);
}

TEST_F(QuickSendPageTest, AnEmptyListFinishesAtOnceWhenConnected) {
  // No items: once approved, the page finishes at once with a count of 0.
  const QString sid = open({});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitView(View::finished));
  EXPECT_EQ(screenOf(*page).lines, (QStringList{QStringLiteral("0 dosya gönderildi"), kSaved}));
  ASSERT_TRUE(host->waitFor("ended"));
  EXPECT_TRUE(hostGot("fs").empty());
}

TEST_F(QuickSendPageTest, ClosingThePageMidFileHangsUpWithoutTouchingIt) {
  // Only "abc" of the 6-byte stream goes until allowed is raised.
  auto allowed = std::make_shared<int>(1);
  const QList<QByteArray> parts{"abc", "def"};
  const QString sid = open({SendItem{QStringLiteral("yavaş.bin"), 6, [=] { return steppedBytes(parts, allowed); }},
                            SendItem::fromBytes(QStringLiteral("sonra.bin"), "x")});
  ASSERT_FALSE(sid.isEmpty());
  approve(sid);
  ASSERT_TRUE(waitUntil([&] { return joined(fileBytes) == "abc"; }));
  QPointer<ViewerSession> session = page->session();
  // closePage asks to close and hangs up with "bye" while the file is half sent.
  page->closePage();
  EXPECT_EQ(closeRequests, 1);
  auto ended = host->waitFor("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["reason"], "bye");
  page.reset();  // the owner takes the page away
  // Destroying the page destroys its session too, as the QPointer shows.
  EXPECT_TRUE(session.isNull());
  *allowed = 2;  // the send goes on into a session that is gone, and stops: its stream is let go
  // A use_count back at 1 means the stream coroutine, which held the other reference, was
  // destroyed after resuming into the gone session.
  ASSERT_TRUE(waitUntil([&] { return allowed.use_count() == 1; }));
  EXPECT_EQ(hostGot("fs").size(), 1u);
  // The half-sent file got no end message; the host saw it announced and nothing more.
  EXPECT_TRUE(hostGot("fe").empty());
}

TEST_F(QuickSendPageTest, UsedByKeyboardWithEveryControlNamed) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  // The page is made the active window so focus and key clicks reach it.
  page->activateWindow();
  QApplication::setActiveWindow(page.get());
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == page.get(); }));
  // The button under the status has the focus; Tab reaches the back arrow and comes back.
  Button* action = qobject_cast<Button*>(QApplication::focusWidget());
  ASSERT_TRUE(action);
  EXPECT_EQ(action->text(), QStringLiteral("İptal"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  auto* back = qobject_cast<IconButton*>(QApplication::focusWidget());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->accessibleName(), QStringLiteral("Geri"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), action);
  // expectNamedControls checks the controls' accessible names; the spinner's and the bar's are
  // checked against their texts below.
  expectNamedControls(page.get());
  for (auto* spinner : page->findChildren<ProgressSpinner*>())
    EXPECT_EQ(accessibleName(spinner), QStringLiteral("Karşı tarafın onayı bekleniyor…"));
  for (auto* bar : page->findChildren<QProgressBar*>())
    EXPECT_EQ(accessibleName(bar), QStringLiteral("Gönderim ilerlemesi"));
  // Escape leaves the page, like its back arrow.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  // Escape leads to one close request and to disposal, like the back arrow.
  EXPECT_EQ(closeRequests, 1);
  EXPECT_TRUE(page->disposed());
  ASSERT_TRUE(host->waitFor("ended"));
}

TEST_F(QuickSendPageTest, TheCloseButtonWorksFromTheKeyboardOnceFinished) {
  const QString sid = open({SendItem::fromBytes(QStringLiteral("a.txt"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  page->activateWindow();
  QApplication::setActiveWindow(page.get());
  approve(sid);
  ASSERT_TRUE(waitHostGot("fe", 1));
  confirm(QStringLiteral("a.txt"), 1);
  ASSERT_TRUE(waitView(View::finished));
  // Once finished, focus sits on the Kapat button, which Return activates.
  auto* action = qobject_cast<Button*>(QApplication::focusWidget());
  ASSERT_TRUE(action);
  EXPECT_EQ(action->text(), QStringLiteral("Kapat"));
  QTest::keyClick(action, Qt::Key_Return);
  EXPECT_TRUE(waitUntil([&] { return closeRequests == 1; }));
}

TEST_F(QuickSendPageTest, ThePageFitsEveryWindowSizeWithoutHoldingTheWindowTaller) {
  // Down to the smallest window and back up, to the largest and back down.
  const QSize sizes[] = {{800, 600}, {380, 280}, {1100, 720}, {420, 640}, {1920, 1080}, {600, 400}, {380, 280}, {800, 600}};
  const QString sid = open({SendItem::fromBytes(QStringLiteral("yıllık-rapor-son-hali.pdf"), "a")});
  ASSERT_FALSE(sid.isEmpty());
  const auto check = [&](const char* what) {
    for (const QSize size : sizes) {
      SCOPED_TRACE(testing::Message() << what << " at " << size.width() << "x" << size.height());
      // The page's minimum size hint must fit within each window size; a larger hint would force
      // the window bigger.
      const QSize least = page->minimumSizeHint();
      EXPECT_LE(least.width(), size.width()) << "the page holds the window wider";
      EXPECT_LE(least.height(), size.height()) << "the page holds the window taller";
      page->resize(size);
      // Resizing can lag, so the check waits until the page has the new size.
      ASSERT_TRUE(waitUntil([&] { return page->size() == size; })) << page->width() << "x" << page->height();
      // Pending layout requests are flushed before the widgets' geometry is read.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QApplication::processEvents();
      const QList<QWidget*> controls = LayoutCheck::controls(page.get());
      // At least three controls must be found, so the overlap and reach checks cannot pass on an
      // empty list.
      EXPECT_GE(controls.size(), 3);
      EXPECT_EQ(LayoutCheck::overlaps(controls), QStringList());
      EXPECT_EQ(LayoutCheck::unreachable(controls), QStringList());
    }
  };
  // The same sizes are checked in the waiting view and again in the finished view.
  check("waiting for approval");
  approve(sid);
  ASSERT_TRUE(waitHostGot("fe", 1));
  confirm(QStringLiteral("yıllık-rapor-son-hali.pdf"), 1);
  ASSERT_TRUE(waitView(View::finished));
  check("finished");
}

}  // namespace
}  // namespace kelo::test
