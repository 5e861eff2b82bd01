// A HostSession and a ViewerSession end to end: kelo-signal on loopback, real
// peer connections, the host's screen captured from a private X server.
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include "app/core/protocol/input_msg.h"
#include "app/core/session/link_stats.h"
#include "app/platform/input_channel.h"
#include "tests/support/screen_painter.h"
#include "tests/support/qt_printers.h"
#include "tests/viewer/viewer_e2e.h"

namespace kelo::test {

using namespace std::chrono_literals;

// --- the fixture ---------------------------------------------------------------------

void E2e::SetUp() {
  // The painter is created once for the whole program by the test environment.
  ASSERT_TRUE(painter);
  ASSERT_TRUE(viewerDownloads.isValid());
  ASSERT_TRUE(hostDownloads.isValid());
  // Short retry and reconnect delays let the host come back quickly once the server returns in the
  // server-kill test.
  hostTimings.connectRetry = 300ms;
  hostTimings.reconnect = 300ms;
  // Repainting every 33 ms with a rising counter keeps the captured screen changing for the whole
  // test.
  QObject::connect(&paintTimer_, &QTimer::timeout, [this] { painter->paint(++paintCounter_, 8); });
  paintTimer_.start(33);
  // Each test starts with a registered host whose ID is kept in hostId; an empty ID means
  // startHost has already reported the failure.
  hostId = startHost();
  ASSERT_FALSE(hostId.isEmpty());
}

void E2e::TearDown() {
  // The view lets go of the remote video before the viewer that owns it is disposed. The viewer
  // goes before the host, and the host's dispose is a task run to its end.
  view.setSrcObject(nullptr);
  if (viewer) {
    viewer->dispose();
    viewer.reset();
  }
  if (host) {
    runTask(host->dispose());
    host.reset();
  }
  paintTimer_.stop();
}

std::unique_ptr<HostSession> E2e::makeHost() {
  HostSession::Dependencies deps;
  deps.timings = hostTimings;
  deps.clipboard = hostClipboard;
  deps.files.folders.downloads = hostDownloads.path();
  auto h = std::make_unique<HostSession>(std::move(deps));
  // The host is the connection's context, so the handler goes with it. answer is read when each
  // request arrives, so a test may change it between requests. accept is spawned rather than
  // awaited, and is elevated only for acceptElevated. ignore leaves the request open, so the
  // viewer stays waiting for approval.
  QObject::connect(h.get(), &HostSession::requests, h.get(), [this, session = h.get()](const IncomingRequest& r) {
    requests.push_back(r);
    switch (answer) {
      case Answer::accept:
      case Answer::acceptElevated:
        spawn(session->accept(r, answer == Answer::acceptElevated), QStringLiteral("host accept"));
        break;
      case Answer::reject:
        session->reject(r);
        break;
      case Answer::ignore:
        break;
    }
  });
  return h;
}

QString E2e::startHost() {
  host = makeHost();
  runTask(host->start(QStringLiteral("Ofis")));
  // Registration counts as done once the host reaches ready. On timeout the failure names the
  // host's last error, and an empty ID is returned.
  if (!waitUntil([&] { return host->state() == HostState::ready; })) {
    ADD_FAILURE() << "the host did not register: " << host->lastError().value_or(QString()).toStdString();
    return {};
  }
  return host->id().value_or(QString());
}

std::unique_ptr<ViewerSession> E2e::makeViewer(const QString& id, bool fileOnly) {
  ViewerSession::Dependencies deps;
  deps.clipboard = viewerClipboard;
  deps.files.folders.downloads = viewerDownloads.path();
  auto v = std::make_unique<ViewerSession>(id, QStringLiteral("Dizüstü"), std::nullopt, fileOnly, std::move(deps));
  QObject::connect(v.get(), &ViewerSession::notice, v.get(), [this](const QString& t) { viewerNotices << t; });
  // On every change the view is pointed at the session's current remote video, but only when it
  // differs, so a new or removed stream shows without resetting the view each time.
  QObject::connect(v.get(), &ViewerSession::changed, v.get(), [this, session = v.get()] {
    if (view.srcObject() != session->remoteVideo()) view.setSrcObject(session->remoteVideo());
  });
  return v;
}

bool E2e::connectViewer(bool fileOnly) {
  viewer = makeViewer(hostId, fileOnly);
  // start is spawned, not awaited, and the state connected is waited for. The viewer is kept in
  // the fixture so TearDown disposes it.
  spawn(viewer->start(), QStringLiteral("viewer start"));
  return waitViewer(ViewerState::connected);
}

bool E2e::waitViewer(ViewerState state, std::chrono::milliseconds limit) {
  // On a miss, the failure gives the viewer's state as a number, the wanted one and the viewer's
  // error, and then false goes back to the caller's assertion.
  const bool reached = waitUntil([&] { return viewer->state() == state; }, limit);
  if (!reached)
    ADD_FAILURE() << "viewer state " << int(viewer->state()) << ", wanted " << int(state)
                  << "; error: " << viewer->error().value_or(QString()).toStdString();
  return reached;
}


namespace {

// Threads and open descriptors of this process.
int countEntries(const char* dir) { return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()); }
// Linux /proc lists one entry per thread and per open descriptor of this process; the leak test
// compares these counts.
int threads() { return countEntries("/proc/self/task"); }
int descriptors() { return countEntries("/proc/self/fd"); }

QByteArray noise(qint64 bytes, quint32 seed) {
  QByteArray out(bytes, Qt::Uninitialized);
  // The generator fills bytes / 4 whole words, so callers pass a multiple of four; 20,000,000 is
  // one, so every byte is set. The same seed gives the same content for the later comparison.
  QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(out.data()), bytes / 4);
  return out;
}

