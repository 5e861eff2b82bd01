#include "app/core/session/host_session.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include "app/core/account/account.h"
#include "app/core/identity/credential_store.h"
#include "app/core/signalling/signal_client.h"
#include "app/core/signalling/signal_messages.h"
#include "app/platform/input_services.h"
#include "base/async.h"
#include "base/signal_or_gone.h"
#include "base/prefs.h"

namespace kelo {

Q_LOGGING_CATEGORY(lcHost, "kelo.core.host")

namespace {

const QString kHostId = QStringLiteral("host.id");
const QString kHostToken = QStringLiteral("host.token");
const QString kServerUnreachable = QStringLiteral("Sunucuya bağlanılamadı");
const QString kStoreUnreadable = QStringLiteral("Anahtar zinciri okunamadı");

}  // namespace

HostSession::HostSession(QObject* parent) : HostSession(Dependencies{}, parent) {}

HostSession::HostSession(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      deps_(std::move(dependencies)),
      inbox_([this](Json m) { return onSignal(std::move(m)); },
             [](const std::exception& e) {
               qCDebug(lcHost).noquote() << QStringLiteral("sinyal hatası: ") + QString::fromStdString(e.what());
             }) {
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
    set(peer_ ? HostState::inSession : HostState::ready);
  } else if (type == QLatin1String("request")) {
    const auto r = signal::require<signal::Request>(message);
    publish(&HostSession::requests, IncomingRequest{r.fileOnly, r.sid, r.viewerName, r.deviceKey, r.passwordProof});
  } else if (type == QLatin1String("signal")) {
    const auto s = signal::require<signal::Signal>(message);
    if (!peer_ || s.sid != peer_->sid() || !peer_->peerConnection()) co_return;
    // The connection's own guard: the session may end while it awaits.
    QPointer<rtc::PeerConnection> pc = peer_->peerConnection();
    if (const auto* d = s.description())
      co_await pc->setRemoteDescription(*d);
    else if (const auto* c = s.candidate())
      co_await pc->addIceCandidate(*c);
  } else if (type == QLatin1String("ended")) {
    const auto e = signal::require<signal::Ended>(message);
    if (peer_ && e.sid == peer_->sid())
      co_await endPeer(/*bye=*/false);
    else if (e.sid)
      publish(&HostSession::cancelledRequests, *e.sid);
  } else if (type == QLatin1String(signal::kSocketClosed)) {
    // A running peer session does not need the server; it goes on, and the
    // registration after the reconnection reports inSession again.
    registration_ = Registration::down;
    set(HostState::offline, /*notify=*/!peer_);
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
  // One viewer at a time: the running one ends first, and the next one is
  // made only once the last one has given everything back.
  while (peer_ || ending_) {
    if (peer_)
      co_await stopSession();
    else
      co_await SignalOrGone<HostPeerSession>(ending_.data());
    if (!self) co_return;
  }

  peer_ = std::make_unique<HostPeerSession>(peerServices(), request, elevated, screenLocked, quality_);
  QPointer<HostPeerSession> peer = peer_.get();
  follow(peer);
  signal_->send(signal::Accept{request.sid}.toJson());
  Q_EMIT changed();

  std::optional<QString> failure;
  try {
    failure = co_await peer->build();
  } catch (...) {
    // A failure because the session ended meanwhile is no failure of the acceptance.
    if (!self || !peer || peer != peer_.get()) co_return;
    throw;
  }
  if (!self || !peer || peer != peer_.get()) co_return;
  if (failure) {
    lastError_ = QStringLiteral("Ekran paylaşılamadı: ") + *failure;
    co_await stopSession();
    co_return;
  }
  set(HostState::inSession);
}

HostPeerSession::Services HostSession::peerServices() {
  return {.peerConnection = deps_.peerConnection,
          .capture = deps_.capture,
          .input = deps_.input,
          .clock = deps_.clock,
          .clipboard = deps_.clipboard,
          .files = deps_.files,
          .timings = deps_.timings,
          // The peer session may outlive the host by its release; it then says nothing more.
          .signal = [client = QPointer<SignalClient>(signal_.get())](const Json& message) {
            if (client) client->send(message);
          }};
}

void HostSession::follow(HostPeerSession* peer) {
  QObject::connect(peer, &HostPeerSession::changed, this, &HostSession::changed);
  QObject::connect(peer, &HostPeerSession::qualityChosen, this, [this](QualityMode mode) { quality_ = mode; });
  // Listeners hear of a chat line on a later turn, never inside the handler
  // that read it, also when its session has ended by then.
  QObject::connect(peer, &HostPeerSession::chatIncoming, this,
                   [this](const QString& text) { publish(&HostSession::chatIncoming, text); });
  QObject::connect(peer, &HostPeerSession::fileReceived, this, [this](const FileProgress& file) {
    Q_EMIT receivedFiles(ReceivedFile{file.name, file.path.value_or(QString())});
  });
  QObject::connect(&peer->files(), &FileTransfer::receiveFailed, this, &HostSession::receiveFailed);
  QObject::connect(peer, &HostPeerSession::connectionLost, this, [this, peer] {
    // Only the running session's connection counts, not one being released.
    if (peer == peer_.get()) spawn(stopSession(), QStringLiteral("ending a failed session"));
  });
}

std::optional<QString> HostSession::peerName() const {
  if (!peer_) return std::nullopt;
  return peer_->peerName();
}

QCoro::Task<> HostSession::stopSession() { co_await endPeer(/*bye=*/true); }

QCoro::Task<> HostSession::endPeer(bool bye) {
  std::unique_ptr<HostPeerSession> peer = std::move(peer_);
  if (!peer) co_return;
  QPointer<HostSession> self(this);
  // Over from this moment, before anything is awaited.
  peer->end();
  if (bye) signal_->send(signal::Bye{peer->sid()}.toJson());
  deps_.reportUsage(std::chrono::milliseconds(deps_.clock->nowMs() - peer->startedAt()));
  ending_ = peer.get();
  Q_EMIT changed();
  co_await peer->release();
  if (self) leaveSession();
  // Destroyed last: an acceptance that waits for it goes on from here.
}

void HostSession::leaveSession() {
  if (state_ != HostState::inSession || peer_) return;
  // Back to where the registration stands: a server lost during the session
  // is still lost, and its retry is under way.
  switch (registration_) {
    case Registration::up: set(HostState::ready); break;
    case Registration::starting: set(HostState::connecting); break;
    case Registration::down: set(HostState::offline); break;
  }
}

QCoro::Task<> HostSession::dispose() {
  QPointer<HostSession> self(this);
  disposed_ = true;
  startTimer_->stop();
  const bool bye = peer_ != nullptr;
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

