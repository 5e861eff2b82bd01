// What the host session says and does on the control channel: the "screens"
// report, input relayed to the host program, clipboard sync, chat, privacy,
// restart, the drawing overlay, the microphone and renegotiation.
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/capture_helpers.h"
#include "app/core/control_messages.h"
#include "app/core/host_session.h"
#include "app/core/input_msg.h"
#include "app/core/peer_setup.h"
#include "app/core/system_tools.h"
#include "app/platform/input_channel.h"
#include "app/platform/input_services.h"
#include "base/async.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcHost)

namespace {

// What a session that only carries files still handles.
bool fileOnlyHandles(const QString& type) {
  for (const char* t : {control::FileStart::kType, control::FileEnd::kType, control::FileOk::kType, control::FileWritten::kType,
                        control::Chat::kType, control::Ping::kType})
    if (type == QLatin1String(t)) return true;
  return false;
}

}  // namespace

bool HostSession::sendCtl(const Json& message) {
  return ctl_ && ctl_->readyState() == rtc::DataChannelState::open && ctl_->sendText(control::encode(message));
}

void HostSession::sendScreens() {
  control::Screens screens;
  screens.cur = screenIndex_;
  for (qsizetype i = 0; i < screens_.size(); ++i) screens.list << ScreenInfo{int(i), screens_[i].name};
  screens.q = quality_.name();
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
  if (!fileOnly_ && !locked_) startClipboardSync();
  if (locked_) watchUnlock();
}

void HostSession::denyElevated() { sendCtl(control::Notice{control::Notice::elevatedOnly()}.toJson()); }

// --- messages of the viewer -------------------------------------------------------

void HostSession::onControl(const QString& text) {
  auto message = control::parse(text);
  if (!message) return;
  // Each message is handled as it arrives; handlers that wait may interleave.
  spawn(handleControl(std::move(*message)), QStringLiteral("control message"));
}

QCoro::Task<> HostSession::handleControl(Json message) {
  const QString type = control::typeOf(message);
  if (fileOnly_ && !fileOnlyHandles(type)) co_return;

  if (InputMsg::isInputType(type)) {
    // Unchanged, with whatever further keys it holds: the host program reads what it knows.
    const Outcome<> injected = co_await deps_.input->inject(toChannelValue(message));
    if (!injected) qCDebug(lcHost) << "input not injected:" << injected.reason();
  } else if (type == QLatin1String(control::Sdp::kType)) {
    if (auto sdp = control::Sdp::read(message)) co_await onPeerSdp(sdp->type, sdp->sdp);
  } else if (type == QLatin1String(control::Mic::kType)) {
    if (auto mic = control::Mic::read(message)) {
      peerMicOn_ = mic->on;
      Q_EMIT changed();
    }
  } else if (type == QLatin1String(control::Ping::kType)) {
    if (auto ping = control::Ping::read(message)) sendCtl(control::Pong{ping->ts}.toJson());
  } else if (type == QLatin1String(control::SelectScreen::kType)) {
    if (auto scr = control::SelectScreen::read(message)) co_await switchScreen(scr->i);
  } else if (type == QLatin1String(control::Quality::kType)) {
    if (auto q = control::Quality::read(message)) co_await setQuality(QualityMode::byName(q->m));
  } else if (type == QLatin1String(control::Clip::kType)) {
    if (auto clip = control::Clip::read(message)) {
      if (auto text = clipIn_.add(*clip)) {
        // The baseline first, so that the next clipboard poll does not send it back.
        lastClipboard_ = *text;
        deps_.clipboard->setText(*text);
      }
    }
  } else if (type == QLatin1String(control::FileStart::kType) || type == QLatin1String(control::FileEnd::kType) ||
             type == QLatin1String(control::FileOk::kType) || type == QLatin1String(control::FileWritten::kType)) {
    QPointer<FileTransfer> transfer = &files();
    co_await transfer->onControl(std::move(message));
  } else if (type == QLatin1String(control::Chat::kType)) {
    if (auto chat = control::Chat::read(message)) {
      chat_.add(ChatMsg(chat->logText(), false));
      publish(&HostSession::chatIncoming, chat->s);
    }
  } else if (type == QLatin1String(control::Privacy::kType)) {
    if (auto privacy = control::Privacy::read(message)) {
      // Switching privacy off is always allowed; on only for an elevated session.
      if (privacy->on && !elevatedSession_)
        denyElevated();
      else
        co_await setPrivacy(privacy->on);
    }
  } else if (type == QLatin1String(control::Draw::kType)) {
    // Rebuilt from what was read, so that nothing else of the viewer's message passes on.
    if (auto draw = control::Draw::read(message)) co_await deps_.input->draw(toChannelValue(draw->toJson()));
  } else if (type == QLatin1String(control::DrawClear::kType)) {
    engine::Value clear = toChannelValue(control::DrawClear().toJson());
    co_await deps_.input->draw(std::move(clear));
  } else if (type == QLatin1String(control::Restart::kType)) {
    co_await restart();
  }
}