// A file as a picker hands it over: blocks of 64 KiB.
// A text of `units` UTF-16 code units of two- and three-byte characters and
// what JSON escapes, beginning with `first`.
QString longText(qsizetype units, QChar first) {
  // The pattern mixes two- and three-byte UTF-8 characters with a quote, a backslash, a tab and a
  // newline, so the JSON carrying it needs escapes.
  const QString pattern = QStringLiteral("Kopyalanan metin: ağaç, şemsiye, € \"tırnak\", \\ ters bölü,\tsekme\n");
  QString text;
  text.reserve(units + pattern.size());
  while (text.size() < units) text += pattern;
  text.truncate(units);
  // Replacing the first unit makes the viewer's and the host's texts differ, though both are cut
  // from the same pattern; units must be at least 1.
  text[0] = first;
  return text;
}

FileTransfer::ByteStream blocksOf(QByteArray content) {
  // 20,000,000 bytes give 305 full blocks of 65,536 bytes and a last block of 11,520.
  for (qint64 at = 0; at < content.size(); at += 64 * 1024) co_yield content.mid(at, 64 * 1024);
}

QByteArray fileContent(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, so the content check fails instead of the test
  // stopping.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// --- a session ---------------------------------------------------------------------

TEST_F(E2e, ViewerSeesTheHostDisplayAndItsLinkStatistics) {
  ASSERT_TRUE(connectViewer());
  EXPECT_EQ(host->state(), HostState::inSession);
  EXPECT_EQ(host->peerName(), QStringLiteral("Dizüstü"));
  EXPECT_EQ(viewer->hostName(), QStringLiteral("Ofis"));
  // More than ten frames shown means video is flowing; the picture size must then match the
  // private X server's 1280 x 800.
  ASSERT_TRUE(waitUntil([&] { return framesShown() > 10; }));
  EXPECT_EQ(view.videoWidth(), kWidth);
  EXPECT_EQ(view.videoHeight(), kHeight);
  ASSERT_TRUE(waitUntil([&] { return !viewer->screens().isEmpty(); })) << "the host's first \"screens\"";
  EXPECT_EQ(viewer->os(), QStringLiteral("macos"));

  // Statistics come from polls, so the test waits until the rate, frame rate, codec and route have
  // all been filled in.
  ASSERT_TRUE(waitUntil([&] {
    const LinkStats& s = viewer->stats();
    return s.fps > 0 && s.kbps > 0 && !s.codec.isEmpty() && !s.route.isEmpty();
  }));
  const LinkStats s = viewer->stats();
  EXPECT_EQ(s.frameWidth, kWidth);
  EXPECT_EQ(s.frameHeight, kHeight);
  // The environment limits candidates to loopback, so the route expected is the local one.
  EXPECT_EQ(s.route, QStringLiteral("Yerel ağ"));
  // Either codec may be negotiated.
  EXPECT_TRUE(s.codec == QStringLiteral("H264") || s.codec == QStringLiteral("VP8")) << s.codec.toStdString();
}

TEST_F(E2e, HangUpFromEitherSideEndsBoth) {
  struct Case {
    const char* name;
    bool viewerHangsUp;
  };
  // Both rounds use the same host, which must be back in ready before the next viewer connects.
  for (const Case c : {Case{"viewer", true}, Case{"host", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(connectViewer());
    if (c.viewerHangsUp) {
      runTask(viewer->hangUp());
      // A hang-up by the viewer leaves no error. A stop by the host gives the viewer an error
      // text.
      EXPECT_EQ(viewer->error(), std::nullopt);
    } else {
      runTask(host->stopSession());
      ASSERT_TRUE(waitViewer(ViewerState::ended));
      EXPECT_EQ(viewer->error(), QStringLiteral("Oturum kapatıldı"));
    }
    EXPECT_EQ(viewer->state(), ViewerState::ended);
    ASSERT_TRUE(waitUntil([&] { return host->state() == HostState::ready; }));
    // Both sides must drop their peer objects once the session ends.
    EXPECT_EQ(host->peer(), nullptr);
    EXPECT_EQ(viewer->peerConnection(), nullptr);
    viewer->dispose();
    viewer.reset();
  }
}

TEST_F(E2e, RefusalAndAnUnknownIdGiveTheirTexts) {
  answer = Answer::reject;
  viewer = makeViewer(hostId);
  spawn(viewer->start(), QStringLiteral("viewer start"));
  ASSERT_TRUE(waitViewer(ViewerState::ended));
  // The second viewer replaces the first in the fixture.
  EXPECT_EQ(viewer->error(), QStringLiteral("Bağlantı isteği reddedildi"));

  // This ID is not the one the host registered, so the request reaches no host.
  viewer = makeViewer(QStringLiteral("000000001"));
  spawn(viewer->start(), QStringLiteral("viewer start"));
  ASSERT_TRUE(waitViewer(ViewerState::ended));
  EXPECT_EQ(viewer->error(), QStringLiteral("Bilgisayar çevrimdışı ya da ID yanlış"));
}

TEST_F(E2e, LockedHostConnectsOnScreensAndShowsVideoAfterTheUnlock) {
  program.screenLocked = true;
  answer = Answer::acceptElevated;  // only an elevated request gets in while locked
  ASSERT_TRUE(connectViewer());
  // While the host is locked, the session still connects, but no video frame is shown.
  EXPECT_TRUE(viewer->locked());
  EXPECT_EQ(framesShown(), 0);
  EXPECT_TRUE(host->peer()->locked());
  // Clearing the flag on the scripted program lifts the lock. The viewer's lock flag then clears
  // and frames start.
  program.screenLocked = false;
  ASSERT_TRUE(waitUntil([&] { return !viewer->locked(); }));
  ASSERT_TRUE(waitUntil([&] { return framesShown() > 5; }));
  EXPECT_EQ(view.videoWidth(), kWidth);
  EXPECT_EQ(viewer->state(), ViewerState::connected);
}

TEST_F(E2e, LockedHostRefusesARequestThatIsNotElevated) {
  program.screenLocked = true;
  // answer stays at accept, so the request is not elevated; the locked host refuses it, and the
  // viewer ends with the lock text.
  viewer = makeViewer(hostId);
  spawn(viewer->start(), QStringLiteral("viewer start"));
  ASSERT_TRUE(waitViewer(ViewerState::ended));
  EXPECT_TRUE(viewer->error()->contains(QStringLiteral("ekranı kilitli")));
}

TEST_F(E2e, FileOnlySessionConnectsOnTheFileChannelOnly) {
  ASSERT_TRUE(connectViewer(true));
  EXPECT_TRUE(host->peer()->fileOnly());
  EXPECT_EQ(host->peer()->screenStream(), nullptr) << "nothing is captured";
  // Processing pending events first lets any late signal land before the checks. The video must
  // stay null and the statistics must stay at their defaults.
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer->remoteVideo(), nullptr);
  EXPECT_EQ(viewer->stats(), LinkStats{});
}

// --- what travels in a session ----------------------------------------------------

// The "inject" calls the host program received, as the JSON they were built from.
std::vector<engine::Value> injected(const ScriptedHostProgram& program) { return program.callsOf("inject"); }

TEST_F(E2e, InputReachesTheHostInjectorInOrder) {
  ASSERT_TRUE(connectViewer());
  // The first "screens" is taken as proof that both ends of the control channel are open. Clearing
  // the program drops the calls made before this point.
  ASSERT_TRUE(waitUntil([&] { return !viewer->screens().isEmpty(); })) << "both ends of \"ctl\" open";
  program.clear();
  const std::vector<Json> sent{InputMsg::move(0.25, 0.5), InputMsg::down(0),     InputMsg::up(0),
                               InputMsg::keyDown(4),      InputMsg::keyUp(4),     InputMsg::text(QStringLiteral("Merhaba ğ"))};
  viewer->sendMove(0.25, 0.5);  // waits for its window, flushed by the click
  // sent[0] went through sendMove, so the loop starts at 1. The click flushes the waiting move
  // onto the control channel ahead of itself, so the host sees all six in the order sent.
  for (size_t i = 1; i < sent.size(); ++i) viewer->sendInput(sent[i]);
  ASSERT_TRUE(waitUntil([&] { return injected(program).size() >= sent.size(); }));
  const auto calls = injected(program);
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(calls[i], toChannelValue(sent[i])) << i;

  // Moves alone go out on "mv", the newest position of each window.
  program.clear();
  // Forty moves, with events run between them, end at 40/40 = 1.0. The host must see that last
  // position, and at most forty calls, since moves in one window are merged.
  for (int i = 1; i <= 40; ++i) {
    viewer->sendMove(i / 40.0, 0.75);
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(waitUntil([&] {
    const auto c = injected(program);
    return !c.empty() && c.back() == toChannelValue(InputMsg::move(1.0, 0.75));
  }));
  EXPECT_LE(injected(program).size(), 40u);
}

TEST_F(E2e, ChatBothWaysWithUnreadCounts) {
  ASSERT_TRUE(connectViewer());
  ASSERT_TRUE(waitUntil([&] { return !viewer->screens().isEmpty(); }));
  QStringList incoming;
  QObject scope;
  // The scope object ends the connection when the test returns, before the host goes.
  QObject::connect(host.get(), &HostSession::chatIncoming, &scope, [&](const QString& t) { incoming << t; });
  // The host stores the text without its leading and trailing spaces and counts it as one unread
  // message.
  viewer->sendChat(QStringLiteral("  Merhaba, ekranı görüyorum  "));
  ASSERT_TRUE(waitUntil([&] { return host->peer()->chat().messages().size() == 1; }));
  EXPECT_EQ(host->peer()->chat().messages()[0].text(), QStringLiteral("Merhaba, ekranı görüyorum"));
  EXPECT_FALSE(host->peer()->chat().messages()[0].mine());
  EXPECT_EQ(host->peer()->chat().unread(), 1);
  ASSERT_TRUE(waitUntil([&] { return incoming.size() == 1; }));
  EXPECT_EQ(viewer->chat().unread(), 0) << "own messages are never unread";

  host->peer()->sendChat(QStringLiteral("Hoş geldin"));
  // The viewer's list holds its own message and the reply; only the reply is unread until
  // markRead.
  ASSERT_TRUE(waitUntil([&] { return viewer->chat().messages().size() == 2; }));
  EXPECT_EQ(viewer->chat().messages()[1].text(), QStringLiteral("Hoş geldin"));
  EXPECT_EQ(viewer->chat().unread(), 1);
  viewer->chat().markRead();
  EXPECT_EQ(viewer->chat().unread(), 0);
}

TEST_F(E2e, FilesOfTwentyMegabytesEachWayArriveWhole) {
  // Decimal megabytes: 20,000,000 bytes.
  constexpr qint64 kBytes = 20 * 1000 * 1000;
  ASSERT_TRUE(connectViewer());
  ASSERT_TRUE(waitUntil([&] { return !viewer->screens().isEmpty(); }));
  const QByteArray content = noise(kBytes, 11);

  // Viewer to host: "fok" marks the viewer's file done.
  std::vector<ReceivedFile> atHost;
  QObject scope;
  QObject::connect(host.get(), &HostSession::receivedFiles, &scope, [&](const ReceivedFile& f) { atHost.push_back(f); });
  // sendFile must report success within 120 s. The viewer's file is done only when the host
  // confirms, and the file the host saved must hold the same bytes.
  EXPECT_TRUE(runTask(viewer->sendFile(QStringLiteral("yukarı.bin"), kBytes, blocksOf(content)), 120s));
  ASSERT_TRUE(waitUntil([&] { return viewer->file() && viewer->file()->done; }, 60s));
  ASSERT_TRUE(waitUntil([&] { return atHost.size() == 1; }));
  EXPECT_EQ(fileContent(atHost[0].path), content);
  ASSERT_TRUE(waitUntil([&] {
    return viewerNotices.contains(QStringLiteral("\"yukarı.bin\" karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi"));
  }));

  // Host to viewer.
  std::vector<FileProgress> atViewer;
  QObject::connect(&viewer->files(), &FileTransfer::received, &scope, [&](const FileProgress& f) { atViewer.push_back(f); });
  // The same content goes the other way. The sender's outgoing transfer is marked done after the
  // viewer confirms.
  EXPECT_TRUE(runTask(host->peer()->files().send(QStringLiteral("aşağı.bin"), kBytes, blocksOf(content)), 120s));
  ASSERT_TRUE(waitUntil([&] { return atViewer.size() == 1; }, 60s));
  EXPECT_EQ(fileContent(atViewer[0].path.value_or(QString())), content);
  ASSERT_TRUE(waitUntil([&] { return host->peer()->files().outgoing() && host->peer()->files().outgoing()->done; })) << "\"fok\"";
}

TEST_F(E2e, ClipboardBothWaysWithoutEcho) {
  hostClipboard->value = QStringLiteral("oturumdan önce");
  viewerClipboard->value = QStringLiteral("önceden");
  ASSERT_TRUE(connectViewer());
  // Both syncs have read their first text, which only sets what counts as unchanged.
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->reads > 0 && viewerClipboard->reads > 0; }));

  // Viewer to host, then host to viewer, then viewer to host again: each
  // arrival is the next step's barrier, so an echo would show as a write
  // between them.
  viewerClipboard->value = QStringLiteral("görüntüleyiciden");
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->value == QStringLiteral("görüntüleyiciden"); }));
  hostClipboard->value = QStringLiteral("bilgisayardan");
  ASSERT_TRUE(waitUntil([&] { return viewerClipboard->value == QStringLiteral("bilgisayardan"); }));
  viewerClipboard->value = QStringLiteral("son");
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->value == QStringLiteral("son"); }));
  // Each side wrote only what came from the other, in order; the texts present before the session
  // were never sent.
  EXPECT_EQ(hostClipboard->writes, (QStringList{QStringLiteral("görüntüleyiciden"), QStringLiteral("son")}));
  EXPECT_EQ(viewerClipboard->writes, (QStringList{QStringLiteral("bilgisayardan")}));
}

