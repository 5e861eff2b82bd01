// The viewer page against a real HostSession in the same process: both meet
// through kelo-signal on loopback, their peer connections are joined in
// memory, the host captures displays that show nothing, and the host
// program's end of "kelo/input" is scripted. Everything the user does goes
// through the page's widgets; what the host does is read from the host.
#include <QFile>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QRandomGenerator>
#include <QTest>
#include <QTextEdit>

#include "app/core/identity/credential_store.h"
#include "app/core/session/host_session.h"
#include "app/core/system/system_tools.h"
#include "app/ui/chat_panel.h"
#include "app/ui/viewer/status_view.h"
#include "app/ui/viewer/video_surface.h"
#include "app/ui/widgets/button.h"
#include "app/ui/widgets/count_badge.h"
#include "app/ui/widgets/dialog.h"
#include "app/ui/widgets/modal_layer.h"
#include "app/ui/widgets/notices.h"
#include "base/prefs.h"
#include "tests/session/scripted_host_program.h"
#include "tests/support/program_environment.h"
#include "tests/ui/widget_fixture.h"
#include "tests/ui/viewer_page/page_fixture.h"

namespace kelo::test {
namespace {

using namespace std::chrono_literals;

// The host keeps its registration token in a keyring of this program's own.
[[maybe_unused]] const auto* const kEnvironment = ProgramEnvironment::install();

// An input message as the host program got it, in short form ("md 0", "tx ç").
QString briefCall(const engine::Value& v) {
  if (!v.isMap()) return QStringLiteral("?");
  const engine::ValueMap& m = v.asMap();
  const auto text = [&](const char* key) -> QString {
    const auto it = m.find(key);
    if (it == m.end()) return {};
    if (it->second.isString()) return QString::fromStdString(it->second.asString());
    if (it->second.isInt()) return QString::number(it->second.asInt());
    if (it->second.isDouble()) return QString::number(it->second.asDouble(), 'f', 2);
    return QStringLiteral("?");
  };
  const QString t = text("t");
  if (t == QLatin1String("mm")) return t + QLatin1Char(' ') + text("x") + QLatin1Char(' ') + text("y");
  if (t == QLatin1String("md") || t == QLatin1String("mu")) return t + QLatin1Char(' ') + text("b");
  if (t == QLatin1String("kd") || t == QLatin1String("ku")) return t + QLatin1Char(' ') + text("k");
  if (t == QLatin1String("tx")) return t + QLatin1Char(' ') + text("s");
  return t;
}

// The entry of an open menu whose text starts with `label`.
QAction* entry(QMenu* menu, const QString& label) {
  if (!menu) return nullptr;
  for (QAction* a : menu->actions())
    if (a->text().startsWith(label)) return a;
  return nullptr;
}

// Clicks a menu entry where it shows, as a user does (a row of its own takes the click itself).
void click(QMenu* menu, QAction* action) {
  const QPoint at = menu->actionGeometry(action).center();
  QWidget* row = menu->childAt(at);
  if (row)
    QTest::mouseClick(row, Qt::LeftButton, {}, row->mapFrom(menu, at));
  else
    QTest::mouseClick(menu, Qt::LeftButton, {}, at);
}

Dialog* openDialog(QWidget* over) {
  const auto layers = ModalLayer::openLayers(over);
  return layers.isEmpty() ? nullptr : qobject_cast<Dialog*>(layers.last());
}

class RealHostTest : public ViewerPageTest {
 protected:
  void SetUp() override {
    ViewerPageTest::SetUp();
    ASSERT_TRUE(ProgramEnvironment::keyring());
    ASSERT_TRUE(prefsDir.isValid());
    ASSERT_TRUE(hostDownloads.isValid());
    Prefs::useFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
    runTask(CredentialStore::remove(QStringLiteral("host.token")));
    // The restart command writes a line instead of restarting anything.
    restartLog = prefsDir.filePath(QStringLiteral("restarts.log"));
    const QString script = prefsDir.filePath(QStringLiteral("restart.sh"));
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\necho restart >> \"$1\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SystemTools::setRestartCommand({script, restartLog});

    program.autostart = true;
    HostSession::Dependencies deps;
    deps.capture = capture.get();
    deps.clock = hostClock;
    deps.clipboard = hostClipboard;
    deps.files.folders.downloads = hostDownloads.path();
    deps.files.folders.temp = hostDownloads.path();
    deps.reportUsage = [](std::chrono::milliseconds) {};
    deps.timings.restartDelay = std::chrono::milliseconds(10);
    hostSession = std::make_unique<HostSession>(std::move(deps));
    // The test plays the home page: it lets every request in, elevated as the test says.
    QObject::connect(hostSession.get(), &HostSession::requests, hostSession.get(), [this](const IncomingRequest& r) {
      spawn(hostSession->accept(r, elevate), QStringLiteral("accept"));
    });
    QObject::connect(hostSession.get(), &HostSession::chatIncoming, hostSession.get(),
                     [this](const QString& text) { chat << text; });
    QObject::connect(hostSession.get(), &HostSession::receivedFiles, hostSession.get(),
                     [this](const ReceivedFile& file) { received << file; });
    runTask(hostSession->start(QStringLiteral("Ofis")));
    ASSERT_TRUE(waitUntil([&] { return hostSession->state() == HostState::ready; }));
  }
  void TearDown() override {
    delete page.data();
    if (hostSession) runTask(hostSession->dispose());
    hostSession.reset();
    ViewerPageTest::TearDown();
    SystemTools::setRestartCommand({QStringLiteral("true")});
    Prefs::useFile({});
  }