void HostSession::onInput(const QString& text) {
  if (fileOnly_) return;
  auto message = control::parse(text);
  if (!message) return;
  spawn(deps_.input->inject(toChannelValue(*message)), QStringLiteral("pointer move"));
}

QCoro::Task<> HostSession::onPeerSdp(QString type, QString sdp) {
  if (!pc_) co_return;
  QPointer<HostSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  auto gone = [&] { return !self || !pc || pc != pc_.get(); };
  // Built outside the awaited expression (GCC 12 destroys a braced temporary there twice).
  rtc::SessionDescription remote;
  remote.type = type;
  remote.sdp = sdp;
  co_await pc->setRemoteDescription(std::move(remote));
  if (gone() || type != QLatin1String("offer")) co_return;
  const rtc::SessionDescription answer = co_await pc->createAnswer();
  if (gone()) co_return;
  co_await pc->setLocalDescription(answer);
  if (gone()) co_return;
  sendCtl(control::Sdp{answer.type, answer.sdp}.toJson());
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

void HostSession::sendChat(const QString& text) {
  // Cut here to what the peer keeps, so that both logs show the same line.
  const QString trimmed = control::Chat::outgoing(text);
  if (trimmed.isEmpty() || !ctl_) return;
  chat_.add(ChatMsg(trimmed, true));
  sendCtl(control::Chat{trimmed}.toJson());
}

QCoro::Task<> HostSession::toggleMic() {
  if (!pc_) co_return;
  QPointer<HostSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  const int generation = generation_;
  // Without a microphone nothing changes, and nothing is said; the host
  // sends no "mic" of its own.
  const SessionMicrophone::Outcome outcome = co_await mic_.toggle(
      *deps_.capture, pc, [&] { return !self || !current(generation) || !pc; },
      [this](const rtc::SessionDescription& offer) { sendCtl(control::Sdp{offer.type, offer.sdp}.toJson()); });
  if (self && outcome == SessionMicrophone::Outcome::Switched) Q_EMIT changed();
}

// --- clipboard ----------------------------------------------------------------

void HostSession::startClipboardSync() {
  clipboardTimer_->stop();
  clipboardTimer_->start(deps_.timings.clipboardPoll, /*repeat=*/true);
}

void HostSession::clipboardTick() {
  const std::optional<QString> text = deps_.clipboard->text();
  if (!text || text == lastClipboard_) return;
  // The first text after the start is only the baseline: it was there before the session.
  const std::optional<QString> former = std::exchange(lastClipboard_, text);
  if (!former) return;
  // A text that is not synced is not retried either (it is the baseline now): said in the log.
  if (text->size() >= control::Clip::kSyncLimit) {
    qCInfo(lcHost) << "clipboard text of" << text->size() << "UTF-16 code units not synced: longer than the sync takes";
    return;
  }
  const bool open = ctl_ && ctl_->readyState() == rtc::DataChannelState::open;
  bool sent = true;
  for (const Json& message : control::Clip::messagesFor(*text)) sent = sendCtl(message) && sent;
  if (!sent && open) qCWarning(lcHost) << "clipboard text of" << text->size() << "UTF-16 code units not synced";
}

}  // namespace kelo
