// The viewer session's control channel, input, clipboard, microphone, files
// and statistics.
#include <QLoggingCategory>

#include "app/core/capture_helpers.h"
#include "app/core/control_messages.h"
#include "app/core/input_msg.h"
#include "app/core/peer_setup.h"
#include "app/core/viewer_session.h"
#include "base/async.h"
#include "base/signal_or_gone.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcViewer)

namespace {

const QString kPrivacyFailed = QStringLiteral("Gizlilik modu bu bilgisayarda açılamadı");
const QString kClipboardSent = QStringLiteral("Pano gönderildi");
const QString kClipboardTooLarge = QStringLiteral("Panodaki metin gönderilemeyecek kadar büyük");
const QString kNoMicrophone = QStringLiteral("Mikrofona erişilemedi");
const QString kFileStillSending = QStringLiteral("Önceki dosya hâlâ gönderiliyor");
const QString kFileSavedThere = QStringLiteral(" karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi");

}  // namespace

bool ViewerSession::send(const std::shared_ptr<rtc::DataChannel>& channel, const Json& message) {
  if (!channel || channel->readyState() != rtc::DataChannelState::open) return false;
  return channel->sendText(control::encode(message));
}

// --- operations of the user interface --------------------------------------------

void ViewerSession::sendInput(const Json& message) {
  moves_.flush();
  send(ctl_, message);
}

void ViewerSession::sendMove(double x, double y) { moves_.move(x, y); }

void ViewerSession::sendDraw(int stroke, const QList<double>& points, int colour, bool end) {
  control::Draw draw;
  draw.id = stroke;
  draw.pts = points;
  draw.c = colour;
  draw.end = end;
  send(ctl_, draw.toJson());
}

void ViewerSession::clearDrawing() { send(ctl_, control::DrawClear{}.toJson()); }

void ViewerSession::restartRemote() { send(ctl_, control::Restart{}.toJson()); }

void ViewerSession::setPrivacy(bool on) { send(ctl_, control::Privacy{on}.toJson()); }

void ViewerSession::setQuality(QualityMode mode) {
  quality_ = mode;
  send(ctl_, control::Quality{mode.name()}.toJson());
  notify();
}

void ViewerSession::selectScreen(int index) {
  screenIndex_ = index;
  send(ctl_, control::SelectScreen{index}.toJson());
  notify();
}

void ViewerSession::sendChat(const QString& text) {
  // Cut here to what the peer keeps, so that both logs show the same line.
  const QString trimmed = control::Chat::outgoing(text);
  if (trimmed.isEmpty() || !ctl_) return;
  chat_->add(ChatMsg(trimmed, true));
  send(ctl_, control::Chat{trimmed}.toJson());
}

QCoro::Task<> ViewerSession::pushClipboard() {
  const std::optional<QString> text = deps_.clipboard->text();
  if (!text || text->isEmpty()) co_return;
  lastClip_ = *text;
  // Said only when it went; a text too long to go is said too, so that the
  // user does not wait for it in vain. A closed channel sends nothing.
  if (!ctl_ || ctl_->readyState() != rtc::DataChannelState::open) co_return;
  const std::vector<Json> messages = control::Clip::messagesFor(*text);
  bool sent = !messages.empty();
  for (const Json& message : messages) sent = send(ctl_, message) && sent;
  raiseNotice(sent ? kClipboardSent : kClipboardTooLarge);
}

QCoro::Task<> ViewerSession::toggleMic() {
  if (!pc_) co_return;
  QPointer<ViewerSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  const SessionMicrophone::Outcome outcome = co_await mic_.toggle(
      *deps_.capture, pc, [&] { return !self || !pc || pc != pc_.get(); },
      [this](const rtc::SessionDescription& offer) { send(ctl_, control::Sdp{offer.type, offer.sdp}.toJson()); });
  if (!self) co_return;
  if (outcome == SessionMicrophone::Outcome::NoMicrophone) raiseNotice(kNoMicrophone);
  if (outcome != SessionMicrophone::Outcome::Switched) co_return;
  send(ctl_, control::Mic{mic_.on()}.toJson());
  notify();
}

QCoro::Task<bool> ViewerSession::sendFile(QString name, qint64 size, FileTransfer::ByteStream stream) {
  // The data channels open after the picture, in no fixed order: a file
  // offered before both are open (dropped as soon as the picture shows) waits
  // for them rather than go nowhere.
  QPointer<ViewerSession> self(this);
  while (!fileChannelsOpen()) {
    if (disposed_ || state_ == ViewerState::idle || state_ == ViewerState::ended) co_return false;
    co_await SignalOrGone(this, &ViewerSession::changed);
    if (!self) co_return false;
  }
  const std::optional<FileProgress> last = file();
  if (last && !last->done && !last->error) {
    raiseNotice(kFileStillSending);
    co_return false;
  }
  QPointer<FileTransfer> transfer = &files();
  co_return co_await transfer->send(std::move(name), size, std::move(stream));
}

void ViewerSession::onFileAnswered(const FileProgress& file) {
  const QString name = QLatin1Char('"') + file.name + QLatin1Char('"');
  if (file.done)
    raiseNotice(name + kFileSavedThere);
  else if (file.error)
    raiseNotice(name + QStringLiteral(" gönderilemedi: ") + *file.error);
}

// --- messages of the host --------------------------------------------------------

