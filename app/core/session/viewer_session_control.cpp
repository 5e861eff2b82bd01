// The viewer's role on the peer link: the host's reports and notices, input,
// drawing, display and quality choices, the own microphone, files and statistics.
#include <QLoggingCategory>

#include "app/core/session/capture_helpers.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/protocol/input_msg.h"
#include "app/core/session/peer_setup.h"
#include "app/core/session/viewer_session.h"
#include "base/async.h"
#include "base/signal_or_gone.h"

namespace kelo {

Q_DECLARE_LOGGING_CATEGORY(lcViewer)

namespace {

const QString kPrivacyFailed = QStringLiteral("Gizlilik modu bu bilgisayarda açılamadı");
const QString kClipboardSent = QStringLiteral("Pano gönderildi");
const QString kClipboardTooLarge = QStringLiteral("Panodaki metin gönderilemeyecek kadar büyük");
const QString kNoMicrophone = QStringLiteral("Mikrofona erişilemedi");
const QString kFileSavedThere = QStringLiteral(" karşı tarafın İndirilenler/KeloRemote klasörüne kaydedildi");

}  // namespace

void ViewerSession::registerHandlers() {
  QObject::connect(link_, &PeerLink::changed, this, &ViewerSession::notify);
  QObject::connect(link_, &PeerLink::controlOpened, this, [this] {
    if (fileOnly_)
      onFileChannelOpen();
    else
      link_->startClipboardSync();
    notify();
  });
  QObject::connect(link_, &PeerLink::fileOpened, this, [this] {
    onFileChannelOpen();
    notify();
  });

  link_->on<control::Screens>([this](const control::Screens& screens) { onScreens(screens); });
  QObject::connect(&link_->files(), &FileTransfer::answered, this, &ViewerSession::onFileAnswered);
  link_->on<control::PrivacyState>([this](const control::PrivacyState& state) {
    privacy_ = state.on;
    if (!state.ok) raiseNotice(kPrivacyFailed);
    notify();
  });
  link_->on<control::Restarting>([this](const control::Restarting& restarting) {
    restarting_ = true;
    autostart_ = restarting.autostart;
    notify();
  });
  link_->on<control::Notice>([this](const control::Notice& notice) {
    restarting_ = false;
    raiseNotice(notice.s);
  });
}

// --- operations of the user interface --------------------------------------------

void ViewerSession::sendInput(const Json& message) {
  moves_.flush();
  link_->send(message);
}

void ViewerSession::sendMove(double x, double y) { moves_.move(x, y); }

void ViewerSession::sendDraw(int stroke, const QList<double>& points, int colour, bool end) {
  control::Draw draw;
  draw.id = stroke;
  draw.points = points;
  draw.color = colour;
  draw.end = end;
  link_->send(draw.toJson());
}

void ViewerSession::clearDrawing() { link_->send(control::DrawClear{}.toJson()); }

void ViewerSession::restartRemote() { link_->send(control::Restart{}.toJson()); }

void ViewerSession::setPrivacy(bool on) { link_->send(control::Privacy{on}.toJson()); }

void ViewerSession::setQuality(QualityMode mode) {
  quality_ = mode;
  link_->send(control::Quality{mode.name()}.toJson());
  notify();
}

void ViewerSession::selectScreen(int index) {
  screenIndex_ = index;
  link_->send(control::SelectScreen{index}.toJson());
  notify();
}

void ViewerSession::sendChat(const QString& text) { link_->sendChat(text); }

QCoro::Task<> ViewerSession::pushClipboard() {
  // Said only when it went; a text too long to go is said too, so that the
  // user does not wait for it in vain. A closed channel sends nothing.
  switch (link_->pushClipboard()) {
    case PeerLink::Push::sent: raiseNotice(kClipboardSent); break;
    case PeerLink::Push::tooLarge: raiseNotice(kClipboardTooLarge); break;
    case PeerLink::Push::nothing: break;
  }
  co_return;
}

QCoro::Task<> ViewerSession::toggleMic() {
  if (!pc_) co_return;
  QPointer<ViewerSession> self(this);
  const SessionMicrophone::Toggle outcome = co_await link_->toggleMic([] { return false; });
  if (!self) co_return;
  if (outcome == SessionMicrophone::Toggle::NoMicrophone) raiseNotice(kNoMicrophone);
  if (outcome != SessionMicrophone::Toggle::Switched) co_return;
  link_->send(control::Mic{link_->microphone().on()}.toJson());
  notify();
}

QCoro::Task<bool> ViewerSession::waitForFileChannels() {
  // The data channels open after the picture, in no fixed order: a file
  // offered before both are open (dropped as soon as the picture shows) waits
  // for them rather than go nowhere.
  QPointer<ViewerSession> self(this);
  while (!link_->fileChannelsOpen()) {
    if (disposed_ || state_ == ViewerState::idle || state_ == ViewerState::ended) co_return false;
    co_await SignalOrGone(this, &ViewerSession::changed);
    if (!self) co_return false;
  }
  co_return true;
}

QCoro::Task<bool> ViewerSession::sendFile(QString name, qint64 size, FileTransfer::ByteStream stream) {
  QPointer<ViewerSession> self(this);
  if (!(co_await waitForFileChannels()) || !self) co_return false;
  // The queue opens the content when the file's turn comes, once.
  auto content = std::make_shared<std::optional<FileTransfer::ByteStream>>(std::move(stream));
  OutgoingFiles::File one{std::move(name), size, [content] { return std::move(**content); }};
  QPointer<OutgoingFiles> queue = &files().queue();
  co_return !(co_await queue->send(std::move(one)));
}

QCoro::Task<> ViewerSession::sendFiles(QList<OutgoingFiles::File> toSend) {
  QPointer<ViewerSession> self(this);
  if (!(co_await waitForFileChannels()) || !self) co_return;
  files().queue().enqueue(std::move(toSend));
}

void ViewerSession::onFileAnswered(const FileProgress& file) {
  if (file.done)
    raiseNotice(QLatin1Char('"') + file.name + QLatin1Char('"') + kFileSavedThere);
  else if (file.failure)
    Q_EMIT fileFailed(file.name, *file.failure);
}

// --- messages of the host --------------------------------------------------------

void ViewerSession::onScreens(const control::Screens& screens) {
  screens_ = screens.list;
  screenIndex_ = screens.current;
  quality_ = QualityMode::byName(screens.quality);
  os_ = screens.os;
  macs_ = screens.macs;
  autostart_ = screens.autostart;
  privacy_ = screens.privacy;
  elevated_ = screens.elevated;
  // A locked host shows no video until its user unlocks: the session is usable
  // meanwhile (chat, files). Only the arrival of video clears the flag.
  if (screens.locked && allowed(state_, ViewerState::connected)) {
    locked_ = true;
    connectedAt_ = deps_.clock->nowMs();
    set(ViewerState::connected);
  } else {
    notify();
  }
}

// --- statistics ---------------------------------------------------------------------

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
