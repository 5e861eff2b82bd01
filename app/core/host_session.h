#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include "app/core/capture_devices.h"
#include "app/core/incoming_request.h"
#include "app/core/input_bridge.h"
#include "base/json.h"
#include "app/core/quality_mode.h"
#include "rtc/data_channel.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender.h"

namespace kelo {

class SignalClient;
class HostReleaseGate;

// The host's standing at the signalling server. The order is part of the
// contract: the user interface compares positions.
enum class HostState { offline, connecting, ready, inSession };

// The host role of the running program: keeps this computer registered under
// its device ID, turns the server's connection requests into IncomingRequest
// events, and serves one accepted viewer at a time with the screen as video,
// the data channels "mv", "ctl" and "file", chat and files.
//
// States: offline --start--> connecting --"registered"--> ready (inSession
//         while a peer session runs); connect failed: offline, start again
//         after 5 s; "socket_closed" in any state: offline, start again after
//         2 s while a running peer session goes on; accept reaching its last
//         step: inSession; the session's release: inSession -> ready.
//
// Signalling messages are handled strictly one after another; calls from the
// user interface (accept, reject, stopSession) may interleave with them at
// every wait. A peer session that ends while accept (or the video start after
// an unlock) is still building it stops that building: nothing of it — no
// capture, no peer connection — outlives it. changed() is emitted whenever what
// the user interface shows of the session changes; the four event signals are
// delivered on a later turn of the event loop.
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

  // The session's collaborators; each empty one takes the program's own.
  struct Dependencies {
    std::function<std::unique_ptr<SignalClient>()> signalClient;  // a SignalClient with its defaults
    rtc::PeerConnection::Factory peerConnection;                  // rtc::PeerConnection::create
    std::shared_ptr<CaptureDevices> capture;                      // CaptureDevices::standard()
    std::shared_ptr<InputBridge> input;                           // InputBridge::standard()
    Timings timings;
  };

  explicit HostSession(QObject* parent = nullptr);
  explicit HostSession(Dependencies dependencies, QObject* parent = nullptr);
  ~HostSession() override;
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Registers this host under the stored ID and token; only while offline.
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

  // The quality preset; kept for later sessions too.
  QCoro::Task<> setQuality(QualityMode mode);
  // Shows another display without renegotiation.
  QCoro::Task<> switchScreen(int index);
  // Privacy mode through the host program; reported to the viewer.
  QCoro::Task<> setPrivacy(bool on);

  HostState state() const { return state_; }
  // This host's device ID as the server last confirmed it.
  const std::optional<QString>& id() const { return id_; }
  // The last failure; shown while offline.
  const std::optional<QString>& lastError() const { return lastError_; }
  const std::optional<QString>& peerName() const { return peerName_; }
  // The running peer session's ID.
  const std::optional<QString>& sid() const { return sid_; }
  bool privacy() const { return privacy_; }
  bool micOn() const { return micOn_; }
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

  // What runs for the current peer session (null when none).
  rtc::PeerConnection* peerConnection() const { return pc_.get(); }
  std::shared_ptr<rtc::MediaStream> screenStream() const { return screenStream_; }
  std::shared_ptr<rtc::RtpSender> videoSender() const { return videoSender_; }

 Q_SIGNALS:
  void changed();
  // One per "request" message, whatever the state.
  void requests(const kelo::IncomingRequest& request);
  // Session IDs of requests the server withdrew before they were answered.
  void cancelledRequests(const QString& sid);
  void receivedFiles(const kelo::ReceivedFile& file);
  void chatIncoming(const QString& text);

 private:
  // --- registration and signalling ---
  void set(HostState state);
  void startLater(std::chrono::milliseconds delay);
  void onEvent(const Json& message);
  QCoro::Task<> runChain();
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
  void onControlOpen();
  void sendCtl(const Json& message);
  static Json noticeMessage(const QString& text);
  static Json sdpMessage(const rtc::SessionDescription& description);

  // --- capture, codecs, quality ---
  QCoro::Task<QList<rtc::DesktopCapturerSource>> listScreens();
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture(int index);
  static int trackWidth(const std::shared_ptr<rtc::MediaStream>& stream);
  QCoro::Task<> applyQuality();
  QCoro::Task<> preferHardwareCodec(rtc::PeerConnection* connection);
  void watchUnlock();
  QCoro::Task<> checkUnlock(int generation);
  QCoro::Task<> startVideoAfterUnlock();
  void sendScreens();
  void startClipboardSync();
  void clipboardTick();

  Dependencies deps_;
  std::unique_ptr<SignalClient> signal_;
  HostState state_ = HostState::offline;
  std::optional<QString> id_;
  std::optional<QString> lastError_;
  std::optional<QString> peerName_;
  std::unique_ptr<rtc::PeerConnection> pc_;
  std::shared_ptr<rtc::RtpSender> videoSender_;
  std::shared_ptr<rtc::MediaStream> screenStream_;
  std::shared_ptr<rtc::DataChannel> ctl_;
  std::shared_ptr<rtc::DataChannel> mv_;
  std::shared_ptr<rtc::DataChannel> file_;
  std::optional<QString> sid_;
  QMetaObject::Connection subscription_;
  std::deque<Json> inbox_;  // signalling messages waiting for the serial chain
  bool chainRunning_ = false;
  QString name_;
  QList<rtc::DesktopCapturerSource> screens_;
  int screenIndex_ = 0;
  QualityMode quality_ = QualityMode::speed;
  int captureWidth_ = 0;
  QTimer clipboardTimer_;
  std::optional<QString> lastClipboard_;
  bool privacy_ = false;
  bool elevatedSession_ = false;
  bool fileOnly_ = false;
  bool locked_ = false;
  QTimer unlockTimer_;
  bool unlockCheckRunning_ = false;
  QStringList macs_;
  bool autostart_ = false;
  bool micOn_ = false;
  bool peerMicOn_ = false;
  std::shared_ptr<rtc::MediaStream> micStream_;
  std::optional<QDateTime> sessionStart_;

  QTimer startTimer_;           // the next start() after a failure or a loss
  int generation_ = 0;          // counts peer sessions begun and ended
  std::unique_ptr<HostReleaseGate> releases_;  // releases still running
  bool disposed_ = false;
};

}  // namespace kelo

Q_DECLARE_METATYPE(kelo::IncomingRequest)
Q_DECLARE_METATYPE(kelo::ReceivedFile)