void ViewerSession::onControl(const QString& text) {
  auto message = control::parse(text);
  if (!message) return;
  // Each message is handled as it arrives; the ones that wait may interleave.
  spawn(handleControl(std::move(*message)), QStringLiteral("control message"));
}

QCoro::Task<> ViewerSession::handleControl(Json message) {
  QPointer<ViewerSession> self(this);
  const QString type = control::typeOf(message);
  if (type == QLatin1String(control::Screens::kType)) {
    auto screens = control::Screens::read(message);
    if (!screens) co_return;
    screens_ = screens->list;
    screenIndex_ = screens->cur;
    quality_ = QualityMode::byName(screens->q);
    os_ = screens->os;
    macs_ = screens->macs;
    autostart_ = screens->autostart;
    privacy_ = screens->privacy;
    elevated_ = screens->elevated;
    // A locked host shows no video until its user unlocks: the session is usable
    // meanwhile (chat, files). Only the arrival of video clears the flag.
    if (screens->locked && state_ != ViewerState::connected && state_ != ViewerState::ended) {
      locked_ = true;
      connectedAt_ = deps_.clock->nowMs();
      state_ = ViewerState::connected;
    }
    notify();
  } else if (type == QLatin1String(control::Clip::kType)) {
    auto clip = control::Clip::read(message);
    if (!clip) co_return;
    const std::optional<QString> text = clipIn_.add(*clip);
    if (!text) co_return;  // more of it is to come
    // The baseline first, so that the next clipboard poll does not send it back.
    lastClip_ = *text;
    deps_.clipboard->setText(*text);
  } else if (type == QLatin1String(control::Sdp::kType)) {
    auto sdp = control::Sdp::read(message);
    if (!sdp) co_return;
    co_await onPeerSdp(sdp->type, sdp->sdp);
  } else if (type == QLatin1String(control::FileStart::kType) || type == QLatin1String(control::FileEnd::kType) ||
             type == QLatin1String(control::FileOk::kType) || type == QLatin1String(control::FileWritten::kType)) {
    // The host's answer on a file sent ("fok") is told by onFileAnswered(),
    // once that file's send has finished.
    co_await files().onControl(message);
  } else if (type == QLatin1String(control::Chat::kType)) {
    auto chat = control::Chat::read(message);
    if (!chat) co_return;
    chat_->add(ChatMsg(chat->logText(), false));
  } else if (type == QLatin1String(control::PrivacyState::kType)) {
    auto state = control::PrivacyState::read(message);
    if (!state) co_return;
    privacy_ = state->on;
    if (!state->ok) raiseNotice(kPrivacyFailed);
    notify();
  } else if (type == QLatin1String(control::Restarting::kType)) {
    auto restarting = control::Restarting::read(message);
    if (!restarting) co_return;
    restarting_ = true;
    autostart_ = restarting->autostart;
    notify();
  } else if (type == QLatin1String(control::Notice::kType)) {
    auto notice = control::Notice::read(message);
    if (!notice) co_return;
    restarting_ = false;
    raiseNotice(notice->s);
  }
}

QCoro::Task<> ViewerSession::onPeerSdp(QString type, QString sdp) {
  if (!pc_) co_return;
  QPointer<ViewerSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  auto gone = [&] { return !self || !pc || pc != pc_.get(); };
  const rtc::SessionDescription remote{type, sdp};
  co_await pc->setRemoteDescription(remote);
  if (gone() || type != QLatin1String("offer")) co_return;
  // Renegotiation (the host's microphone, video after an unlock): answered as it is.
  const rtc::SessionDescription answer = co_await pc->createAnswer();
  if (gone()) co_return;
  co_await pc->setLocalDescription(answer);
  if (gone()) co_return;
  send(ctl_, control::Sdp{answer.type, answer.sdp}.toJson());
}

// --- clipboard and statistics ----------------------------------------------------

void ViewerSession::startClipboardSync() {
  clipboardTimer_->stop();
  clipboardTimer_->start(deps_.timings.clipboardPoll, true);
}

void ViewerSession::clipboardTick() {
  const std::optional<QString> text = deps_.clipboard->text();
  if (!text || text == lastClip_) return;
  const std::optional<QString> previous = std::exchange(lastClip_, *text);
  // The first reading after the start only sets the baseline.
  if (!previous) return;
  // A text that is not synced is not retried either (it is the baseline now): said in the log.
  if (text->size() >= control::Clip::kSyncLimit) {
    qCInfo(lcViewer) << "clipboard text of" << text->size() << "UTF-16 code units not synced: longer than the sync takes";
    return;
  }
  const bool open = ctl_ && ctl_->readyState() == rtc::DataChannelState::open;
  bool sent = true;
  for (const Json& message : control::Clip::messagesFor(*text)) sent = send(ctl_, message) && sent;
  if (!sent && open) qCWarning(lcViewer) << "clipboard text of" << text->size() << "UTF-16 code units not synced";
}

void ViewerSession::startStats() {
  statsTimer_->stop();
  statsTimer_->start(deps_.timings.statsPeriod, true);
}

QCoro::Task<> ViewerSession::pollStats() {
  if (!pc_) co_return;
  QPointer<ViewerSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  QList<rtc::StatsReport> reports;
  try {
    reports = co_await pc->getStats();
  } catch (const std::exception& e) {
    qCDebug(lcViewer) << "statistics unavailable:" << e.what();
    co_return;
  }
  if (!self || !pc || pc != pc_.get()) co_return;
  meter_.apply(reports, stats_);
  notify();
}

}  // namespace kelo