// Far beyond 64 KiB over real peer connections: a clipboard text of 500,000
// characters each way (about a megabyte of JSON), and a chat line longer than
// the receiver keeps, which both sides log alike.
TEST_F(E2e, LongClipboardTextsAndChatLinesArrive) {
  // The texts there before the session are only what counts as unchanged.
  hostClipboard->value = QStringLiteral("önce");
  viewerClipboard->value = QStringLiteral("önce");
  ASSERT_TRUE(connectViewer());
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->reads > 0 && viewerClipboard->reads > 0; }));
  const QString up = longText(500000, QLatin1Char('V'));
  viewerClipboard->value = up;
  ASSERT_TRUE(waitUntil([&] { return hostClipboard->value == up; }, 60s)) << "viewer to host";
  const QString down = longText(500000, QLatin1Char('H'));
  hostClipboard->value = down;
  ASSERT_TRUE(waitUntil([&] { return viewerClipboard->value == down; }, 60s)) << "host to viewer";
  EXPECT_EQ(hostClipboard->writes, QStringList{up});
  EXPECT_EQ(viewerClipboard->writes, QStringList{down});

  // 6000 characters of U+011F arrive as 4000, and the sender's own chat entry holds the same 4000.
  viewer->sendChat(QString(6000, QChar(0x011F)));
  ASSERT_TRUE(waitUntil([&] { return host->peer()->chat().messages().size() == 1; }));
  EXPECT_EQ(host->peer()->chat().messages()[0].text(), QString(4000, QChar(0x011F)));
  EXPECT_EQ(viewer->chat().messages().last().text(), host->peer()->chat().messages()[0].text());
}

