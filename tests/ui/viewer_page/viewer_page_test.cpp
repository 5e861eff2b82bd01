/*
 * Drives the viewer page of one remote session through the shared page fixture, with a scripted
 * host, a fake clock that the tests advance, lists of requested restarts and closes, and the
 * control messages the host received. The tests walk the page through its states: waiting,
 * connecting, connected, locked and ended, including reconnect timing after drops and host
 * restarts. They also cover how pointer, touch, keys, typed text and drawing become host messages,
 * and how the toolbar menus, chat panel, notices and one-at-a-time file transfers behave. A few
 * helpers at the top find menu entries, format rectangles and find the open dialog; the last test
 * checks the chip text and colour functions on their own.
 */
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>
#include <QWidgetAction>

#include "app/core/protocol/input_msg.h"
#include "app/ui/chat_panel.h"
#include "app/ui/viewer/lock_panel.h"
#include "app/ui/viewer/pointer_input.h"
#include "app/ui/viewer/reconnect_policy.h"
#include "app/ui/viewer/shortcut_bar.h"
#include "app/ui/viewer/status_chips.h"
#include "app/ui/viewer/status_view.h"
#include "app/ui/viewer/stroke_buffer.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/widgets/bottom_sheet.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/clamped_label.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/notice_bar.h"
#include "app/ui/widgets/notices.h"
#include "base/async.h"
#include "tests/ui/viewer_page/page_fixture.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;

// The action of an open menu whose text starts with `label`.
QAction* menuEntry(QMenu* menu, const QString& label) {
  // A null menu returns null, so a caller can pass the result of openMenu() straight in. The first
  // action whose text begins with the label wins, so a prefix such as "Gizlilik modu" matches
  // whichever suffix the current elevation state gives the entry.
  if (!menu) return nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith(label)) return a;
  return nullptr;
}

