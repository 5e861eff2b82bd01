// The host session against the real kelo-signal on loopback, with real screen
// capture of a private X server and a viewer made of the signalling client and
// the WebRTC layer.
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/core/identity/credential_store.h"
#include "app/core/session/host_session.h"
#include "base/prefs.h"
#include "tests/support/signal_server_process.h"
#include "tests/session/host_fixture.h"
#include "tests/session/scripted_host_program.h"
#include "tests/support/session/test_viewer.h"
#include "tests/support/qt_printers.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/screen_painter.h"
#include "tests/support/xvfb.h"

namespace kelo::test {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 800;

// Keeps every capture the host makes, so that a test can tell whether any
// of them still runs.
class WatchedCapture : public rtc::CaptureSources {
 public:
  rtc::CaptureSources& real = rtc::CaptureSources::system();
  QList<std::shared_ptr<rtc::MediaStreamTrack>> tracks;

  QCoro::Task<QList<rtc::DesktopCapturerSource>> getDesktopSources(QStringList types) override {
    co_return co_await real.getDesktopSources(std::move(types));
  }
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getDisplayMedia(QVariantMap constraints) override {
    auto stream = co_await real.getDisplayMedia(std::move(constraints));
    for (const auto& t : stream->getTracks()) tracks << t;
    co_return stream;
  }
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> getUserMedia(QVariantMap constraints) override {
    auto stream = co_await real.getUserMedia(std::move(constraints));
    for (const auto& t : stream->getTracks()) tracks << t;
    co_return stream;
  }
  int running() const {
    int n = 0;
    for (const auto& t : tracks) n += t->ended() ? 0 : 1;
    return n;
  }
};

class HostE2eTest : public ::testing::Test {
 protected:
  static inline Xvfb* xvfb = nullptr;

  static void SetUpTestSuite() {
    // No reset when the last client leaves (between sessions no capture is
    // connected, and a server that resets drops the next connection); only the
    // abstract socket of this network namespace, as the socket file in /tmp
    // would let X clients of other test programs on this machine in.
    xvfb = new Xvfb(kWidth, kHeight);
    ASSERT_TRUE(xvfb->ok());
    xvfb->exportDisplay();
    qputenv("KELO_ICE_LOOPBACK_ONLY", "1");
  }
  static void TearDownTestSuite() {
    delete xvfb;
    xvfb = nullptr;
  }

  QTemporaryDir data;
  SignalServerProcess server;
  ScriptedHostProgram program;
  std::shared_ptr<WatchedCapture> capture = std::make_shared<WatchedCapture>();
  // Created on first use; a process keeps one.
  std::unique_ptr<HostSession> session;
  std::vector<IncomingRequest> requests;
  QStringList cancelled;
  QString listen;

  void SetUp() override {
    ASSERT_TRUE(data.isValid());
    Prefs::useFile(data.filePath(QStringLiteral("prefs.ini")));
    runTask(CredentialStore::remove(QStringLiteral("host.token")));
    ASSERT_TRUE(startServer());
    listen = QStringLiteral("127.0.0.1:%1").arg(server.url().port());
  }
  void TearDown() override {
    if (session) runTask(session->dispose());
    session.reset();
    Prefs::useFile({});
  }

  bool startServer(const QString& at = QStringLiteral("127.0.0.1:0")) {
    return server.start({QStringLiteral("--cert"), testCertFile(), QStringLiteral("--key"), testKeyFile(),
                         QStringLiteral("--db"), data.filePath(QStringLiteral("devices.sqlite"))},
                        at);
  }

  void newSession() {
    if (session) runTask(session->dispose());
    HostSession::Dependencies deps;
    deps.signalClient = signalClientsOf(server.url());
    deps.capture = capture.get();
    session = std::make_unique<HostSession>(std::move(deps));
    QObject::connect(session.get(), &HostSession::requests, [this](const IncomingRequest& r) { requests.push_back(r); });
    QObject::connect(session.get(), &HostSession::cancelledRequests, [this](const QString& sid) { cancelled << sid; });
  }

  // A registered host; returns its ID.
  QString startHost() {
    newSession();
    runTask(session->start(QStringLiteral("Ofis")));
    if (!waitUntil([&] { return session->state() == HostState::ready; })) {
      ADD_FAILURE() << "the host did not register";
      return {};
    }
    return session->id().value_or(QString());
  }

  // A viewer asking for the host; returns the request the host saw.
  std::unique_ptr<TestViewer> viewerAsking(const QString& id, IncomingRequest* request, bool fileOnly = false) {
    auto viewer = std::make_unique<TestViewer>(server.url());
    const size_t before = requests.size();
    runTask(viewer->connectTo(id, fileOnly));
    if (!waitUntil([&] { return requests.size() > before; })) {
      ADD_FAILURE() << "no request reached the host";
      return viewer;
    }
    *request = requests.back();
    return viewer;
  }