TEST_F(E2e, PrivacyOnlyForAnElevatedSession) {
  ASSERT_TRUE(connectViewer());
  ASSERT_TRUE(waitUntil([&] { return !viewer->screens().isEmpty(); }));
  EXPECT_FALSE(viewer->elevated());
  viewer->setPrivacy(true);
  ASSERT_TRUE(waitUntil([&] {
    return viewerNotices.contains(QStringLiteral(
        "Bu işlem yalnızca güvenilir cihazla veya gözetimsiz erişim parolasıyla bağlanınca kullanılabilir."));
  }));
  // For a session that is not elevated, the viewer gets a notice, the host program's privacy call
  // count stays 0, and privacy stays off.
  EXPECT_EQ(program.count("privacy"), 0);
  EXPECT_FALSE(viewer->privacy());
  // The first viewer hangs up so the same host can take the elevated one.
  runTask(viewer->hangUp());

  answer = Answer::acceptElevated;
  ASSERT_TRUE(connectViewer());
  ASSERT_TRUE(waitUntil([&] { return viewer->elevated(); }));
  viewer->setPrivacy(true);
  ASSERT_TRUE(waitUntil([&] { return viewer->privacy(); }));
  EXPECT_TRUE(host->peer()->privacy());
  // Turning privacy on reaches the host program exactly once.
  ASSERT_EQ(program.count("privacy"), 1);
  viewer->setPrivacy(false);
  ASSERT_TRUE(waitUntil([&] { return !viewer->privacy(); }));
}