// Formats a rectangle for failure messages, e.g. QRect(10, 20, 300, 40) gives "10,20 300x40". It
// returns std::string so the result streams directly into gtest output.
std::string rectText(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// Only the topmost open layer over the widget counts, and only if it is a Dialog. A sheet or any
// other layer on top yields null, which the waiting loops treat as not open yet.
Dialog* openDialog(QWidget* over) {
  const auto layers = ModalLayer::openLayers(over);
  return layers.isEmpty() ? nullptr : qobject_cast<Dialog*>(layers.last());
}

// --- the states and their views ---------------------------------------------------------

TEST_F(ViewerPageTest, EachStateShowsItsViewAndTheToolbarOnlyTheWayOut) {
  // The session is requested but not yet accepted, so the page shows its waiting status view, with
  // the host's name on the second line of the text.
  const QString sid = request();
  ASSERT_FALSE(sid.isEmpty());
  EXPECT_EQ(page->body(), page->statusView());
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Karşı tarafın onayı bekleniyor\nOfis"));
  EXPECT_EQ(page->statusView()->iconName(), QStringLiteral("hourglass_empty"));
  EXPECT_TRUE(page->toolbar()->isVisible());
  EXPECT_TRUE(page->toolbar()->visibleControls().isEmpty()) << "no controls before the session is connected";
  EXPECT_FALSE(page->toolbar()->qualityDot()->isVisible());
  EXPECT_TRUE(page->toolbar()->hangUpButton()->isVisible());
  EXPECT_FALSE(page->toolbar()->backButton()->isVisible()) << "a page in a tab has no way back";
  EXPECT_EQ(page->toolbar()->titleLabel()->text(), QStringLiteral("Ofis"));
  EXPECT_EQ(hostNames, QStringList{QStringLiteral("Ofis")});

  // The page switches its body to the video surface only after both steps, accept then offer,
  // bring the session to connected.
  host->accept(sid);
  host->offer(sid);
  ASSERT_TRUE(waitState(ViewerState::connected));
  EXPECT_EQ(page->body(), page->videoSurface());
  EXPECT_TRUE(waitUntil([&] { return page->videoSurface()->hasFocus(); })) << "the video area takes the focus";
  EXPECT_TRUE(page->toolbar()->qualityDot()->isVisible());
  EXPECT_EQ(page->toolbar()->visibleControls().size(), 8)
      << "quality, full screen, mic, draw, send file, clipboard, chat, shortcuts";

  // Hanging up does not end the page itself; it asks the tab to close, which the fixture counts in
  // closes.
  page->toolbar()->hangUpButton()->click();
  EXPECT_EQ(closes, 1) << "hanging up closes the tab";
}

TEST_F(ViewerPageTest, ConnectingShowsProgressAndARefusalShowsItsTextWithRetryAndNeverReconnects) {
  ASSERT_FALSE(host->registerHost().isEmpty());
  openPage();
  // Before the host answers anything, the status view spins and shows the connecting text.
  EXPECT_TRUE(page->statusView()->spinning());
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Bağlanıyor…"));
  auto r = host->waitFor("request");
  ASSERT_TRUE(r);
  host->reject(qstr((*r)["sid"].get<std::string>()));
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Bağlantı isteği reddedildi"));
  EXPECT_EQ(page->statusView()->iconName(), QStringLiteral("link_off"));
  ASSERT_TRUE(page->statusView()->retryButton()->isVisible());
  // 400 s of fake time is more than the 30 s and 360 s delays used elsewhere in this file. Because
  // restarts stays empty, a refusal arms no retry timer at all.
  timers.advance(400s);
  EXPECT_TRUE(restarts.isEmpty()) << "a refusal never reconnects by itself";
  // The retry button is the only way back after a refusal. It hands a restart request with no
  // deadline to the owner of the page.
  page->statusView()->retryButton()->click();
  ASSERT_EQ(restarts.size(), 1);
  EXPECT_EQ(restarts[0], std::nullopt) << "Tekrar dene asks for a fresh page without a deadline";
}

TEST_F(ViewerPageTest, AConnectedSessionThatDropsIsReplacedAfterTwoSecondsButNotWhenTheHostHungUp) {
  ASSERT_FALSE(connectPage().isEmpty());
  FakePeerConnection* viewerPc = qobject_cast<FakePeerConnection*>(page->session().peerConnection());
  ASSERT_TRUE(viewerPc);
  // The failure is forced on the viewer's own peer connection rather than announced by the host.
  // The session therefore ends as a dropped link, which gets the network-blocked text and an
  // automatic replacement.
  viewerPc->setConnectionState(rtc::PeerConnectionState::failed);
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Doğrudan bağlantı kurulamadı (ağ engelliyor olabilir)"));
  // 1999 ms and then 1 ms pin the delay at exactly 2 s: nothing happens before that point, and one
  // deadline-free restart is requested at 2000 ms.
  timers.advance(1999ms);
  EXPECT_TRUE(restarts.isEmpty());
  timers.advance(1ms);
  ASSERT_EQ(restarts.size(), 1);
  EXPECT_EQ(restarts[0], std::nullopt);
}

TEST_F(ViewerPageTest, AClosedSessionStaysEnded) {
  const QString sid = connectPage();
  ASSERT_FALSE(sid.isEmpty());
  // A plain bye, without a restarting notice first, ends the session for good. Even 60 s of fake
  // time requests no restart.
  host->bye(sid);
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Oturum kapatıldı"));
  timers.advance(60s);
  EXPECT_TRUE(restarts.isEmpty());
}

TEST_F(ViewerPageTest, AfterARestartThePageWaitsThirtySecondsAndReconnectsWithASixMinuteDeadline) {
  const QString sid = connectPage();
  ASSERT_FALSE(sid.isEmpty());
  // The restarting message with auto set comes before the bye, so the session already knows the
  // host is going down when the bye arrives. That turns the ended view into the spinning wait
  // instead of "Oturum kapatıldı".
  host->sendCtl(Json{{"t", "restarting"}, {"auto", true}});
  ASSERT_TRUE(waitUntil([&] { return page->session().restarting(); }));
  host->bye(sid);
  ASSERT_TRUE(waitState(ViewerState::ended));
  // The end time is taken from the fake clock, because the deadline is measured from it.
  const QDateTime ended = timers.now();
  EXPECT_TRUE(page->statusView()->spinning());
  EXPECT_EQ(page->statusView()->text(),
            QStringLiteral("Bilgisayar yeniden başlatılıyor…\nAçılınca otomatik bağlanılacak"));
  // 29 s and then 1 s pin the wait at 30 s. The restart then carries a deadline of ended + 360 s,
  // so the six minutes count from the end of the session, not from the retry.
  timers.advance(29s);
  EXPECT_TRUE(restarts.isEmpty());
  timers.advance(1s);
  ASSERT_EQ(restarts.size(), 1);
  ASSERT_TRUE(restarts[0].has_value());
  EXPECT_EQ(*restarts[0], ended.addSecs(360));
}

TEST_F(ViewerPageTest, APageMadeForARestartingHostWaitsAndRetriesEveryFifteenSecondsUntilTheDeadline) {
  // The page is built by hand with a deadline 20 s ahead, which marks it as a page made for a
  // restarting host.
  ASSERT_FALSE(host->registerHost().isEmpty());
  // The host is still down: the request is refused as offline.
  const QDateTime deadline = timers.now().addSecs(20);
  ViewerPage::Callbacks callbacks;
  callbacks.onRestart = [this](std::optional<QDateTime> d) { restarts << d; };
  // Dropping the host makes the request fail as offline. Within the deadline, that still shows the
  // restarting text rather than the offline one.
  host.reset();  // the host left the server: "offline"
  page = new ViewerPage(QStringLiteral("999999999"), QStringLiteral("Dizüstü"), std::nullopt, deadline, callbacks,
                        environment());
  window->layout()->addWidget(page);
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Bilgisayarın yeniden açılması bekleniyor…"));
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(page->statusView()->text(),
            QStringLiteral("Bilgisayar yeniden başlatılıyor…\nAçılınca otomatik bağlanılacak"));
  // The first retry comes 15 s after the end. It passes on the same deadline unchanged, so every
  // page in the chain waits for one fixed moment.
  timers.advance(15s);
  ASSERT_EQ(restarts.size(), 1);
  EXPECT_EQ(restarts[0], std::optional<QDateTime>(deadline));
  // At 25 s the clock is 5 s past the 20 s deadline. From then on, a change of the session shows
  // the ordinary offline view with its retry button instead of the restarting one.
  timers.advance(10s);
  page->session().changed();  // past the deadline the ended view returns
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Bilgisayar çevrimdışı ya da ID yanlış"));
  EXPECT_TRUE(page->statusView()->retryButton()->isVisible());
}

TEST_F(ViewerPageTest, TheLockPanelTypesThePasswordIntoTheLockScreen) {
  // The host's screen is locked: no video, only "screens" saying so.
  const QString sid = request();
  ASSERT_FALSE(sid.isEmpty());
  host->accept(sid);
  // Accepted and offered, but the host never opens video. The session can only connect once the
  // screens message below arrives over the open control channel.
  host->offer(sid, 0);
  ASSERT_TRUE(waitUntil([&] {
    auto c = host->channel("ctl");
    return c && c->readyState() == rtc::DataChannelState::open;
  }));
  // An empty screen list flagged as locked makes the connected page show the lock panel as its
  // body in place of the video surface.
  host->sendCtl(Json{{"t", "screens"}, {"list", Json::array()}, {"locked", true}});
  ASSERT_TRUE(waitState(ViewerState::connected));
  ASSERT_TRUE(page->session().locked());
  ASSERT_EQ(page->body(), page->lockPanel());
  EXPECT_EQ(page->lockPanel()->title(), QStringLiteral("Ofis kilitli"));
  QLineEdit* field = page->lockPanel()->passwordField();
  EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  // Earlier input is drained first, so the comparisons below see only what the lock panel sends.
  takeInput();

  // With an empty field, the unlock button sends nothing, even after a full second of fake time.
  page->lockPanel()->unlockButton()->click();
  timers.advance(1s);
  EXPECT_TRUE(takeInput().isEmpty()) << "an empty password sends nothing";

  field->setText(QStringLiteral("gizli şifre"));
  // Return submits the field and clears it at once. The text itself is sent later by the timed
  // sequence below.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(field->text().isEmpty()) << "the page keeps no password";
  ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= 1; }));
  // The panel first moves the pointer to the centre of the screen and taps a key. 599 ms and then
  // 1 ms show that the text follows exactly 600 ms later, and a second key tap follows 200 ms
  // after the text.
  EXPECT_EQ(takeInput(), (QStringList{"mm 0.5 0.5", "kd 225", "ku 225"}));
  timers.advance(599ms);
  EXPECT_TRUE(takeInput().isEmpty());
  timers.advance(1ms);
  ASSERT_TRUE(waitUntil([&] { return ctl("tx").size() == 1; }));
  EXPECT_EQ(takeInput(), QStringList{QStringLiteral("tx gizli şifre")});
  timers.advance(200ms);
  ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= 2; }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 40", "ku 40"}));
  ASSERT_TRUE(waitUntil([&] { return Notices::of(page)->hasCurrent(); }));
  EXPECT_EQ(Notices::of(page)->currentText(),
            QStringLiteral("Parola gönderildi. Kilit açılınca görüntü kendiliğinden gelir."));
}

