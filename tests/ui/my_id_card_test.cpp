// The own ID card on the home page: the ID and its standing, the ways to share
// it, and the host's controls while a viewer is connected.
#include "app/ui/my_id_card.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "app/core/identity/credential_store.h"
#include "app/core/identity/identity.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/notices.h"
#include "app/ui/widgets/qr_view.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"
#include "tests/ui/home_fixture.h"

namespace kelo::test {
namespace {

// Device key shared by trust() and by the viewer's request, so the host sees an already trusted
// viewer.
const QString kViewerKey = QStringLiteral("ayse-dizustu-anahtari");

// What a phone's camera reads from the QR code on screen.
QString decodeQr(QWidget* code) {
  // Grabs the widget, saves it four times larger as a PNG in a temporary directory and reads it
  // with zbarimg (raw, quiet); returns an empty string if saving fails or the tool does not finish
  // within 30 s.
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("qr.png"));
  // Scaled up without smoothing, as a camera close to the screen sees it.
  const QImage shot = code->grab().toImage();
  // FastTransformation scales by nearest neighbour, so module edges stay sharp instead of
  // blurring.
  if (!shot.scaled(shot.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation).save(file)) return {};
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
  if (!zbar.waitForFinished(30000)) return {};
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

MyIdCard& card(HomePage* page) { return *page->idCard(); }

TEST_F(HomePageTest, CardShowsTheIdInGroupsAndSharesIt) {
  openPage();
  const QString id = registeredId();
  // The placeholder stays until registration gives an ID, so this waits for the label to change
  // first.
  ASSERT_TRUE(waitUntil([&] { return card(page).idLabel()->text() != QStringLiteral("— — —"); }));
  EXPECT_EQ(card(page).idLabel()->text(), formatId(id));
  EXPECT_EQ(card(page).statusLabel()->text(), QStringLiteral("Bağlantıya hazır"));
  // The link resolves "app/" against the server URL, replacing its last path segment, then appends
  // "?id=" and the ID with no blanks.
  const QString link = server.url().resolved(QUrl(QStringLiteral("app/"))).toString() + QStringLiteral("?id=") + id;
  EXPECT_EQ(MyIdCard::webLink(id), link);

  // The copy buttons put the digits and the link, both without blanks, on the clipboard.
  QTest::mouseClick(card(page).copyIdButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
  EXPECT_EQ(notices().currentText(), QStringLiteral("ID kopyalandı"));
  QTest::mouseClick(card(page).copyLinkButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link);
  // Notices queue: the link notice waits until the ID notice is dismissed, so the last one shown
  // is still the first.
  EXPECT_EQ(noticesShown.last(), QStringLiteral("ID kopyalandı")) << "the second waits behind the first";
  dismissNotice();
  EXPECT_EQ(notices().currentText(), QStringLiteral("Link kopyalandı: tarayıcıda açan bağlanır"));

  // The QR code on the card reads back as the link.
  ASSERT_TRUE(card(page).qrCode()->isVisible());
  EXPECT_EQ(card(page).qrCode()->toolTip(), QStringLiteral("Telefonun kamerasıyla okut, tarayıcıdan bağlan"));
  EXPECT_EQ(decodeQr(card(page).qrCode()), link);
  expectNamedControls(window.get());
}

TEST_F(HomePageTest, CardWithoutAnIdHasNothingToShare) {
  // A server that takes the connection and never answers: the host stays connecting.
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
  openPage(QUrl(QStringLiteral("https://127.0.0.1:%1/signal.php").arg(silent.serverPort())));
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::connecting; }));
  MyIdCard& c = card(page);
  EXPECT_EQ(c.idLabel()->text(), QStringLiteral("— — —"));
  EXPECT_EQ(c.statusLabel()->text(), QStringLiteral("Bağlanıyor…"));
  EXPECT_FALSE(c.copyIdButton()->isVisible());
  EXPECT_FALSE(c.copyLinkButton()->isVisible());
  EXPECT_FALSE(c.qrCode()->isVisible());
  EXPECT_FALSE(c.endSessionButton()->isVisible());
}

