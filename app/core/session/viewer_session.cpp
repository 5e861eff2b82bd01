/*
 * Runs one viewer session from its start to its release. start() opens the signalling client and
 * sends the connect request, and each incoming signalling message then passes through chain_ into
 * onSignal, one at a time. onSignal records the session id, builds the peer connection, answers
 * offers, adds candidates and ends the session on errors. createPc wires the connection's signals
 * back into the session, and every handler compares its sender with pc_ so that a released
 * connection is ignored. The state changes only through set(), which checks allowed(). fail() and
 * hangUp() both lead to close(), which empties each member before awaiting it, so a second run
 * finds nothing left to release.
 */
#include "app/core/session/viewer_session.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <qcoro/qcorotimer.h>

#include "app/core/account/account.h"
#include "app/core/session/capture_helpers.h"
#include "app/core/protocol/fast_start_sdp.h"
#include "app/core/identity/identity.h"
#include "app/core/session/peer_setup.h"
#include "app/core/signalling/signal_client.h"
#include "app/core/signalling/signal_messages.h"
#include "base/async.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcViewer, "kelo.core.viewer")

namespace {

// Texts shown to the user, passed to fail() or raiseNotice().
const QString kServerUnreachable = QStringLiteral("Sunucuya bağlanılamadı");
const QString kServerLost = QStringLiteral("Sunucu bağlantısı koptu");
const QString kSessionOver = QStringLiteral("Oturum bitti");
const QString kDirectFailed = QStringLiteral("Doğrudan bağlantı kurulamadı (ağ engelliyor olabilir)");
const QString kLinkWeak = QStringLiteral("Bağlantı zayıfladı, yeniden bağlanılıyor…");

// For example, the code "x" becomes "Hata: x"; onSignal uses this when a code has no entry in
// reasons().
QString errorText(const QString& code) { return QStringLiteral("Hata: ") + code; }

// Lets a "bye" that is still queued leave (at most `limit`), then closes the
// client and drops it. The client is the task's own from here on, so that the
// session may be gone before it finishes.
QCoro::Task<> retireSignalClient(std::unique_ptr<SignalClient> client, std::chrono::milliseconds limit) {
  // With a limit of 1000 ms and 5 ms sleeps, the loop checks at most about 200 times before it
  // closes the client anyway.
  QDeadlineTimer deadline(limit);
  // The loop stops once the client is closed, once its queue is empty and it is not busy, or once
  // the deadline passes.
  while (client->isOpen() && (!client->queue().empty() || client->isBusy()) && !deadline.hasExpired())
    co_await QCoro::sleepFor(std::chrono::milliseconds(5));
  co_await client->close();
  // A hello or poll still in flight ends now, rather than leave whoever awaits it waiting for good.
  for (QNetworkReply* reply : client->findChildren<QNetworkReply*>()) reply->abort();
}

}  // namespace

const QMap<QString, QString>& ViewerSession::reasons() {
  // This is a function-local static, so it is built once, on the first call. The keys are the
  // server's reason and error codes.
  static const QMap<QString, QString> all{
      {QStringLiteral("offline"), QStringLiteral("Bilgisayar çevrimdışı ya da ID yanlış")},
      {QStringLiteral("rate_limited"), QStringLiteral("Çok fazla deneme. Bir dakika sonra tekrar dene")},
      {QStringLiteral("rejected"), QStringLiteral("Bağlantı isteği reddedildi")},
      {QStringLiteral("locked"),
       QStringLiteral("Karşı bilgisayarın ekranı kilitli. macOS kilit ekranı şimdilik paylaşılamıyor; bilgisayar "
                      "başındaki birinin oturumu açması gerekir.")},
      {QStringLiteral("peer_left"), QStringLiteral("Karşı taraf ayrıldı")},
      {QStringLiteral("bye"), QStringLiteral("Oturum kapatıldı")},
  };
  return all;
}

ViewerSession::ViewerSession(QString id, QString deviceName, std::optional<QString> password, bool fileOnly,
                             QObject* parent)
    : ViewerSession(std::move(id), std::move(deviceName), std::move(password), fileOnly, Dependencies{}, parent) {}