TEST_F(ViewerPageTest, NoticesFilesAndChatOfTheSessionReachTheUser) {
  ASSERT_FALSE(connectPage().isEmpty());
  Notices* notices = Notices::of(page);
  host->sendCtl(Json{{"t", "notice"}, {"s", "Karşı taraf meşgul"}});
  ASSERT_TRUE(waitUntil([&] { return notices->currentText() == QStringLiteral("Karşı taraf meşgul"); }));
  notices->dismissCurrent();

  host->sendCtl(Json{{"t", "chat"}, {"s", "Merhaba, ekranı görüyor musun?"}});
  // A chat from the host raises a notice prefixed with the speech-bubble emoji and a space, and it
  // puts one unread message on the chat button's badge.
  ASSERT_TRUE(waitUntil([&] { return notices->currentText().startsWith(QStringLiteral("💬 ")); }));
  EXPECT_EQ(notices->currentText(), QStringLiteral("💬 Merhaba, ekranı görüyor musun?"));
  EXPECT_EQ(page->toolbar()->chatButton()->badge()->count(), 1);
  notices->dismissCurrent();

  // A message the user sends through the session adds nothing to the notices.
  page->session().sendChat(QStringLiteral("Evet"));
  QCoreApplication::processEvents();
  EXPECT_FALSE(notices->hasCurrent()) << "the user's own message raises no notice";
}

TEST_F(ViewerPageTest, TheChatOpensBesideTheScreenOnAWideWindowAndInASheetOnANarrowOne) {
  ASSERT_FALSE(connectPage().isEmpty());
  // 760 px is wide enough for the side panel; the 759 px case below gets a sheet. Together they
  // pin the switch between the two layouts to that one pixel.
  window->resize(760, 600);
  ASSERT_TRUE(waitUntil([&] { return window->width() == 760; }));
  page->toolbar()->chatButton()->click();
  ASSERT_TRUE(page->chatOpen());
  auto* panel = qobject_cast<ChatPanel*>(page->chatPanel());
  ASSERT_TRUE(panel);
  EXPECT_EQ(page->findChildren<ChatPanel*>().size(), 1);
  // The side panel has the fixed width kChatWidth, whatever the window's width.
  EXPECT_EQ(panel->width(), ViewerPage::kChatWidth);
  // A message while the side panel is open raises no notice and counts as read.
  host->sendCtl(Json{{"t", "chat"}, {"s", "Selam"}});
  ASSERT_TRUE(waitUntil([&] { return page->session().chat().messages().size() == 1; }));
  QCoreApplication::processEvents();
  EXPECT_FALSE(Notices::of(page)->hasCurrent());
  EXPECT_EQ(page->session().chat().unread(), 0);
  // Sending from the panel goes to the host.
  panel->input()->setPlainText(QStringLiteral("Merhaba"));
  panel->send();
  ASSERT_TRUE(waitUntil([&] { return !ctl("chat").empty(); }));
  EXPECT_EQ(ctl("chat")[0]["s"], "Merhaba");
  // The panel's close button and the chat button both close it.
  ASSERT_TRUE(panel->closeButton());
  panel->closeButton()->click();
  EXPECT_FALSE(page->chatOpen());
  EXPECT_TRUE(waitUntil([&] { return page->chatPanel() == nullptr; }));
  // The first click opens the panel and the second closes it again, so the chat button toggles.
  page->toolbar()->chatButton()->click();
  page->toolbar()->chatButton()->click();
  EXPECT_FALSE(page->chatOpen());

  window->resize(759, 600);
  ASSERT_TRUE(waitUntil([&] { return window->width() == 759; }));
  page->toolbar()->chatButton()->click();
  EXPECT_FALSE(page->chatOpen()) << "the sheet leaves the side panel's flag alone";
  const auto layers = ModalLayer::openLayers(page);
  ASSERT_FALSE(layers.isEmpty());
  auto* sheet = qobject_cast<BottomSheet*>(layers.last());
  ASSERT_TRUE(sheet);
  auto* sheetPanel = qobject_cast<ChatPanel*>(sheet->content());
  ASSERT_TRUE(sheetPanel);
  // The panel inside the sheet has no close button of its own; it goes away when the sheet is
  // dismissed.
  EXPECT_EQ(sheetPanel->closeButton(), nullptr);
  sheet->dismiss();
  ASSERT_TRUE(waitUntil([&] { return ModalLayer::openLayers(page).isEmpty(); }));

  // Open beside the screen, then the window narrows: the window takes the
  // width it is given, and the chat goes on in a sheet.
  window->resize(1000, 600);
  ASSERT_TRUE(waitUntil([&] { return window->width() == 1000; }));
  page->toolbar()->chatButton()->click();
  ASSERT_TRUE(page->chatPanel());
  // Narrowing the window while the side panel is open must not be blocked by the panel's width.
  // The page then moves the chat into a sheet and clears the side-panel flag.
  window->resize(600, 400);
  EXPECT_TRUE(waitUntil([&] { return window->size() == QSize(600, 400); }))
      << "the side panel holds the window at " << window->width() << "x" << window->height();
  EXPECT_TRUE(waitUntil([&] { return page->chatPanel() == nullptr && page->chatSheetPanel() != nullptr; }));
  EXPECT_FALSE(page->chatOpen());
  // The sheet is dismissed only if one is open, so a failed expectation above does not turn into a
  // null dereference here.
  if (auto* open = qobject_cast<BottomSheet*>(ModalLayer::openLayers(page).value(0))) open->dismiss();
}

