#include "app/core/host_session.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include "app/core/account.h"
#include "app/core/capture_helpers.h"
#include "app/core/control_messages.h"
#include "app/core/credential_store.h"
#include "app/core/fast_start_sdp.h"
#include "app/core/peer_setup.h"
#include "app/core/signal_client.h"
#include "app/core/signal_messages.h"
#include "app/core/system_tools.h"
#include "app/platform/input_channel.h"
#include "app/platform/input_services.h"
#include "base/async.h"
#include "base/prefs.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcHost, "kelo.core.host")

namespace {

const QString kHostId = QStringLiteral("host.id");
const QString kHostToken = QStringLiteral("host.token");
const QString kServerUnreachable = QStringLiteral("Sunucuya bağlanılamadı");
const QString kStoreUnreadable = QStringLiteral("Anahtar zinciri okunamadı");

// A step of the release that must not stop the steps after it.
QCoro::Task<> releaseStep(QCoro::Task<> step, const char* what) {
  try {
    co_await std::move(step);
  } catch (const std::exception& e) {
    qCWarning(lcHost) << "release:" << what << "failed:" << e.what();
  }
}

}  // namespace

// Counts releases of peer sessions still running, so that a new acceptance
// does not build on resources an earlier release is about to drop.
class HostReleaseGate : public QObject {
  Q_OBJECT
 public:
  int running = 0;
  void enter() { ++running; }
  void leave() {
    if (--running == 0) Q_EMIT opened();
  }
 Q_SIGNALS:
  void opened();
};

HostSession::HostSession(QObject* parent) : HostSession(Dependencies{}, parent) {}

