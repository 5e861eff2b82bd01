/*
 * Implements the microphone switch. The first toggle captures a stream, adds its audio track
 * through PeerSetup::offerWithTrack and hands the offer to the caller. Later toggles flip the
 * tracks' enabled flag. The starting flag refuses a toggle that overlaps a first one.
 */
#include "app/core/session/session_microphone.h"

#include <QLoggingCategory>

#include "app/core/session/capture_helpers.h"
#include "app/core/session/peer_setup.h"
#include "base/async.h"

namespace kelo {

namespace {
Q_LOGGING_CATEGORY(lcMicrophone, "kelo.core.microphone")
}

QCoro::Task<SessionMicrophone::Toggle> SessionMicrophone::toggle(
    rtc::CaptureSources& capture, rtc::PeerConnection* connection, std::function<bool()> gone,
    std::function<void(const rtc::SessionDescription&)> sendOffer) {
  // This local copy keeps State alive if the SessionMicrophone is destroyed while the coroutine is
  // suspended.
  std::shared_ptr<State> state = state_;
  if (state->starting) co_return Toggle::Unchanged;
  if (state->stream) {
    state->on = !state->on;
    for (const auto& track : state->stream->getAudioTracks()) track->setEnabled(state->on);
    co_return Toggle::Switched;
  }

  state->starting = true;
  std::shared_ptr<rtc::MediaStream> stream;
  try {
    stream = co_await capture.getUserMedia(microphoneConstraints());
  } catch (const std::exception& e) {
    qCDebug(lcMicrophone) << "microphone capture failed:" << e.what();
  }
  state->starting = false;
  // If the session went during capture, any captured stream goes to stopStream, and state->stream
  // stays empty.
  if (gone()) {
    spawn(stopStream(std::move(stream)), QStringLiteral("stopping an orphaned microphone"));
    co_return Toggle::Unchanged;
  }
  if (!stream || stream->getAudioTracks().isEmpty()) {
    spawn(stopStream(std::move(stream)), QStringLiteral("microphone stop"));
    co_return Toggle::NoMicrophone;
  }
  // Kept at once, so that the session's release stops it whatever comes next.
  state->stream = stream;
  rtc::SessionDescription offer;
  try {
    offer = co_await PeerSetup::offerWithTrack(connection, stream->getAudioTracks().first(), stream);
  } catch (...) {
    // A microphone that never reached the peer must not read as there to switch later.
    if (state->stream == stream) state->stream.reset();
    spawn(stopStream(stream), QStringLiteral("microphone stop"));
    throw;
  }
  // The stream stays in state for release() even when the offer is not sent.
  if (gone()) co_return Toggle::Unchanged;
  sendOffer(offer);
  state->on = true;
  co_return Toggle::Switched;
}

std::shared_ptr<rtc::MediaStream> SessionMicrophone::release() {
  state_->on = false;
  return std::exchange(state_->stream, nullptr);
}

}  // namespace kelo