// --- faults --------------------------------------------------------------------------

TEST_F(E2e, ServerKilledMidSessionTheMediaGoesOnAndTheHostRegistersAgain) {
  ASSERT_TRUE(connectViewer());
  auto& server = SignalServerEnvironment::instance();
  // The address is kept so the server can come back on the same port, the one both clients were
  // made with.
  const QUrl address = server.url();
  server.kill();
  // Both clients give up on the server; the session does not notice.
  ASSERT_TRUE(waitUntil([&] { return host->state() == HostState::offline || host->state() == HostState::connecting; }));
  // The viewer has either released its signal client or holds a closed one.
  ASSERT_TRUE(waitUntil([&] { return !viewer->signalClient() || !viewer->signalClient()->isOpen(); }));
  const qint64 before = framesShown();
  // Thirty more frames with the server down show that the media goes on without it.
  ASSERT_TRUE(waitUntil([&] { return framesShown() > before + 30; })) << "the media goes on";
  EXPECT_EQ(viewer->state(), ViewerState::connected);
  EXPECT_EQ(viewer->error(), std::nullopt);

  // Back on the same address: what the clients were made with.
  ASSERT_TRUE(server.start({"--expiry", QString::number(kServerExpirySeconds)},
                           QStringLiteral("127.0.0.1:%1").arg(address.port())));
  // The host returns to inSession, not ready, since its session still runs while it registers
  // again.
  ASSERT_TRUE(waitUntil([&] { return host->state() == HostState::inSession; }))
      << "registered again while its session runs";
  EXPECT_EQ(host->id(), hostId) << "under the same ID";
  const qint64 after = framesShown();
  ASSERT_TRUE(waitUntil([&] { return framesShown() > after + 10; }));

  // The host answers the server again: a second viewer reaches it.
  auto second = makeViewer(hostId);
  // With answer set to ignore, the second request stays open, so reaching waitingApproval shows
  // the server routes to the re-registered host.
  answer = Answer::ignore;
  spawn(second->start(), QStringLiteral("second viewer"));
  ASSERT_TRUE(waitUntil([&] { return second->state() == ViewerState::waitingApproval; }));
  second->dispose();
}