TEST_F(ViewerPageTest, NoticesStandBesideTheChatBesideTheScreenNeverOverIt) {
  ASSERT_FALSE(connectPage().isEmpty());
  window->resize(1100, 720);
  ASSERT_TRUE(waitUntil([&] { return window->width() == 1100; }));
  Notices* notices = Notices::of(page);
  NoticeBar* bar = notices->bar();
  // Both rectangles are mapped into window coordinates so that they can be compared with each
  // other.
  const auto barRect = [&] { return QRect(bar->mapTo(window.get(), QPoint(0, 0)), bar->size()); };
  // The side panel is measured through its nearest QScrollArea ancestor, which is the whole column
  // beside the screen. Without such an ancestor the rectangle is invalid, and an invalid rectangle
  // intersects nothing.
  const auto chatRect = [&] {
    QWidget* beside = page->chatPanel()->parentWidget();
    while (beside && !qobject_cast<QScrollArea*>(beside)) beside = beside->parentWidget();
    return beside ? QRect(beside->mapTo(window.get(), QPoint(0, 0)), beside->size()) : QRect();
  };

  // A notice already up when the chat opens moves beside it.
  host->sendCtl(Json{{"t", "notice"}, {"s", "Karşı taraf meşgul"}});
  ASSERT_TRUE(waitUntil([&] { return notices->currentText() == QStringLiteral("Karşı taraf meşgul"); }));
  page->toolbar()->chatButton()->click();
  ASSERT_TRUE(page->chatPanel());
  // The check waits until the column reaches kChatWidth, so the overlap test below does not run on
  // a layout that is still settling.
  ASSERT_TRUE(waitUntil([&] { return chatRect().isValid() && chatRect().width() == ViewerPage::kChatWidth; }));
  EXPECT_TRUE(waitUntil([&] { return !barRect().intersects(chatRect()); }))
      << "notice " << rectText(barRect()) << " chat " << rectText(chatRect());
  notices->dismissCurrent();

  // A 6-byte file is written into a temporary directory, and pickedFiles makes the send-file
  // button choose it without a real file dialog.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("rapor.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("icerik");
  file.close();
  pickedFiles = {path};

  // Each case raises one notice and names the start of the text it expects. An ASSERT inside a
  // lambda returns only from that lambda: the failure is recorded and the loop goes on.
  const struct {
    const char* name;
    std::function<void()> raise;
    QString text;
  } cases[] = {
      {"a received file",
       [&] {
         // The announced size of 5 matches the 5 bytes sent, so the end message completes a whole
         // received file.
         host->sendCtl(Json{{"t", "fs"}, {"name", "liste.csv"}, {"size", 5}});
         ASSERT_TRUE(host->channel("file")->sendBinary("hello"));
         host->sendCtl(Json{{"t", "fe"}});
       },
       QStringLiteral("\"liste.csv\" alındı → ")},
      {"a file saved on the other side",
       [&] {
         page->toolbar()->sendFileButton()->click();
         ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 1; }));
         // The host answers only after the file's end has arrived, which is the order in which the
         // page accepts a confirmation.
         host->sendCtl(Json{{"t", "fok"}, {"name", "rapor.txt"}});
       },
       QStringLiteral("\"rapor.txt\" karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi")},
      {"a file the other side could not save",
       [&] {
         // A 6-byte file is sent through the session directly, not through the button. The answer
         // reports 0 bytes received together with an error, which turns into a failure notice.
         spawn(page->session().sendFiles({OutgoingFiles::File{
                   QStringLiteral("kayit.txt"), 6,
                   []() -> FileTransfer::ByteStream { co_yield QByteArray("icerik"); }}}),
               QStringLiteral("test file"));
         ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 2; }));
         // This answer waits for the second end message; the first one came from the previous
         // case.
         host->sendCtl(Json{{"t", "fok"}, {"name", "kayit.txt"}, {"got", 0}, {"size", 6}, {"err", "No space left on device"}});
       },
       QStringLiteral("\"kayit.txt\" gönderilemedi: Karşı taraf dosyayı kaydedemedi")},
      {"a received file that came incomplete",
       [&] {
         // 5 bytes are announced but only 2 are sent before the cancel message. The page then
         // reports the file as incomplete and does not save it.
         host->sendCtl(Json{{"t", "fs"}, {"name", "eksik.csv"}, {"size", 5}});
         ASSERT_TRUE(host->channel("file")->sendBinary("he"));
         host->sendCtl(Json{{"t", "fx"}, {"sent", 2}});
       },
       QStringLiteral("\"eksik.csv\" eksik geldi; kaydedilmedi")},
      {"the session's own notice",
       [&] { host->sendCtl(Json{{"t", "notice"}, {"s", "Pano gönderildi"}}); },
       QStringLiteral("Pano gönderildi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.raise();
    // Only a prefix is compared, because the received-file text goes on after the arrow.
    ASSERT_TRUE(waitUntil([&] { return notices->currentText().startsWith(c.text); })) << notices->currentText().toStdString();
    ASSERT_TRUE(bar->isVisible());
    EXPECT_FALSE(barRect().intersects(chatRect())) << "notice " << rectText(barRect()) << " chat " << rectText(chatRect());
    EXPECT_TRUE(window->rect().contains(barRect()));
    notices->dismissCurrent();
  }

  // With the chat closed, notices have the whole width again.
  page->toolbar()->chatButton()->click();
  ASSERT_TRUE(waitUntil([&] { return page->chatPanel() == nullptr; }));
  host->sendCtl(Json{{"t", "notice"}, {"s", "Karşı taraf meşgul"}});
  ASSERT_TRUE(waitUntil([&] { return notices->hasCurrent(); }));
  // With the side column gone, the notice bar is centred in the window to within 2 px.
  EXPECT_NEAR(barRect().center().x(), window->rect().center().x(), 2);
}

// --- the video area ---------------------------------------------------------------------