TEST_F(HomePageTest, OfflineCardReadsTheLastError) {
  // Nothing listens on the port once the probe has let it go.
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    port = probe.serverPort();
  }
  openPage(QUrl(QStringLiteral("https://127.0.0.1:%1/signal.php").arg(port)));
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::offline && host().lastError(); }));
  EXPECT_EQ(card(page).statusLabel()->text(), QStringLiteral("Sunucuya bağlanılamadı"));
  EXPECT_EQ(card(page).idLabel()->text(), QStringLiteral("— — —"));

  // Before any attempt there is no error text.
  HostSession fresh;
  EXPECT_EQ(MyIdCard::statusText(fresh), QStringLiteral("Çevrimdışı"));
}

// A credential store that cannot be read: the card says so in Turkish, the
// store's own words go to the log only, and the host does not register as a
// new device meanwhile.
TEST_F(HomePageTest, AnUnreadableCredentialStoreReadsInTurkishOnTheCard) {
  // The replacement reader throws before its co_return; the co_return is only there so the lambda
  // compiles as a coroutine.
  const std::string reason = "credential store: \"host.token\" cannot be read: access denied (the keyring may be locked)";
  readCredential = [reason](const QString&) -> QCoro::Task<std::optional<QString>> {
    throw CredentialStoreError(reason);
    co_return std::nullopt;
  };
  // Static, because the handler must be a captureless lambda to convert to QtMessageHandler.
  static QStringList logged;
  logged.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext& context, const QString& m) {
        // Each entry is the category, a space and the message; the check below matches the host
        // category by that prefix.
        logged << QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + m;
      });
  openPage();
  const bool shown = waitUntil([&] { return host().state() == HostState::offline && host().lastError(); });
  // The old handler is restored before asserting, so a failed ASSERT cannot leave the capture
  // installed.
  qInstallMessageHandler(previous);
  ASSERT_TRUE(shown);
  EXPECT_EQ(card(page).statusLabel()->text(), QStringLiteral("Anahtar zinciri okunamadı"));
  EXPECT_EQ(card(page).idLabel()->text(), QStringLiteral("— — —"));
  // None of the English words from the store's error may show in any visible label.
  for (const QLabel* label : window->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    for (const char* english : {"credential", "keyring", "denied", "host.token"})
      EXPECT_FALSE(label->text().contains(QLatin1String(english), Qt::CaseInsensitive)) << label->text().toStdString();
  }
  EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QString& line) {
    return line.startsWith(QStringLiteral("kelo.core.host ")) && line.contains(QString::fromStdString(reason));
  })) << logged.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(host().id(), std::nullopt) << "no new device while the store is unreadable";
}