  // Accepts and checks that the session runs.
  ::testing::AssertionResult accepts(const IncomingRequest& request, bool elevated = false) {
    runTask(session->accept(request, elevated));
    if (session->state() == HostState::inSession) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not in session: " << session->lastError().value_or("no error").toStdString();
  }

  // A viewer that asked, was accepted and shows the picture (check HasFailure()).
  std::unique_ptr<TestViewer> watching(const QString& id, IncomingRequest* request, bool elevated = false) {
    auto viewer = viewerAsking(id, request);
    EXPECT_TRUE(accepts(*request, elevated));
    EXPECT_TRUE(showsVideo(*viewer));
    return viewer;
  }

  // The host sends a frame when its screen changes and one at once to a new
  // viewer: a still test screen may show only that one.
  static ::testing::AssertionResult showsVideo(TestViewer& viewer) {
    if (waitUntil([&] { return viewer.renderer.framesRendered() > 0; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "frames " << viewer.renderer.framesRendered() << ", tracks " << viewer.tracks << ", connection "
           << (viewer.pc ? rtc::toString(viewer.pc->connectionState()).toStdString() : "none") << ", events "
           << viewer.events.join(QLatin1Char(' ')).toStdString();
  }
};

TEST_F(HostE2eTest, RegistersAndKeepsItsIdAcrossARestart) {
  const QString id = startHost();
  ASSERT_EQ(id.size(), 9) << id.toStdString();
  EXPECT_EQ(runTask(Prefs::instance())->getString(QStringLiteral("host.id")), id);
  const auto token = runTask(CredentialStore::read(QStringLiteral("host.token")));
  ASSERT_TRUE(token);
  EXPECT_FALSE(token->isEmpty());
  // The program starts again: the stored ID and token bring the same ID back.
  EXPECT_EQ(startHost(), id);
  EXPECT_EQ(runTask(CredentialStore::read(QStringLiteral("host.token"))), token);
}

TEST_F(HostE2eTest, AcceptedViewerReceivesVideoAtTheCapturedSize) {
  const QString id = startHost();
  IncomingRequest request;
  auto viewer = viewerAsking(id, &request);
  EXPECT_EQ(request.viewerName, QStringLiteral("Test görüntüleyici"));
  EXPECT_EQ(request.deviceKey, QStringLiteral("viewer-device-key"));
  ASSERT_TRUE(accepts(request));
  ASSERT_TRUE(showsVideo(*viewer));
  EXPECT_EQ(viewer->renderer.videoWidth(), kWidth);
  EXPECT_EQ(viewer->renderer.videoHeight(), kHeight);
  EXPECT_EQ(session->peer()->captureWidth(), kWidth);
  ASSERT_TRUE(waitUntil([&] { return !viewer->controlOfType("screens").empty(); }));
  const Json screens = viewer->controlOfType("screens")[0];
  EXPECT_EQ(screens["cur"], 0);
  EXPECT_EQ(screens["locked"], false);
  ASSERT_GE(screens["list"].size(), 1u);
  EXPECT_EQ(viewer->events.mid(0, 2), (QStringList{"pending", "accepted"}));

  // Input and chat over the real channels.
  program.clear();
  QStringList chat;
  QObject scope;
  QObject::connect(session.get(), &HostSession::chatIncoming, &scope, [&](const QString& s) { chat << s; });
  // "mv" and "ctl" keep no order between them: one after the other.
  ASSERT_TRUE(viewer->channel(QStringLiteral("mv"))->sendText(QStringLiteral(R"({"t":"mm","x":0.5,"y":0.25})")));
  ASSERT_TRUE(waitUntil([&] { return program.count("inject") == 1; }));
  ASSERT_TRUE(viewer->channel(QStringLiteral("ctl"))->sendText(QStringLiteral(R"({"t":"md","b":0})")));
  ASSERT_TRUE(viewer->channel(QStringLiteral("ctl"))->sendText(QStringLiteral(R"({"t":"chat","s":" selam "})")));
  ASSERT_TRUE(waitUntil([&] { return program.count("inject") == 2 && chat.size() == 1; }));
  EXPECT_EQ(program.callsOf("inject")[0],
            engine::Value(engine::ValueMap{{"t", engine::Value("mm")}, {"x", engine::Value(0.5)}, {"y", engine::Value(0.25)}}));
  EXPECT_EQ(program.callsOf("inject")[1], engine::Value(engine::ValueMap{{"t", engine::Value("md")}, {"b", engine::Value(0)}}));
  EXPECT_EQ(chat, QStringList{QStringLiteral("selam")});
}

TEST_F(HostE2eTest, LockedScreenRejectsARequestThatIsNotElevated) {
  program.screenLocked = true;
  const QString id = startHost();
  IncomingRequest request;
  auto viewer = viewerAsking(id, &request);
  runTask(session->accept(request));
  ASSERT_TRUE(waitUntil([&] { return viewer->events.contains(QStringLiteral("ended:locked")); }));
  EXPECT_FALSE(viewer->accepted);
  EXPECT_FALSE(viewer->events.contains(QStringLiteral("accepted")));
  EXPECT_EQ(program.count("screenLocked"), 1);
  EXPECT_EQ(session->state(), HostState::ready);
  EXPECT_TRUE(capture->tracks.isEmpty());
}

TEST_F(HostE2eTest, FileOnlyRequestIsAcceptedWithoutVideoAndWithoutAskingForTheLock) {
  program.screenLocked = true;
  const QString id = startHost();
  IncomingRequest request;
  auto viewer = viewerAsking(id, &request, /*fileOnly=*/true);
  ASSERT_TRUE(request.fileOnly);
  runTask(session->accept(request, /*elevated=*/true));
  ASSERT_TRUE(waitUntil([&] {
    auto file = viewer->channel(QStringLiteral("file"));
    return file && file->readyState() == rtc::DataChannelState::open;
  }));
  EXPECT_EQ(program.count("screenLocked"), 0);
  EXPECT_TRUE(capture->tracks.isEmpty());
  EXPECT_EQ(viewer->tracks, 0);
  EXPECT_FALSE(session->peer()->elevated());
  ASSERT_TRUE(waitUntil([&] { return !viewer->controlOfType("screens").empty(); }));
  EXPECT_EQ(viewer->controlOfType("screens")[0]["list"], Json::array());
}

TEST_F(HostE2eTest, SecondViewerEndsTheFirst) {
  const QString id = startHost();
  IncomingRequest first;
  auto one = watching(id, &first);
  if (HasFailure()) return;
  IncomingRequest second;
  auto two = viewerAsking(id, &second);
  ASSERT_TRUE(accepts(second));
  ASSERT_TRUE(waitUntil([&] { return one->events.contains(QStringLiteral("ended:bye")); }));
  ASSERT_TRUE(showsVideo(*two));
  ASSERT_TRUE(session->peer());
  EXPECT_EQ(session->peer()->sid(), second.sid);
  EXPECT_EQ(capture->running(), 1) << "the first viewer's capture was stopped";
}

TEST_F(HostE2eTest, RequestWithdrawnBeforeItsAnswerIsPublishedAsCancelled) {
  const QString id = startHost();
  IncomingRequest request;
  auto viewer = viewerAsking(id, &request);
  runTask(viewer->hangUp());
  ASSERT_TRUE(waitUntil([&] { return !cancelled.isEmpty(); }));
  EXPECT_EQ(cancelled, QStringList{request.sid});
  EXPECT_EQ(session->state(), HostState::ready);
}

TEST_F(HostE2eTest, SessionOutlivesARestartOfTheServer) {
  const QString id = startHost();
  IncomingRequest request;
  auto viewer = watching(id, &request);
  if (HasFailure()) return;
  std::vector<HostState> states;
  QObject scope;  // ends the connection before what it captures
  QObject::connect(session.get(), &HostSession::changed, &scope, [&] { states.push_back(session->state()); });

  server.kill();
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::offline; }));
  ASSERT_TRUE(startServer(listen));
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::inSession; }, std::chrono::seconds(30)));
  EXPECT_EQ(session->id(), id);
  ASSERT_TRUE(session->peer());
  EXPECT_EQ(session->peer()->sid(), request.sid);
  EXPECT_EQ(states.front(), HostState::connecting) << "offline was not announced during the session";
  // Frames go when the screen changes: the picture goes on when it is drawn on.
  const qint64 frames = viewer->renderer.framesRendered();
  ScreenPainter painter(xvfb->display());
  ASSERT_TRUE(painter.ok());
  quint32 counter = 0;
  EXPECT_TRUE(waitUntil([&] {
    painter.paint(++counter);
    return viewer->renderer.framesRendered() > frames + 5;
  })) << "the picture goes on";
}

TEST_F(HostE2eTest, NothingRunsAfterTheSessionEnds) {
  const QString id = startHost();
  IncomingRequest request;
  auto viewer = watching(id, &request, /*elevated=*/true);
  if (HasFailure()) return;
  runTask(session->peer()->setPrivacy(true));
  ASSERT_TRUE(session->peer()->privacy());
  QPointer<rtc::PeerConnection> pc = session->peer()->peerConnection();
  ASSERT_EQ(capture->running(), 1);
  program.clear();

  runTask(viewer->hangUp());
  ASSERT_TRUE(waitUntil([&] { return session->state() == HostState::ready; }));
  EXPECT_EQ(capture->running(), 0) << "no capture pipeline";
  EXPECT_TRUE(pc.isNull()) << "no peer connection";
  EXPECT_EQ(session->peer(), nullptr);
  EXPECT_EQ(program.callsOf("privacy"), std::vector<engine::Value>{engine::Value(engine::ValueMap{{"on", engine::Value(false)}})});
  EXPECT_EQ(program.callsOf("draw"), std::vector<engine::Value>{engine::Value(engine::ValueMap{{"t", engine::Value("drawClear")}})});
}

}  // namespace
}  // namespace kelo::test
