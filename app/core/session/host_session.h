#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include "app/core/files/file_transfer.h"
#include "app/core/session/host_peer_session.h"
#include "app/core/session/incoming_request.h"
#include "app/core/protocol/quality_mode.h"
#include "app/core/session/session_clipboard.h"
#include "app/core/clock/session_clock.h"
#include "base/json.h"
#include "base/serial_chain.h"
#include "rtc/capture_sources.h"
#include "rtc/peer_connection.h"

namespace kelo {

class InputServices;
class SignalClient;

// The host's standing at the signalling server. The order is part of the
// contract: the user interface compares positions.
enum class HostState { offline, connecting, ready, inSession };

// The host's presence: keeps this computer registered under its device ID
// over one server connection, turns the server's connection requests into
// IncomingRequest events (HostAdmission decides them), and accepts one viewer
// at a time. Each accepted viewer is a HostPeerSession of its own, made at
// the acceptance and destroyed when that session has ended and been released:
// the viewer's channels, input, files, chat, microphone, privacy and drawing
// are its, so nothing of one viewer outlives its session. Only the quality
// preset passes from one viewer to the next.
//
// offline --start--> connecting --"registered"--> ready, or inSession while a
//   peer session runs
// connecting --connect failed--> offline ("Sunucuya bağlanılamadı"), start
//   again after 5 s
// any --"socket_closed"--> offline, start again after 2 s; a running peer
//   session goes on
// any --accept reaches its last step--> inSession
// inSession --the peer session released (stopSession, "ended" for it, its
//   connection failed or closed)--> ready, or connecting / offline while the
//   registration is being redone or still lost
// inSession --start again after the server was lost--> connecting
// set() refuses (and logs) every other transition; allowed() is the table.
//
// Signalling messages are handled strictly one after another; calls from the
// user interface (accept, reject, stopSession) may interleave with them at
// every wait. A peer session ends the moment it is decided (peer() is null
// from then on) and stops being served then; the next viewer is accepted only
// once the last one's session is gone. changed() is emitted whenever what the
// user interface shows of the host or its peer session changes; the event
// signals arrive on a later turn of the event loop.
class HostSession : public QObject {
  Q_OBJECT
 public:
  using Timings = HostTimings;

  // The host's collaborators; each empty one takes the program's own. The
  // capture sources and input services are not owned and outlive the host.
  struct Dependencies {
    std::function<std::unique_ptr<SignalClient>()> signalClient;  // a SignalClient with its defaults
    rtc::PeerConnection::Factory peerConnection;                  // rtc::PeerConnection::create
    rtc::CaptureSources* capture = nullptr;                       // rtc::CaptureSources::system()
    InputServices* input = nullptr;                               // InputServices::channel()
    std::shared_ptr<SessionClock> clock;                          // SessionClock::standard()
    std::shared_ptr<SessionClipboard> clipboard;                  // SessionClipboard::system()
    // A finished session's length; Account::instance().reportSession with the role "host".
    std::function<void(std::chrono::milliseconds)> reportUsage;
    // Reads a stored credential by name (nothing when there is none; throws
    // when the store cannot be read); CredentialStore::read.
    std::function<QCoro::Task<std::optional<QString>>(const QString& name)> readCredential;
    FileTransfer::Options files;
    Timings timings;
  };

  // Whether set() lets the state go from `from` to `to`: the transitions above.
  static bool allowed(HostState from, HostState to);

  explicit HostSession(QObject* parent = nullptr);
  explicit HostSession(Dependencies dependencies, QObject* parent = nullptr);
  ~HostSession() override;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Registers this host under the stored ID and token; only while it is not
  // registered nor registering (offline, or in a session that the server lost).
  QCoro::Task<> start(QString name);
  // Answers a request positively and builds its peer session, once the last
  // one has ended. A locked screen refuses a request that is not elevated
  // (and not file-only) with "locked".
  QCoro::Task<> accept(IncomingRequest request, bool elevated = false);
  void reject(const IncomingRequest& request);
  // Ends the running peer session from this side ("bye", then its release).
  QCoro::Task<> stopSession();
  // Ends everything at the end of the run: the running session is ended, its
  // "bye" delivered (waiting at most Timings::byeDelivery), the signalling
  // client closed. The owner deletes the object afterwards.
  QCoro::Task<> dispose();

  HostState state() const { return state_; }
  // This host's device ID as the server last confirmed it.
  const std::optional<QString>& id() const { return id_; }
  // The last failure; shown while offline.
  const std::optional<QString>& lastError() const { return lastError_; }
  // The preset the next viewer starts with: the last one chosen.
  QualityMode quality() const { return quality_; }
  // The running peer session; null when none runs (also while the last one is released).
  HostPeerSession* peer() const { return peer_.get(); }
  // The running session's viewer, for the screens that name it.
  std::optional<QString> peerName() const;

 Q_SIGNALS:
  void changed();
  // One per "request" message, whatever the state.
  void requests(const kelo::IncomingRequest& request);
  // Session IDs of requests the server withdrew before they were answered.
  void cancelledRequests(const QString& sid);
  void receivedFiles(const kelo::ReceivedFile& file);
  // A file of the viewer that could not be kept; the user interface words it.
  void receiveFailed(const QString& name, kelo::ReceiveFailure failure);
  // The whole text of every chat line from the viewer.
  void chatIncoming(const QString& text);

 private:
  // --- registration and signalling ---
  // The only writer of state_; notifies unless told not to.
  void set(HostState state, bool notify = true);
  // Where the state goes once no peer session runs: where the registration stands.
  void leaveSession();
  void startLater(std::chrono::milliseconds delay);
  QCoro::Task<> onSignal(Json message);
  template <typename Signal, typename... Args>
  void publish(Signal signal, Args... args);

  // --- the peer session ---
  HostPeerSession::Services peerServices();
  void follow(HostPeerSession* peer);
  // Ends the running peer session (with a "bye" when this side ends it) and
  // releases it; it is destroyed once released.
  QCoro::Task<> endPeer(bool bye);

  Dependencies deps_;
  std::unique_ptr<SignalClient> signal_;
  HostState state_ = HostState::offline;
  std::optional<QString> id_;
  std::optional<QString> lastError_;
  QMetaObject::Connection subscription_;
  SerialChain<Json> inbox_;  // signalling messages, handled one after another
  QString name_;
  QualityMode quality_ = QualityMode::speed;
  std::unique_ptr<HostPeerSession> peer_;
  QPointer<HostPeerSession> ending_;  // the last peer session while it is released

  // Where the registration at the server stands, apart from `state_`, which a
  // peer session overwrites with inSession: a start runs only while it is down.
  enum class Registration { down, starting, up };
  Registration registration_ = Registration::down;
  std::unique_ptr<SessionTimer> startTimer_;  // the next start() after a failure or a loss
  bool disposed_ = false;
};

}  // namespace kelo
