#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/core/chat_log.h"
#include "app/core/control_messages.h"
#include "app/core/file_transfer.h"
#include "app/core/incoming_request.h"
#include "app/core/peer_link.h"
#include "app/core/quality_mode.h"
#include "app/core/session_clipboard.h"
#include "app/core/session_clock.h"
#include "base/json.h"
#include "base/serial_chain.h"
#include "rtc/capture_sources.h"
#include "rtc/data_channel.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender.h"

namespace kelo {

class InputServices;
class SignalClient;
class HostReleaseGate;

// The host's standing at the signalling server. The order is part of the
// contract: the user interface compares positions.
enum class HostState { offline, connecting, ready, inSession };

// The host role of the running program: keeps this computer registered under
// its device ID, turns the server's connection requests into IncomingRequest
// events, and serves one accepted viewer at a time with the screen as video,
// input from the viewer, privacy mode and the drawing overlay. What travels on
// the data channels "mv", "ctl" and "file" (chat, clipboard, files,
// renegotiation, the microphone) is its PeerLink's; the host registers the
// handlers of its role there.
//
// offline --start--> connecting --"registered"--> ready, or inSession while a
//   peer session runs
// connecting --connect failed--> offline ("Sunucuya bağlanılamadı"), start
//   again after 5 s
// any --"socket_closed"--> offline, start again after 2 s; a running peer
//   session goes on
// any --accept reaches its last step--> inSession
// inSession --the session's release (stopSession, "ended" for it, its
//   connection failed or closed)--> ready, or connecting / offline while the
//   registration is being redone or still lost
// inSession --start again after the server was lost--> connecting
// set() refuses (and logs) every other transition; allowed() is the table.
//
// Signalling messages are handled strictly one after another; calls from the
// user interface (accept, reject, stopSession) and control messages may
// interleave with them at every wait. A peer session that ends while accept
// (or the video start after an unlock, a display switch, the microphone) is
// still building it stops that building: no capture and no peer connection
// outlives its session. changed() is emitted whenever what the user interface
// shows of the session changes; the four event signals arrive on a later turn
// of the event loop.
class HostSession : public QObject {
  Q_OBJECT
 public:
  // How long the session waits; tests shorten them.
  struct Timings {
    std::chrono::milliseconds connectRetry{5000};  // after a connect to the server failed
    std::chrono::milliseconds reconnect{2000};     // after the server was lost
    std::chrono::milliseconds captureLimit{15000}; // a capture at acceptance or after an unlock
    std::chrono::milliseconds lockPoll{700};       // lock-screen poll of a session accepted while locked
    std::chrono::milliseconds unlockSettle{800};   // from the unlock to the capture
    std::chrono::milliseconds clipboardPoll{700};
    std::chrono::milliseconds restartDelay{600};   // from "restarting" to the restart
    std::chrono::milliseconds byeDelivery{1000};   // how long dispose() waits for its "bye" to leave
  };

  // The session's collaborators; each empty one takes the program's own. The
  // capture sources and input services are not owned and outlive the session.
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
  // Answers a request positively and builds the peer session. A locked screen
  // refuses a request that is not elevated (and not file-only) with "locked".
  QCoro::Task<> accept(IncomingRequest request, bool elevated = false);
  void reject(const IncomingRequest& request);
  // Ends the running peer session from this side ("bye", then the release).
  QCoro::Task<> stopSession();
  // Ends everything at the end of the run: the running session is ended, its
  // "bye" delivered (waiting at most Timings::byeDelivery), the signalling
  // client closed. The owner deletes the object afterwards.
  QCoro::Task<> dispose();

  // --- operations of a running session ---
  // The quality preset; kept for later sessions too.
  QCoro::Task<> setQuality(QualityMode mode);
  // Shows another display without renegotiation.
  QCoro::Task<> switchScreen(int index);
  // Privacy mode through the host program; the outcome goes to the viewer.
  QCoro::Task<> setPrivacy(bool on);
  // A chat line of the host's user; nothing without a control channel.
  void sendChat(const QString& text);
  // The host's microphone: the first call captures it and renegotiates, later
  // calls switch it off and on.
  QCoro::Task<> toggleMic();

  // --- what the user interface reads ---
  HostState state() const { return state_; }
  // This host's device ID as the server last confirmed it.
  const std::optional<QString>& id() const { return id_; }
  // The last failure; shown while offline.
  const std::optional<QString>& lastError() const { return lastError_; }
  const std::optional<QString>& peerName() const { return peerName_; }
  // The running peer session's ID.
  const std::optional<QString>& sid() const { return sid_; }
  bool privacy() const { return privacy_; }
  bool micOn() const { return link_->microphone().on(); }
  bool peerMicOn() const { return peerMicOn_; }
  bool elevatedSession() const { return elevatedSession_; }
  bool fileOnly() const { return fileOnly_; }
  // The session was accepted while the screen was locked and has no video yet.
  bool locked() const { return locked_; }
  QualityMode quality() const { return quality_; }
  const QList<rtc::DesktopCapturerSource>& screens() const { return screens_; }
  int screenIndex() const { return screenIndex_; }
  int captureWidth() const { return captureWidth_; }
  const QStringList& macs() const { return macs_; }
  bool autostart() const { return autostart_; }
  ChatLog& chat() { return link_->chat(); }
  // The session's file transfer, made on first use.
  FileTransfer& files() { return link_->files(); }