  ViewerPage* connectToHost() {
    ViewerPage::Environment env = environment();
    env.session.clock = viewerClock;
    page = new ViewerPage(*hostSession->id(), QStringLiteral("Dizüstü"), std::nullopt, std::nullopt,
                          ViewerPage::Callbacks{[this] { ++closes; }, [this](std::optional<QDateTime> d) { restarts << d; }, {}},
                          std::move(env));
    window->layout()->addWidget(page);
    if (!waitState(ViewerState::connected)) return nullptr;
    if (!waitUntil([&] { return page->session().screens().size() == 2; })) return nullptr;
    return page;
  }

  // Control messages of one type that a connection's "ctl" sent, oldest first.
  static std::vector<Json> sentOn(rtc::PeerConnection* connection, const char* type) {
    std::vector<Json> out;
    auto* pc = qobject_cast<FakePeerConnection*>(connection);
    auto ctl = pc ? pc->channel(QStringLiteral("ctl")) : nullptr;
    if (!ctl) return out;
    for (const QString& text : ctl->sentTexts()) {
      std::optional<Json> m = parseJson(text.toStdString());
      if (m && m->is_object() && m->value("t", "") == type) out.push_back(*m);
    }
    return out;
  }
  std::vector<Json> hostSent(const char* type) const { return sentOn(hostSession->peer() ? hostSession->peer()->peerConnection() : nullptr, type); }
  std::vector<Json> viewerSent(const char* type) const { return sentOn(page->session().peerConnection(), type); }
  // The injected input messages the host program got, in short form.
  QStringList injected() const {
    QStringList out;
    for (const engine::Value& v : program.callsOf("inject")) out << briefCall(v);
    return out;
  }
  QMenu* openOverflow() {
    page->toolbar()->overflowButton()->click();
    return page->toolbar()->openMenu();
  }
  int restartsRun() const {
    QFile f(restartLog);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
  }

