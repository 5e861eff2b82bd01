#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/core/session/chat_log.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/files/file_transfer.h"
#include "app/core/session/incoming_request.h"
#include "app/core/session/peer_link.h"
#include "app/core/protocol/quality_mode.h"
#include "app/core/session/session_clipboard.h"
#include "app/core/clock/session_clock.h"
#include "base/json.h"
#include "rtc/capture_sources.h"
#include "rtc/peer_connection.h"
#include "rtc/rtp_sender.h"

namespace kelo {

class InputServices;

// How long the host waits; tests shorten them.
struct HostTimings {
  std::chrono::milliseconds connectRetry{5000};  // after a connect to the server failed
  std::chrono::milliseconds reconnect{2000};     // after the server was lost
  std::chrono::milliseconds captureLimit{15000}; // a capture at acceptance or after an unlock
  std::chrono::milliseconds lockPoll{700};       // lock-screen poll of a session accepted while locked
  std::chrono::milliseconds unlockSettle{800};   // from the unlock to the capture
  std::chrono::milliseconds clipboardPoll{700};
  std::chrono::milliseconds restartDelay{600};   // from "restarting" to the restart
  std::chrono::milliseconds byeDelivery{1000};   // how long the host's disposal waits for its "bye" to leave
};

// The host's session with one accepted viewer. HostSession makes it when it
// accepts the viewer and destroys it when that session has ended; it owns
// everything of that viewer: the PeerLink (channels, clipboard sync and its
// joiner, files, chat, the own microphone), the peer connection and the
// captured screen, the input the viewer holds down on this computer, privacy
// mode and the drawing overlay. So nothing of one viewer can reach the next.
//
// end() is the moment the session is over, whoever decided it: from then on
// nothing that arrives on its channels is served (not one more input, file or
// clipboard part), and whatever still builds it stops at its next step.
// release() then puts the computer back in a fixed order; each step runs even
// when one before it failed. Signalling stays with HostSession: this object
// only hands it the messages for the viewer (the offer, candidates).
//
// A file-only session serves only "fs", "fe", "fok", "chat" and "ping" on
// "ctl" and nothing on "mv", for its whole life. Control messages are handled
// as they arrive; handlers that wait may interleave.
class HostPeerSession : public QObject {
  Q_OBJECT
 public:
  // What the session works with; none of the pointers is owned, and each
  // outlives the session.
  struct Services {
    rtc::PeerConnection::Factory peerConnection;
    rtc::CaptureSources* capture = nullptr;
    InputServices* input = nullptr;
    std::shared_ptr<SessionClock> clock;
    std::shared_ptr<SessionClipboard> clipboard;
    FileTransfer::Options files;
    HostTimings timings;
    // Carries a signalling message to the viewer (through the host's server connection).
    std::function<void(const Json&)> signal;
  };

  // The terms on which the host let the viewer in: a session is elevated only
  // when the host said so and it is not file-only; a locked one has no video
  // until the screen is unlocked. It starts with the host's quality preset.
  HostPeerSession(Services services, const IncomingRequest& request, bool elevated, bool locked, QualityMode quality,
                  QObject* parent = nullptr);
  ~HostPeerSession() override;
  HostPeerSession(const HostPeerSession&) = delete;
  HostPeerSession& operator=(const HostPeerSession&) = delete;

  // Reads the MAC addresses and start at login, captures the first display
  // (unless file-only or locked), and opens the connection with its video,
  // channels and offer. Nothing when it was built; the capture's failure
  // otherwise. A failure of the WebRTC stack is thrown. Stops at its next step
  // once the session has ended.
  QCoro::Task<std::optional<QString>> build();
  // The session is over: nothing more is served from this moment.
  void end();
  bool ended() const { return ended_; }
  // Gives back what the session took, after end(): held input, microphone,
  // privacy, drawing, file transfer, channels, capture, connection.
  QCoro::Task<> release();

