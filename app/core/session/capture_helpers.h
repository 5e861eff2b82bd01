#pragma once

#include <chrono>
#include <memory>

#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include "rtc/media_stream.h"
#include "rtc/types.h"

namespace kelo {

// What a session asks of the microphone: echo cancellation, noise
// suppression and automatic gain, no video.
QVariantMap microphoneConstraints();

// Stops every track of the stream, one after another, then drops the stream's
// hold on them.
QCoro::Task<> stopStream(std::shared_ptr<rtc::MediaStream> stream);

// Waits for a capture at most `limit`; past it, throws rtc::RtcError. A
// capture that starts after its caller gave up is stopped at once, so that no
// capture runs without an owner.
QCoro::Task<std::shared_ptr<rtc::MediaStream>> captureWithin(QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture,
                                                             std::chrono::milliseconds limit);

}  // namespace kelo
