// The host's role on the peer link: the "screens" report, input relayed to the
// host program, privacy, restart, the drawing overlay, display and quality
// choices, and the viewer's microphone state.
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/session/capture_helpers.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/session/host_peer_session.h"
#include "app/core/system/system_tools.h"
#include "app/platform/input_channel.h"
#include "app/platform/input_services.h"
#include "base/async.h"
#include "engine/input_protocol.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// What a session that only carries files still handles.
bool fileOnlyHandles(const QString& type) {
  for (const char* t : {control::FileStart::kType, control::FileEnd::kType, control::FileFailed::kType, control::FileOk::kType,
                        control::FileWritten::kType, control::Chat::kType, control::Ping::kType})
    if (type == QLatin1String(t)) return true;
  return false;
}

}  // namespace

void HostPeerSession::registerHandlers() {
  QObject::connect(link_, &PeerLink::controlOpened, this, &HostPeerSession::onControlOpen);
  QObject::connect(link_, &PeerLink::changed, this, &HostPeerSession::changed);
  QObject::connect(link_, &PeerLink::fileReceived, this, &HostPeerSession::fileReceived);
  QObject::connect(link_, &PeerLink::chatReceived, this, &HostPeerSession::chatIncoming);
  // Fixed for the whole session: a file-only viewer is never served more.
  if (fileOnly_) {
    link_->setGate(&fileOnlyHandles);
  } else {
    link_->onMove([this](Json message) { onInput(std::move(message)); });
  }

  // Input, unchanged, with whatever further keys it holds: the host program reads what it knows.
  for (std::string_view type : engine::input::kTypes)
    link_->on(QString::fromLatin1(type.data(), qsizetype(type.size())), [this](Json m) { return inject(std::move(m)); });
  link_->on<control::Mic>([this](const control::Mic& mic) {
    peerMicOn_ = mic.on;
    Q_EMIT changed();
  });
  link_->on<control::Ping>([this](const control::Ping& ping) { sendCtl(control::Pong{ping.ts}.toJson()); });
  link_->on<control::SelectScreen>([this](const control::SelectScreen& s) { return switchScreen(s.index); });
  link_->on<control::Quality>([this](const control::Quality& q) { return setQuality(QualityMode::byName(q.mode)); });
  link_->on<control::Privacy>([this](control::Privacy p) { return onPrivacyRequest(p); });
  // Rebuilt from what was read, so that nothing else of the viewer's message passes on.
  link_->on<control::Draw>([this](const control::Draw& draw) { return services_.input->draw(toChannelValue(draw.toJson())); });
  link_->on<control::DrawClear>(
      [this](const control::DrawClear& clear) { return services_.input->draw(toChannelValue(clear.toJson())); });
  link_->on<control::Restart>([this](const control::Restart&) { return restart(); });
}

void HostPeerSession::sendCtl(const Json& message) { link_->send(message); }

void HostPeerSession::sendScreens() {
  control::Screens screens;
  screens.current = screenIndex_;
  for (qsizetype i = 0; i < screens_.size(); ++i) screens.list << ScreenInfo{int(i), screens_[i].name};
  screens.quality = quality_.name();
  screens.os = QLatin1String(control::kHostOs);
  screens.macs = macs_;
  screens.autostart = autostart_;
  screens.privacy = privacy_;
  screens.elevated = elevated_;
  screens.locked = locked_;
  sendCtl(screens.toJson());
}

void HostPeerSession::onControlOpen() {
  if (ended_) return;
  sendScreens();
  if (!fileOnly_ && !locked_) link_->startClipboardSync();
  if (locked_) {
    unlockTimer_->stop();
    unlockTimer_->start(services_.timings.lockPoll, /*repeat=*/true);
  }
}

void HostPeerSession::denyElevated() { sendCtl(control::Notice{control::Notice::elevatedOnly()}.toJson()); }

// --- messages of the viewer -------------------------------------------------------

QCoro::Task<> HostPeerSession::onPrivacyRequest(control::Privacy request) {
  // Switching privacy off is always allowed; on only for an elevated session.
  if (request.on && !elevated_)
    denyElevated();
  else
    co_await setPrivacy(request.on);
}

QCoro::Task<> HostPeerSession::inject(Json message) {
  const Outcome<> injected = co_await services_.input->inject(toChannelValue(message));
  if (!injected) qCDebug(lcHost) << "input not injected:" << injected.reason();
}

void HostPeerSession::onInput(Json message) {
  spawn(services_.input->inject(toChannelValue(message)), QStringLiteral("pointer move"));
}

QCoro::Task<> HostPeerSession::restart() {
  if (!elevated_) {
    denyElevated();
    co_return;
  }
  QPointer<HostPeerSession> self(this);
  const std::chrono::milliseconds delay = services_.timings.restartDelay;
  sendCtl(control::Restarting{autostart_}.toJson());
  // The viewer hears of the restart before the connection goes down with the
  // computer. A viewer that hangs up once it has heard it still asked for it:
  // the restart does not wait for this session to live on.
  co_await QCoro::sleepFor(delay);
  const bool ok = co_await SystemTools::restart();
  if (self && !ok) sendCtl(control::Notice{control::Notice::restartFailed()}.toJson());
}

// --- operations of the host's user ----------------------------------------------

QCoro::Task<> HostPeerSession::setPrivacy(bool on) {
  // An ended session only switches privacy off, on its way out.
  if (ended_ && on) co_return;
  QPointer<HostPeerSession> self(this);
  // Counted while the host program switches, so that a release meanwhile
  // still switches privacy off after it.
  ++privacySwitches_;
  const bool ok = co_await services_.input->privacy(on);
  if (!self) co_return;
  --privacySwitches_;
  privacy_ = on && ok;
  sendCtl(control::PrivacyState{privacy_, ok}.toJson());
  Q_EMIT changed();
}

void HostPeerSession::sendChat(const QString& text) {
  if (!ended_) link_->sendChat(text);
}

QCoro::Task<> HostPeerSession::toggleMic() {
  if (!pc_ || ended_) co_return;
  QPointer<HostPeerSession> self(this);
  // Without a microphone nothing changes, and nothing is said; the host
  // sends no "mic" of its own.
  const SessionMicrophone::Toggle outcome = co_await link_->toggleMic([&] { return !self || self->ended_; });
  if (self && outcome == SessionMicrophone::Toggle::Switched) Q_EMIT changed();
}

}  // namespace kelo
