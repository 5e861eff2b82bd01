#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "app/core/session/chat_log.h"
#include "app/core/protocol/control_messages.h"
#include "app/core/files/file_transfer.h"
#include "app/core/files/outgoing_files.h"
#include "base/json.h"
#include "app/core/session/link_stats.h"
#include "app/core/session/move_coalescer.h"
#include "app/core/session/peer_link.h"
#include "app/core/protocol/quality_mode.h"
#include "app/core/protocol/screen_info.h"
#include "app/core/session/session_clipboard.h"
#include "app/core/clock/session_clock.h"
#include "base/serial_chain.h"
#include "rtc/audio_renderer.h"
#include "rtc/capture_sources.h"
#include "rtc/data_channel.h"
#include "rtc/peer_connection.h"

namespace kelo {

class SignalClient;

// Where a viewer session stands. The order is part of the contract: the user
// interface compares positions (before waitingApproval it shows a spinner).
enum class ViewerState { idle, connecting, waitingApproval, connected, ended };

// The viewer side of one remote session: connects to a host by its nine-digit
// ID through a signalling client of its own, waits for the host's approval,
// answers the host's offer, shows the host's screen (and plays its microphone)
// through the two renderers, hands the data channels the host opens to its
// PeerLink (which carries chat, clipboard, files, renegotiation and the
// microphone; the viewer registers the handlers of its role there), and ends
// with a Turkish error text or by hang-up. A session is never restarted: the
// user interface makes a new one to reconnect.
//
// idle --start--> connecting --"pending"--> waitingApproval (also from idle:
//   a "pending" handed to a session that was never started)
// connecting --signalling connect fails--> ended ("Sunucuya bağlanılamadı")
// connecting, waitingApproval --"error"--> ended (REASONS text or "Hata: " code)
// connecting, waitingApproval --"socket_closed"--> ended ("Sunucu bağlantısı koptu")
// not connected --first video, "screens" reporting a locked screen, or (file
//   only) the "file" channel open--> connected
// any but ended --"ended", the peer connection failed, hangUp--> ended
// set() refuses (and logs) every other transition; allowed() is the table.
//
// Signalling messages are handled strictly one after another; control
// messages each as they arrive (they may interleave at their waits). Once
// ended, nothing of the session runs: its release stops the timers, the
// microphone, the peer connection with its channels, the file transfer and
// the signalling client, in this order, and may run again harmlessly.
// changed() follows every change the user interface shows; notice() carries
// short texts for the user, delivered on a later turn of the event loop.
class ViewerSession : public QObject {
  Q_OBJECT
 public:
  struct Timings {
    std::chrono::milliseconds byeWait{300};       // hangUp: from "bye" to the release
    std::chrono::milliseconds byeDelivery{1000};  // the release waits at most this for a queued "bye" to leave
    std::chrono::milliseconds statsPeriod{1000};
    std::chrono::milliseconds clipboardPoll{700};
    std::chrono::milliseconds moveWindow = MoveCoalescer::kWindow;
  };

  // The session's collaborators; each empty one takes the program's own. The
  // capture sources are not owned and outlive the session.
  struct Dependencies {
    std::function<std::unique_ptr<SignalClient>()> signalClient;  // a SignalClient with its defaults
    rtc::PeerConnection::Factory peerConnection;                  // rtc::PeerConnection::create
    std::shared_ptr<SessionClock> clock;                          // SessionClock::standard()
    std::shared_ptr<SessionClipboard> clipboard;                  // SessionClipboard::system()
    rtc::CaptureSources* capture = nullptr;                       // the microphone: rtc::CaptureSources::system()
    std::function<QCoro::Task<QString>()> deviceKey;              // Identity::deviceKey
    // A finished session's length; Account::instance().reportSession with the role "viewer".
    std::function<void(std::chrono::milliseconds)> reportUsage;
    FileTransfer::Options files;
    Timings timings;
  };

  // Whether set() lets the state go from `from` to `to`: the transitions above.
  static bool allowed(ViewerState from, ViewerState to);

  // The texts that end a session, by the server's reason or error code.
  static const QMap<QString, QString>& reasons();

  // id: the host's nine digits; password: the unattended-access password the
  // user typed, if any; fileOnly: a quick send (no video, no clipboard sync).
  ViewerSession(QString id, QString deviceName, std::optional<QString> password, bool fileOnly = false,
                QObject* parent = nullptr);
  ViewerSession(QString id, QString deviceName, std::optional<QString> password, bool fileOnly,
                Dependencies dependencies, QObject* parent = nullptr);
  ~ViewerSession() override;
  ViewerSession(const ViewerSession&) = delete;
  ViewerSession& operator=(const ViewerSession&) = delete;

  // Connects to the signalling server and asks for the host; only from idle.
  QCoro::Task<> start();
  // Says "bye" (once the server named the session), waits Timings::byeWait,
  // releases and ends; the error text stays as it was.
  QCoro::Task<> hangUp();
  // Starts the release, detaches and disposes both renderers and stops all
  // notifications. The owner deletes the session afterwards; a "bye" queued
  // by hangUp() still leaves first.
  void dispose();

