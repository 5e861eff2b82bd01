// The in-memory peer connection and data channel that session tests stand on,
// and the event-loop helpers: if these lie, every test built on them does.
#include <QLoggingCategory>
#include <gtest/gtest.h>

#include "base/async.h"
#include "tests/support/fake_capture_sources.h"
#include "tests/support/fake_peer_connection.h"
#include "tests/support/qt_test_main.h"

namespace kelo::test {
namespace {

using rtc::DataChannelState;
using rtc::PeerConnectionState;

// Two FakeDataChannels labelled "file", joined so that what one sends the other receives, and both
// opened. A send before open is refused (see RefusesWhatARealChannelRefuses), so the opening has
// to come before any test sends.
struct JoinedChannels {
  FakeDataChannel a{QStringLiteral("file")};
  FakeDataChannel b{QStringLiteral("file")};
  QList<QByteArray> atB;
  JoinedChannels() {
    FakeDataChannel::join(a, b);
    a.setState(DataChannelState::open);
    b.setState(DataChannelState::open);
    // atB collects b's binary messages in the order they arrive, which the tests compare with the
    // order a sent them in.
    QObject::connect(&b, &rtc::DataChannel::binaryMessage, [this](const QByteArray& m) { atB << m; });
  }
};

// Two 8-byte sends must be queued, delivered in order on a later turn of the event loop, and then
// drop out of a's buffered amount.
TEST(FakeDataChannel, DeliversInOrderOnALaterTurnAndDrainsTheBufferedAmount) {
  JoinedChannels c;
  // A threshold of 10 sits between the queued 16 bytes and the drained 0. Whether the amount falls
  // 16→8→0 or 16→0 at once, it passes 10 just once, so exactly one bufferedAmountLow is expected.
  c.a.setBufferedAmountLowThreshold(10);
  int lowEvents = 0;
  QObject::connect(&c.a, &rtc::DataChannel::bufferedAmountLow, [&] { ++lowEvents; });
  ASSERT_TRUE(c.a.sendBinary(QByteArray(8, 'x')));
  ASSERT_TRUE(c.a.sendBinary(QByteArray(8, 'y')));
  // The buffered amount counts queued bytes that have not yet been delivered: 8 + 8.
  EXPECT_EQ(c.a.bufferedAmount(), 16);
  EXPECT_TRUE(c.atB.isEmpty()) << "nothing arrives inside send()";
  // Only waiting lets the queued deliveries run, since send() itself delivers nothing.
  ASSERT_TRUE(waitUntil([&] { return c.atB.size() == 2; }));
  EXPECT_EQ(c.atB[0], QByteArray(8, 'x'));
  EXPECT_EQ(c.atB[1], QByteArray(8, 'y'));
  EXPECT_EQ(c.a.bufferedAmount(), 0);
  EXPECT_EQ(lowEvents, 1) << "one event when the amount falls to the threshold";
}

// A channel joined to nothing still enforces the real rules, and it records accepted texts in
// sentTexts even with no far end.
TEST(FakeDataChannel, RefusesWhatARealChannelRefuses) {
  FakeDataChannel alone;
  EXPECT_FALSE(alone.sendText(QStringLiteral("before open")));
  alone.setState(DataChannelState::open);
  // One byte over kMaxMessageSize is refused, even on an open channel.
  EXPECT_FALSE(alone.sendBinary(QByteArray(rtc::DataChannel::kMaxMessageSize + 1, 'x')));
  EXPECT_TRUE(alone.sendText(QStringLiteral("ok")));
  // Only accepted sends are recorded: the refused "before open" text is absent.
  EXPECT_EQ(alone.sentTexts(), QStringList{QStringLiteral("ok")});
}

// holdDelivery(true) keeps sent messages queued across event-loop turns until it is released.
// Closing one end then changes the other end's state without waiting.
TEST(FakeDataChannel, HeldDeliveryWaitsAndClosingReachesTheOtherEnd) {
  JoinedChannels c;
  c.a.holdDelivery(true);
  ASSERT_TRUE(c.a.sendBinary("held"));
  // The event loop is given a turn here, so that an empty atB means the message is held rather
  // than not yet delivered.
  QCoreApplication::processEvents();
  EXPECT_TRUE(c.atB.isEmpty());
  c.a.holdDelivery(false);
  ASSERT_TRUE(waitUntil([&] { return c.atB.size() == 1; }));
  // b's state is read straight after close(), so the close has to reach the other end
  // synchronously.
  c.a.close();
  EXPECT_EQ(c.b.readyState(), DataChannelState::closed);
}

// While factory exists with joinPairs set, the host and viewer made by rtc::PeerConnection::create
// are joined. An offer/answer exchange between them then carries channels and tracks across and
// connects both.
TEST(FakePeerConnection, JoinedPairNegotiatesChannelsAndTracks) {
  FakePeerFactory factory;
  factory.joinPairs = true;
  auto host = rtc::PeerConnection::create({});
  auto viewer = rtc::PeerConnection::create({});
  QList<std::shared_ptr<rtc::DataChannel>> received;
  QList<rtc::TrackEvent> tracks;
  // Only the viewer's side is watched: it reports the channel and track that the host offered.
  QObject::connect(viewer.get(), &rtc::PeerConnection::dataChannel, [&](auto c) { received << c; });
  QObject::connect(viewer.get(), &rtc::PeerConnection::track, [&](const rtc::TrackEvent& e) { tracks << e; });

  auto video = std::make_shared<FakeTrack>(QStringLiteral("video"), QStringLiteral("screen"),
                                           QVariantMap{{QStringLiteral("width"), 1280}});
  // The track and channel are added before createOffer so that the offer carries them. The steps
  // that follow keep the offer/answer order: host local, viewer remote, viewer answer, viewer
  // local, host remote.
  runTask(host->addTrack(video, std::make_shared<rtc::MediaStream>(QStringLiteral("s"))));
  auto ctl = runTask(host->createDataChannel(QStringLiteral("ctl"), {}));
  auto offer = runTask(host->createOffer());
  runTask(host->setLocalDescription(offer));
  runTask(viewer->setRemoteDescription(offer));
  auto answer = runTask(viewer->createAnswer());
  runTask(viewer->setLocalDescription(answer));
  runTask(host->setRemoteDescription(answer));

  // Both announcements arrive on later turns, so the test waits for them together.
  ASSERT_TRUE(waitUntil([&] { return received.size() == 1 && tracks.size() == 1; }));
  EXPECT_EQ(received[0]->label(), QStringLiteral("ctl"));
  EXPECT_EQ(ctl->readyState(), DataChannelState::open);
  EXPECT_EQ(received[0]->readyState(), DataChannelState::open);
  // The settings given to FakeTrack at construction reach the viewer's copy of the track: width
  // 1280.
  EXPECT_EQ(tracks[0].track->getSettings().value(QStringLiteral("width")).toInt(), 1280);
  EXPECT_EQ(host->connectionState(), PeerConnectionState::connected);
  EXPECT_EQ(viewer->connectionState(), PeerConnectionState::connected);

  QString got;
  QObject::connect(received[0].get(), &rtc::DataChannel::textMessage, [&](const QString& t) { got = t; });
  ASSERT_TRUE(ctl->sendText(QStringLiteral("{\"t\":\"ping\"}")));
  ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); }));

  // last() is the viewer, the second connection created. A report added to its stats list is what
  // viewer->getStats() returns.
  factory.last()->stats << rtc::StatsReport{QStringLiteral("in"), QStringLiteral("inbound-rtp"), 0, {}};
  EXPECT_EQ(runTask(viewer->getStats()).size(), 1);
  EXPECT_EQ(runTask(viewer->getStats()).size(), 1) << "the test's reports stay for the next call";

  int hostEvents = 0;
  // The counter is connected only after negotiation, so it counts nothing but transitions caused
  // by close().
  QObject::connect(host.get(), &rtc::PeerConnection::connectionStateChanged, [&] { ++hostEvents; });
  // Closing the host closes the viewer's end of the channel and leaves the viewer disconnected. It
  // raises no event on the host itself, and any later call on the host throws RtcError.
  runTask(host->close());
  EXPECT_EQ(hostEvents, 0) << "a closed connection reports nothing";
  EXPECT_EQ(received[0]->readyState(), DataChannelState::closed);
  EXPECT_EQ(viewer->connectionState(), PeerConnectionState::disconnected);
  EXPECT_THROW(runTask(host->createOffer()), rtc::RtcError);
}