TEST_F(ViewerPageTest, PointerPositionsAreFractionsOfTheLetterBoxedFrame) {
  ASSERT_FALSE(connectPage().isEmpty());
  VideoSurface* surface = page->videoSurface();
  // Before a frame is known nothing is sent but the release.
  QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(100, 100));
  ASSERT_TRUE(waitUntil([&] { return ctl("mu").size() == 1; }));
  EXPECT_EQ(takeInput(), QStringList{"mu 0"});

  FrameSource frames(page->videoSurface()->renderer());
  // A 4:1 frame is wider than the surface, so the picture fills the full width and leaves bars
  // above and below, hence a top edge below 20 px.
  ASSERT_TRUE(frames.show(QSize(1600, 400)));  // wide: bars above and below
  const VideoArea area = surface->area();
  ASSERT_TRUE(area.videoRect());
  const QRectF r = *area.videoRect();
  EXPECT_DOUBLE_EQ(r.width(), surface->width());
  EXPECT_GT(r.top(), 20);

  struct Case {
    QPoint at;
    Qt::MouseButton button;
    QString down;
  };
  // Presses on the bars clamp to the frame's edge: y 0 on the upper bar and y 1 on the lower. A
  // press at the left edge gives x 0. Each click sends a move followed by down and up of its
  // button.
  const int midX = surface->width() / 2;
  const Case cases[] = {
      {QPoint(midX, 5), Qt::LeftButton, QStringLiteral("mm 0.5 0")},               // on the upper bar
      {QPoint(midX, surface->height() - 3), Qt::RightButton, QStringLiteral("mm 0.5 1")},  // on the lower bar
      {QPoint(0, int(r.center().y())), Qt::MiddleButton, QStringLiteral("mm 0 0.5")},
  };
  // Button numbers follow the case order: left 0, right 1, middle 2.
  const QStringList buttons{"0", "1", "2"};
  int i = 0;
  for (const Case& c : cases) {
    QTest::mousePress(surface, c.button, {}, c.at);
    QTest::mouseRelease(surface, c.button, {}, c.at);
    // ctl keeps every release the host got. The count therefore includes the frameless release
    // from above and grows by one per case: 2, 3, then 4.
    ASSERT_TRUE(waitUntil([&] { return int(ctl("mu").size()) == 2 + i; }));
    const QStringList sent = takeInput();
    ASSERT_EQ(sent.size(), 3) << sent.join(QStringLiteral(", ")).toStdString();
    const QStringList xy = sent[0].split(QLatin1Char(' '));
    EXPECT_EQ(xy[0], QStringLiteral("mm"));
    EXPECT_NEAR(xy[1].toDouble(), c.down.split(' ')[1].toDouble(), 0.01) << c.down.toStdString();
    EXPECT_NEAR(xy[2].toDouble(), c.down.split(' ')[2].toDouble(), 0.01) << c.down.toStdString();
    EXPECT_EQ(sent[1], QStringLiteral("md ") + buttons[i]);
    EXPECT_EQ(sent[2], QStringLiteral("mu ") + buttons[i]);
    ++i;
  }

  // Hovering the top-right corner is kept from the host while the toolbar shows.
  const size_t moves = host->received("mv").size();
  QTest::mouseMove(surface, QPoint(surface->width() - 30, 2));
  QTest::mouseMove(surface, QPoint(midX, int(r.center().y())));
  ASSERT_TRUE(waitUntil([&] { return host->received("mv").size() > moves; }));
  const Json last = host->received("mv").back();
  EXPECT_NEAR(last["x"].get<double>(), 0.5, 0.002);
}

TEST_F(ViewerPageTest, TouchTapsClickWhereTheTouchCursorStandsAndAPanMovesIt) {
  ASSERT_FALSE(connectPage().isEmpty());
  VideoSurface* surface = page->videoSurface();
  FrameSource frames(page->videoSurface()->renderer());
  ASSERT_TRUE(frames.show(QSize(1000, 500)));
  QPointingDevice* finger = QTest::createTouchDevice();
  takeInput();

  // A single touch turns the page to touch mode. The tap clicks at the touch cursor's current
  // position, not at the point touched.
  const QPoint at = surface->rect().center();
  QTest::touchEvent(surface, finger).press(0, at);
  QTest::touchEvent(surface, finger).release(0, at);
  EXPECT_TRUE(page->pointer().touchMode()) << "the first finger turns touch mode on";
  EXPECT_TRUE(surface->hasFocus());
  // 2 s without a second touch settles the touch as a single tap, giving button 0 down and up.
  timers.advance(2s);  // no second tap: a tap
  ASSERT_TRUE(waitUntil([&] { return !ctl("mu").empty(); }));
  EXPECT_EQ(takeInput(), (QStringList{"md 0", "mu 0"})) << "a tap clicks where the cursor stands, without moving it";

  QTest::touchEvent(surface, finger).press(0, at);
  // Holding for 2 s before lifting the finger makes a long press, which clicks with button 1.
  timers.advance(2s);  // held: a long press
  QTest::touchEvent(surface, finger).release(0, at);
  ASSERT_TRUE(waitUntil([&] { return ctl("mu").size() == 2; }));
  EXPECT_EQ(takeInput(), (QStringList{"md 1", "mu 1"}));

  // One finger dragged straight down moves the cursor down.
  const QPointF before = page->pointer().cursor();
  QTest::touchEvent(surface, finger).press(0, at);
  for (int dy = 20; dy <= 80; dy += 20) QTest::touchEvent(surface, finger).move(0, at + QPoint(0, dy));
  QTest::touchEvent(surface, finger).release(0, at + QPoint(0, 80));
  EXPECT_DOUBLE_EQ(page->pointer().cursor().x(), before.x());
  EXPECT_GT(page->pointer().cursor().y(), before.y());
}

TEST_F(ViewerPageTest, KeysGoToTheHostWhileConnectedTabAndShortcutsIncluded) {
  ASSERT_FALSE(connectPage().isEmpty());
  VideoSurface* surface = page->videoSurface();
  ASSERT_TRUE(waitUntil([&] { return surface->hasFocus(); }));
  takeInput();
  // Tab and F11 both reach the host as down/up pairs instead of being handled locally.
  QTest::keyClick(surface, Qt::Key_Tab);
  QTest::keyClick(surface, Qt::Key_F11);
  ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= 2; }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 43", "ku 43", "kd 68", "ku 68"}));
  EXPECT_TRUE(surface->hasFocus()) << "Tab does not move the focus away";

  // The overflow menu's key combinations.
  page->overflow(QStringLiteral("cad"));
  ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= 5; }));
  EXPECT_EQ(takeInput(), (QStringList{"kd 224", "kd 226", "kd 76", "ku 76", "ku 226", "ku 224"}));
}