TEST_F(HomePageTest, SessionControlsComeAndGoWithTheViewer) {
  openPage();
  registeredId();
  MyIdCard& c = card(page);
  EXPECT_FALSE(c.endSessionButton()->isVisible());
  runTask(Identity::trust(kViewerKey, QStringLiteral("Ayşe")));
  RequestingViewer& viewer = ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::inSession; }));
  EXPECT_EQ(c.statusLabel()->text(), QStringLiteral("Ayşe bağlı"));
  for (Button* b : {c.micButton(), c.chatButton(), c.sendFilesButton(), c.privacyButton(), c.endSessionButton()})
    EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
  EXPECT_EQ(c.micButton()->text(), QStringLiteral("Sesli konuş"));
  EXPECT_EQ(c.chatButton()->text(), QStringLiteral("Sohbet"));
  EXPECT_EQ(c.sendFilesButton()->text(), QStringLiteral("Dosya gönder"));
  EXPECT_EQ(c.privacyButton()->text(), QStringLiteral("Gizlilik modu"));
  EXPECT_EQ(c.endSessionButton()->text(), QStringLiteral("Oturumu bitir"));
  EXPECT_EQ(c.endSessionButton()->style(), Button::Style::tonal);
  // The session's controls follow the two copy buttons, in reading order.
  QList<Button*> reading{c.copyIdButton(), c.copyLinkButton(), c.micButton(),         c.chatButton(),
                         c.sendFilesButton(), c.privacyButton(),  c.endSessionButton()};
  // Reading order in card coordinates: each button is lower than the one before, or on the same
  // row and further right.
  for (qsizetype i = 1; i < reading.size(); ++i) {
    const QPoint a = reading[i - 1]->mapTo(&c, QPoint());
    const QPoint b = reading[i]->mapTo(&c, QPoint());
    EXPECT_TRUE(b.y() > a.y() || (b.y() == a.y() && b.x() > a.x())) << reading[i]->text().toStdString();
  }

  // Privacy mode through the host program, and back.
  QTest::mouseClick(c.privacyButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return host().peer() && host().peer()->privacy(); }));
  EXPECT_EQ(c.privacyButton()->text(), QStringLiteral("Gizlilik açık"));
  EXPECT_EQ(c.privacyButton()->iconName(), QStringLiteral("visibility_off"));
  QTest::mouseClick(c.privacyButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return host().peer() && !host().peer()->privacy(); }));
  EXPECT_EQ(c.privacyButton()->text(), QStringLiteral("Gizlilik modu"));
  // The host program must get exactly two privacy calls, first with on set to true and then with
  // it set to false.
  ASSERT_EQ(program.count("privacy"), 2);
  EXPECT_EQ(program.callsOf("privacy")[0].asMap().at("on").asBool(), true);
  EXPECT_EQ(program.callsOf("privacy")[1].asMap().at("on").asBool(), false);

  // Ending the session from the card.
  QTest::mouseClick(c.endSessionButton(), Qt::LeftButton);
  // Ending from the card sends the viewer an "ended:bye" event before the host goes back to ready.
  ASSERT_TRUE(waitUntil([&] { return viewer.has(QStringLiteral("ended:bye")); })) << viewer.events.join(' ').toStdString();
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::ready; }));
  EXPECT_EQ(c.statusLabel()->text(), QStringLiteral("Bağlantıya hazır"));
  EXPECT_FALSE(c.endSessionButton()->isVisible());
  EXPECT_FALSE(c.privacyButton()->isVisible());
}

TEST_F(HomePageTest, CardIsUsedWithTheKeyboardAlone) {
  openPage();
  const QString id = registeredId();
  runTask(Identity::trust(kViewerKey, QStringLiteral("Ayşe")));
  ask(QStringLiteral("Ayşe"), {.dev = kViewerKey});
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::inSession; }));
  MyIdCard& c = card(page);
  dismissNotice();

  // Tab walks the card's controls in reading order.
  const QList<QWidget*> reading{c.copyIdButton(), c.copyLinkButton(),  c.micButton(),       c.chatButton(),
                                c.sendFilesButton(), c.privacyButton(), c.endSessionButton()};
  c.copyIdButton()->setFocus(Qt::TabFocusReason);
  // Starts from copyIdButton and records focus after each Tab until the list is as long as
  // `reading`, then compares the two in order.
  QList<QWidget*> order{QApplication::focusWidget()};
  while (order.size() < reading.size()) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order << QApplication::focusWidget();
  }
  EXPECT_EQ(order, reading);

  // Space presses the focused button.
  c.copyIdButton()->setFocus(Qt::TabFocusReason);
  // Space on the copy button copies the ID; Return on the end-session button ends the session.
  QTest::keyClick(c.copyIdButton(), Qt::Key_Space);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), id);
  c.endSessionButton()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(c.endSessionButton(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return host().state() == HostState::ready; }));
}

TEST(MyIdCardTest, StatusDotFollowsTheState) {
  // Checked in both themes; the ready colour is checked only for green outweighing red and blue,
  // not for an exact value.
  for (const KeloTheme* theme : {&KeloTheme::light(), &KeloTheme::dark()}) {
    const ColorScheme& c = theme->colors();
    EXPECT_EQ(MyIdCard::statusColor(HostState::offline, c), c.error);
    EXPECT_EQ(MyIdCard::statusColor(HostState::connecting, c), c.outline);
    EXPECT_EQ(MyIdCard::statusColor(HostState::inSession, c), c.primary);
    const QColor ready = MyIdCard::statusColor(HostState::ready, c);
    EXPECT_GT(ready.green(), ready.red());
    EXPECT_GT(ready.green(), ready.blue());
  }
}

}  // namespace
}  // namespace kelo::test