// The capture fake lists its sources filtered by type and picks a display by an exact deviceId. It
// throws for an unknown id, and the failDisplay flag fails just the next display request.
TEST(FakeCaptureSources, CapturesTheChosenDisplayAndFailsLikeTheRealOne) {
  FakeCaptureSources capture;
  capture.sources = {rtc::DesktopCapturerSource{QStringLiteral("1"), QStringLiteral("screen"), QStringLiteral("screen")}};
  capture.sources << rtc::DesktopCapturerSource{QStringLiteral("7"), QStringLiteral("right"), QStringLiteral("screen")};
  // The filter matches the third field: both sources have "screen" there, so {"screen"} gives 2
  // and {"window"} gives none. An empty type list gives all of them.
  EXPECT_EQ(runTask(capture.getDesktopSources({QStringLiteral("screen")})).size(), 2);
  EXPECT_EQ(runTask(capture.getDesktopSources({})).size(), 2) << "asking twice gives the list twice";
  EXPECT_TRUE(runTask(capture.getDesktopSources({QStringLiteral("window")})).isEmpty());
  // Builds the constraints shape {video: {deviceId: {exact: id}}}. "7" names a listed source and
  // "8" does not.
  auto chosen = [](const char* id) {
    return QVariantMap{{QStringLiteral("video"),
                        QVariantMap{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), QString::fromLatin1(id)}}}}}};
  };
  // value(0) yields a null pointer when there is no video track, which the ASSERT below catches.
  auto track = runTask(capture.getDisplayMedia(chosen("7")))->getVideoTracks().value(0);
  ASSERT_TRUE(track);
  EXPECT_EQ(track->getSettings().value(QStringLiteral("deviceId")).toString(), QStringLiteral("7"));
  EXPECT_THROW(runTask(capture.getDisplayMedia(chosen("8"))), rtc::RtcError);
  capture.failDisplay = true;
  // failDisplay is not reset by the test, yet the request after the failing one succeeds: the flag
  // fails one request only.
  EXPECT_THROW(runTask(capture.getDisplayMedia({})), rtc::RtcError);
  EXPECT_TRUE(runTask(capture.getDisplayMedia({})));
  // All four getDisplayMedia calls are recorded, including the two that threw.
  EXPECT_EQ(capture.displayRequests.size(), 4);
  EXPECT_EQ(runTask(capture.getUserMedia({}))->getAudioTracks().size(), 1);
}