  // --- what the user interface drives during a session ---
  // Any input message but a pointer move (InputMsg); a waiting move goes first.
  void sendInput(const Json& message);
  // A pointer position in 0..1 of the shown frame, coalesced onto "mv".
  void sendMove(double x, double y);
  void sendDraw(int stroke, const QList<double>& points, int colour, bool end);
  void clearDrawing();
  void restartRemote();
  // Asks the host; privacy() changes when the host reports the outcome.
  void setPrivacy(bool on);
  void setQuality(QualityMode mode);
  void selectScreen(int index);
  void sendChat(const QString& text);
  // Sends the local clipboard's text at once, whatever its length.
  QCoro::Task<> pushClipboard();
  // Switches the own microphone on (the first time: capture and renegotiate) or toggles it.
  QCoro::Task<> toggleMic();
  // Sends one file through the session's queue (files().queue()): it goes
  // once the files before it are answered. True once the host confirmed that
  // it saved the file. Offered before "ctl" and "file" are both open, it waits
  // for them (false when the session ends or is disposed first).
  QCoro::Task<bool> sendFile(QString name, qint64 size, FileTransfer::ByteStream stream);
  // Hands files to the session's queue (files().queue()), which sends them one
  // after another, each once the last one is answered. Offered before "ctl"
  // and "file" are both open, they wait for them; when the session ends or is
  // disposed first they are dropped.
  QCoro::Task<> sendFiles(QList<OutgoingFiles::File> files);

  // --- what the user interface reads ---
  bool fileOnly() const { return fileOnly_; }
  const QString& id() const { return id_; }
  const QString& deviceName() const { return deviceName_; }
  ViewerState state() const { return state_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& hostName() const { return hostName_; }
  const std::optional<QString>& sid() const { return sid_; }
  const LinkStats& stats() const { return stats_; }
  const QList<ScreenInfo>& screens() const { return screens_; }
  int screenIndex() const { return screenIndex_; }
  QualityMode quality() const { return quality_; }
  const QString& os() const { return os_; }
  bool micOn() const { return link_->microphone().on(); }
  bool privacy() const { return privacy_; }
  const QStringList& macs() const { return macs_; }
  bool autostart() const { return autostart_; }
  bool restarting() const { return restarting_; }
  // The host's screen was locked when the session began and no video has come since.
  bool locked() const { return locked_; }
  bool elevated() const { return elevated_; }
  ChatLog& chat() { return link_->chat(); }
  // The session's file transfer, made on first use.
  FileTransfer& files() { return link_->files(); }
  // The file being or last sent.
  std::optional<FileProgress> file() const;
  // The host's screen as it arrives, for the user interface's video view;
  // null until the first video track and again after dispose().
  std::shared_ptr<rtc::MediaStream> remoteVideo() const { return remoteVideo_; }
  rtc::AudioRenderer* audioRenderer() const { return audioRenderer_; }

  // Diagnostics and tests.
  rtc::PeerConnection* peerConnection() const { return pc_.get(); }
  SignalClient* signalClient() const { return signal_.get(); }

 Q_SIGNALS:
  void changed();
  void notice(const QString& text);
  // A file this session sent did not arrive: the host answered that it could
  // not save it. The user interface words it.
  void fileFailed(const QString& name, kelo::FileFailure failure);

 private:
  friend class ViewerSessionProbe;  // tests reach the handlers directly

  void notify();
  void raiseNotice(const QString& text);
  // The only writer of state_; notifies.
  void set(ViewerState state);
  void fail(const QString& text);
  QCoro::Task<> close();

  // --- signalling ---
  QCoro::Task<> onSignal(Json message);
  void createPc();
  void onConnectionState(rtc::PeerConnection* from, rtc::PeerConnectionState state);
  void onTrack(rtc::PeerConnection* from, const rtc::TrackEvent& event);
  void onFileChannelOpen();

  // --- control channel, input and media ---
  void registerHandlers();
  void onScreens(const control::Screens& screens);
  // The host's answer on a file this session sent, once its send has finished:
  // a notice when it is saved, fileFailed() when the host could not save it.
  void onFileAnswered(const FileProgress& file);
  // Waits for "ctl" and "file" to be open: false when the session ends or is disposed first.
  QCoro::Task<bool> waitForFileChannels();
  void startStats();
  QCoro::Task<> pollStats();

  Dependencies deps_;
  bool fileOnly_;
  QString id_;
  QString deviceName_;
  std::optional<QString> password_;
  std::unique_ptr<SignalClient> signal_;
  std::shared_ptr<rtc::MediaStream> remoteVideo_;
  ViewerState state_ = ViewerState::idle;
  std::optional<QString> error_;
  std::optional<QString> hostName_;
  std::unique_ptr<rtc::PeerConnection> pc_;
  PeerLink* link_;  // a child, deleted before the connection
  std::optional<QString> sid_;
  QMetaObject::Connection subscription_;
  SerialChain<Json> chain_;  // signalling messages, handled one after another
  LinkStats stats_;
  LinkStatsMeter meter_;
  QList<ScreenInfo> screens_;
  int screenIndex_ = 0;
  QualityMode quality_ = QualityMode::speed;
  QString os_;
  QPointer<rtc::AudioRenderer> audioRenderer_;
  bool privacy_ = false;
  QStringList macs_;
  bool autostart_ = false;
  bool restarting_ = false;
  bool locked_ = false;
  bool elevated_ = false;
  std::unique_ptr<SessionTimer> statsTimer_;
  std::optional<qint64> connectedAt_;  // SessionClock::nowMs()
  MoveCoalescer moves_;
  bool usageReported_ = false;
  bool disposed_ = false;
  bool hungUp_ = false;  // hangUp() or dispose() was called: no failure replaces the hang-up
};

}  // namespace kelo