  bool elevate = true;
  QTemporaryDir prefsDir;
  QTemporaryDir hostDownloads;
  QString restartLog;
  ScriptedHostProgram program;
  std::shared_ptr<ManualClock> hostClock = std::make_shared<ManualClock>();      // its clipboard polls
  std::shared_ptr<ManualClock> viewerClock = std::make_shared<ManualClock>();    // pointer moves, clipboard polls
  std::shared_ptr<TestClipboard> hostClipboard = std::make_shared<TestClipboard>();
  std::unique_ptr<HostSession> hostSession;
  QStringList chat;
  QList<ReceivedFile> received;
};

TEST_F(RealHostTest, TheHostsDisplaysPrivacyAndHangUpShowOnThePage) {
  ASSERT_TRUE(connectToHost());
  EXPECT_EQ(hostSession->state(), HostState::inSession);
  EXPECT_EQ(page->body(), page->videoSurface());
  ViewerToolbar* bar = page->toolbar();

  // The host's two displays make the display menu.
  ASSERT_TRUE(waitUntil([&] { return bar->screenButton()->isVisible(); }));
  bar->screenButton()->click();
  ASSERT_TRUE(bar->openMenu());
  ASSERT_EQ(bar->openMenu()->actions().size(), 2);
  EXPECT_EQ(bar->openMenu()->actions()[0]->text(), QStringLiteral("Ekran 1  DP-1"));
  EXPECT_TRUE(bar->openMenu()->actions()[0]->isChecked());
  EXPECT_EQ(bar->openMenu()->actions()[1]->text(), QStringLiteral("Ekran 2  HDMI-1"));
  bar->openMenu()->close();

  // The host's user switches privacy on: the page's entry shows checked.
  ASSERT_TRUE(page->session().elevated());
  runTask(hostSession->peer()->setPrivacy(true));
  ASSERT_TRUE(waitUntil([&] { return page->session().privacy(); }));
  EXPECT_EQ(program.count("privacy"), 1);
  QAction* privacy = entry(openOverflow(), QStringLiteral("Gizlilik modu (karşı ekranı karart)"));
  ASSERT_TRUE(privacy);
  EXPECT_TRUE(privacy->isEnabled());
  EXPECT_TRUE(privacy->isChecked());
  bar->openMenu()->close();

  // The host hangs up: the page shows the end and stays.
  runTask(hostSession->stopSession());
  ASSERT_TRUE(waitState(ViewerState::ended));
  EXPECT_EQ(page->statusView()->text(), QStringLiteral("Oturum kapatıldı"));
  timers.advance(std::chrono::seconds(60));
  EXPECT_TRUE(restarts.isEmpty());
}

TEST_F(RealHostTest, QualityAndDisplayChosenOnThePageComeBackInTheHostsScreens) {
  ASSERT_TRUE(connectToHost());
  ViewerToolbar* bar = page->toolbar();
  ASSERT_TRUE(waitUntil([&] { return !hostSent("screens").empty(); }));
  EXPECT_EQ(hostSent("screens").back()["q"], "speed");

  bar->qualityButton()->click();
  QMenu* menu = bar->openMenu();
  ASSERT_TRUE(menu);
  click(menu, entry(menu, QualityMode(QualityMode::quality).title()));
  ASSERT_TRUE(waitUntil([&] { return hostSent("screens").size() >= 2; }));
  EXPECT_EQ(hostSession->quality(), QualityMode::quality);
  EXPECT_EQ(hostSent("screens").back()["q"], "quality");
  EXPECT_EQ(hostSent("screens").back()["cur"], 0);

  ASSERT_TRUE(waitUntil([&] { return bar->screenButton()->isVisible(); }));
  bar->screenButton()->click();
  menu = bar->openMenu();
  ASSERT_TRUE(menu);
  click(menu, entry(menu, QStringLiteral("Ekran 2")));
  ASSERT_TRUE(waitUntil([&] { return hostSent("screens").size() >= 3; }));
  EXPECT_EQ(hostSession->peer()->screenIndex(), 1);
  EXPECT_EQ(hostSent("screens").back()["cur"], 1);
  EXPECT_EQ(hostSent("screens").back()["q"], "quality") << "the preset stays with the new display";

  // The page's menus show what the host reported.
  ASSERT_TRUE(waitUntil([&] { return page->session().screenIndex() == 1; }));
  bar->screenButton()->click();
  menu = bar->openMenu();
  EXPECT_FALSE(menu->actions()[0]->isChecked());
  EXPECT_TRUE(menu->actions()[1]->isChecked());
  menu->close();
  bar->qualityButton()->click();
  menu = bar->openMenu();
  EXPECT_TRUE(entry(menu, QualityMode(QualityMode::quality).title())->isChecked());
  menu->close();
}

TEST_F(RealHostTest, PrivacyIsForElevatedSessionsOnly) {
  for (bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    elevate = elevated;
    program.clear();
    ASSERT_TRUE(connectToHost());
    QMenu* menu = openOverflow();
    QAction* privacy = entry(menu, QStringLiteral("Gizlilik modu"));
    ASSERT_TRUE(privacy);
    EXPECT_EQ(privacy->isEnabled(), elevated);
    click(menu, privacy);
    if (!elevated) {
      // The entry takes no click; a session that asks anyway is told why not.
      menu->close();
      page->session().setPrivacy(true);
      Notices* notices = Notices::of(page);
      ASSERT_TRUE(waitUntil([&] {
        return notices->currentText() ==
               QStringLiteral("Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir.");
      }));
      notices->dismissCurrent();
      EXPECT_EQ(program.count("privacy"), 0);
      EXPECT_FALSE(hostSession->peer()->privacy());
      EXPECT_FALSE(page->session().privacy());
    } else {
      ASSERT_TRUE(waitUntil([&] { return page->session().privacy(); }));
      EXPECT_TRUE(hostSession->peer()->privacy());
      ASSERT_EQ(program.count("privacy"), 1);
      EXPECT_EQ(program.callsOf("privacy")[0], engine::Value(engine::ValueMap{{"on", engine::Value(true)}}));
      // Choosing it again switches it off.
      menu = openOverflow();
      EXPECT_TRUE(entry(menu, QStringLiteral("Gizlilik modu"))->isChecked());
      click(menu, entry(menu, QStringLiteral("Gizlilik modu")));
      ASSERT_TRUE(waitUntil([&] { return !page->session().privacy(); }));
      EXPECT_FALSE(hostSession->peer()->privacy());
    }
    delete page.data();
    ASSERT_TRUE(waitUntil([&] { return hostSession->state() == HostState::ready; }));
  }
}

TEST_F(RealHostTest, RestartAsksFirstAndRunsTheRestartCommandOnlyWhenElevated) {
  for (bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated" : "not elevated");
    elevate = elevated;
    ASSERT_TRUE(connectToHost());
    QMenu* menu = openOverflow();
    QAction* restart = entry(menu, elevated ? QStringLiteral("Bilgisayarı yeniden başlat")
                                            : QStringLiteral("Yeniden başlat (güvenilir cihaz gerekir)"));
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->isEnabled(), elevated);
    if (!elevated) {
      click(menu, restart);
      menu->close();
      EXPECT_EQ(openDialog(page), nullptr) << "a disabled entry asks nothing";
      // A session that asks anyway is refused by the host, and nothing runs.
      page->session().restartRemote();
      Notices* notices = Notices::of(page);
      ASSERT_TRUE(waitUntil([&] { return notices->currentText().startsWith(QStringLiteral("Bu işlem yalnızca")); }));
      notices->dismissCurrent();
      EXPECT_FALSE(page->session().restarting());
      EXPECT_EQ(restartsRun(), 0);
    } else {
      // "Vazgeç" restarts nothing; "Yeniden başlat" does, once.
      for (bool confirm : {false, true}) {
        if (!menu) menu = openOverflow();
        click(menu, entry(menu, QStringLiteral("Bilgisayarı yeniden başlat")));
        menu = nullptr;
        Dialog* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (dialog = openDialog(page)) != nullptr; }));
        EXPECT_EQ(dialog->title(), QStringLiteral("Uzak bilgisayar yeniden başlatılsın mı?"));
        EXPECT_TRUE(dialog->text().startsWith(QStringLiteral("Bilgisayar açılıp kullanıcı oturumu açılınca")))
            << "the host starts at login";
        QPointer<Dialog> open(dialog);
        QTest::mouseClick(dialog->actions()[confirm ? 1 : 0], Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return open.isNull() || open->isClosed(); }));
        if (!confirm) {
          // Anything the session sends after the dialog reaches the host after a restart would have.
          runTask(hostSession->peer()->setPrivacy(false));
          ASSERT_TRUE(waitUntil([&] { return program.count("privacy") >= 1; }));
          EXPECT_FALSE(page->session().restarting());
          EXPECT_EQ(restartsRun(), 0);
        }
      }
      ASSERT_TRUE(waitUntil([&] { return page->session().restarting(); }));
      EXPECT_TRUE(page->session().autostart());
      ASSERT_TRUE(waitUntil([&] { return restartsRun() == 1; }));
      EXPECT_TRUE(hostSent("notice").empty()) << "the restart command succeeded";
    }
    delete page.data();
    ASSERT_TRUE(waitUntil([&] { return hostSession->state() == HostState::ready; }));
  }
}

