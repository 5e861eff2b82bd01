/*
 * Waits for a media capture with a time limit by running the capture in its own spawned task,
 * follow. follow records the stream or the error in a shared PendingCapture and signals done.
 * captureWithin awaits that signal up to the limit. If the limit passes first, it marks the
 * capture abandoned, and follow then stops any stream that arrives instead of signalling.
 */
#include "app/core/session/capture_helpers.h"

#include <QObject>
#include <qcoro/qcorosignal.h>

#include "base/async.h"

namespace kelo {

namespace {

// One capture that a caller waits for with a limit.
class PendingCapture : public QObject {
  Q_OBJECT
 public:
  bool finished = false;
  // Set only by captureWithin after its wait runs out; follow checks it once the capture settles.
  bool abandoned = false;  // the caller stopped waiting
  std::shared_ptr<rtc::MediaStream> stream;
  std::exception_ptr error;

 Q_SIGNALS:
  void done();
};

// Holds pending through a shared_ptr, so the state outlives captureWithin after it has thrown.
QCoro::Task<> follow(QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture, std::shared_ptr<PendingCapture> pending) {
  try {
    pending->stream = co_await std::move(capture);
  } catch (...) {
    pending->error = std::current_exception();
  }
  pending->finished = true;
  if (!pending->abandoned) {
    Q_EMIT pending->done();
    co_return;
  }
  // No one will take the stream, so it is stopped here, and std::exchange clears the field first.
  // An error that arrives after abandonment is dropped.
  if (pending->stream) co_await stopStream(std::exchange(pending->stream, nullptr));
}

}  // namespace

QVariantMap microphoneConstraints() {
  QVariantMap audio;
  audio.insert(QStringLiteral("echoCancellation"), true);
  audio.insert(QStringLiteral("noiseSuppression"), true);
  audio.insert(QStringLiteral("autoGainControl"), true);
  QVariantMap constraints;
  constraints.insert(QStringLiteral("audio"), audio);
  constraints.insert(QStringLiteral("video"), false);
  return constraints;
}

QCoro::Task<> stopStream(std::shared_ptr<rtc::MediaStream> stream) {
  if (!stream) co_return;
  for (const auto& track : stream->getTracks()) co_await track->stop();
  co_await stream->dispose();
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> captureWithin(QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture,
                                                             std::chrono::milliseconds limit) {
  auto pending = std::make_shared<PendingCapture>();
  spawn(follow(std::move(capture), pending), QStringLiteral("capture"));
  // Skips the wait when follow has already finished, because its done signal would have been
  // emitted before this wait began listening.
  if (!pending->finished) {
    co_await qCoro(pending.get(), &PendingCapture::done, limit);
    if (!pending->finished) {
      pending->abandoned = true;
      // Gives the limit in seconds: 5000 ms reads "5 s" and 1500 ms reads "1.5 s".
      throw rtc::RtcError("the capture did not start within " + QString::number(limit.count() / 1000.0).toStdString() +
                          " s");
    }
  }
  if (pending->error) std::rethrow_exception(pending->error);
  // The exchange leaves pending without the stream, so only the caller holds it.
  co_return std::exchange(pending->stream, nullptr);
}

}  // namespace kelo

#include "capture_helpers.moc"
