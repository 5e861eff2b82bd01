// The host's role on the peer link: the "screens" report, input relayed to the
// host program, privacy, restart, the drawing overlay, display and quality
// choices, and the viewer's microphone state.
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/capture_helpers.h"
#include "app/core/control_messages.h"
#include "app/core/host_session.h"
#include "app/core/input_msg.h"
#include "engine/input_protocol.h"
#include "app/core/peer_setup.h"
#include "app/core/system_tools.h"
#include "app/platform/input_channel.h"
#include "app/platform/input_services.h"
#include "base/async.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// The input messages: the host program injects them.
constexpr const char* kInputTypes[] = {"mm", "md", "mu", "wh", "kd", "ku", "tx"};

// What a session that only carries files still handles.
bool fileOnlyHandles(const QString& type) {
  for (const char* t : {control::FileStart::kType, control::FileEnd::kType, control::FileFailed::kType, control::FileOk::kType,
                        control::FileWritten::kType, control::Chat::kType, control::Ping::kType})
    if (type == QLatin1String(t)) return true;
  return false;
}

}  // namespace

void HostSession::registerHandlers() {
  QObject::connect(link_, &PeerLink::controlOpened, this, &HostSession::onControlOpen);
  QObject::connect(link_, &PeerLink::changed, this, &HostSession::changed);
  QObject::connect(link_, &PeerLink::fileReceived, this, [this](const FileProgress& file) {
    Q_EMIT receivedFiles(ReceivedFile{file.name, file.path.value_or(QString())});
  });
  QObject::connect(link_, &PeerLink::chatReceived, this,
                   [this](const QString& text) { publish(&HostSession::chatIncoming, text); });
  link_->setGate([this](const QString& type) { return !fileOnly_ || fileOnlyHandles(type); });
  link_->onMove([this](Json message) { onInput(std::move(message)); });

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
  link_->on<control::Draw>([this](const control::Draw& draw) { return deps_.input->draw(toChannelValue(draw.toJson())); });
  link_->on<control::DrawClear>(
      [this](const control::DrawClear& clear) { return deps_.input->draw(toChannelValue(clear.toJson())); });
  link_->on<control::Restart>([this](const control::Restart&) { return restart(); });
}

void HostSession::sendCtl(const Json& message) { link_->send(message); }

void HostSession::sendScreens() {
  control::Screens screens;
  screens.current = screenIndex_;
  for (qsizetype i = 0; i < screens_.size(); ++i) screens.list << ScreenInfo{int(i), screens_[i].name};
  screens.quality = quality_.name();
  screens.os = QLatin1String(control::kHostOs);
  screens.macs = macs_;
  screens.autostart = autostart_;
  screens.privacy = privacy_;
  screens.elevated = elevatedSession_;
  screens.locked = locked_;
  sendCtl(screens.toJson());
}

void HostSession::onControlOpen() {
  sendScreens();
  if (!fileOnly_ && !locked_) link_->startClipboardSync();
  if (locked_) watchUnlock();
}

void HostSession::denyElevated() { sendCtl(control::Notice{control::Notice::elevatedOnly()}.toJson()); }

// --- messages of the viewer -------------------------------------------------------

QCoro::Task<> HostSession::onPrivacyRequest(control::Privacy request) {
  // Switching privacy off is always allowed; on only for an elevated session.
  if (request.on && !elevatedSession_)
    denyElevated();
  else
    co_await setPrivacy(request.on);
}

QCoro::Task<> HostSession::inject(Json message) {
  const Outcome<> injected = co_await deps_.input->inject(toChannelValue(message));
  if (!injected) qCDebug(lcHost) << "input not injected:" << injected.reason();
}

void HostSession::onInput(Json message) {
  if (fileOnly_) return;
  spawn(deps_.input->inject(toChannelValue(message)), QStringLiteral("pointer move"));
}

QCoro::Task<> HostSession::restart() {
  if (!elevatedSession_) {
    denyElevated();
    co_return;
  }
  QPointer<HostSession> self(this);
  sendCtl(control::Restarting{autostart_}.toJson());
  // The viewer hears of the restart before the connection goes down with the computer.
  co_await QCoro::sleepFor(deps_.timings.restartDelay);
  if (!self) co_return;
  const bool ok = co_await SystemTools::restart();
  if (!self) co_return;
  if (!ok) sendCtl(control::Notice{control::Notice::restartFailed()}.toJson());
}

// --- operations of the host's user ----------------------------------------------

QCoro::Task<> HostSession::setPrivacy(bool on) {
  QPointer<HostSession> self(this);
  const bool ok = co_await deps_.input->privacy(on);
  if (!self) co_return;
  privacy_ = on && ok;
  sendCtl(control::PrivacyState{privacy_, ok}.toJson());
  Q_EMIT changed();
}

void HostSession::sendChat(const QString& text) { link_->sendChat(text); }

QCoro::Task<> HostSession::toggleMic() {
  if (!pc_) co_return;
  QPointer<HostSession> self(this);
  const int generation = generation_;
  // Without a microphone nothing changes, and nothing is said; the host
  // sends no "mic" of its own.
  const SessionMicrophone::Toggle outcome = co_await link_->toggleMic([&] { return !current(generation); });
  if (self && outcome == SessionMicrophone::Toggle::Switched) Q_EMIT changed();
}

}  // namespace kelo