TEST_F(RealHostTest, ChatGoesBothWaysWithUnreadCounts) {
  ASSERT_TRUE(connectToHost());
  ViewerToolbar* bar = page->toolbar();
  Notices* notices = Notices::of(page);
  EXPECT_FALSE(bar->chatButton()->badge() && bar->chatButton()->badge()->isVisible());

  // Two lines of the host's user while the chat is closed: two unread, one notice at a time.
  hostSession->peer()->sendChat(QStringLiteral("Merhaba"));
  hostSession->peer()->sendChat(QStringLiteral("  Ekranı görüyor musun?  "));
  ASSERT_TRUE(waitUntil([&] { return page->session().chat().unread() == 2; }));
  EXPECT_EQ(bar->chatButton()->badge()->count(), 2);
  EXPECT_TRUE(bar->chatButton()->badge()->isVisible());
  EXPECT_EQ(notices->currentText(), QStringLiteral("💬 Merhaba"));
  EXPECT_EQ(hostSession->peer()->chat().messages().size(), 2);
  EXPECT_EQ(hostSession->peer()->chat().unread(), 0) << "the host's own lines are read";

  // Opening the chat beside the screen reads them; the answer goes to the host.
  bar->chatButton()->click();
  auto* panel = qobject_cast<ChatPanel*>(page->chatPanel());
  ASSERT_TRUE(panel);
  EXPECT_EQ(page->session().chat().unread(), 0);
  EXPECT_FALSE(bar->chatButton()->badge()->isVisible());
  ASSERT_EQ(page->session().chat().messages().size(), 2);
  EXPECT_EQ(page->session().chat().messages()[1].text(), QStringLiteral("Ekranı görüyor musun?"));
  panel->input()->setFocus();
  typeText(panel->input(), QStringLiteral("Evet, görüyorum"));
  QTest::keyClick(panel->input(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return chat.size() == 1; }));
  EXPECT_EQ(chat, QStringList{QStringLiteral("Evet, görüyorum")});
  EXPECT_EQ(hostSession->peer()->chat().messages().size(), 3);
  EXPECT_EQ(hostSession->peer()->chat().unread(), 1) << "the host's chat is closed";
  EXPECT_TRUE(page->session().chat().messages().last().mine());

  // While the side panel is open a new line counts as read and raises no notice.
  notices->dismissCurrent();
  notices->dismissCurrent();
  hostSession->peer()->sendChat(QStringLiteral("Tamam"));
  ASSERT_TRUE(waitUntil([&] { return page->session().chat().messages().size() == 4; }));
  EXPECT_EQ(page->session().chat().unread(), 0);
  EXPECT_FALSE(notices->hasCurrent());

  // Closed again, the count comes back.
  bar->chatButton()->click();
  ASSERT_FALSE(page->chatOpen());
  hostSession->peer()->sendChat(QStringLiteral("Görüşürüz"));
  ASSERT_TRUE(waitUntil([&] { return page->session().chat().unread() == 1; }));
  EXPECT_EQ(bar->chatButton()->badge()->count(), 1);
  EXPECT_TRUE(bar->chatButton()->badge()->isVisible());
}