ViewerSession::ViewerSession(QString id, QString deviceName, std::optional<QString> password, bool fileOnly,
                             Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_([&] {
        // deps_ is the first member declared, so it is filled before signal_, link_, statsTimer_
        // and moves_ read it.
        Dependencies d = std::move(dependencies);
        if (!d.signalClient) d.signalClient = [] { return std::make_unique<SignalClient>(); };
        if (!d.peerConnection) d.peerConnection = [](const QVariantMap& c) { return rtc::PeerConnection::create(c); };
        if (!d.clock) d.clock = SessionClock::standard();
        if (!d.clipboard) d.clipboard = SessionClipboard::system();
        if (!d.capture) d.capture = &rtc::CaptureSources::system();
        if (!d.deviceKey) d.deviceKey = [] { return Identity::deviceKey(); };
        if (!d.reportUsage)
          d.reportUsage = [](std::chrono::milliseconds duration) {
            spawn(Account::instance().reportSession(duration, QString::fromLatin1(Account::kRoleViewer)),
                  QStringLiteral("usage report"));
          };
        return d;
      }()),
      fileOnly_(fileOnly),
      id_(std::move(id)),
      deviceName_(std::move(deviceName)),
      password_(std::move(password)),
      signal_(deps_.signalClient()),
      link_(new PeerLink({.clock = deps_.clock,
                          .clipboard = deps_.clipboard,
                          .capture = deps_.capture,
                          .files = deps_.files,
                          .clipboardPoll = deps_.timings.clipboardPoll},
                         this)),
      chain_([this](Json m) { return onSignal(std::move(m)); },
             [](const std::exception& e) {
               qCDebug(lcViewer).noquote() << QStringLiteral("sinyal hatası: ") + QString::fromStdString(e.what());
             }),
      audioRenderer_(new rtc::AudioRenderer(this)),
      statsTimer_(deps_.clock->makeTimer([this] { spawn(pollStats(), QStringLiteral("statistics poll")); })),
      moves_(
          *deps_.clock, [this](const Json& m) { link_->sendMove(m); }, [this](const Json& m) { link_->send(m); },
          deps_.timings.moveWindow) {
  registerHandlers();
}

ViewerSession::~ViewerSession() {
  // This comes first, so notify() and raiseNotice() do nothing during teardown.
  disposed_ = true;
  QObject::disconnect(subscription_);
  statsTimer_->stop();
  moves_.cancel();
  // release() takes the microphone away from the link before the link is deleted. The spawned task
  // owns it because the session is gone before the stop finishes.
  if (auto mic = link_->microphone().release()) spawn(stopStream(std::move(mic)), QStringLiteral("microphone stop"));
  // The link, and with it the transfer and the channels, goes before the connection that made them.
  delete link_;
  pc_.reset();
  // The retire task takes ownership of the client, so a queued "bye" can still leave after the
  // session is destroyed.
  if (signal_)
    spawn(retireSignalClient(std::move(signal_), deps_.timings.byeDelivery), QStringLiteral("signalling close"));
}

void ViewerSession::notify() {
  if (!disposed_) Q_EMIT changed();
}

void ViewerSession::raiseNotice(const QString& text) {
  if (disposed_) return;
  // The notice is queued so that it arrives on a later turn of the event loop. disposed_ is
  // checked again because dispose() may run in between.
  QMetaObject::invokeMethod(
      this, [this, text] { if (!disposed_) Q_EMIT notice(text); }, Qt::QueuedConnection);
}

// For example, idle→connected and connected→ended are allowed, but ended→ended and
// waitingApproval→connecting are refused.
bool ViewerSession::allowed(ViewerState from, ViewerState to) {
  switch (to) {
    case ViewerState::idle:
      return false;
    case ViewerState::connecting:
      return from == ViewerState::idle;
    case ViewerState::waitingApproval:
      return from == ViewerState::idle || from == ViewerState::connecting;
    case ViewerState::connected:
      return from == ViewerState::idle || from == ViewerState::connecting || from == ViewerState::waitingApproval;
    case ViewerState::ended:
      return from != ViewerState::ended;
  }
  // This is reached only for a value outside the enumerators.
  return false;
}

void ViewerSession::set(ViewerState state) {
  // A refused change leaves state_ unchanged and emits nothing.
  if (!allowed(state_, state)) {
    qCWarning(lcViewer) << "refused state change from" << int(state_) << "to" << int(state);
    return;
  }
  state_ = state;
  notify();
}

void ViewerSession::fail(const QString& text) {
  // What goes wrong while a hang-up releases the session (a request to the
  // server that the release cuts short among it) is no failure of the session.
  if (state_ == ViewerState::ended || hungUp_) return;
  // error_ is set before set() emits changed(), so listeners already see the text.
  error_ = text;
  // fail() is synchronous, so the release is spawned rather than awaited.
  spawn(close(), QStringLiteral("viewer release"));
  set(ViewerState::ended);
}

std::optional<FileProgress> ViewerSession::file() const {
  // filesIfMade() is used so that reading the progress never creates the transfer.
  const FileTransfer* files = link_->filesIfMade();
  return files ? files->outgoing() : std::nullopt;
}

// --- lifecycle -----------------------------------------------------------------

QCoro::Task<> ViewerSession::start() {
  // start() runs only once, because any later call finds the state past idle.
  if (state_ != ViewerState::idle || disposed_) co_return;
  QPointer<ViewerSession> self(this);
  QPointer<rtc::AudioRenderer> audio = audioRenderer_;
  // The session may be deleted while this is awaited, which is why self is checked afterwards.
  if (audio) co_await audio->initialize();
  if (!self || disposed_ || state_ != ViewerState::idle || !signal_) co_return;
  set(ViewerState::connecting);

  // A QPointer is used because close() may retire the client while tryConnect() is still awaited.
  QPointer<SignalClient> client = signal_.get();
  const bool connected = co_await client->tryConnect();
  if (!self || disposed_ || hungUp_ || state_ == ViewerState::ended || !client) {
    // Ended meanwhile: a hello that came back must not leave the client polling.
    if (client) co_await client->close();
    co_return;
  }
  if (!connected) {
    fail(kServerUnreachable);
    co_return;
  }
  // This subscription is cut in close() and in the destructor.
  subscription_ = QObject::connect(client, &SignalClient::events, this, [this](const Json& m) { chain_.push(m); });

  signal::Connect request;
  request.id = id_;
  request.name = deviceName_;
  request.fileOnly = fileOnly_;
  try {
    // If the key cannot be fetched, the session ends with "Hata: " followed by the exception text.
    request.deviceKey = co_await deps_.deviceKey();
  } catch (const std::exception& e) {
    // Without the device key no request can be made: the session cannot go on.
    if (self) fail(errorText(QString::fromStdString(e.what())));
    co_return;
  }
  // This check is repeated because the session may have ended or been released during the await.
  if (!self || disposed_ || state_ == ViewerState::ended || !signal_) co_return;
  // An empty password is treated the same as no password.
  if (password_ && !password_->isEmpty()) request.passwordProof = Identity::passwordProof(id_, *password_);
  signal_->send(request.toJson());
}

QCoro::Task<> ViewerSession::hangUp() {
  QPointer<ViewerSession> self(this);
  // This is set first so that fail() ignores whatever the release itself cuts short.
  hungUp_ = true;
  // "bye" is sent only once a "pending" message has supplied sid_.
  if (sid_ && signal_) signal_->send(signal::Bye{*sid_}.toJson());
  co_await QCoro::sleepFor(deps_.timings.byeWait);
  if (!self) co_return;
  co_await close();
  if (!self) co_return;
  // error_ is left unchanged; this only ends the session if nothing has ended it already.
  if (state_ != ViewerState::ended) set(ViewerState::ended);
}

void ViewerSession::dispose() {
  // Nobody listens from here on, also not to what the release itself ends.
  hungUp_ = true;
  disposed_ = true;
  // Both hungUp_ and disposed_ are already set, so nothing the release triggers reaches fail() or
  // any listener.
  spawn(close(), QStringLiteral("viewer release"));
  remoteVideo_.reset();
  if (audioRenderer_) {
    audioRenderer_->setSrcObject(nullptr);
    audioRenderer_->dispose();
  }
  disposed_ = true;
}

QCoro::Task<> ViewerSession::close() {
  QPointer<ViewerSession> self(this);
  // Each resource leaves its member before it is awaited: a repeat finds it
  // gone, and the session may be deleted while the step runs.
  if (connectedAt_ && !usageReported_) {
    usageReported_ = true;
    deps_.reportUsage(std::chrono::milliseconds(deps_.clock->nowMs() - *connectedAt_));
  }
  statsTimer_->stop();
  if (auto mic = link_->microphone().release()) {
    co_await stopStream(std::move(mic));
    if (!self) co_return;
  }
  link_->stopClipboardSync();
  moves_.cancel();
  // Moving pc_ out empties it, so the handlers created in createPc ignore this connection and a
  // repeated close() skips this step.
  if (auto pc = std::move(pc_)) {
    // The channels and the link are detached before the await, so nothing uses the connection
    // while it closes.
    link_->dropChannels();
    link_->setConnection(nullptr);
    co_await pc->close();
    if (!self) co_return;
  }
  if (QPointer<FileTransfer> files = link_->filesIfMade()) {
    co_await files->close();
    if (!self) co_return;
  }
  QObject::disconnect(subscription_);
  // signal_ is emptied by the move, so a repeated close() finds no client.
  if (auto client = std::move(signal_)) co_await retireSignalClient(std::move(client), deps_.timings.byeDelivery);
}

// --- signalling ------------------------------------------------------------------

QCoro::Task<> ViewerSession::onSignal(Json message) {
  // An ended session is being released; a late message must not build on it.
  if (state_ == ViewerState::ended) co_return;
  QPointer<ViewerSession> self(this);
  // Messages of any other type are ignored.
  const QString type = signal::typeOf(message);

  if (type == QLatin1String("pending")) {
    const auto pending = signal::require<signal::Pending>(message);
    // sid_ is needed later for "bye", the answer and the candidates.
    sid_ = pending.sid;
    hostName_ = pending.hostName;
    set(ViewerState::waitingApproval);
  } else if (type == QLatin1String("accepted")) {
    // The peer connection is built only once the host has accepted.
    createPc();
  } else if (type == QLatin1String("signal")) {
    const auto signal = signal::require<signal::Signal>(message);
    if (const auto* description = signal.description()) {
      // This exception reaches chain_'s error handler, which only logs it.
      if (!pc_) throw rtc::RtcError("a session description before the peer connection");
      QPointer<rtc::PeerConnection> pc = pc_.get();
      // The handling stops if the session was deleted, or if the connection was deleted, released
      // by close() or replaced.
      auto gone = [&] { return !self || !pc || pc != pc_.get(); };
      co_await pc->setRemoteDescription(*description);
      if (gone()) co_return;
      rtc::SessionDescription answer = co_await pc->createAnswer();
      if (gone()) co_return;
      // The SDP is rewritten before it becomes the local description, so the answer that is sent
      // matches what was set.
      answer.sdp = fastStartSdp(answer.sdp);
      co_await pc->setLocalDescription(answer);
      if (gone() || !signal_) co_return;
      signal_->send(signal::Signal::make(sid_.value_or(QString()), signal::toJson(answer)));
    } else if (const auto* candidate = signal.candidate()) {
      // A candidate that arrives before the connection exists is dropped.
      if (!pc_) co_return;  // before the peer connection: dropped
      co_await pc_->addIceCandidate(*candidate);
    }
  } else if (type == QLatin1String("error")) {
    const auto e = signal::require<signal::Error>(message);
    // An error that arrives after the session has connected does not end it.
    if (state_ == ViewerState::connected) co_return;
    const QString code = e.codeText();
    // A code that is not a string always takes the errorText form, even if its text matches a key.
    // For example, "offline" maps to its own text, while an unknown string becomes "Hata: " plus
    // the code.
    fail(e.code.is_string() && reasons().contains(code) ? reasons().value(code) : errorText(code));
  } else if (type == QLatin1String("ended")) {
    const auto ended = signal::require<signal::Ended>(message);
    // An unknown reason, or no reason at all, falls back to kSessionOver.
    fail(ended.reason ? reasons().value(*ended.reason, kSessionOver) : kSessionOver);
  } else if (type == QLatin1String(signal::kSocketClosed)) {
    // Once the session is connected, losing the signalling socket leaves the peer link running.
    if (state_ != ViewerState::connected) fail(kServerLost);
  }
}

void ViewerSession::createPc() {
  // If the factory returns null, the RtcError is only logged by chain_, and the session stays
  // where it was.
  pc_ = deps_.peerConnection(PeerSetup::configuration());
  if (!pc_) throw rtc::RtcError("no peer connection");
  rtc::PeerConnection* pc = pc_.get();
  link_->setConnection(pc);
  QObject::connect(pc, &rtc::PeerConnection::iceCandidate, this, [this, pc](const rtc::IceCandidate& candidate) {
    // Each handler captures the raw pointer and compares it with pc_, so signals from a released
    // connection are dropped.
    if (pc != pc_.get() || !signal_) return;
    if (auto message = PeerSetup::candidateSignal(sid_.value_or(QString()), candidate)) signal_->send(*message);
  });
  QObject::connect(pc, &rtc::PeerConnection::connectionStateChanged, this,
                   [this, pc](rtc::PeerConnectionState state) { onConnectionState(pc, state); });
  QObject::connect(pc, &rtc::PeerConnection::dataChannel, this,
                   [this, pc](std::shared_ptr<rtc::DataChannel> channel) {
                     if (pc == pc_.get()) link_->attach(std::move(channel));
                   });
  QObject::connect(pc, &rtc::PeerConnection::track, this,
                   [this, pc](const rtc::TrackEvent& event) { onTrack(pc, event); });
}

void ViewerSession::onConnectionState(rtc::PeerConnection* from, rtc::PeerConnectionState state) {
  if (from != pc_.get()) return;  // a replaced or released connection
  if (state == rtc::PeerConnectionState::failed)
    fail(kDirectFailed);
  else if (state == rtc::PeerConnectionState::disconnected)
    raiseNotice(kLinkWeak);
}

void ViewerSession::onFileChannelOpen() {
  // This applies only to file-only sessions. It is called on both controlOpened and fileOpened, so
  // whichever channel opens second completes the connection.
  if (!fileOnly_ || state_ == ViewerState::connected || state_ == ViewerState::ended) return;
  if (!link_->fileChannelsOpen()) return;
  connectedAt_ = deps_.clock->nowMs();
  set(ViewerState::connected);
}

void ViewerSession::onTrack(rtc::PeerConnection* from, const rtc::TrackEvent& event) {
  if (from != pc_.get() || disposed_ || event.streams.isEmpty() || !event.track) return;
  // Audio is routed before the ended check, so only disposal or a stale connection blocks it.
  if (event.track->kind() == QLatin1String("audio")) {
    if (audioRenderer_) audioRenderer_->setSrcObject(event.streams.first());
    notify();
    return;
  }
  if (state_ == ViewerState::ended) return;
  // Once the session is connected, the first video stream is kept and later video tracks are
  // ignored.
  if (state_ == ViewerState::connected && remoteVideo_) return;
  remoteVideo_ = event.streams.first();
  // onScreens already connected the locked session and set connectedAt_, so the video only clears
  // the flag and starts the statistics.
  if (locked_) {
    locked_ = false;
    startStats();
    notify();
  } else {
    // The state can move to connected only from idle, connecting or waitingApproval; from ended,
    // onTrack has already returned.
    if (allowed(state_, ViewerState::connected)) {
      connectedAt_ = deps_.clock->nowMs();
      set(ViewerState::connected);
    } else {
      notify();  // a session that is already connected shows the video now
    }
    startStats();
  }
}

}  // namespace kelo