  // --- operations of the running session ---
  // The quality preset; the host keeps it for the next viewer (qualityChosen).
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
  const QString& sid() const { return sid_; }
  const QString& peerName() const { return peerName_; }
  bool elevated() const { return elevated_; }
  bool fileOnly() const { return fileOnly_; }
  // Accepted while the screen was locked, and no video yet.
  bool locked() const { return locked_; }
  bool privacy() const { return privacy_; }
  bool micOn() const { return link_->microphone().on(); }
  bool peerMicOn() const { return peerMicOn_; }
  QualityMode quality() const { return quality_; }
  const QList<rtc::DesktopCapturerSource>& screens() const { return screens_; }
  int screenIndex() const { return screenIndex_; }
  int captureWidth() const { return captureWidth_; }
  const QStringList& macs() const { return macs_; }
  bool autostart() const { return autostart_; }
  ChatLog& chat() { return link_->chat(); }
  FileTransfer& files() { return link_->files(); }
  // When the host accepted the viewer, on the session clock.
  qint64 startedAt() const { return startedAt_; }

  // What runs for the session (null when nothing); tests and diagnostics.
  rtc::PeerConnection* peerConnection() const { return pc_.get(); }
  std::shared_ptr<rtc::MediaStream> screenStream() const { return screenStream_; }
  std::shared_ptr<rtc::RtpSender> videoSender() const { return videoSender_; }
  std::shared_ptr<rtc::MediaStream> microphone() const { return link_->microphone().stream(); }

 Q_SIGNALS:
  void changed();
  // The connection failed or closed: the host ends the session.
  void connectionLost();
  // The viewer chose a preset.
  void qualityChosen(kelo::QualityMode mode);
  void fileReceived(const kelo::FileProgress& file);
  // The whole text of every chat line from the viewer.
  void chatIncoming(const QString& text);

 private:
  // The session ended meanwhile, or the object is gone (checked through a guard first).
  bool gone() const { return ended_; }
  void createPeerConnection();
  QCoro::Task<> openChannels();
  void onConnectionState(rtc::PeerConnectionState state);

  // --- capture, codecs, quality ---
  QCoro::Task<QList<rtc::DesktopCapturerSource>> listScreens();
  QCoro::Task<std::shared_ptr<rtc::MediaStream>> capture(int index);
  // Lists the displays and captures the first within the capture limit; true
  // once it is the screen stream. False with the reason in failure when the
  // capture fails, and false when the session ends meanwhile (a capture that
  // outlived its session is stopped).
  QCoro::Task<bool> showFirstScreen(QString& failure);
  static int trackWidth(const std::shared_ptr<rtc::MediaStream>& stream);
  QCoro::Task<> applyQuality();
  QCoro::Task<> preferHardwareCodec(rtc::PeerConnection* connection);
  // Adds the screen stream's video to the connection with the codec order and
  // the quality preset; the caller checks whether the session went meanwhile.
  QCoro::Task<> sendScreen(rtc::PeerConnection* connection);
  QCoro::Task<> checkUnlock();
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

  Services services_;
  const QString sid_;
  const QString peerName_;
  const bool fileOnly_;
  const bool elevated_;
  bool locked_;
  QualityMode quality_;
  qint64 startedAt_;
  PeerLink* link_;  // a child
  std::unique_ptr<rtc::PeerConnection> pc_;
  std::shared_ptr<rtc::RtpSender> videoSender_;
  std::shared_ptr<rtc::MediaStream> screenStream_;
  QList<rtc::DesktopCapturerSource> screens_;
  int screenIndex_ = 0;
  int captureWidth_ = 0;
  QStringList macs_;
  bool autostart_ = false;
  bool privacy_ = false;
  int privacySwitches_ = 0;  // switches asked of the host program and not yet answered
  bool peerMicOn_ = false;
  std::unique_ptr<SessionTimer> unlockTimer_;
  bool unlockCheckRunning_ = false;
  int switches_ = 0;  // display switches asked, the last of which wins
  bool ended_ = false;
};

}  // namespace kelo