TEST_F(RealHostTest, TheClipboardGoesBothWaysWithoutEcho) {
  // What each side had before the session is only its baseline.
  clipboard->value = QStringLiteral("eski görüntüleyici metni");
  hostClipboard->value = QStringLiteral("eski ana bilgisayar metni");
  ASSERT_TRUE(connectToHost());
  hostClock->advance(700ms);
  viewerClock->advance(700ms);
  QCoreApplication::processEvents();
  EXPECT_TRUE(hostSent("clip").empty());

  // Viewer to host with the toolbar's button.
  clipboard->value = QStringLiteral("görüntüleyiciden");
  page->toolbar()->clipboardButton()->click();
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->value == QStringLiteral("görüntüleyiciden"); }));
  EXPECT_EQ(Notices::of(page)->currentText(), QStringLiteral("Pano gönderildi"));
  // The host's next polls see the text it was given and send nothing back.
  hostClock->advance(2100ms);
  viewerClock->advance(700ms);

  // Host to viewer by the host's poll; the viewer's polls do not send it back.
  hostClipboard->value = QStringLiteral("ana bilgisayardan");
  hostClock->advance(700ms);
  ASSERT_TRUE(waitUntil([&] { return clipboard->value == QStringLiteral("ana bilgisayardan"); }));
  viewerClock->advance(2100ms);

  // A change on the viewer goes by its poll; it arrives after anything sent before it.
  clipboard->value = QStringLiteral("son metin");
  viewerClock->advance(700ms);
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->value == QStringLiteral("son metin"); }));
  hostClock->advance(2100ms);
  QCoreApplication::processEvents();

  std::vector<Json> fromHost = hostSent("clip");
  ASSERT_EQ(fromHost.size(), 1u);
  EXPECT_EQ(fromHost[0]["s"], "ana bilgisayardan");
  std::vector<Json> fromViewer = viewerSent("clip");
  ASSERT_EQ(fromViewer.size(), 2u);
  EXPECT_EQ(fromViewer[0]["s"], "görüntüleyiciden");
  EXPECT_EQ(fromViewer[1]["s"], "son metin");
}

