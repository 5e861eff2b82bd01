/*
 * Fakes the media capture backend for session tests. It lists preset desktop sources, answers
 * display and microphone requests with FakeTrack streams, and records the constraints of each
 * request. Flags make calls throw rtc::RtcError, and holdCapture parks a display request until
 * freed names its index, or until a negative value releases all of them. Every stream and track is
 * kept, so running() can count the tracks that have not ended.
 */
#include "tests/session/fake_capture.h"

#include <qcoro/qcorosignal.h>

namespace kelo::test {

std::shared_ptr<rtc::MediaStream> FakeCapture::streamOf(std::shared_ptr<rtc::MediaStreamTrack> track) {
  // Named after the number of streams made so far, so each stream name differs.
  auto stream = std::make_shared<rtc::MediaStream>(QStringLiteral("stream-%1").arg(streams.size()));
  stream->addTrack(track);
  streams << stream;
  tracks << track;
  return stream;
}

int FakeCapture::running() const {
  int n = 0;
  for (const auto& t : tracks) n += t->ended() ? 0 : 1;
  return n;
}

QCoro::Task<QList<rtc::DesktopCapturerSource>> FakeCapture::getDesktopSources(QStringList types) {
  if (failList) throw rtc::RtcError("no X display");
  if (!types.contains(QStringLiteral("screen"))) co_return QList<rtc::DesktopCapturerSource>{};
  co_return QList<rtc::DesktopCapturerSource>(sources);  // a copy: GCC 12 moves from a member named in co_return
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> FakeCapture::getDisplayMedia(QVariantMap constraints) {
  displayRequests << constraints;
  if (holdCapture) {
    // The index is this request's position in displayRequests, taken before the wait, while later
    // requests may still arrive.
    const int request = int(displayRequests.size()) - 1;
    ++waiting;
    for (;;) {
      const int which = co_await qCoro(this, &FakeCapture::freed);
      // A negative value releases every waiting request; any other index wakes only the request it
      // names.
      if (which < 0 || which == request) break;
    }
    --waiting;
  }
  // Checked after the hold, so a released request can still fail.
  if (failCapture) throw rtc::RtcError(failCapture->toStdString());
  const QVariant video = constraints.value(QStringLiteral("video"));
  // Reads video.deviceId.exact; when that is empty, the first source is used.
  QString id = video.toMap().value(QStringLiteral("deviceId")).toMap().value(QStringLiteral("exact")).toString();
  if (id.isEmpty() && !sources.isEmpty()) id = sources.first().id;
  const int width = widths.value(id, 1920);
  QVariantMap settings{{QStringLiteral("width"), width},
                       {QStringLiteral("height"), width * 9 / 16},
                       {QStringLiteral("deviceId"), id}};
  co_return streamOf(std::make_shared<FakeTrack>(QStringLiteral("video"), QStringLiteral("screen-%1").arg(tracks.size()), settings));
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> FakeCapture::getUserMedia(QVariantMap constraints) {
  microphoneRequests << constraints;
  if (failMicrophone) throw rtc::RtcError("no microphone");
  co_return streamOf(std::make_shared<FakeTrack>(QStringLiteral("audio"), QStringLiteral("mic-%1").arg(tracks.size())));
}

}  // namespace kelo::test