// spawn runs a task synchronously up to its first suspension, and nextTurn resumes it on a later
// event-loop turn. A task that throws is logged as "<name> failed: <what>".
TEST(Async, NextTurnContinuesLaterAndSpawnLogsFailures) {
  int step = 0;
  auto task = [&]() -> QCoro::Task<> {
    step = 1;
    co_await nextTurn();
    step = 2;
  };
  spawn(task(), QStringLiteral("stepping"));
  EXPECT_EQ(step, 1) << "runs up to its first wait at once";
  ASSERT_TRUE(waitUntil([&] { return step == 2; }));

  QStringList logged;
  // The message handler must be a captureless lambda to convert to a function pointer, so it
  // reaches logged through this static pointer.
  static QStringList* sink = nullptr;
  sink = &logged;
  auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) { *sink << m; });
  auto failing = []() -> QCoro::Task<int> {
    co_await nextTurn();
    throw std::runtime_error("boom");
  };
  spawn(failing(), QStringLiteral("the failing step"));
  // The result is kept in a bool so that the previous handler is restored before any ASSERT can
  // return from the test early.
  const bool seen = waitUntil([&] { return !logged.isEmpty(); });
  qInstallMessageHandler(previous);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(logged.first().contains(QStringLiteral("the failing step failed: boom"))) << logged.first().toStdString();
}

}  // namespace
}  // namespace kelo::test