TEST_F(RealHostTest, ADroppedFileArrivesInTheHostsDownloadsByteIdentical) {
  ASSERT_TRUE(connectToHost());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QByteArray content(300 * 1024 + 17, Qt::Uninitialized);
  for (char& c : content) c = char(QRandomGenerator::global()->bounded(256));
  const QString path = dir.filePath(QStringLiteral("çeyrek rapor.bin"));
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(content);
  f.close();

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(path)});
  QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(page, &enter);
  EXPECT_TRUE(page->videoSurface()->dropOverlay()->isVisible());
  QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(page, &drop);
  EXPECT_FALSE(page->dragging());

  ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0].name, QStringLiteral("çeyrek rapor.bin"));
  EXPECT_EQ(QFileInfo(received[0].path).absolutePath(),
            QFileInfo(hostDownloads.filePath(QStringLiteral("KeloRemote"))).absoluteFilePath());
  QFile saved(received[0].path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll() == content) << "byte-identical";
  // The host's confirmation reaches the page as a notice.
  ASSERT_TRUE(waitUntil([&] { return page->session().file() && page->session().file()->done; }));
  EXPECT_TRUE(waitUntil([&] {
    return Notices::of(page)->currentText() ==
           QStringLiteral("\"çeyrek rapor.bin\" karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi");
  }));
}

TEST_F(RealHostTest, PointerAndKeyEventsOnTheVideoAreaReachTheHostProgramInOrder) {
  ASSERT_TRUE(connectToHost());
  VideoSurface* surface = page->videoSurface();
  FrameSource frames(surface->renderer());
  ASSERT_TRUE(frames.show(QSize(1280, 720)));
  ASSERT_TRUE(surface->area().videoRect());
  const QRectF r = *surface->area().videoRect();
  const QPoint centre = r.center().toPoint();
  const QPoint quarter(int(r.left() + r.width() / 4), int(r.top() + r.height() / 4));

  // A hover goes as a coalesced move on "mv" once its window closes.
  QTest::mouseMove(surface, quarter);
  viewerClock->advance(8ms);
  ASSERT_TRUE(waitUntil([&] { return program.count("inject") == 1; }));
  // A press and a release, a key, and text typed into the hidden field, in order on "ctl".
  QTest::mousePress(surface, Qt::LeftButton, {}, centre);
  QTest::mouseRelease(surface, Qt::LeftButton, {}, centre);
  QTest::keyClick(surface, Qt::Key_A);
  page->typeField()->setFocus(Qt::TabFocusReason);
  typeText(page->typeField(), QStringLiteral("ç"));
  ASSERT_TRUE(waitUntil([&] { return program.count("inject") == 7; })) << injected().join(", ").toStdString();
  const QStringList got = injected();
  EXPECT_EQ(got, (QStringList{"mm 0.25 0.25", "mm 0.50 0.50", "md 0", "mu 0", "kd 4", "ku 4", "tx ç"}));
}

}  // namespace
}  // namespace kelo::test
