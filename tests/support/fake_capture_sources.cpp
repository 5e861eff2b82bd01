/*
 * Fakes screen and microphone capture for tests. getDisplayMedia records the constraints, may wait
 * on the freed signal, applies the failure flags, and then picks a display with chosenDisplay. It
 * builds a FakeTrack whose settings come from widths. getUserMedia does the same for the
 * microphone without waiting. Both wrap the track through streamOf, which keeps every stream and
 * track so that running() can count the tracks not yet ended.
 */
#include "tests/support/fake_capture_sources.h"

#include <qcoro/qcorosignal.h>

#include "tests/support/fake_peer_connection.h"

namespace kelo::test {

std::shared_ptr<rtc::MediaStream> FakeCaptureSources::streamOf(std::shared_ptr<rtc::MediaStreamTrack> track) {
  // Stream ids count the streams handed out so far, so the first is "stream-0" whether it came
  // from a display or the microphone.
  auto stream = std::make_shared<rtc::MediaStream>(QStringLiteral("stream-%1").arg(streams.size()));
  stream->addTrack(track);
  streams << stream;
  tracks << track;
  return stream;
}

int FakeCaptureSources::running() const {
  int n = 0;
  for (const auto& t : tracks) n += t->ended() ? 0 : 1;
  return n;
}

QString FakeCaptureSources::chosenDisplay(const QString& wanted) const {
  // With the default sources, "" gives "101", "102" gives "102" and "103" gives an empty id, which
  // getDisplayMedia turns into an error.
  if (wanted.isEmpty()) return sources.isEmpty() ? QString() : sources.first().id;
  for (const auto& s : sources)
    if (s.id == wanted) return s.id;
  return QString();
}

QCoro::Task<QList<rtc::DesktopCapturerSource>> FakeCaptureSources::getDesktopSources(QStringList types) {
  if (failList) throw rtc::RtcError("no X display");
  // An empty type list returns every source; a list that names other types but not "screen"
  // returns none.
  if (!types.isEmpty() && !types.contains(QStringLiteral("screen"))) co_return QList<rtc::DesktopCapturerSource>{};
  co_return QList<rtc::DesktopCapturerSource>(sources);  // a copy: GCC 12 moves from a member named in co_return
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> FakeCaptureSources::getDisplayMedia(QVariantMap constraints) {
  displayRequests << constraints;
  if (holdCapture) {
    // This call's index in displayRequests, the number releaseRequest() takes to free just this
    // capture.
    const int request = int(displayRequests.size()) - 1;
    ++waiting;
    for (;;) {
      // Every freed emission wakes each held capture. It goes on for -1 or its own index and
      // otherwise waits again.
      const int which = co_await qCoro(this, &FakeCaptureSources::freed);
      if (which < 0 || which == request) break;
    }
    --waiting;
  }
  if (failCapture) throw rtc::RtcError(failCapture->toStdString());
  // The flag is cleared as it is read, so only the next capture fails.
  if (std::exchange(failDisplay, false)) throw rtc::RtcError("the capture does not start");
  // A missing key at any level yields an empty string, and that means the first display.
  const QString wanted = constraints.value(QStringLiteral("video")).toMap().value(QStringLiteral("deviceId")).toMap()
                             .value(QStringLiteral("exact")).toString();
  const QString id = chosenDisplay(wanted);
  if (id.isEmpty()) throw rtc::RtcError("no display " + wanted.toStdString());
  // The height keeps 16:9: 2560 gives 1440, 1280 gives 720, and the default 1920 gives 1080.
  const int width = widths.value(id, 1920);
  QVariantMap settings{{QStringLiteral("width"), width},
                       {QStringLiteral("height"), width * 9 / 16},
                       {QStringLiteral("deviceId"), id}};
  co_return streamOf(
      std::make_shared<FakeTrack>(QStringLiteral("video"), QStringLiteral("screen-%1").arg(tracks.size()), settings));
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> FakeCaptureSources::getUserMedia(QVariantMap constraints) {
  microphoneRequests << constraints;
  if (failMicrophone) throw rtc::RtcError("no microphone");
  // Track ids count every track handed out, screen and microphone alike, so a display capture
  // followed by this one gives "screen-0" and then "mic-1".
  co_return streamOf(std::make_shared<FakeTrack>(QStringLiteral("audio"), QStringLiteral("mic-%1").arg(tracks.size())));
}

}  // namespace kelo::test
