// A HostSession and a ViewerSession end to end: kelo-signal on loopback, real
// peer connections, the host's screen captured from a private X server.
#include <QDir>

#include "app/core/link_stats.h"
#include "tests/support/screen_painter.h"
#include "tests/support/qt_printers.h"
#include "tests/viewer/viewer_e2e.h"

namespace kelo::test {

using namespace std::chrono_literals;

// --- the fixture ---------------------------------------------------------------------

void E2e::SetUp() {
  ASSERT_TRUE(painter);
  ASSERT_TRUE(viewerDownloads.isValid());
  hostTimings.connectRetry = 300ms;
  hostTimings.reconnect = 300ms;
  QObject::connect(&paintTimer_, &QTimer::timeout, [this] { painter->paint(++paintCounter_, 8); });
  paintTimer_.start(33);
  hostId = startHost();
  ASSERT_FALSE(hostId.isEmpty());
}

void E2e::TearDown() {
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
  auto h = std::make_unique<HostSession>(std::move(deps));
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
  QObject::connect(v.get(), &ViewerSession::changed, v.get(), [this, session = v.get()] {
    if (view.srcObject() != session->remoteVideo()) view.setSrcObject(session->remoteVideo());
  });
  return v;
}

bool E2e::connectViewer(bool fileOnly) {
  viewer = makeViewer(hostId, fileOnly);
  spawn(viewer->start(), QStringLiteral("viewer start"));
  return waitViewer(ViewerState::connected);
}

bool E2e::waitViewer(ViewerState state, std::chrono::milliseconds limit) {
  const bool reached = waitUntil([&] { return viewer->state() == state; }, limit);
  if (!reached)
    ADD_FAILURE() << "viewer state " << int(viewer->state()) << ", wanted " << int(state)
                  << "; error: " << viewer->error().value_or(QString()).toStdString();
  return reached;
}


namespace {

// Threads and open descriptors of this process.
int countEntries(const char* dir) { return int(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size()); }
int threads() { return countEntries("/proc/self/task"); }
int descriptors() { return countEntries("/proc/self/fd"); }

// --- a session ---------------------------------------------------------------------

TEST_F(E2e, ViewerSeesTheHostDisplayAndItsLinkStatistics) {
  ASSERT_TRUE(connectViewer());
  EXPECT_EQ(host->state(), HostState::inSession);
  EXPECT_EQ(host->peerName(), QStringLiteral("Dizüstü"));
  EXPECT_EQ(viewer->hostName(), QStringLiteral("Ofis"));
  ASSERT_TRUE(waitUntil([&] { return framesShown() > 10; }));
  EXPECT_EQ(view.videoWidth(), kWidth);
  EXPECT_EQ(view.videoHeight(), kHeight);
  ASSERT_TRUE(waitUntil([&] { return !viewer->screens().isEmpty(); })) << "the host's first \"screens\"";
  EXPECT_EQ(viewer->os(), QStringLiteral("macos"));

  ASSERT_TRUE(waitUntil([&] {
    const LinkStats& s = viewer->stats();
    return s.fps > 0 && s.kbps > 0 && !s.codec.isEmpty() && !s.route.isEmpty();
  }));
  const LinkStats s = viewer->stats();
  EXPECT_EQ(s.frameWidth, kWidth);
  EXPECT_EQ(s.frameHeight, kHeight);
  EXPECT_EQ(s.route, QStringLiteral("Yerel ağ"));
  EXPECT_TRUE(s.codec == QStringLiteral("H264") || s.codec == QStringLiteral("VP8")) << s.codec.toStdString();
}

TEST_F(E2e, HangUpFromEitherSideEndsBoth) {
  struct Case {
    const char* name;
    bool viewerHangsUp;
  };
  for (const Case c : {Case{"viewer", true}, Case{"host", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(connectViewer());
    if (c.viewerHangsUp) {
      runTask(viewer->hangUp());
      EXPECT_EQ(viewer->error(), std::nullopt);
    } else {
      runTask(host->stopSession());
      ASSERT_TRUE(waitViewer(ViewerState::ended));
      EXPECT_EQ(viewer->error(), QStringLiteral("Oturum kapatıldı"));
    }
    EXPECT_EQ(viewer->state(), ViewerState::ended);
    ASSERT_TRUE(waitUntil([&] { return host->state() == HostState::ready; }));
    EXPECT_EQ(host->sid(), std::nullopt);
    EXPECT_EQ(host->peerConnection(), nullptr);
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
  EXPECT_EQ(viewer->error(), QStringLiteral("Bağlantı isteği reddedildi"));

  viewer = makeViewer(QStringLiteral("000000001"));
  spawn(viewer->start(), QStringLiteral("viewer start"));
  ASSERT_TRUE(waitViewer(ViewerState::ended));
  EXPECT_EQ(viewer->error(), QStringLiteral("Bilgisayar çevrimdışı ya da ID yanlış"));
}

TEST_F(E2e, LockedHostRefusesARequestThatIsNotElevated) {
  program.screenLocked = true;
  viewer = makeViewer(hostId);
  spawn(viewer->start(), QStringLiteral("viewer start"));
  ASSERT_TRUE(waitViewer(ViewerState::ended));
  EXPECT_TRUE(viewer->error()->contains(QStringLiteral("ekranı kilitli")));
}

TEST_F(E2e, FileOnlySessionConnectsOnTheFileChannelOnly) {
  ASSERT_TRUE(connectViewer(true));
  EXPECT_TRUE(host->fileOnly());
  EXPECT_EQ(host->screenStream(), nullptr) << "nothing is captured";
  QCoreApplication::processEvents();
  EXPECT_EQ(viewer->remoteVideo(), nullptr);
  EXPECT_EQ(viewer->stats(), LinkStats{});
}

// --- faults --------------------------------------------------------------------------

TEST_F(E2e, HostGoneWithoutAWordEndsTheViewer) {
  ASSERT_TRUE(connectViewer());
  host.reset();  // no "bye", no release: as if its process died
  ASSERT_TRUE(waitViewer(ViewerState::ended, std::chrono::seconds(kServerExpirySeconds + 20)));
  const QString error = viewer->error().value_or(QString());
  EXPECT_TRUE(error == QStringLiteral("Karşı taraf ayrıldı") ||
              error == QStringLiteral("Doğrudan bağlantı kurulamadı (ağ engelliyor olabilir)"))
      << error.toStdString();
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
  const int baseThreads = threads();
  const int baseDescriptors = descriptors();
  for (int i = 0; i < 20; ++i) cycle(i);
  runTask(host->stopSession());
  EXPECT_TRUE(waitUntil([&] { return threads() <= baseThreads && descriptors() <= baseDescriptors; }, 30s))
      << "threads " << threads() << " (were " << baseThreads << "), descriptors " << descriptors() << " (were "
      << baseDescriptors << ")";
}

}  // namespace
}  // namespace kelo::test
