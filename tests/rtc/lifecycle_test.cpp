#include <gtest/gtest.h>

#include <QDir>

#include "rtc/media_devices.h"
#include "tests/support/peer_pair.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/xvfb.h"

namespace kelo::test {
namespace {

int countEntries(const char* dir) { return int(QDir(QString::fromLatin1(dir)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size()); }
int threads() { return countEntries("/proc/self/task"); }
int descriptors() { return countEntries("/proc/self/fd"); }

class LifecycleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb = new Xvfb(640, 480);
    ASSERT_TRUE(xvfb->ok());
    xvfb->exportDisplay();
  }
  static void TearDownTestSuite() { delete xvfb; }

  // One session's worth: video, a channel, connected and open, then closed.
  void cycle(const std::shared_ptr<rtc::MediaStream>& screen) {
    PeerPair pair;
    runTask(pair.host->addTrack(screen->getVideoTracks().first(), screen));
    auto channel = runTask(pair.host->createDataChannel(QStringLiteral("ctl"), {}));
    pair.negotiate();
    ASSERT_TRUE(pair.waitConnected());
    ASSERT_TRUE(waitUntil([&] {
      return channel->readyState() == rtc::DataChannelState::open && !pair.viewerTracks.isEmpty();
    }));
    pair.close();
  }

  static Xvfb* xvfb;
};

Xvfb* LifecycleTest::xvfb = nullptr;

TEST_F(LifecycleTest, FiftyOpenCloseCyclesLeakNoThreadsOrDescriptors) {
  auto screen = runTask(rtc::MediaDevices::getDisplayMedia({{QStringLiteral("video"), true}}));
  // Process-wide helpers (the SCTP stack's timer, GLib's pools) start with the first connection.
  for (int i = 0; i < 3; ++i) cycle(screen);
  const int threadsBefore = threads();
  const int fdsBefore = descriptors();
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    cycle(screen);
    if (HasFatalFailure()) return;
  }
  // Idle pool threads end on their own; what stays is a leak.
  EXPECT_TRUE(waitUntil([&] { return threads() <= threadsBefore && descriptors() <= fdsBefore; },
                        std::chrono::seconds(20)))
      << "threads " << threadsBefore << " -> " << threads() << ", descriptors " << fdsBefore << " -> "
      << descriptors();
  runTask(screen->getVideoTracks().first()->stop());
}

TEST_F(LifecycleTest, ClosedConnectionStaysSilent) {
  PeerPair pair;
  auto channel = runTask(pair.host->createDataChannel(QStringLiteral("ctl"), {}));
  pair.negotiate();
  ASSERT_TRUE(pair.waitConnected());
  ASSERT_TRUE(waitUntil([&] {
    return channel->readyState() == rtc::DataChannelState::open && !pair.viewerChannels.isEmpty() &&
           pair.viewerChannels[0]->readyState() == rtc::DataChannelState::open;
  }));

  int events = 0;
  QObject::connect(pair.host.get(), &rtc::PeerConnection::connectionStateChanged, [&] { ++events; });
  QObject::connect(pair.host.get(), &rtc::PeerConnection::iceCandidate, [&] { ++events; });
  QObject::connect(channel.get(), &rtc::DataChannel::textMessage, [&] { ++events; });
  QObject::connect(channel.get(), &rtc::DataChannel::stateChanged, [&] { ++events; });

  // A message in flight when the connection closes never arrives.
  pair.viewerChannels[0]->sendText(QStringLiteral("late"));
  auto pending = pair.host->getStats();
  runTask(pair.host->close());
  // A wait that was under way ends (with the reply, if it came first, or an error): it never hangs.
  try {
    runTask(std::move(pending), std::chrono::seconds(5));
  } catch (const std::runtime_error& e) {
    EXPECT_STRNE(e.what(), "task did not finish in time");
  }
  for (int i = 0; i < 5; ++i) pair.viewerChannels[0]->sendText(QStringLiteral("after close"));
  // The peer's channel closes with it; by then what the peer sent after the
  // close has had its chance to arrive.
  EXPECT_TRUE(waitUntil([&] { return pair.viewerChannels[0]->readyState() == rtc::DataChannelState::closed; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(events, 0);
  EXPECT_EQ(pair.host->connectionState(), rtc::PeerConnectionState::closed);
  EXPECT_EQ(channel->readyState(), rtc::DataChannelState::closed);
  EXPECT_FALSE(channel->sendText(QStringLiteral("no")));
  EXPECT_THROW(runTask(pair.host->createOffer()), rtc::RtcError);
  runTask(pair.host->close());  // closing twice is harmless
}

TEST_F(LifecycleTest, DestroyingAnOpenConnectionIsSafe) {
  auto pair = std::make_unique<PeerPair>();
  auto channel = runTask(pair->host->createDataChannel(QStringLiteral("ctl"), {}));
  pair->negotiate();
  ASSERT_TRUE(pair->waitConnected());
  pair->host.reset();  // no close() first
  EXPECT_EQ(channel->readyState(), rtc::DataChannelState::closed);
  // Whatever GStreamer posted before it stopped is dropped with the object.
  QCoreApplication::processEvents();
  pair.reset();
}

TEST(PeerConnectionConfig, RejectsWhatItCannotDo) {
  QVariantMap config = PeerPair::configuration();
  config[QStringLiteral("sdpSemantics")] = QStringLiteral("plan-b");
  EXPECT_THROW(rtc::PeerConnection::create(config), rtc::RtcError);
  // STUN servers from the configuration are accepted (none is contacted here: no offer is made).
  config = PeerPair::configuration();
  config[QStringLiteral("iceServers")] =
      QVariantList{QVariantMap{{QStringLiteral("urls"), QStringLiteral("stun:127.0.0.1:3478")}}};
  auto pc = rtc::PeerConnection::create(config);
  EXPECT_EQ(pc->connectionState(), rtc::PeerConnectionState::initial);
  runTask(pc->close());
}

TEST(PeerConnectionFactory, TestsCanSubstituteTheStack) {
  QVariantMap seen;
  rtc::PeerConnection::setFactory([&](const QVariantMap& config) -> std::unique_ptr<rtc::PeerConnection> {
    seen = config;
    return nullptr;
  });
  EXPECT_EQ(rtc::PeerConnection::create(PeerPair::configuration()), nullptr);
  EXPECT_EQ(seen.value(QStringLiteral("bundlePolicy")).toString(), QStringLiteral("max-bundle"));
  rtc::PeerConnection::setFactory({});
  auto real = rtc::PeerConnection::create(PeerPair::configuration());
  ASSERT_TRUE(real);
  runTask(real->close());
}

}  // namespace
}  // namespace kelo::test