TEST_F(E2e, HostGoneWithoutAWordEndsTheViewer) {
  ASSERT_TRUE(connectViewer());
  host.reset();  // no "bye", no release: as if its process died
  // The limit is the server's 6 s expiry plus 20 s, 26 s in all. Either of the two end texts is
  // accepted.
  ASSERT_TRUE(waitViewer(ViewerState::ended, std::chrono::seconds(kServerExpirySeconds + 20)));
  const QString error = viewer->error().value_or(QString());
  EXPECT_TRUE(error == QStringLiteral("Karşı taraf ayrıldı") ||
              error == QStringLiteral("Doğrudan bağlantı kurulamadı (ağ engelliyor olabilir)"))
      << error.toStdString();
  // After the end, the signal client is released, and the peer connection is gone too.
  ASSERT_TRUE(waitUntil([&] { return !viewer->signalClient(); })) << "released";
  EXPECT_EQ(viewer->peerConnection(), nullptr);
}

TEST_F(E2e, ViewerDisposedWhileConnectingLeavesNothingRunning) {
  // Where the viewer is when it goes: asking, waiting for the host, negotiating.
  auto cycle = [&](int i) {
    viewer = makeViewer(hostId);
    spawn(viewer->start(), QStringLiteral("viewer start"));
    switch (i % 3) {
      case 0:
        break;
      case 1:
        answer = Answer::ignore;
        EXPECT_TRUE(waitUntil([&] { return viewer->state() == ViewerState::waitingApproval; }));
        break;
      case 2:
        answer = Answer::accept;
        EXPECT_TRUE(waitUntil([&] { return viewer->peerConnection() != nullptr; }));
        break;
    }
    viewer->dispose();
    viewer.reset();
    answer = Answer::accept;
  };
  for (int i = 0; i < 3; ++i) cycle(i);  // the first of each kind makes what stays for good (thread pools)
  // The host serves whoever asked last; end that before counting.
  runTask(host->stopSession());
  QCoreApplication::processEvents();
  // The baselines are taken after three warm-up cycles, with no session running.
  const int baseThreads = threads();
  const int baseDescriptors = descriptors();
  // Twenty cycles, seven of each of the first two kinds and six of the third, must leave no
  // threads or descriptors beyond the baseline once the last session is stopped. The check allows
  // 30 s for them to wind down.
  for (int i = 0; i < 20; ++i) cycle(i);
  runTask(host->stopSession());
  EXPECT_TRUE(waitUntil([&] { return threads() <= baseThreads && descriptors() <= baseDescriptors; }, 30s))
      << "threads " << threads() << " (were " << baseThreads << "), descriptors " << descriptors() << " (were "
      << baseDescriptors << ")";
}