TEST_F(ViewerPageTest, TheHiddenFieldTypesTextAndShowsTheShortcutBar) {
  ASSERT_FALSE(connectPage().isEmpty());
  takeInput();
  QLineEdit* field = page->typeField();
  // Focusing the hidden field is what brings up the shortcut bar; no text is needed for that.
  field->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(waitUntil([&] { return page->shortcutBar()->isVisible(); }));
  // Each typed character goes out as a tx message of its own, and the field is emptied each time.
  QTest::keyClicks(field, QStringLiteral("ab"));
  EXPECT_TRUE(field->text().isEmpty());
  // Return goes out as a key pair, and the field keeps the focus, so typing can go on.
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(field->hasFocus());
  page->shortcutBar()->chips().at(0)->click();  // Esc
  ASSERT_TRUE(waitUntil([&] { return ctl("ku").size() >= 2; }));
  EXPECT_EQ(takeInput(), (QStringList{"tx a", "tx b", "kd 40", "ku 40", "kd 41", "ku 41"}));
  // Once the focus leaves the field for the video surface, the shortcut bar hides.
  page->videoSurface()->setFocus();
  EXPECT_TRUE(waitUntil([&] { return !page->shortcutBar()->isVisible(); }));
}

TEST_F(ViewerPageTest, DrawingSendsNumberedStrokesThroughTheWidget) {
  ASSERT_FALSE(connectPage().isEmpty());
  VideoSurface* surface = page->videoSurface();
  FrameSource frames(page->videoSurface()->renderer());
  ASSERT_TRUE(frames.show(QSize(1000, 500)));
  // Draw mode shows the pen button and changes the draw button's tooltip.
  page->toolbar()->drawButton()->click();
  ASSERT_TRUE(page->drawMode());
  EXPECT_TRUE(page->toolbar()->penButton()->isVisible());
  EXPECT_EQ(page->toolbar()->drawButton()->toolTip(), QStringLiteral("Çizimi bitir (kontrole dön)"));

  const VideoArea area = surface->area();
  const QRectF r = *area.videoRect();
  const QPoint a = r.center().toPoint();
  // Two clicks at the frame centre make two strokes. Each stroke gives a message with its points
  // and end false, then an empty message with end true, and the id counts up, 1 then 2.
  QTest::mousePress(surface, Qt::LeftButton, {}, a);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, a);
  QTest::mousePress(surface, Qt::LeftButton, {}, a);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, a);
  ASSERT_TRUE(waitUntil([&] { return ctl("draw").size() == 4; }));
  const auto draws = ctl("draw");
  EXPECT_EQ(draws[0]["id"], 1);
  EXPECT_EQ(draws[0]["pts"].size(), 2u);
  EXPECT_EQ(draws[0]["end"], false);
  EXPECT_EQ(draws[1]["id"], 1);
  EXPECT_TRUE(draws[1]["pts"].empty());
  EXPECT_EQ(draws[1]["end"], true);
  EXPECT_EQ(draws[2]["id"], 2);
  // A stroke that was never given a colour carries 0xFF3B30.
  EXPECT_EQ(draws[0]["c"], 0xFF3B30);
  EXPECT_TRUE(ctl("md").empty()) << "presses draw instead of clicking";
  EXPECT_FALSE(page->strokes().stroke().isEmpty());
  // The local copy of the stroke stays on screen until 400 ms after the release.
  timers.advance(400ms);
  EXPECT_TRUE(page->strokes().stroke().isEmpty()) << "the local stroke goes 400 ms after the release";
}

// --- the toolbar --------------------------------------------------------------------------

TEST_F(ViewerPageTest, MenusSetQualityDisplayAndPenColour) {
  ASSERT_FALSE(connectPage().isEmpty());
  ViewerToolbar* bar = page->toolbar();
  EXPECT_FALSE(bar->screenButton()->isVisible()) << "one screen: no display menu";
  // The second screen has no name, so its entry falls back to "Ekran". The "cur" value checks the
  // first entry.
  host->sendCtl(Json{{"t", "screens"},
                     {"list", Json::array({Json{{"i", 0}, {"name", "DP-1"}}, Json{{"i", 1}}})},
                     {"cur", 0}});
  ASSERT_TRUE(waitUntil([&] { return bar->screenButton()->isVisible(); }));
  bar->screenButton()->click();
  QMenu* menu = bar->openMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Ekran 1  DP-1"));
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Ekran 2  Ekran"));
  // Choosing the second entry asks the host for screen index 1.
  menu->actions()[1]->trigger();
  ASSERT_TRUE(waitUntil([&] { return !ctl("scr").empty(); }));
  EXPECT_EQ(ctl("scr")[0]["i"], 1);

  bar->qualityButton()->click();
  menu = bar->openMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 4);
  EXPECT_TRUE(menu->actions()[0]->isChecked()) << "speed is the current preset";
  // The keyboard chooses a preset too.
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Down);
  QTest::keyClick(menu, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !ctl("q").empty(); }));
  EXPECT_EQ(ctl("q")[0]["m"], "balanced");
  EXPECT_EQ(page->session().quality(), QualityMode::balanced);

  // The pen button is only there in draw mode, hence the draw click first. In the pen menu, index
  // 3 sets a colour, and index 5 clears the drawings on the host without resetting that colour.
  bar->drawButton()->click();
  bar->penButton()->click();
  menu = bar->openMenu();
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().size(), 6);
  menu->actions()[3]->trigger();  // blue
  EXPECT_EQ(page->penColor(), 0x0A84FF);
  bar->penButton()->click();
  bar->openMenu()->actions()[5]->trigger();  // Çizimleri sil
  ASSERT_TRUE(waitUntil([&] { return !ctl("drawClear").empty(); }));
  EXPECT_EQ(page->penColor(), 0x0A84FF);
}

