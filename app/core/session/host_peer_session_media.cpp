// The peer session's video: listing and capturing displays, the codec order,
// the quality preset, display switches and the video start after an unlock.
#include <algorithm>

#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/session/capture_helpers.h"
#include "app/core/protocol/codec_order.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/protocol/fast_start_sdp.h"
#include "app/core/session/host_peer_session.h"
#include "app/core/protocol/variant_number.h"
#include "app/platform/input_services.h"
#include "base/async.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// With no source id the video constraint is just true; with one it pins that exact display and the
// preset's frame rate. Audio is never requested.
QVariantMap displayConstraints(const std::optional<QString>& sourceId, double fps) {
  QVariant video = true;
  if (sourceId) {
    video = QVariantMap{{QStringLiteral("deviceId"), QVariantMap{{QStringLiteral("exact"), *sourceId}}},
                        {QStringLiteral("mandatory"), QVariantMap{{QStringLiteral("frameRate"), fps}}}};
  }
  return {{QStringLiteral("video"), video}, {QStringLiteral("audio"), false}};
}

QStringList screenKind() { return {QStringLiteral("screen")}; }

}  // namespace

// A failed listing is only logged and gives an empty list, so capture() then requests display
// media without a source id.
QCoro::Task<QList<rtc::DesktopCapturerSource>> HostPeerSession::listScreens() {
  auto devices = services_.capture;
  try {
    co_return co_await devices->getDesktopSources(screenKind());
  } catch (const std::exception& e) {
    qCDebug(lcHost) << "no display list:" << e.what();
  }
  co_return QList<rtc::DesktopCapturerSource>{};
}

QCoro::Task<std::shared_ptr<rtc::MediaStream>> HostPeerSession::capture(int index) {
  QPointer<HostPeerSession> self(this);
  auto devices = services_.capture;
  const double fps = quality_.maxFramerate();
  std::optional<QString> sourceId;
  if (!screens_.isEmpty()) {
    // Out-of-range indexes are clamped to the list: with 3 displays, 5 picks display 2 and -1
    // picks display 0.
    sourceId = screens_.at(std::clamp<qsizetype>(index, 0, screens_.size() - 1)).id;
    // Input and the drawing overlay follow the display that is shown.
    co_await services_.input->setDisplay(*sourceId, index);
    // Thrown rather than returned, so a caller awaiting the capture does not go on with a session
    // object that no longer exists.
    if (!self) throw rtc::RtcError("the peer session is gone");
  }
  co_return co_await devices->getDisplayMedia(displayConstraints(sourceId, fps));
}

// Always starts again from display 0. It runs both while building and after an unlock, and it
// replaces the stored display list each time.
QCoro::Task<bool> HostPeerSession::showFirstScreen(QString& failure) {
  QPointer<HostPeerSession> self(this);
  auto gone = [&] { return !self || self->ended_; };
  QList<rtc::DesktopCapturerSource> screens = co_await listScreens();
  if (gone()) co_return false;
  screens_ = std::move(screens);
  screenIndex_ = 0;
  std::shared_ptr<rtc::MediaStream> stream;
  try {
    // A capture that throws leaves stream null and puts its message into failure, so the null
    // check below returns false with that reason.
    stream = co_await captureWithin(capture(0), services_.timings.captureLimit);
  } catch (const std::exception& e) {
    failure = QString::fromStdString(e.what());
  }
  // Checked before the null test: the session may have ended while the capture was still starting,
  // and a stream that was made must still be stopped.
  if (gone()) {
    // The session ended while its capture started: the capture goes with it.
    spawn(stopStream(std::move(stream)), QStringLiteral("stopping an orphaned capture"));
    co_return false;
  }
  if (!stream) co_return false;
  screenStream_ = std::move(stream);
  captureWidth_ = trackWidth(screenStream_);
  co_return true;
}

