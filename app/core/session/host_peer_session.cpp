#include "app/core/session/host_peer_session.h"

#include <QLoggingCategory>
#include <QPointer>

#include "app/core/session/capture_helpers.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/protocol/fast_start_sdp.h"
#include "app/core/session/peer_setup.h"
#include "app/core/signalling/signal_messages.h"
#include "app/core/system/system_tools.h"
#include "app/platform/input_channel.h"
#include "app/platform/input_services.h"
#include "base/async.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// A step of the release that must not stop the steps after it.
QCoro::Task<> releaseStep(QCoro::Task<> step, const char* what) {
  try {
    co_await std::move(step);
  } catch (const std::exception& e) {
    qCWarning(lcHost) << "release:" << what << "failed:" << e.what();
  }
}

}  // namespace

HostPeerSession::HostPeerSession(Services services, const IncomingRequest& request, bool elevated, bool locked,
                                 QualityMode quality, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      sid_(request.sid),
      peerName_(request.viewerName),
      fileOnly_(request.fileOnly),
      elevated_(elevated && !request.fileOnly),
      locked_(locked),
      quality_(quality),
      startedAt_(services_.clock->nowMs()),
      link_(new PeerLink({.clock = services_.clock,
                          .clipboard = services_.clipboard,
                          .capture = services_.capture,
                          .files = services_.files,
                          .clipboardPoll = services_.timings.clipboardPoll},
                         this)) {
  unlockTimer_ = services_.clock->makeTimer([this] { spawn(checkUnlock(), QStringLiteral("lock watch")); });
  registerHandlers();
}

HostPeerSession::~HostPeerSession() = default;

QCoro::Task<std::optional<QString>> HostPeerSession::build() {
  QPointer<HostPeerSession> self(this);
  auto gone = [&] { return !self || self->ended_; };

  // The MAC addresses (an external program) and the start-at-login state are
  // read while the display is captured: the viewer waits for neither.
  QCoro::Task<QStringList> macsRead = SystemTools::macAddresses();
  QCoro::Task<bool> autostartRead = SystemTools::autostartEnabled(*services_.input);

  if (!fileOnly_ && !locked_) {
    QString failure;
    const bool shown = co_await showFirstScreen(failure);
    if (gone()) co_return std::nullopt;
    if (!shown) co_return failure;
  }
  QStringList macs = co_await std::move(macsRead);
  if (gone()) co_return std::nullopt;
  macs_ = std::move(macs);
  const bool autostart = co_await std::move(autostartRead);
  if (gone()) co_return std::nullopt;
  autostart_ = autostart;

  try {
    createPeerConnection();
    QPointer<rtc::PeerConnection> pc = pc_.get();
    if (screenStream_) {
      co_await sendScreen(pc);
      if (gone()) co_return std::nullopt;
    }
    co_await openChannels();
    if (gone()) co_return std::nullopt;
    rtc::SessionDescription offer = co_await pc->createOffer();
    if (gone()) co_return std::nullopt;
    offer.sdp = fastStartSdp(offer.sdp);
    co_await pc->setLocalDescription(offer);
    if (gone()) co_return std::nullopt;
    services_.signal(signal::Signal::make(sid_, signal::toJson(offer)));
  } catch (...) {
    // A failure because the session ended meanwhile is no failure of the building.
    if (gone()) co_return std::nullopt;
    throw;
  }
  co_return std::nullopt;
}

void HostPeerSession::createPeerConnection() {
  pc_ = services_.peerConnection(PeerSetup::configuration());
  if (!pc_) throw rtc::RtcError("no peer connection");
  rtc::PeerConnection* pc = pc_.get();
  link_->setConnection(pc);
  QObject::connect(pc, &rtc::PeerConnection::iceCandidate, this, [this](const rtc::IceCandidate& candidate) {
    if (ended_) return;
    if (auto message = PeerSetup::candidateSignal(sid_, candidate)) services_.signal(*message);
  });
  QObject::connect(pc, &rtc::PeerConnection::connectionStateChanged, this, &HostPeerSession::onConnectionState);
}

void HostPeerSession::onConnectionState(rtc::PeerConnectionState state) {
  // What a connection says while its session is released is no news.
  if (ended_) return;
  if (state == rtc::PeerConnectionState::failed || state == rtc::PeerConnectionState::closed) Q_EMIT connectionLost();
}

QCoro::Task<> HostPeerSession::openChannels() {
  QPointer<HostPeerSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  for (const PeerSetup::Channel& wanted : PeerSetup::channels()) {
    std::shared_ptr<rtc::DataChannel> channel = co_await pc->createDataChannel(wanted.label, wanted.init);
    if (!self || ended_) co_return;
    link_->attach(std::move(channel));
  }
}

void HostPeerSession::end() {
  if (ended_) return;
  ended_ = true;
  // Nothing the viewer still sends is handled from here on: no input follows
  // the release of its keys, and no clipboard part or file outlives it.
  link_->stopServing();
  unlockTimer_->stop();
}

QCoro::Task<> HostPeerSession::release() {
  end();
  QPointer<HostPeerSession> self(this);
  // Keys and buttons the viewer still held stay down on this computer unless
  // they are let go here: a viewer that vanished sends no releases. Every
  // input it sent before the end was asked of the host program before this.
  co_await releaseStep(services_.input->releaseInput(), "held input");
  if (!self) co_return;
  if (auto mic = link_->microphone().release()) {
    for (const auto& track : mic->getTracks()) co_await releaseStep(track->stop(), "microphone");
    if (!self) co_return;
  }
  peerMicOn_ = false;
  // Off also when a switch on is still on its way: the host program answers
  // in order, so this one comes after it.
  if (privacy_ || privacySwitches_ > 0) {
    co_await releaseStep(setPrivacy(false), "privacy");
    if (!self) co_return;
  }
  // Built outside the awaited expression (GCC 12 destroys a braced temporary there twice).
  engine::Value clearDrawing = toChannelValue(control::DrawClear().toJson());
  co_await releaseStep(services_.input->draw(std::move(clearDrawing)), "drawing");
  if (!self) co_return;
  if (QPointer<FileTransfer> files = link_->filesIfMade()) {
    co_await releaseStep(files->close(), "file transfer");
    if (!self) co_return;
  }
  link_->chat().clear();
  link_->dropChannels();
  videoSender_.reset();
  if (auto screen = std::exchange(screenStream_, nullptr)) {
    co_await releaseStep(stopStream(std::move(screen)), "screen capture");
    if (!self) co_return;
  }
  // Taken out first, so that nothing it reports while closing counts as the session's.
  if (auto pc = std::move(pc_)) {
    link_->setConnection(nullptr);
    co_await releaseStep(pc->close(), "peer connection");
  }
}

}  // namespace kelo