// Adds a display for good: the program's last test.
TEST_F(E2e, QualityAndDisplaySwitchShowInScreens) {
  // The monitor spans x 640 to 1280, the right half, at the full height of 800, and it stays for
  // the rest of the program.
  ASSERT_TRUE(painter->addMonitor(QStringLiteral("SAG"), kWidth - kSecondWidth, 0, kSecondWidth, kHeight));
  ASSERT_TRUE(connectViewer());
  ASSERT_TRUE(waitUntil([&] { return viewer->screens().size() == 2; })) << "the output and the virtual monitor";
  ASSERT_TRUE(waitUntil([&] { return view.videoWidth() > 0; }));
  // Which display is shown first is not fixed, so the other width is 640 if the first is 1280, and
  // 1280 otherwise.
  const int firstWidth = view.videoWidth();
  const int otherWidth = firstWidth == kWidth ? kSecondWidth : kWidth;
  int changes = 0;
  QObject scope;
  // More than two changes are expected from this point on, as the quality and the display switch
  // reach the viewer.
  QObject::connect(viewer.get(), &ViewerSession::changed, &scope, [&] { ++changes; });

  viewer->setQuality(QualityMode::saver);
  ASSERT_TRUE(waitUntil([&] { return host->quality() == QualityMode::saver; }));
  viewer->selectScreen(1);
  ASSERT_TRUE(waitUntil([&] { return host->peer() && host->peer()->screenIndex() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return view.videoWidth() == otherWidth; })) << "the other display's picture";
  EXPECT_EQ(viewer->screenIndex(), 1) << "the host's \"screens\" agrees";
  EXPECT_EQ(viewer->quality(), QualityMode::saver);
  EXPECT_GT(changes, 2);
}

}  // namespace
}  // namespace kelo::test