// Reads the first video track's reported width. A missing or non-numeric value, a value of zero or
// less, or one of 1e9 or more gives 0; for example, 1920.0 gives 1920.
int HostPeerSession::trackWidth(const std::shared_ptr<rtc::MediaStream>& stream) {
  if (!stream) return 0;
  const auto tracks = stream->getVideoTracks();
  if (tracks.isEmpty()) return 0;
  try {
    const std::optional<double> w = variantNumber(tracks.first()->getSettings().value(QStringLiteral("width")));
    return w && *w > 0 && *w < 1e9 ? int(*w) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Does nothing until a video sender exists. Every encoding gets the same frame rate, bitrate and
// scale taken from the preset. A rejected parameter set is only logged, so the video keeps its
// previous settings.
QCoro::Task<> HostPeerSession::applyQuality() {
  if (!videoSender_) co_return;
  std::shared_ptr<rtc::RtpSender> sender = videoSender_;
  rtc::RtpParameters parameters = sender->getParameters();
  parameters.degradationPreference = quality_.degradationPreference();
  const double scale = quality_.scaleFor(captureWidth_);
  for (rtc::RtpEncodingParameters& encoding : parameters.encodings) {
    encoding.maxFramerate = quality_.maxFramerate();
    encoding.maxBitrate = quality_.maxBitrate();
    encoding.scaleResolutionDownBy = scale;
  }
  try {
    co_await sender->setParameters(std::move(parameters));
  } catch (const std::exception& e) {
    qCDebug(lcHost).noquote() << QStringLiteral("kalite ayarı uygulanamadı: ") + QString::fromStdString(e.what());
  }
}

QCoro::Task<> HostPeerSession::preferHardwareCodec(rtc::PeerConnection* connection) {
  QPointer<rtc::PeerConnection> pc = connection;
  try {
    const auto codecs = preferredCodecOrder(rtc::RtpSender::getCapabilities(QStringLiteral("video")).codecs);
    const auto transceivers = co_await pc->getTransceivers();
    for (const auto& transceiver : transceivers) {
      const auto sender = transceiver->sender();
      // The weak pointer is checked on each pass because the connection can be closed while a
      // preference is being awaited. Only senders that carry a video track are reordered.
      if (!pc || !sender || !sender->track() || sender->track()->kind() != QLatin1String("video")) continue;
      co_await transceiver->setCodecPreferences(codecs);
    }
  } catch (const std::exception& e) {
    qCDebug(lcHost).noquote() << QStringLiteral("codec tercihi uygulanamadı: ") + QString::fromStdString(e.what());
  }
}

// qualityChosen is emitted before the preset is applied, so the host keeps the choice even if
// applying it fails. The screens report then tells the viewer the new preset name.
QCoro::Task<> HostPeerSession::setQuality(QualityMode mode) {
  if (ended_) co_return;
  QPointer<HostPeerSession> self(this);
  quality_ = mode;
  Q_EMIT qualityChosen(mode);
  co_await applyQuality();
  if (!self) co_return;
  sendScreens();
}

QCoro::Task<> HostPeerSession::switchScreen(int index) {
  // Index checks follow the current list; a locked session has no video to switch.
  if (!pc_ || ended_ || locked_ || index == screenIndex_ || index < 0 || index >= screens_.size()) co_return;
  QPointer<HostPeerSession> self(this);
  // Each switch takes a number before its capture starts; only the latest number may install its
  // stream.
  const int switchNumber = ++switches_;
  screenIndex_ = index;
  std::shared_ptr<rtc::MediaStream> stream = co_await capture(index);
  // A switch asked later wins, also when its capture was quicker: input
  // follows each switch as it begins, so the video must follow the last one.
  if (!self || ended_ || switchNumber != switches_) {
    spawn(stopStream(std::move(stream)), QStringLiteral("stopping an orphaned capture"));
    co_return;
  }
  // The stream shown until now, taken only now: a switch that overtook this
  // one has already replaced the one there was when this one began.
  std::shared_ptr<rtc::MediaStream> old = std::exchange(screenStream_, stream);
  captureWidth_ = trackWidth(stream);
  if (videoSender_) {
    // The sender's track is replaced in place, so no new offer is needed. value(0) gives a null
    // track when the stream has no video.
    co_await videoSender_->replaceTrack(stream->getVideoTracks().value(0));
    if (!self) co_return;
  }
  co_await applyQuality();
  if (!self) co_return;
  // The old stream is stopped only after the new track has taken its place in the sender.
  co_await stopStream(std::move(old));
  if (!self || ended_) co_return;
  sendScreens();
}

QCoro::Task<> HostPeerSession::sendScreen(rtc::PeerConnection* connection) {
  QPointer<HostPeerSession> self(this);
  auto gone = [&] { return !self || self->ended_; };
  QPointer<rtc::PeerConnection> pc = connection;
  // Relies on screenStream_ being set. Both callers ensure this: build() checks it first, and the
  // unlock path calls this only after a successful capture.
  auto sender = co_await pc->addTrack(screenStream_->getVideoTracks().value(0), screenStream_);
  if (gone()) co_return;
  videoSender_ = std::move(sender);
  co_await preferHardwareCodec(pc);
  if (gone()) co_return;
  co_await applyQuality();
}

QCoro::Task<> HostPeerSession::checkUnlock() {
  if (!pc_ || ended_) {
    unlockTimer_->stop();
    co_return;
  }
  // Ticks repeat every lockPoll while a lock query may still be waiting, so overlapping queries
  // are skipped.
  if (unlockCheckRunning_) co_return;  // the last tick still waits for its answer
  QPointer<HostPeerSession> self(this);
  unlockCheckRunning_ = true;
  const bool stillLocked = co_await services_.input->screenLocked();
  if (!self) co_return;
  unlockCheckRunning_ = false;
  // The timer may have been stopped while the query was waiting; in that case no second video
  // start is made.
  if (ended_ || !unlockTimer_->isActive() || stillLocked) co_return;
  unlockTimer_->stop();
  co_await startVideoAfterUnlock();
}

QCoro::Task<> HostPeerSession::startVideoAfterUnlock() {
  if (!pc_ || ended_) co_return;
  QPointer<HostPeerSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  auto gone = [&] { return !self || self->ended_ || !pc; };

  // Waits for unlockSettle so the desktop can settle before it is captured.
  co_await QCoro::sleepFor(services_.timings.unlockSettle);
  if (gone()) co_return;
  QString failure;
  const bool shown = co_await showFirstScreen(failure);
  if (gone()) co_return;
  if (!shown) {
    sendCtl(control::Notice{control::Notice::unlockCaptureFailed(failure)}.toJson());
    co_return;
  }

  co_await sendScreen(pc);
  if (gone()) co_return;
  // Cleared only once the track is on the connection, so switchScreen stays refused until then.
  locked_ = false;
  rtc::SessionDescription offer = co_await pc->createOffer();
  if (gone()) co_return;
  offer.sdp = fastStartSdp(offer.sdp);
  co_await pc->setLocalDescription(offer);
  if (gone()) co_return;
  // This renegotiation goes to the viewer as an "sdp" message on the control channel, not through
  // the server's signalling.
  sendCtl(control::Sdp{offer.type, offer.sdp}.toJson());
  sendScreens();
  // Clipboard sync starts here because onControlOpen skipped it while the session was locked.
  link_->startClipboardSync();
  Q_EMIT changed();
}

}  // namespace kelo