  // What runs for the current peer session (null when none); tests and diagnostics.
  rtc::PeerConnection* peerConnection() const { return pc_.get(); }
  std::shared_ptr<rtc::MediaStream> screenStream() const { return screenStream_; }
  std::shared_ptr<rtc::RtpSender> videoSender() const { return videoSender_; }
  std::shared_ptr<rtc::MediaStream> microphone() const { return link_->microphone().stream(); }

 Q_SIGNALS:
  void changed();
  // One per "request" message, whatever the state.
  void requests(const kelo::IncomingRequest& request);
  // Session IDs of requests the server withdrew before they were answered.
  void cancelledRequests(const QString& sid);
  void receivedFiles(const kelo::ReceivedFile& file);
  // The whole text of every chat line from the viewer.
  void chatIncoming(const QString& text);

 private:
  // --- registration and signalling ---
  // The only writer of state_; notifies unless told not to.
  void set(HostState state, bool notify = true);
  void startLater(std::chrono::milliseconds delay);
  QCoro::Task<> onSignal(Json message);
  template <typename Signal, typename... Args>
  void publish(Signal signal, Args... args);

  // --- the peer session ---
  // The session being built or run is still the one begun as `generation`.
  bool current(int generation) const { return generation == generation_; }
  QCoro::Task<> endLocal();
  void createPeerConnection();
  QCoro::Task<> openChannels(int generation);
  void onConnectionState(rtc::PeerConnection* from, rtc::PeerConnectionState state);

  // --- capture, codecs, quality ---
  QCoro::Task<QList<rtc::DesktopCapturerSource>> listScreens();
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture(int index);
  // Lists the displays and captures the first within the capture limit; true
  // once it is the session's screen stream. False with the reason in failure
  // when the capture fails, and false when gone() turns true meanwhile (a
  // capture that outlived its session is stopped).
  QCoro::Task<bool> showFirstScreen(const std::function<bool()>& gone, QString& failure);
  static int trackWidth(const std::shared_ptr<rtc::MediaStream>& stream);
  QCoro::Task<> applyQuality();
  QCoro::Task<> preferHardwareCodec(rtc::PeerConnection* connection);
  // Adds the screen stream's video to the connection with the codec order and
  // the quality preset; the caller checks `gone` afterwards.
  QCoro::Task<> sendScreen(rtc::PeerConnection* connection, std::function<bool()> gone);
  void watchUnlock();
  QCoro::Task<> checkUnlock(int generation);
  QCoro::Task<> startVideoAfterUnlock();

  // --- the control channel ---
  void registerHandlers();
  void sendCtl(const Json& message);
  void sendScreens();
  void onControlOpen();
  void onInput(Json message);
  QCoro::Task<> inject(Json message);
  QCoro::Task<> onPrivacyRequest(control::Privacy request);
  QCoro::Task<> restart();
  void denyElevated();

  Dependencies deps_;
  std::unique_ptr<SignalClient> signal_;
  HostState state_ = HostState::offline;
  std::optional<QString> id_;
  std::optional<QString> lastError_;
  std::optional<QString> peerName_;
  std::unique_ptr<rtc::PeerConnection> pc_;
  std::shared_ptr<rtc::RtpSender> videoSender_;
  std::shared_ptr<rtc::MediaStream> screenStream_;
  std::optional<QString> sid_;
  QMetaObject::Connection subscription_;
  SerialChain<Json> inbox_;  // signalling messages, handled one after another
  QString name_;
  QList<rtc::DesktopCapturerSource> screens_;
  int screenIndex_ = 0;
  QualityMode quality_ = QualityMode::speed;
  int captureWidth_ = 0;
  PeerLink* link_;  // a child; lives as long as the session, serving one peer session after another
  bool privacy_ = false;
  bool elevatedSession_ = false;
  bool fileOnly_ = false;
  bool locked_ = false;
  std::unique_ptr<SessionTimer> unlockTimer_;
  bool unlockCheckRunning_ = false;
  QStringList macs_;
  bool autostart_ = false;
  bool peerMicOn_ = false;
  std::optional<qint64> sessionStart_;  // on the session clock

  // Where the registration at the server stands, apart from `state_`, which a
  // peer session overwrites with inSession: a start runs only while it is down.
  enum class Registration { down, starting, up };
  Registration registration_ = Registration::down;
  std::unique_ptr<SessionTimer> startTimer_;  // the next start() after a failure or a loss
  int switches_ = 0;                          // display switches asked, the last of which wins
  int generation_ = 0;                        // counts peer sessions begun and ended
  std::unique_ptr<HostReleaseGate> releases_; // releases still running
  bool disposed_ = false;
};

}  // namespace kelo