HostSession::HostSession(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      inbox_([this](Json m) { return onSignal(std::move(m)); },
             [](const std::exception& e) {
               qCDebug(lcHost).noquote() << QStringLiteral("sinyal hatası: ") + QString::fromStdString(e.what());
             }),
      releases_(std::make_unique<HostReleaseGate>()) {
  qRegisterMetaType<kelo::IncomingRequest>();
  qRegisterMetaType<kelo::ReceivedFile>();
  if (!deps_.signalClient) deps_.signalClient = [] { return std::make_unique<SignalClient>(); };
  if (!deps_.peerConnection) deps_.peerConnection = [](const QVariantMap& c) { return rtc::PeerConnection::create(c); };
  if (!deps_.capture) deps_.capture = &rtc::CaptureSources::system();
  if (!deps_.input) deps_.input = &InputServices::channel();
  if (!deps_.clock) deps_.clock = SessionClock::standard();
  if (!deps_.clipboard) deps_.clipboard = SessionClipboard::system();
  if (!deps_.readCredential) deps_.readCredential = &CredentialStore::read;
  if (!deps_.reportUsage)
    deps_.reportUsage = [](std::chrono::milliseconds duration) {
      spawn(Account::instance().reportSession(duration, QString::fromLatin1(Account::kRoleHost)),
            QStringLiteral("usage report"));
    };
  signal_ = deps_.signalClient();
  startTimer_ = deps_.clock->makeTimer([this] { spawn(start(name_), QStringLiteral("host start")); });
  unlockTimer_ = deps_.clock->makeTimer([this] { spawn(checkUnlock(generation_), QStringLiteral("lock watch")); });
  link_ = new PeerLink({.clock = deps_.clock,
                        .clipboard = deps_.clipboard,
                        .capture = deps_.capture,
                        .files = deps_.files,
                        .clipboardPoll = deps_.timings.clipboardPoll},
                       this);
  registerHandlers();
}

HostSession::~HostSession() { QObject::disconnect(subscription_); }

bool HostSession::allowed(HostState from, HostState to) {
  switch (to) {
    case HostState::offline:  // a failed connect, or the server lost in any state
      return true;
    case HostState::connecting:  // a start, or a session's release while the registration is redone
      return from == HostState::offline || from == HostState::inSession;
    case HostState::ready:  // "registered" without a session, or the session's release
      return from == HostState::connecting || from == HostState::inSession;
    case HostState::inSession:  // "registered" during a session, or an acceptance
      return from != HostState::inSession;
  }
  return false;
}

void HostSession::set(HostState state, bool notify) {
  // The same state again (registered anew during a session) is no transition:
  // only what else changed is told.
  if (state == state_) {
    if (notify) Q_EMIT changed();
    return;
  }
  if (!allowed(state_, state)) {
    qCWarning(lcHost) << "refused state change from" << int(state_) << "to" << int(state);
    return;
  }
  state_ = state;
  if (notify) Q_EMIT changed();
}

template <typename Signal, typename... Args>
void HostSession::publish(Signal signal, Args... args) {
  // Listeners hear of events on a later turn, never inside the handler that raised them.
  QMetaObject::invokeMethod(
      this, [this, signal, args...] { Q_EMIT(this->*signal)(args...); }, Qt::QueuedConnection);
}

// --- registration -----------------------------------------------------------

QCoro::Task<> HostSession::start(QString name) {
  // Not the state: a session accepted while the server was lost shows
  // inSession, and this host must still register again.
  if (registration_ != Registration::down || disposed_) co_return;
  QPointer<HostSession> self(this);
  registration_ = Registration::starting;
  name_ = std::move(name);
  set(HostState::connecting);
  const bool connected = co_await signal_->tryConnect();
  if (!self) co_return;
  if (!connected) {
    registration_ = Registration::down;
    lastError_ = kServerUnreachable;
    set(HostState::offline);
    startLater(deps_.timings.connectRetry);
    co_return;
  }
  QObject::disconnect(subscription_);
  subscription_ = QObject::connect(signal_.get(), &SignalClient::events, this, [this](const Json& m) { inbox_.push(m); });

  std::optional<QString> id;
  std::optional<QString> token;
  std::optional<QString> storeError;
  try {
    Prefs* prefs = co_await Prefs::instance();
    id = prefs->getString(kHostId);
    token = co_await deps_.readCredential(kHostToken);
  } catch (const std::exception& e) {
    storeError = QString::fromStdString(e.what());
  }
  if (!self) co_return;
  if (storeError) {
    // Without its stored identity the host would register as a new device and
    // lose its ID; it waits for the store instead, as for a server it cannot
    // reach. The user reads why in Turkish; the store's own words go to the log.
    qCWarning(lcHost).noquote() << "the stored identity cannot be read:" << *storeError;
    co_await signal_->close();
    if (!self) co_return;
    registration_ = Registration::down;
    lastError_ = kStoreUnreadable;
    set(HostState::offline);
    startLater(deps_.timings.connectRetry);
    co_return;
  }
  signal_->send(signal::Register{id, token, name_}.toJson());
}

void HostSession::startLater(std::chrono::milliseconds delay) {
  if (!disposed_) startTimer_->start(delay);
}

QCoro::Task<> HostSession::onSignal(Json message) {
  QPointer<HostSession> self(this);
  const QString type = signal::typeOf(message);

  if (type == QLatin1String("registered")) {
    const auto r = signal::require<signal::Registered>(message);
    id_ = r.id;
    registration_ = Registration::up;
    // The server knows this host now, and viewers can reach it: a store that
    // cannot keep the ID or token costs the next start, not this one.
    try {
      Prefs* prefs = co_await Prefs::instance();
      co_await prefs->setString(kHostId, r.id);
      if (r.token) co_await CredentialStore::write(kHostToken, *r.token);
    } catch (const std::exception& e) {
      qCWarning(lcHost) << "the registration could not be stored:" << e.what();
    }
    if (!self) co_return;
    lastError_.reset();
    set(sid_ ? HostState::inSession : HostState::ready);
  } else if (type == QLatin1String("request")) {
    const auto r = signal::require<signal::Request>(message);
    publish(&HostSession::requests, IncomingRequest{r.fileOnly, r.sid, r.viewerName, r.deviceKey, r.passwordProof});
  } else if (type == QLatin1String("signal")) {
    const auto s = signal::require<signal::Signal>(message);
    if (!s.sid || s.sid != sid_ || !pc_) co_return;
    if (const auto* d = s.description())
      co_await pc_->setRemoteDescription(*d);
    else if (const auto* c = s.candidate())
      co_await pc_->addIceCandidate(*c);
  } else if (type == QLatin1String("ended")) {
    const auto e = signal::require<signal::Ended>(message);
    if (sid_ && e.sid == sid_)
      co_await endLocal();
    else if (e.sid)
      publish(&HostSession::cancelledRequests, *e.sid);
  } else if (type == QLatin1String(signal::kSocketClosed)) {
    // A running peer session does not need the server; it goes on, and the
    // registration after the reconnection reports inSession again.
    registration_ = Registration::down;
    set(HostState::offline, /*notify=*/!sid_);
    startLater(deps_.timings.reconnect);
  }
}

// --- requests and the peer session ---------------------------------------------

void HostSession::reject(const IncomingRequest& request) { signal_->send(signal::Reject{request.sid, std::nullopt}.toJson()); }

QCoro::Task<> HostSession::accept(IncomingRequest request, bool elevated) {
  QPointer<HostSession> self(this);
  bool screenLocked = false;
  if (!request.fileOnly) {
    screenLocked = co_await deps_.input->screenLocked();
    if (!self) co_return;
  }
  if (screenLocked && !elevated) {
    signal_->send(signal::Reject{request.sid, QStringLiteral("locked")}.toJson());
    co_return;
  }
  if (sid_) {
    co_await stopSession();
    if (!self) co_return;
  }
  // A release that an "ended" started may still be dropping the last session's resources.
  while (releases_->running > 0) {
    co_await qCoro(releases_.get(), &HostReleaseGate::opened);
    if (!self) co_return;
  }

  const int generation = ++generation_;
  auto gone = [&] { return !self || !current(generation); };
  locked_ = screenLocked;
  if (locked_) {
    // The displays of an earlier session are not this one's: a locked session
    // lists none and switches none until its video starts.
    screens_.clear();
    screenIndex_ = 0;
  }
  elevatedSession_ = elevated && !request.fileOnly;
  fileOnly_ = request.fileOnly;
  sid_ = request.sid;
  peerName_ = request.viewerName;
  sessionStart_ = deps_.clock->nowMs();
  signal_->send(signal::Accept{request.sid}.toJson());

  // The MAC addresses (an external program) and the start-at-login state are
  // read while the display is captured: the viewer waits for neither.
  QCoro::Task<QStringList> macsRead = SystemTools::macAddresses();
  QCoro::Task<bool> autostartRead = SystemTools::autostartEnabled(*deps_.input);

  if (!fileOnly_ && !locked_) {
    QString failure;
    const bool shown = co_await showFirstScreen(gone, failure);
    if (gone()) co_return;
    if (!shown) {
      lastError_ = QStringLiteral("Ekran paylaşılamadı: ") + failure;
      co_await stopSession();
      co_return;
    }
  }
  QStringList macs = co_await std::move(macsRead);
  if (gone()) co_return;
  macs_ = std::move(macs);
  const bool autostart = co_await std::move(autostartRead);
  if (gone()) co_return;
  autostart_ = autostart;

  try {
    createPeerConnection();
    QPointer<rtc::PeerConnection> pc = pc_.get();
    if (screenStream_) {
      co_await sendScreen(pc, gone);
      if (gone()) co_return;
    }
    co_await openChannels(generation);
    if (gone()) co_return;
    rtc::SessionDescription offer = co_await pc->createOffer();
    if (gone()) co_return;
    offer.sdp = fastStartSdp(offer.sdp);
    co_await pc->setLocalDescription(offer);
    if (gone()) co_return;
    signal_->send(signal::Signal::make(request.sid, signal::toJson(offer)));
  } catch (...) {
    // A failure because the session ended meanwhile is no failure of the acceptance.
    if (gone()) co_return;
    throw;
  }
  set(HostState::inSession);
}

void HostSession::createPeerConnection() {
  pc_ = deps_.peerConnection(PeerSetup::configuration());
  if (!pc_) throw rtc::RtcError("no peer connection");
  rtc::PeerConnection* pc = pc_.get();
  link_->setConnection(pc);
  const QString sid = *sid_;
  QObject::connect(pc, &rtc::PeerConnection::iceCandidate, this, [this, sid](const rtc::IceCandidate& candidate) {
    if (auto message = PeerSetup::candidateSignal(sid, candidate)) signal_->send(*message);
  });
  QObject::connect(pc, &rtc::PeerConnection::connectionStateChanged, this,
                   [this, pc](rtc::PeerConnectionState state) { onConnectionState(pc, state); });
}

void HostSession::onConnectionState(rtc::PeerConnection* from, rtc::PeerConnectionState state) {
  // Only the running session's connection counts: not one that was replaced,
  // nor one whose session is already being released.
  if (from != pc_.get() || !sid_) return;
  if (state == rtc::PeerConnectionState::failed || state == rtc::PeerConnectionState::closed)
    spawn(stopSession(), QStringLiteral("ending a failed session"));
}

QCoro::Task<> HostSession::openChannels(int generation) {
  QPointer<HostSession> self(this);
  QPointer<rtc::PeerConnection> pc = pc_.get();
  for (const PeerSetup::Channel& wanted : PeerSetup::channels()) {
    std::shared_ptr<rtc::DataChannel> channel = co_await pc->createDataChannel(wanted.label, wanted.init);
    if (!self || !current(generation)) co_return;
    link_->attach(std::move(channel));
  }
}

QCoro::Task<> HostSession::stopSession() {
  if (sid_) signal_->send(signal::Bye{*sid_}.toJson());
  co_await endLocal();
}

QCoro::Task<> HostSession::endLocal() {
  QPointer<HostSession> self(this);
  ++generation_;  // whatever still builds the ending session stops at its next step
  releases_->enter();

  if (const auto started = std::exchange(sessionStart_, std::nullopt))
    deps_.reportUsage(std::chrono::milliseconds(deps_.clock->nowMs() - *started));
  sid_.reset();
  // Over from this moment: nothing the viewer still sends is handled, so no
  // input follows the release of its keys and nothing of it reaches the next viewer.
  link_->stopServing();
  // Keys and buttons the viewer still held stay down on this computer unless
  // they are let go here: a viewer that vanished sends no releases.
  co_await releaseStep(deps_.input->releaseInput(), "held input");
  if (!self) co_return;
  if (auto mic = link_->microphone().release()) {
    for (const auto& track : mic->getTracks()) co_await releaseStep(track->stop(), "microphone");
    if (!self) co_return;
  }
  peerMicOn_ = false;
  peerName_.reset();
  fileOnly_ = false;
  locked_ = false;
  unlockTimer_->stop();
  link_->stopClipboardSync();
  if (privacy_) {
    co_await releaseStep(setPrivacy(false), "privacy");
    if (!self) co_return;
  }
  // Built outside the awaited expression (GCC 12 destroys a braced temporary there twice).
  engine::Value clearDrawing = toChannelValue(control::DrawClear().toJson());
  co_await releaseStep(deps_.input->draw(std::move(clearDrawing)), "drawing");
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
    if (!self) co_return;
  }
  if (state_ == HostState::inSession) {
    // Back to where the registration stands: a server lost during the session
    // is still lost, and its retry is under way.
    switch (registration_) {
      case Registration::up: set(HostState::ready); break;
      case Registration::starting: set(HostState::connecting); break;
      case Registration::down: set(HostState::offline); break;
    }
  }
  releases_->leave();
}

QCoro::Task<> HostSession::dispose() {
  QPointer<HostSession> self(this);
  disposed_ = true;
  startTimer_->stop();
  const bool bye = sid_.has_value();
  QCoro::Task<> stopping = stopSession();
  QObject::disconnect(subscription_);
  if (bye) {
    // The "bye" leaves with the next poll; the client closes once it is out.
    QDeadlineTimer deadline(deps_.timings.byeDelivery);
    while (!deadline.hasExpired() && (!signal_->queue().empty() || signal_->isBusy())) {
      co_await QCoro::sleepFor(std::chrono::milliseconds(10));
      if (!self) co_return;
    }
  }
  co_await signal_->close();
  co_await std::move(stopping);
}

}  // namespace kelo

#include "host_session.moc"