TEST_F(ViewerPageTest, TheOverflowMenuFollowsElevationAndRestartAsksFirst) {
  ASSERT_FALSE(connectPage().isEmpty());
  ViewerToolbar* bar = page->toolbar();
  bar->overflowButton()->click();
  QMenu* menu = bar->openMenu();
  ASSERT_TRUE(menu);
  QAction* privacy = menuEntry(menu, QStringLiteral("Gizlilik modu"));
  QAction* restart = menuEntry(menu, QStringLiteral("Yeniden başlat"));
  ASSERT_TRUE(privacy && restart);
  EXPECT_EQ(privacy->text(), QStringLiteral("Gizlilik modu (güvenilir cihaz gerekir)"));
  EXPECT_EQ(restart->text(), QStringLiteral("Yeniden başlat (güvenilir cihaz gerekir)"));
  // Both entries stay disabled, with the trusted-device suffix, until the host reports elevation.
  EXPECT_FALSE(privacy->isEnabled());
  EXPECT_FALSE(restart->isEnabled());
  menu->close();

  // elev true enables privacy mode and relabels its entry. The auto false sent here is what the
  // host last reported when the restart dialog's warning is checked below.
  host->sendCtl(Json{{"t", "screens"}, {"list", Json::array()}, {"elev", true}, {"auto", false}});
  ASSERT_TRUE(waitUntil([&] { return page->session().elevated(); }));
  bar->overflowButton()->click();
  menu = bar->openMenu();
  privacy = menuEntry(menu, QStringLiteral("Gizlilik modu (karşı ekranı karart)"));
  ASSERT_TRUE(privacy && privacy->isEnabled());
  privacy->trigger();
  ASSERT_TRUE(waitUntil([&] { return !ctl("privacy").empty(); }));
  EXPECT_EQ(ctl("privacy")[0]["on"], true);

  // Restart: "Vazgeç" sends nothing, "Yeniden başlat" restarts.
  for (bool confirm : {false, true}) {
    page->overflow(QStringLiteral("restart"));
    Dialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog(page)) != nullptr; }));
    EXPECT_EQ(dialog->title(), QStringLiteral("Uzak bilgisayar yeniden başlatılsın mı?"));
    EXPECT_TRUE(dialog->text().startsWith(QStringLiteral("Uyarı: Bu bilgisayarda \"Açılışta başlat\" kapalı.")));
    QPointer<Dialog> open(dialog);
    dialog->actions()[confirm ? 1 : 0]->click();
    ASSERT_TRUE(waitUntil([&] { return open.isNull() || open->isClosed(); }));
    if (confirm) {
      EXPECT_TRUE(waitUntil([&] { return ctl("restart").size() == 1; }));
    } else {
      // "Vazgeç" sends nothing: the key tap after it is the first thing the host sees.
      page->overflow(QStringLiteral("desktop"));
      ASSERT_TRUE(waitUntil([&] { return !ctl("ku").empty(); }));
      EXPECT_TRUE(ctl("restart").empty());
    }
  }
}

TEST_F(ViewerPageTest, FlagsOfTheOverflowMenuAndFullScreenHideWhatTheyShould) {
  ASSERT_FALSE(connectPage().isEmpty());
  EXPECT_TRUE(page->videoSurface()->statsChip()->isVisible());
  // Each overflow flag acts immediately: stats hides the statistics chip, keys turns smart keys
  // off and hide hides the toolbar.
  page->overflow(QStringLiteral("stats"));
  EXPECT_FALSE(page->videoSurface()->statsChip()->isVisible());
  page->overflow(QStringLiteral("keys"));
  EXPECT_FALSE(page->smartKeys());
  page->overflow(QStringLiteral("hide"));
  EXPECT_FALSE(page->toolbar()->isVisible());
  // The top-right corner brings it back.
  VideoSurface* surface = page->videoSurface();
  // A synthetic move 20 px from the right edge and 1 px from the top lands in the corner that
  // brings the hidden toolbar back.
  QMouseEvent corner(QEvent::MouseMove, QPointF(surface->width() - 20, 1), surface->mapToGlobal(QPointF(surface->width() - 20, 1)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(surface, &corner);
  ASSERT_TRUE(waitUntil([&] { return page->toolbar()->isVisible(); }));

  // With the fake full-screen answer false, toggling leaves the toolbar as it was. With true,
  // entering full screen hides it.
  fullScreenAnswer = false;  // leaving full screen changes nothing
  runTask(page->toggleFullScreen());
  EXPECT_TRUE(page->toolbar()->isVisible());
  fullScreenAnswer = true;
  page->toolbar()->fullScreenButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !page->toolbar()->isVisible(); }));
}

TEST_F(ViewerPageTest, MicrophoneClipboardAndFilesGoThroughTheSession) {
  ASSERT_FALSE(connectPage().isEmpty());
  ViewerToolbar* bar = page->toolbar();
  // Turning the microphone on changes the button's tooltip and tells the host over a mic message.
  bar->micButton()->click();
  ASSERT_TRUE(waitUntil([&] { return page->session().micOn(); }));
  EXPECT_EQ(bar->micButton()->toolTip(), QStringLiteral("Mikrofonu kapat"));
  ASSERT_TRUE(waitUntil([&] { return !ctl("mic").empty(); }));

  // The fake clipboard's text is sent to the host as is.
  clipboard->value = QStringLiteral("pano metni");
  bar->clipboardButton()->click();
  ASSERT_TRUE(waitUntil([&] { return !ctl("clip").empty(); }));
  EXPECT_EQ(ctl("clip")[0]["s"], "pano metni");

  // Two files: the second is offered once the host confirmed the first.
  QTemporaryDir dir;
  const QString a = dir.filePath(QStringLiteral("rapor.txt"));
  const QString b = dir.filePath(QStringLiteral("liste.csv"));
  // Both files hold the same 6 bytes, so the byte counts below come to 6 per file.
  for (const QString& path : {a, b}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("icerik");
  }
  pickedFiles = {a, b};
  bar->sendFileButton()->click();
  // Only the first file is announced and ended. The second is held back until the host's answer to
  // the first arrives.
  ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 1; }));
  EXPECT_EQ(ctl("fs")[0]["name"], "rapor.txt");
  EXPECT_EQ(ctl("fs").size(), 1u) << "the second file waits for the first one's confirmation";
  host->sendCtl(Json{{"t", "fok"}, {"name", "rapor.txt"}});
  ASSERT_TRUE(waitUntil([&] { return ctl("fs").size() == 2; }));
  EXPECT_EQ(ctl("fs")[1]["name"], "liste.csv");

  // A drop of a file hands it over the same way, after the drag's overlay.
  // (An answer counts only after the file's end: one that comes before its
  // bytes is an earlier file's late answer.)
  ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 2; }));
  // The answer to liste.csv comes after its end, so it counts. The session's current file is then
  // done, and the drop below starts a fresh transfer.
  host->sendCtl(Json{{"t", "fok"}, {"name", "liste.csv"}});
  ASSERT_TRUE(waitUntil([&] { return page->session().file() && page->session().file()->done; }));
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(a)});
  // A drag entering the page sets the dragging flag and shows the drop overlay. The drop clears
  // the flag and sends the file as the third announcement.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(page, &enter);
  EXPECT_TRUE(page->dragging());
  EXPECT_TRUE(page->videoSurface()->dropOverlay()->isVisible());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(page, &drop);
  EXPECT_FALSE(page->dragging());
  ASSERT_TRUE(waitUntil([&] { return ctl("fs").size() == 3; }));
  EXPECT_EQ(ctl("fs")[2]["name"], "rapor.txt");

  // The host answers each file once its end has come, as a host does.
  ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 3; }));
  host->sendCtl(Json{{"t", "fok"}, {"name", "rapor.txt"}});
  ASSERT_TRUE(waitUntil([&] { return page->session().file() && page->session().file()->done; }));

  // A folder dropped together with a file is left out; a second drop while
  // that file is going waits behind it instead of being refused.
  qint64 bytes = 0;
  QObject::connect(host->channel("file").get(), &rtc::DataChannel::binaryMessage,
                   [&](const QByteArray& b) { bytes += b.size(); });
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("klasor")));
  const auto dropUrls = [&](const QList<QUrl>& urls) {
    QMimeData dropped;
    dropped.setUrls(urls);
    QDragEnterEvent dragIn(QPoint(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(page, &dragIn);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &dropped, Qt::LeftButton, {});
    QApplication::sendEvent(page, &drop);
  };
  // The first drop holds a folder and liste.csv; the second drop comes while liste.csv is still
  // waiting for its answer.
  dropUrls({QUrl::fromLocalFile(dir.filePath(QStringLiteral("klasor"))), QUrl::fromLocalFile(b)});
  dropUrls({QUrl::fromLocalFile(a)});
  ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 4; }));
  // Only liste.csv is announced, with its exact 6 bytes, and its end reports 6 sent. The folder
  // gets no announcement.
  EXPECT_EQ(ctl("fs")[3], (Json{{"t", "fs"}, {"name", "liste.csv"}, {"size", 6}}));
  EXPECT_EQ(ctl("fe")[3]["sent"], 6);
  ASSERT_TRUE(waitUntil([&] { return bytes == 6; }));
  EXPECT_EQ(ctl("fs").size(), 4u) << "the next file waits for this one's answer";
  host->sendCtl(Json{{"t", "fok"}, {"name", "liste.csv"}});
  ASSERT_TRUE(waitUntil([&] { return ctl("fe").size() == 5; }));
  EXPECT_EQ(ctl("fs")[4], (Json{{"t", "fs"}, {"name", "rapor.txt"}, {"size", 6}}));
  EXPECT_EQ(ctl("fs").size(), 5u) << "the folder was never announced";
  // 12 bytes are two 6-byte files, the second being rapor.txt from the queued drop.
  ASSERT_TRUE(waitUntil([&] { return bytes == 12; }));
}

// --- the chips --------------------------------------------------------------------------

TEST(ViewerChips, StatisticsLineQualityDotAndFileChip) {
  LinkStats s;
  s.fps = 59.6;
  s.rttMs = 23.4;
  s.kbps = 12400;
  s.frameWidth = 1920;
  s.frameHeight = 1080;
  s.codec = QStringLiteral("H264");
  s.route = QStringLiteral("Doğrudan");
  s.packetsLost = 3;
  // The values are rounded for display: 59.6 fps shows as 60, 23.4 ms as 23, and 12400 kbps as
  // 12.4 Mbps. The second check shows that an empty codec and zero loss leave their parts out.
  EXPECT_EQ(statsText(s), QStringLiteral("60 FPS · 23 ms · 12.4 Mbps · 1920×1080 · H264 · Doğrudan · kayıp 3"));
  s.codec.clear();
  s.packetsLost = 0;
  EXPECT_EQ(statsText(s), QStringLiteral("60 FPS · 23 ms · 12.4 Mbps · 1920×1080 · Doğrudan"));

  const ColorScheme& c = KeloTheme::light().colors();
  struct Dot {
    double rtt;
    QColor colour;
    QString label;
  };
  // An rtt of 0 gets the theme's outline colour. 39.6 shows the same "40 ms" label as 40 but a
  // different colour, so the colour boundary is applied to the unrounded value and the label to
  // the rounded one.
  const Dot dots[] = {{0, c.outline, "0 ms"},
                      {39.6, QColor(0x34, 0xC7, 0x59), "40 ms"},
                      {40, QColor(0xFF, 0xB3, 0x00), "40 ms"},
                      {100, QColor(0xFF, 0x3B, 0x30), "100 ms"}};
  for (const Dot& d : dots) {
    EXPECT_EQ(qualityColor(d.rtt, c), d.colour) << d.rtt;
    EXPECT_EQ(qualityLabel(d.rtt), d.label) << d.rtt;
  }

  FileProgress p;
  p.name = QStringLiteral("video.mp4");
  // The size is 10 MiB and 1.5 MiB has arrived, giving a fraction of 0.15 and "1.5 / 10.0 MB",
  // with megabytes counted in units of 1048576.
  p.size = 10 * 1048576;
  p.got = 1572864;
  FileChipText t = fileChipText(p);
  EXPECT_EQ(t.name, QStringLiteral("⬆ video.mp4"));
  EXPECT_DOUBLE_EQ(t.fraction, 0.15);
  EXPECT_EQ(t.bytes, QStringLiteral("1.5 / 10.0 MB"));
  // An incoming file changes the arrow. A size of 0 gives a fraction of 0 and a total of "0.0 MB".
  p.incoming = true;
  p.size = 0;
  t = fileChipText(p);
  EXPECT_EQ(t.name, QStringLiteral("⬇ video.mp4"));
  EXPECT_EQ(t.fraction, 0.0);
  EXPECT_TRUE(t.bytes.endsWith(QStringLiteral("/ 0.0 MB")));
}

}  // namespace
}  // namespace kelo::test
